/*
 * Holds the personal mixer's settings, most of which are fixed: setters accept a request but
 * report the value the device really uses. Loading also applies the stored boosts and drops a
 * setting that is no longer kept.
 */
#include "VORNAdeviceConfigVORNAlostrepane.h"

#include "messaging/SerialNumbers.h"

VORNAdeviceConfigVORNAlostrepane::VORNAdeviceConfigVORNAlostrepane()
    : srMode (getIntValue ("SRMode", 1)),
      eqEnabled (getInitialEqEnabled (srMode))
{
}

int VORNAdeviceConfigVORNAlostrepane::getMinimumRoutingResolution()
{
    return getDeviceTypeFromSerial ({}) == VORNAdeviceType::lostrepane ? 1 : 2;
}

int VORNAdeviceConfigVORNAlostrepane::setSRMode (int)
{
    // Only a developer unit keeps another rate than its fixed one.
    if (getIntValue ("DeveloperMode", 0) == 0)
        srMode = 0;

    setValue ("SRMode", srMode);
    return srMode;
}

bool VORNAdeviceConfigVORNAlostrepane::setEQenabled (bool enabled)
{
    eqEnabled = enabled;
    // The stored setting and the result are true whatever was asked, matching isEQenabled.
    setValue ("EQenabled", true);
    return true;
}

bool VORNAdeviceConfigVORNAlostrepane::isValidInput (int input)
{
    // The range is checked after conversion to the mixer's own numbering; the upper limit is 4
    // here and 2 in the IP-core subclass.
    const int local = toLocalInput (input);
    return local >= 1 && local <= getNumberOfLocalInputs();
}

void VORNAdeviceConfigVORNAlostrepane::loadProperties (const juce::PropertySet& settings)
{
    // The base class loads first, since the boosts below are read from the settings; a missing
    // boost means 0 dB.
    VORNAdeviceConfig::loadProperties (settings);

    setMicBoost ((float) getDoubleValue ("MicBoost", 0.0));
    setDigitalBoost ((float) getDoubleValue ("DigitalBoost", 0.0));
    removeValue ("DanteAutoConnect");
    saveIfNeeded();
}

void VORNAdeviceConfigVORNAlostrepane::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAlostrepane");
    expectEquals (srMode, 1);
    applyFixedRoutings();
    reapplyRoutings();
}
