/*
 * Takes the unit's serial number and MAC address from the element and passes them to the overloads
 * that return the proposals.
 */
#include "FactoryProvisioning.h"

#include "gui/toolkit/OscGUIElement.h"
#include "hardware/FactorySerials.h"

juce::String getNextFactorySerial (OscGUIElement& element)
{
    return getNextFactorySerial (element.getUnitSerialNumber());
}

juce::String getMacAddressForSerial (OscGUIElement& element, const juce::String& serial)
{
    return getMacAddressForSerial (element.getUnitSerialNumber(), element.getUnitMacAddress(), serial);
}
