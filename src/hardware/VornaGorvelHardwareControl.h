#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The hardware layer of the unit. For now only the cue routing that the convolver host
// uses; on the application each operation logs once that it is not implemented.
class VornaGorvelHardwareControl
{
public:
    VornaGorvelHardwareControl() = default;
    virtual ~VornaGorvelHardwareControl() = default;

    virtual void routeCueOutToInternalDSP (int user);
    virtual void routeCueOutToExternalCue (int user);

private:
    std::atomic<bool> internalCueLogged { false }, externalCueLogged { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaGorvelHardwareControl)
};
