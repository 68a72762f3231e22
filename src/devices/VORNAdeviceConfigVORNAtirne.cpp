/*
 * Keeps the sample rate mode, the EQ switch and the limit on active channels, storing each change
 * as it is made. Here the EQ does not depend on the rate, so it can stay on in mode 2. The test
 * walks through the modes and then watches which connections reach a router.
 */
#include "VORNAdeviceConfigVORNAtirne.h"

#include "messaging/VersionNumbers.h"

VORNAdeviceConfigVORNAtirne::VORNAdeviceConfigVORNAtirne()
    : srMode (getIntValue ("SRMode", 0)),
      eqEnabled (getInitialEqEnabled (srMode))
{
}

int VORNAdeviceConfigVORNAtirne::setSRMode (int mode)
{
    // Out-of-range modes are pulled to the nearest end: 3 becomes 2 and -1 becomes 0.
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
    // The upper bound follows the current input count, so with 64 inputs a request for 100 is
    // stored as 64.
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

    DummyRouter dummy;
    // The router is attached before any routing is made, so that it can record the connections
    // checked below.
    setRouter (&dummy);
    ensureRoutingExists();
    expectEquals (connectSinkToSource ({ "Madi", 1, "Dante", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "Dante", 1, "3Zizo", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "CUE in", 1, "Madi", 3, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "Madi", 5, "CUE out", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::applied);
    expectEquals (connectSinkToSource ({ "3Zizo", 1, "3Zizo", 1, 2, 0.0f, 1 }, true, true), (int) RoutingResult::notAvailable);
    // The request named "3Zizo" as source, yet the router is expected to see "HRTF"; the "CUE out"
    // routing keeps its names.
    expect (dummy.connections.contains ({ "Dante", 1, "HRTF", 1, 2, 0.0f, 1 }));
    expect (dummy.connections.contains ({ "Madi", 5, "CUE out", 1, 2, 0.0f, 1 }));
    // The dummy is a local object, so it must be detached before it goes out of scope.
    setRouter (nullptr);
}
