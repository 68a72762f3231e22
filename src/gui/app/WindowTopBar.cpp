/*
 * Gives the controls of a window's top bar their starting state and hands them out in groups. The
 * constructor walks getControls to assign component IDs, so a new control has to be in that list
 * to get one there; the mix buttons are reached through their viewport instead.
 */
#include "WindowTopBar.h"

WindowTopBar::WindowTopBar (OscMsgSenderAdvanced* connection)
    : keyboardShortcutButton ("keyboardShortcutButton", connection),
      confirmationHistoryButton ("confirmationHistoryButton", connection),
      cueModeButton ("CueModeButton", connection),
      tecCueModeButton ("TecCueModeButton", connection)
{
    for (int i = 0; i < 3; ++i)
    {
        statusButton.setIndicatorValue (i, juce::Colours::transparentBlack, true);
        statusButton.setIndicatorText (i, {}, true);
    }

    for (int i = 0; i < 2; ++i)
        mixStateButton.setIndicatorValue (i, juce::Colours::transparentBlack, true);

    snapshotNameButton.setButtonText (" #");

    // An ID that is already set stays; otherwise the name, such as "ZoomOut", becomes the ID.
    for (auto* c : getControls())
        if (c->getComponentID().isEmpty())
            c->setComponentID (c->getName());

    // The content is a member, so false keeps the viewport from deleting it.
    mixSwitchViewport.setViewedComponent (&mixSwitchContent, false);

    juce::Path arrow;
    // Points from the top left to the bottom right, the head at the lower end.
    arrow.addArrow ({ 0.0f, 0.0f, 40.0f, 40.0f }, 6.0f, 18.0f, 14.0f);
    arrowHint.setPath (arrow);
    arrowHint.setName ("Arrow");
    arrowHint.setComponentID ("Arrow");
}

juce::Array<juce::Component*> WindowTopBar::getControls()
{
    return { &statusButton, &mixStateButton, &keyboardShortcutButton, &confirmationHistoryButton, &threeDButton,
             &stereoButton, &monoButton, &q7VButton, &altButton, &snapshotNextButton, &snapshotPreviousButton,
             &snapshotRecallButton, &snapshotTakeButton, &snapshotNameButton, &zoomOutButton, &zoomInButton,
             &relativeGroupMixingButton, &cueModeButton, &tecCueModeButton, &mixSwitchViewport, &arrowHint };
}

juce::Array<juce::Button*> WindowTopBar::getProcessingButtons()
{
    return { &threeDButton, &stereoButton, &monoButton, &q7VButton };
}

juce::Array<juce::Button*> WindowTopBar::getSnapshotControls()
{
    return { &snapshotNextButton, &snapshotPreviousButton, &snapshotRecallButton, &snapshotTakeButton, &snapshotNameButton };
}
