#pragma once

#include "VornaHardwareXmlReporter.h"

class ClockInterfaceDriver;
class VornaGorvelHardwareControl;

// The audio clock and interfaces of a processor unit, as the status report "Router": the
// master clock, one "Status" element per interface, the nominal rate with its deviation,
// the global mute and speed mode. It logs clock changes with a table of the clock-capable
// interfaces, tells the engine of a new nominal rate and ends a timed mute of everything.
// The application does not run it.
class VornaHardwareXmlReporterClock : public VornaHardwareXmlReporter
{
public:
    VornaHardwareXmlReporterClock (ClockInterfaceDriver* driver, VornaGorvelHardwareControl* control, float rateTolerance);

    bool updateReport() override;

    // Mutes the unit (globally and every interface) until now + milliseconds.
    void muteEverythingFor (int milliseconds);

    float getNominalRate() const noexcept { return nominalRate; }

    static constexpr const char* reportName = "Router";
    static constexpr int intervalMs = 1000;

private:
    void updateInterfaces (juce::XmlElement& report, juce::uint8 lock, juce::uint8 mute, juce::int8 signal);
    void classifyRate (float measured);
    juce::String describeDeviation (float measured) const;
    void logClockChange (const juce::String& selected, bool locked, juce::uint8 lock, juce::uint8 mute,
                         juce::int8 signal, float measured);
    void endTimedMute();

    ClockInterfaceDriver* const clockDriver;
    VornaGorvelHardwareControl* const hardwareControl;
    const float rateTolerance;
    float nominalRate = 0.0f;
    juce::uint8 lastLockSnapshot = 0, lastMuteSnapshot = 0;
    juce::int8 lastSignalSnapshot = 0;
    bool selectedClockLocked = false;
    std::atomic<juce::int64> muteUntilMs { 0 };

    JUCE_DECLARE_NON_COPYABLE (VornaHardwareXmlReporterClock)
};
