/*
 * Collects addresses, versions, temperatures, loads and memory figures of the unit into one
 * report. updateReport() fills the working report through one helper per group; the helpers read
 * small text files by way of UnitPaths and accept only strictly formed numbers. Smoothing and
 * change detection need values from the previous step: some live in members, while LocalIP,
 * CoreTemp, PeakTemp, DSPmissed and ProcessorLoad are read back from the report's own attributes,
 * so clearing those resets their history. The hardware control, its convolver and the device
 * configuration may each be null, and then fallback values are written or the figure is left
 * alone.
 */
#include "VornaHardwareXmlReporterUnitStatus.h"

#include "UnitConfiguration.h"
#include "UnitErrorCodes.h"
#include "UnitPaths.h"
#include "VornaGorvelHardwareControl.h"
#include "devices/VornaUtilities.h"
#include "engine/Convolver.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace
{
    constexpr juce::int64 systemTimeIntervalMs = 60000;
    // The share of the old value that survives a step; the new reading gets the remaining 0.49.
    constexpr float coreTemperatureKeep = 0.51f;
    constexpr float defaultPeakTemperature = 75.0f;
    constexpr float peakRise = 5.0f;
    constexpr float peakFall = 20.0f;
    constexpr float criticalTemperature = 75.0f;
    constexpr float dspLoadKeep = 0.49f;
    constexpr float lowestProcessorLoad = 0.01f;
    constexpr float highestProcessorLoad = 99.9f;
    // In percent points. A shown 10 stays until the smoothed load reaches 13 or falls to 7.
    constexpr int processorLoadHysteresis = 2;
    constexpr float memoryWarningLoad = 80.0f;
    constexpr juce::uint64 peakMemoryStep = 1048576;
    constexpr juce::uint64 debugPeakBelow = 20000000, infoPeakBelow = 30000000;
    constexpr juce::int64 maxStatusFileBytes = 65536;
    // The largest signed 64-bit value has 19 digits. At 18 digits even the sum of the four
    // processor counters, below 4 * 10^18, cannot overflow.
    constexpr int maxNumberDigits = 18; // within 64 bits

    // Numbers the reporters from 1 as they are constructed, so that log lines can tell them apart.
    // It is atomic because it is shared by all instances.
    std::atomic<int> reporterCount { 0 };

    // The smoothing weight of the processor load: 0.49 to the power 0.01.
    const float processorLoadKeep = std::pow (0.49f, 0.01f);

    // Accepts plain digits only: no sign, no point, no spaces. Callers trim or split the text
    // first.
    bool isDecimalNumber (const juce::String& text)
    {
        return text.isNotEmpty() && text.length() <= maxNumberDigits && text.containsOnly ("0123456789");
    }

    // The text of a small status file; empty for a missing file, a folder or a huge one.
    juce::String readStatusFile (const juce::String& unitPath)
    {
        const auto file = UnitPaths::get (unitPath);
        if (! file.existsAsFile())
            return {};

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return {};

        juce::MemoryBlock block;
        // Reads at most maxStatusFileBytes, so a longer file comes back cut at that length.
        in.readIntoMemoryBlock (block, maxStatusFileBytes);
        return block.toString();
    }

    // "key:   value kB" lines of "/proc/meminfo", by key.
    juce::StringPairArray readMemoryInfo()
    {
        juce::StringPairArray values;
        for (auto& line : juce::StringArray::fromLines (readStatusFile (UnitPaths::memoryInfo)))
        {
            const auto key = line.upToFirstOccurrenceOf (":", false, false).trim();
            auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            if (value.endsWith (" kB"))
                value = value.dropLastCharacters (3).trim();

            // The first of several lines with the same key wins. Lines whose value is not a plain
            // number are left out, so callers can use containsKey() to learn whether a figure was
            // readable.
            if (key.isNotEmpty() && isDecimalNumber (value) && ! values.containsKey (key))
                values.set (key, value);
        }
        return values;
    }

    juce::String oneDecimal (float value)
    {
        return juce::String (value, 1);
    }
}

