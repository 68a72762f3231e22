#pragma once

#include <juce_core/juce_core.h>

class OscGUIElement;

// The factory dialog's proposals for the unit that an element's window is connected to:
// its serial ("SerialNumber" of the unit's settings) and MAC address ("LocalMac" of its main
// status entry) come from the window's status tree, the numbers from "serials.csv".
// Message thread.

// The serial to propose for the connected unit.
juce::String getNextFactorySerial (OscGUIElement& element);

// The MAC address that belongs to serial, or the vendor prefix alone when none is known.
juce::String getMacAddressForSerial (OscGUIElement& element, const juce::String& serial);
