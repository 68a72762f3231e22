#include "WindowTopBar.h"

WindowTopBar::WindowTopBar()
{
    for (int i = 0; i < 3; ++i)
    {
        statusButton.setIndicatorValue (i, juce::Colours::transparentBlack, true);
        statusButton.setIndicatorText (i, {}, true);
    }

    for (int i = 0; i < 2; ++i)
        mixStateButton.setIndicatorValue (i, juce::Colours::transparentBlack, true);

    for (auto* b : { &cueModeButton, &tecCueModeButton, &relativeGroupMixing, &confirmationHistoryButton })
        b->setClickingTogglesState (true);

    keyboardShortcutButton.setButtonText ("KEYS");
    confirmationHistoryButton.setButtonText ("MSG");
    snapshotNext.setButtonText (">");
    snapshotPrevious.setButtonText ("<");
    snapshotRecall.setButtonText ("RECALL");
    snapshotTake.setButtonText ("TAKE");
    snapshotName.setButtonText (" #");
    zoomOut.setButtonText ("-");
    zoomIn.setButtonText ("+");
    relativeGroupMixing.setButtonText ("REL");
    cueModeButton.setButtonText ("CUE");
    tecCueModeButton.setButtonText ("TEC CUE");

    for (auto* c : getControls())
        if (c->getComponentID().isEmpty())
            c->setComponentID (c->getName());

    mixViewport.setViewedComponent (&mixContent, false);
    mixViewport.setScrollBarsShown (false, false, false, true);

    juce::Path arrow;
    arrow.addArrow ({ 0.0f, 0.0f, 40.0f, 40.0f }, 6.0f, 18.0f, 14.0f);
    demoArrow.setPath (arrow);
    demoArrow.setName ("Arrow");
    demoArrow.setComponentID ("Arrow");
}

juce::Array<juce::Component*> WindowTopBar::getControls()
{
    return { &statusButton, &mixStateButton, &keyboardShortcutButton, &confirmationHistoryButton, &button3D,
             &buttonStereo, &buttonMono, &buttonQ7V, &secondFunctionButton, &snapshotNext, &snapshotPrevious,
             &snapshotRecall, &snapshotTake, &snapshotName, &zoomOut, &zoomIn, &relativeGroupMixing, &cueModeButton,
             &tecCueModeButton, &mixViewport, &demoArrow };
}

juce::Array<juce::Button*> WindowTopBar::getProcessingButtons()
{
    return { &button3D, &buttonStereo, &buttonMono, &buttonQ7V };
}

juce::Array<juce::Button*> WindowTopBar::getSnapshotControls()
{
    return { &snapshotNext, &snapshotPrevious, &snapshotRecall, &snapshotTake, &snapshotName };
}