//==============================================================================
bool readStatusFileNumber (const juce::String& unitPath, double& value)
{
    // Returns false and leaves value untouched on every failure, so a caller's initial value
    // survives.
    const auto file = UnitPaths::get (unitPath);
    if (! file.existsAsFile())
        return false;

    const auto text = readStatusFile (unitPath).trim();
    // The permitted characters already rule out words such as "nan" and "inf" as well as
    // hexadecimal numbers, which strtod would accept.
    if (text.isEmpty() || text.length() > 64 || ! text.containsOnly ("0123456789+-.eE"))
        return false;

    const auto narrow = text.toStdString();
    char* end = nullptr;
    const double parsed = std::strtod (narrow.c_str(), &end);
    // The end pointer rejects text with a valid start only, such as "1-2". The finite test catches
    // overflow, such as "1e999".
    if (end == nullptr || *end != 0 || ! std::isfinite (parsed))
        return false;

    value = parsed;
    return true;
}

// The file holds thousandths of a degree: 45500 gives 45.5. An unreadable file gives 0.
float readSwitchTemperature()
{
    double milliDegrees = 0.0;
    return readStatusFileNumber (UnitPaths::switchTemperature, milliDegrees) ? (float) (milliDegrees / 1000.0) : 0.0f;
}

// Needs all three files; if one fails, the result is 0 rather than a value from partial data.
float readCoreTemperature()
{
    double offset = 0.0, raw = 0.0, scale = 0.0;
    if (! (readStatusFileNumber (UnitPaths::coreTemperatureOffset, offset)
           && readStatusFileNumber (UnitPaths::coreTemperatureRaw, raw)
           && readStatusFileNumber (UnitPaths::coreTemperatureScale, scale)))
        return 0.0f;

    // The offset is added before scaling, and the scale is in thousandths of a degree per step:
    // offset -1000, raw 5000 and scale 12.5 give 0.0125 * 4000 = 50 degrees.
    const double degrees = scale / 1000.0 * (raw + offset);
    return std::isfinite (degrees) ? (float) degrees : 0.0f;
}

//==============================================================================
VornaHardwareXmlReporterUnitStatus::VornaHardwareXmlReporterUnitStatus (VornaGorvelHardwareControl* control,
                                                                        const juce::String& version,
                                                                        const juce::String& mac)
    : VornaHardwareXmlReporter ("Device", reportName, intervalMs),
      hardwareControl (control),
      softwareVersion (version.length() < 2 ? juce::String (VornaVersion::versionText) : version),
      macAddressText (mac),
      reporterNumber (++reporterCount)
{
}

juce::Array<std::pair<juce::IPAddress, juce::IPAddress>> VornaHardwareXmlReporterUnitStatus::getOwnAddressesAndMasks()
{
    juce::Array<std::pair<juce::IPAddress, juce::IPAddress>> result;
    for (auto& address : getOwnIpAddresses())
        result.add ({ address, getInterfaceSubnetMask (address) });
    return result;
}

// Fills the report inside an inner scope, so that the WorkingReport is gone before
// hasWorkingReportChanged() is asked.
bool VornaHardwareXmlReporterUnitStatus::updateReport()
{
    {
        WorkingReport working (*this);
        auto& report = *working;

        updateAddresses (report);

        report.setAttribute ("LocalMac", macAddressText);
        report.setAttribute ("Name", reportName);
        report.setAttribute ("SoftwareVersion", softwareVersion);

        // Without a configuration the texts taken from it become empty and SRMode falls back to 1.
        auto* config = getDeviceConfigOfThisUnit();
        report.setAttribute ("HardwareVersion", config != nullptr ? config->getValue ("HardwareVersion") : juce::String());
        report.setAttribute ("SerialNumber", config != nullptr ? config->getValue ("SerialNumber") : juce::String());

        report.setAttribute ("DSPFirmware", juce::String (hardwareControl != nullptr ? hardwareControl->getDSPFirmware() : 0));
        report.setAttribute ("FPGAFirmware", hardwareControl != nullptr ? hardwareControl->getMixVersion() : juce::String ("-1.0"));
        report.setAttribute ("ZeroLatency", 0);
        report.setAttribute ("MADI", hardwareControl != nullptr && hardwareControl->isMadiAvailable() ? 1 : 0);

        report.setAttribute ("BootCounter", config != nullptr ? config->getValue ("BootCounter") : juce::String());
        report.setAttribute ("SRMode", config != nullptr ? config->getSRMode() : 1);

        const auto now = VornaTime::currentTimeMillis();
        // The time is refreshed only after more than a minute; otherwise the running clock would
        // alter the report far more often.
        if (now - lastSystemTimeMs > systemTimeIntervalMs)
        {
            report.setAttribute ("SystemTime", juce::Time (now).toISO8601 (false));
            lastSystemTimeMs = now;
        }

        updateTemperatures (report);
        report.setAttribute ("ErrorCode", getActiveErrorCodesHex());

        // The engine is fetched once and handed on, so FilterTimeouts and the DSP figures of a
        // step come from the same object. When it is null, FilterTimeouts keeps its earlier value.
        auto* engine = hardwareControl != nullptr ? hardwareControl->getConvolver() : nullptr;
        if (engine != nullptr)
            report.setAttribute ("FilterTimeouts", engine->getFilterTimeouts());
        else
            VornaLog::write ("DEBUG: hwControl->getConvolver() not set! " + juce::String (reporterNumber));

        updateProcessorLoad (report);
        updateDspFigures (report, engine);
        updateMemory (report);
    }

    return hasWorkingReportChanged();
}

