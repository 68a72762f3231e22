/*
 * Carries out what trigger elements do when pushed, released or turned. Each push needs a live
 * controller; it then sends the stored message or calls back into the controller to change the
 * screen or the overlay. The multiple-choice trigger rewrites pushMessage whenever an option is
 * selected, so the inherited push sends the current choice.
 */
#include "ControllerTriggers.h"

#include "VornaController.h"

void ControllerOscToGorvelTrigger::pushDown (int&)
{
    if (getController() == nullptr)
        return;

    sendMessage (pushMessage);
}

//==============================================================================
void ControllerOscToLocalTrigger::pushDown (int&)
{
    auto* controller = getController();
    if (controller == nullptr)
        return;

    sendToLocal (pushMessage, localPort);

    // Type 0 ranks lowest and lasts 2 seconds, so a warning already on the overlay keeps its
    // place.
    if (overlayText.isNotEmpty())
        controller->addOverlayText (overlayText, 0);
}

void ControllerOscToLocalTrigger::pushUp (int&)
{
    if (getController() != nullptr && hasReleaseMessage)
        sendToLocal (releaseMessage, localPort);
}

void ControllerOscToLocalTrigger::setReleaseMessage (const oscpkt::Message& message)
{
    releaseMessage = message;
    hasReleaseMessage = true;
}

//==============================================================================
void ControllerOscToLocalTriggerWithScreenChange::pushDown (int& pushMode)
{
    auto* controller = getController();
    if (controller == nullptr)
        return;

    ControllerOscToLocalTrigger::pushDown (pushMode);

    // The trigger may have made the controller rebuild; it keeps this element until the
    // next refresh, so the switch below still runs on a live element.
    controller->switchScreen (targetScreen);
}

//==============================================================================
void ControllerOscToMultipleLocalTrigger::addOption (const juce::String& title, const juce::String& line2,
                                                     const juce::String& line3, const oscpkt::Message& message)
{
    messages.push_back (message);
    titles.add (title);
    line2Texts.add (line2);
    line3Texts.add (line3);
    // The newest option becomes the selected one; to start on another, call selectOption after the
    // last addOption.
    selectOption ((int) messages.size() - 1);
}

void ControllerOscToMultipleLocalTrigger::selectOption (int option)
{
    selectedOption = option;
    setTitle (titles[option]);
    setLine2Text (line2Texts[option]);
    setLine3TextLeft (line3Texts[option]);
    // An index out of range, such as -1, leaves blank texts and an empty message.
    pushMessage = juce::isPositiveAndBelow (option, (int) messages.size()) ? messages[(size_t) option] : oscpkt::Message();
    dirty = true;
}

void ControllerOscToMultipleLocalTrigger::rotate (float& delta)
{
    const int n = (int) messages.size();
    // The fraction of delta is dropped, so 0.8 moves nothing. With three options, 2 plus 1 gives 3
    // and wraps to 0; a step of 5 from option 1 also lands on 0.
    int i = selectedOption + (int) delta;

    if (wrap)
    {
        if (i >= n)
            i = 0;
        if (i < 0)
            i = n - 1;
    }

    selectOption (i);
}

//==============================================================================
void ControllerScreenChange::pushDown (int& pushMode)
{
    auto* controller = getController();
    if (controller == nullptr)
        return;

    // Mode 3 has to be set before the switch, because switchScreen may replace it with the last
    // mute or solo mode or with 0.
    pushMode = 3;
    controller->setPushMode (3);
    controller->switchScreen (targetScreen);
}

void ControllerOverlayMessage::pushDown (int&)
{
    if (auto* controller = getController())
        controller->removeShownOverlay();
}
