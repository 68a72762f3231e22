#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class RscOSCRemoteDevice;

// A seam for tests of the variable lock's time-out: when set, every read of a translator's
// variable (`RscOSCRemoteDevice::tryGetVariable`, and so `getVariable`) calls it on the
// reading thread before the read tries the lock (readOver false) and once the read is over
// (true), so that a test can have another thread hold the lock for exactly the read it
// names. Unset (the default) it costs one test per read.
namespace VariableReadProbe
{
    using Probe = std::function<void (const RscOSCRemoteDevice& device, const juce::String& name, bool readOver)>;

    /** Sets the probe for the process (an empty one removes it); not while reads run. */
    void set (Probe probe);
}
