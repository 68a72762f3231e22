#pragma once

#include "messaging/OscPacket.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainVORNAappComponent;

// A property-panel button that hands its stored OSC message to the window's own handler,
// as one received from this computer.
class PropertyButton : public juce::ButtonPropertyComponent
{
public:
    PropertyButton (const juce::String& label, MainVORNAappComponent* window, const oscpkt::Message& message);

    void buttonClicked() override;
    juce::String getButtonText() const override { return getName(); }

private:
    juce::Component::SafePointer<juce::Component> window;
    const oscpkt::Message message;
};