void VornaHardwareXmlReporterUnitStatus::updateAddresses (juce::XmlElement& report)
{
    juce::StringArray entries;
    for (auto& entry : getOwnAddressesAndMasks())
        entries.add (entry.first.toString() + "/" + juce::String (netmaskToPrefixLength (entry.second)));

    const auto text = entries.joinIntoString ("; ");
    // The comparison must come before the attribute is set below, or a change of address would
    // never be noticed. On a new report the attribute is missing and reads as empty, so the first
    // addresses are logged too.
    if (text != report.getStringAttribute ("LocalIP") && hardwareControl != nullptr)
        hardwareControl->logStatusChange ("LocalIP", text);

    report.setAttribute ("LocalIP", text);
}

void VornaHardwareXmlReporterUnitStatus::updateTemperatures (juce::XmlElement& report)
{
    const float t = readCoreTemperature();

    // The previous result is read back from the report. Without one, the reading stands in for it,
    // so the first value is not pulled towards zero.
    const float old = report.hasAttribute ("CoreTemp") ? (float) report.getDoubleAttribute ("CoreTemp") : t;
    const auto smoothed = oneDecimal (old * coreTemperatureKeep + t * (1.0f - coreTemperatureKeep));
    // Cuts the decimal off instead of rounding: old 50 and reading 60 give 25.5 + 29.4 = 54.9,
    // stored as "54". The next step continues from 54.
    report.setAttribute ("CoreTemp", smoothed.upToLastOccurrenceOf (".", false, false));

    const float peak = report.hasAttribute ("PeakTemp") ? (float) report.getDoubleAttribute ("PeakTemp")
                                                        : defaultPeakTemperature;
    // The peak follows the raw reading, not the smoothed one, and moves only outside a band from
    // 20 degrees below it to 5 above. From the default 75, a reading of 50 lowers it to 50; after
    // that 55 changes nothing and 56 raises it.
    if (t > peak + peakRise)
    {
        // Sits inside the rise branch, so a steady high temperature is logged once and not on
        // every step.
        if (t > criticalTemperature)
            VornaLog::write ("CRITICAL: Temperature @ " + juce::String (t) + "C");

        report.setAttribute ("PeakTemp", oneDecimal (t));
    }
    else if (t < peak - peakFall)
    {
        report.setAttribute ("PeakTemp", oneDecimal (t));
    }

    report.setAttribute ("SwitchTemp", juce::String (readSwitchTemperature()));
}

void VornaHardwareXmlReporterUnitStatus::updateDspFigures (juce::XmlElement& report, Convolver* engine)
{
    const int current = engine != nullptr ? (int) engine->getDSPworkload() : 0;
    // A load jumping from 0 to 100 shows 51 after one step and 75 after two. Without an engine the
    // current load is 0, so the figure fades out instead of dropping at once.
    dspLoadSmoothed = dspLoadSmoothed * dspLoadKeep + (float) current * (1.0f - dspLoadKeep);
    report.setAttribute ("DSPLoad", (int) dspLoadSmoothed);

    if (engine == nullptr)
        return;

    const int missed = engine->getMissedBlocks();
    // A negative initialMissedBlocks means that no baseline has been taken. The first count that
    // is not negative becomes the baseline, so blocks missed earlier are not reported as new.
    if (initialMissedBlocks < 0 && missed >= 0)
    {
        initialMissedBlocks = missed;
        VornaLog::write ("CRITICAL: Initial missed blocks set to " + juce::String (missed));
    }

    if (initialMissedBlocks >= 0)
    {
        const int increase = missed - initialMissedBlocks;
        // DSPmissed only grows: with a baseline of 12, a count of 15 gives 3, and a later lower
        // count changes nothing.
        if (report.getIntAttribute ("DSPmissed", 0) < increase)
        {
            VornaLog::write ("CRITICAL: Number missed blocks increased to " + juce::String (increase));
            report.setAttribute ("DSPmissed", increase);
        }
    }
}

