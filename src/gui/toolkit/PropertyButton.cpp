/*
 * Turns a click into a local OSC call addressed by the message's own pattern.
 */
#include "PropertyButton.h"

#include "gui/app/MainVORNAappComponent.h"
#include "messaging/OscAddress.h"

PropertyButton::PropertyButton (const juce::String& label, MainVORNAappComponent* w, const oscpkt::Message& m)
    : juce::ButtonPropertyComponent (label, false), window (w), message (m)
{
}

void PropertyButton::buttonClicked()
{
    // The pointer turns null when the window is deleted, and a click then does nothing.
    if (auto* main = dynamic_cast<MainVORNAappComponent*> (window.getComponent()))
        main->handleOSC ("127.0.0.1", message, OscAddress (juce::String (message.addressPattern())), false);
}
