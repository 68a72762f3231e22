#include "VORNAdeviceConfigVORNAtirne.h"

#include "messaging/VersionNumbers.h"

VORNAdeviceConfigVORNAtirne::VORNAdeviceConfigVORNAtirne()
    : srMode (getIntValue ("SRMode", 0)),
      eqEnabled (getInitialEqEnabled (srMode))
{
}

int VORNAdeviceConfigVORNAtirne::setSRMode (int mode)
{
    srMode = juce::jlimit (0, 2, mode);
    setValue ("SRMode", srMode);
    return srMode;
}

bool VORNAdeviceConfigVORNAtirne::setEQenabled (bool enabled)
{
    eqEnabled = enabled;
    setValue ("EQenabled", eqEnabled);
    return eqEnabled;
}

int VORNAdeviceConfigVORNAtirne::setMaxActiveChannels (int channels)
{
    const int value = juce::jlimit (minimumActiveChannels, getNumberOfInputs(), channels);
    setValue ("MaxActiveChannels", value);
    maxActiveChannels = value;
    return maxActiveChannels;
}

void VORNAdeviceConfigVORNAtirne::loadProperties (const juce::PropertySet& settings)
{
    VORNAdeviceConfig::loadProperties (settings);

    // A processor's release firmware keeps its own limit; the application takes the stored one.
    if (! isApp() && isReleaseVersion())
        removeValue ("MaxActiveChannels");
    else
        maxActiveChannels = getIntValue ("MaxActiveChannels", minimumActiveChannels);
}

void VORNAdeviceConfigVORNAtirne::runTest()
{
    beginTest ("VORNAdeviceConfigVORNAtirne");
    expectEquals (getSRMode(), 0);
    expectEquals (setSRMode (0), 0);

    setSRMode (1);
    expectEquals (getNumberOfInputs(), 64);
    expectEquals (getTotalNumberOfInputs(), 64);
    expectEquals (getInputOffset(), 0);
    expectEquals (getUserOffset(), 0);

    setSRMode (2);
    setEQenabled (true);
    expectEquals (getSRMode(), 2);
    expectEquals (getNumberOfInputs(), 64);
    expectEquals (getNumberOfUsers(), 12);
}