void VornaHardwareXmlReporterUnitStatus::updateProcessorLoad (juce::XmlElement& report)
{
    // "cpu  user nice system idle ...", the first line.
    auto tokens = juce::StringArray::fromTokens (readStatusFile (UnitPaths::processorStat)
                                                     .upToFirstOccurrenceOf ("\n", false, false), " ", "");
    // The line has two spaces after "cpu"; the empty token between them would shift the indexes
    // used below.
    tokens.removeEmptyStrings();
    if (tokens.size() >= 5 && tokens[0] == "cpu" && isDecimalNumber (tokens[1]) && isDecimalNumber (tokens[2])
        && isDecimalNumber (tokens[3]) && isDecimalNumber (tokens[4]))
    {
        cpuUser = tokens[1].getLargeIntValue();
        cpuNice = tokens[2].getLargeIntValue();
        cpuSystem = tokens[3].getLargeIntValue();
        cpuIdle = tokens[4].getLargeIntValue();
    }

    // If the line was unreadable, the counters still hold their old values, diff is 0 and the
    // smoothed load stays as it is.
    const auto total = cpuUser + cpuNice + cpuSystem + cpuIdle;
    const auto diff = total - cpuLastTotal;

    if (diff > 0)
    {
        // The counters only add up, so the load comes from the growth since the last step: 200
        // ticks in total with 150 of them idle give (1 - 0.75) * 100 = 25. The test above keeps
        // diff from being zero here.
        const auto load = (int) ((1.0 - (double) (cpuIdle - cpuLastIdle) / (double) diff) * 100.0);
        cpuLastIdle = cpuIdle;
        cpuLastTotal = total;
        // processorLoadKeep is about 0.993, so a single step moves the value by less than one
        // percent of the difference; after 100 steps the old value still weighs 0.49.
        cpuLoadSmoothed = juce::jlimit (lowestProcessorLoad, highestProcessorLoad,
                                        (1.0f - processorLoadKeep) * (float) load + processorLoadKeep * cpuLoadSmoothed);
    }

    const int shown = (int) cpuLoadSmoothed;
    if (std::abs (report.getIntAttribute ("ProcessorLoad", 0) - shown) > processorLoadHysteresis)
        report.setAttribute ("ProcessorLoad", shown);
}

void VornaHardwareXmlReporterUnitStatus::updateMemory (juce::XmlElement& report)
{
    // Read by key: kernels list other lines (such as "MemAvailable") between these.
    const auto values = readMemoryInfo();
    // A missing key reads as empty text and so as 0; the test below then keeps the previous
    // memoryLoad.
    const auto total = values["MemTotal"].getLargeIntValue();
    const auto active = values["Active"].getLargeIntValue();

    if (total > 0 && values.containsKey ("Active"))
    {
        memoryLoad = (float) (int) ((double) active / (double) total * 100.0);

        // Warns again only when the load passes the level last warned about. At 82 one line is
        // written, a steady 82 stays quiet and 83 writes the next.
        if (memoryLoad > memoryWarningLoad && juce::roundToInt (memoryLoad) > memoryWarnedLevel)
        {
            memoryWarnedLevel = (int) memoryLoad;
            VornaLog::write ("Memory warning: " + juce::String (memoryLoad));
        }
    }

    const auto peak = getProcessPeakWorkingSetSize();
    // Logs only when the peak has grown by more than one step of 1048576 bytes since the last
    // logged value, which keeps slow growth from filling the log. A peak of 25000000 is logged as
    // INFO.
    if (peak > peakProcessMemory + peakMemoryStep)
    {
        peakProcessMemory = peak;
        const char* level = peak < debugPeakBelow ? "DEBUG: " : peak < infoPeakBelow ? "INFO: " : "CRITICAL: ";
        VornaLog::write (juce::String (level) + "Peak Memory Load increased to " + juce::String (peak));
    }

    // Written on each step, unlike the log line above, so the report shows growth too small to be
    // logged.
    report.setAttribute ("PeakMemoryLoad", juce::String (peak));
    report.setAttribute ("CurMemoryLoad", juce::String (getProcessWorkingSetSize()));
    report.setAttribute ("MemoryLoad", (int) memoryLoad);
}
