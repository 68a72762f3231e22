#pragma once

#include <juce_core/juce_core.h>

// The clock and interface driver of a processor unit, as its clock reporter reads it.
// Interfaces are named as in the device configuration. The snapshots are taken once per
// step and handed back to the per-interface queries; the latches hold events since the
// last clearLatches. A unit's platform supplies the driver; this system has none.
class ClockInterfaceDriver
{
public:
    virtual ~ClockInterfaceDriver() = default;

    virtual bool isReady() = 0;
    virtual juce::StringArray getInterfaceNames() = 0;
    // "NotSet" when no clock is selected.
    virtual juce::String getSelectedClock() = 0;
    // Hz; 0 or less are error codes.
    virtual float getMeasuredSampleRate() = 0;

    virtual juce::uint8 getLockSnapshot() = 0;
    virtual juce::uint8 getMuteSnapshot() = 0;
    virtual juce::int8 getSignalSnapshot() = 0;

    virtual bool isLocked (const juce::String& name, juce::uint8 lockSnapshot) = 0;
    virtual bool hasSignal (const juce::String& name, juce::int8 signalSnapshot) = 0;
    virtual bool isMuted (const juce::String& name, juce::uint8 muteSnapshot) = 0;
    virtual bool canBeClockSource (const juce::String& name) = 0;
    // Degrees, 0 to 360.
    virtual float getPhase (const juce::String& name) = 0;
    virtual float getClockValue (const juce::String& name) = 0;
    virtual float getPhaseDrift (const juce::String& name) = 0;
    virtual bool isUnlockedNow (const juce::String& name) = 0;
    virtual bool isMutedNow (const juce::String& name) = 0;
    virtual bool lockLostLatched (const juce::String& name) = 0;
    virtual bool muteLatched (const juce::String& name) = 0;
    virtual bool lockLostLatched() = 0;
    virtual bool muteActivatedLatched() = 0;
    virtual void clearLatches() = 0;

    virtual int getGlobalMute() = 0;
    virtual int getSpeedMode() = 0;
    virtual void setGlobalMute (bool on) = 0;
    virtual void muteInterface (const juce::String& name) = 0;
    virtual void unmuteInterface (const juce::String& name) = 0;
};
