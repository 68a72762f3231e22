#pragma once

#include "VornaHardwareXmlReporter.h"

#include <utility>

class Convolver;
class VornaGorvelHardwareControl;

// The processor unit itself, as the status report "VORNAgorvel": identity and versions,
// network addresses, temperatures, processor and DSP load, missed DSP blocks and memory.
// It reads the unit's system files ("/proc", "/sys", under UnitPaths) and the hardware
// control; the application does not run it.
class VornaHardwareXmlReporterUnitStatus : public VornaHardwareXmlReporter
{
public:
    VornaHardwareXmlReporterUnitStatus (VornaGorvelHardwareControl* control, const juce::String& softwareVersion,
                                        const juce::String& macAddressText);

    bool updateReport() override;

    static constexpr const char* reportName = "VORNAgorvel";
    static constexpr int intervalMs = 1000;

protected:
    // The unit's own IPv4 addresses with their network masks.
    virtual juce::Array<std::pair<juce::IPAddress, juce::IPAddress>> getOwnAddressesAndMasks();

private:
    void updateAddresses (juce::XmlElement& report);
    void updateTemperatures (juce::XmlElement& report);
    void updateProcessorLoad (juce::XmlElement& report);
    void updateDspFigures (juce::XmlElement& report, Convolver* engine);
    void updateMemory (juce::XmlElement& report);

    VornaGorvelHardwareControl* const hardwareControl;
    const juce::String softwareVersion;
    const juce::String macAddressText;

    // The counters are 64-bit: a unit's counters of jiffies outgrow 32 bits.
    juce::int64 cpuUser = 0, cpuNice = 0, cpuSystem = 0, cpuIdle = 0;
    juce::int64 cpuLastTotal = 0, cpuLastIdle = 0;
    float cpuLoadSmoothed = 0.0f;
    float dspLoadSmoothed = 0.0f;
    float memoryLoad = 0.0f;
    int memoryWarnedLevel = 0;
    juce::uint64 peakProcessMemory = 0;
    juce::int64 lastSystemTimeMs = 0;
    int initialMissedBlocks = -1;
    const int reporterNumber;

    JUCE_DECLARE_NON_COPYABLE (VornaHardwareXmlReporterUnitStatus)
};

// Degrees Celsius of the network switch ("temp1_input" / 1000); 0 when its file is missing,
// a folder or holds no number.
float readSwitchTemperature();

// Degrees Celsius of the processor core, scale / 1000 x (raw + offset); 0 unless all three
// files exist and hold numbers.
float readCoreTemperature();

// The number a unit's status file holds (blanks and a line break around it allowed); false
// for a missing file, a folder, anything else or a value out of range.
bool readStatusFileNumber (const juce::String& unitPath, double& value);
