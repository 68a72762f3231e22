/*
 * Builds the clock status report from the clock driver and logs when the selected clock gains or
 * loses its lock. Each refresh takes one set of lock, mute and signal snapshots, writes one
 * element per interface, snaps the measured rate to a standard one and compares the selected clock
 * with the previous refresh. The log text needs the previous snapshots and the driver's latches,
 * so both are renewed only after it is written. A timed mute begins on the caller's thread and is
 * lifted by the first refresh after its end.
 */
#include "VornaHardwareXmlReporterClock.h"

#include "ClockInterfaceDriver.h"
#include "UnitConfiguration.h"
#include "VornaGorvelHardwareControl.h"
#include "engine/BinauralMonitor.h"
#include "messaging/CodeTexts.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    constexpr float standardRates[] = { 48000.0f, 44100.0f, 88200.0f, 96000.0f, 192000.0f };
    // Lies between 96000 and 192000, so a rate snapped to 96000 gets the normal text and one
    // snapped to 192000 the critical one.
    constexpr float pullUpLimit = 98000.0f;
    constexpr const char* notSet = "NotSet";
    constexpr int nameColumn = 13;

    // The caller must hold the working report's lock while it uses the reference. A new element
    // has no name yet; unless the caller sets it, the next search misses the element and adds
    // another.
    juce::XmlElement& findOrCreateInterface (juce::XmlElement& report, const juce::String& name)
    {
        for (auto* child : report.getChildIterator())
            if (child->getStringAttribute ("Name") == name)
                return *child;

        return *report.createNewChildElement ("Status");
    }

    // The interfaces the driver lists and those the model has, sorted, each once.
    juce::StringArray mergeSorted (juce::StringArray fromDriver, juce::StringArray local)
    {
        // The merge below needs both lists in the order that compare uses, which is
        // case-sensitive.
        fromDriver.sort (false);
        local.sort (false);

        juce::StringArray merged;
        int a = 0, b = 0;
        while (a < fromDriver.size() || b < local.size())
        {
            juce::String next;
            // On a tie the driver's entry goes first and the equal local one follows directly, so
            // checking the last merged name is enough to drop duplicates: "a", "b" with "b", "c"
            // gives "a", "b", "c".
            if (b >= local.size() || (a < fromDriver.size() && fromDriver[a].compare (local[b]) <= 0))
                next = fromDriver[a++];
            else
                next = local[b++];

            if (merged.isEmpty() || merged[merged.size() - 1] != next)
                merged.add (next);
        }
        return merged;
    }
}

// The driver may be null: the report then gets Ready 0 and no clock values. Without a control no
// rate change is passed on.
VornaHardwareXmlReporterClock::VornaHardwareXmlReporterClock (ClockInterfaceDriver* driver, VornaGorvelHardwareControl* control,
                                                              float tolerance)
    : VornaHardwareXmlReporter ("Device", reportName, intervalMs),
      clockDriver (driver),
      hardwareControl (control),
      rateTolerance (tolerance)
{
}

void VornaHardwareXmlReporterClock::muteEverythingFor (int milliseconds)
{
    // A second call replaces the end time, so it can shorten a running mute as well as extend it.
    muteUntilMs = VornaTime::currentTimeMillis() + milliseconds;

    if (clockDriver == nullptr)
        return;

    clockDriver->setGlobalMute (true);
    for (auto& name : clockDriver->getInterfaceNames())
        clockDriver->muteInterface (name);
}

bool VornaHardwareXmlReporterClock::updateReport()
{
    {
        // The lock covers the whole refresh, so a caller of setName or clearReport never meets a
        // half-written report.
        WorkingReport working (*this);
        auto& report = *working;

        report.setAttribute ("Ready", clockDriver != nullptr && clockDriver->isReady() ? 1 : 0);

        if (clockDriver != nullptr)
        {
            // Read once and passed on, so the interface elements and the log lines are based on
            // the same snapshots.
            const auto lock = clockDriver->getLockSnapshot();
            const auto mute = clockDriver->getMuteSnapshot();
            const auto signal = clockDriver->getSignalSnapshot();
            auto measured = clockDriver->getMeasuredSampleRate();
            // A NaN would fail every comparison in the rate checks, and converting it to an
            // integer is undefined; 0 is handled as no valid rate.
            if (! std::isfinite (measured))
                measured = 0.0f;

            const auto selected = clockDriver->getSelectedClock();
            report.setAttribute ("Master", selected);

            updateInterfaces (report, lock, mute, signal);
            // Sets nominalRate, which everything below relies on, so it must come before the
            // ClockValue texts.
            classifyRate (measured);

            if (nominalRate <= 0.0f)
                report.setAttribute ("ClockValue", getClockRateText (nominalRate));
            else if (nominalRate > pullUpLimit)
                report.setAttribute ("ClockValue", juce::String ((int) nominalRate) + " - Critical! Pull-Up not supported at 96k!");
            else
                report.setAttribute ("ClockValue", describeDeviation (measured));

            bool locked = false;
            if (selected != notSet)
            {
                locked = clockDriver->isLocked (selected, 0);
                // The attribute also demands a valid rate, while the local flag keeps the driver's
                // answer alone; the change log and the message about a lost clock follow the flag.
                report.setAttribute ("ClockLocked", locked && nominalRate > 0.0f ? 1 : 0);
                report.setAttribute ("ClockMuted", clockDriver->isMuted (selected, 0) ? 1 : 0);
            }
            else
            {
                report.setAttribute ("ClockLocked", 0);
                report.setAttribute ("ClockMuted", 1);
            }

            // selectedClockLocked still holds the previous refresh's state here and is renewed
            // only at the end.
            if (locked != selectedClockLocked)
                logClockChange (selected, locked, lock, mute, signal, measured);

            // Stored after logClockChange, which compares the new snapshots with these.
            lastLockSnapshot = lock;
            lastMuteSnapshot = mute;
            lastSignalSnapshot = signal;

            if (selectedClockLocked && ! locked)
            {
                // Values of 0 and below are codes held in a float, so they are told apart at half
                // steps: -3 lies between -3.5 and -2.5 and gives "[Out of range!]". A rate of 0
                // falls into the first of these texts, and codes of -4.5 or lower leave the text
                // empty.
                juce::String rateText;
                if (nominalRate > 0.0f)
                    rateText = describeDeviation (measured);
                else if (nominalRate > -2.5f)
                    rateText = "[Out of range and drifting!]";
                else if (nominalRate > -3.5f)
                    rateText = "[Out of range!]";
                else if (nominalRate > -4.5f)
                    rateText = "[Drifting!]";

                VornaLog::write ("CRITICAL: Selected Clock lost "
                                 + juce::String (clockDriver->hasSignal (selected, signal) ? "lock." : "signal.")
                                 + " Clock ID:" + selected + " " + selected + " @ " + rateText);
            }

            // Cleared on every refresh, logged or not, and only after the log has read them, so a
            // latch seen next time was set since this point.
            clockDriver->clearLatches();
            selectedClockLocked = locked;
            report.setAttribute ("GlobalMute", clockDriver->getGlobalMute());
            report.setAttribute ("SpeedMode", clockDriver->getSpeedMode());
        }
    }

    // The mute attributes were read above, so a mute lifted here shows in the report from the next
    // refresh on.
    endTimedMute();
    return hasWorkingReportChanged();
}

// Runs under the working report's lock held by updateReport. Only interfaces for which the
// configuration has a status are written, so without a configuration nothing is. Elements are
// updated in place and not removed here.
void VornaHardwareXmlReporterClock::updateInterfaces (juce::XmlElement& report, juce::uint8 lock, juce::uint8 mute,
                                                      juce::int8 signal)
{
    auto* config = getDeviceConfigOfThisUnit();
    const auto names = mergeSorted (clockDriver->getInterfaceNames(),
                                    config != nullptr ? config->getLocalInterfaceNames() : juce::StringArray());
    const int deviceType = config != nullptr ? config->getDeviceType() : 0;

    for (auto& name : names)
    {
        if (config == nullptr || ! config->hasInterfaceStatus (name))
            continue;

        auto& element = findOrCreateInterface (report, name);
        float phase = clockDriver->getPhase (name);
        // Brings the upper half of the circle to negative angles: 270 becomes -90, while 180
        // stays.
        if (phase > 180.0f)
            phase -= 360.0f;

        element.setAttribute ("Name", name);
        element.setAttribute ("ID", getClockSourceIndex (name, deviceType));
        element.setAttribute ("Locked", clockDriver->isLocked (name, lock) ? 1 : 0);
        element.setAttribute ("Signal", clockDriver->hasSignal (name, signal) ? 1 : 0);
        element.setAttribute ("Muted", clockDriver->isMuted (name, mute) ? 1 : 0);
        // One decimal also limits publications: a move from 12.31 to 12.34 leaves the text, and so
        // the report's hash, unchanged.
        element.setAttribute ("Phase", juce::String (phase, 1));
        element.setAttribute ("Clock", juce::String (clockDriver->getClockValue (name), 1));
        element.setAttribute ("PhaseDrift", juce::String (clockDriver->getPhaseDrift (name), 1));
        element.setAttribute ("nIn", config->getNumberOfSinkChannels (name));
        element.setAttribute ("nOut", config->getNumberOfSourceChannels (name));
        element.setAttribute ("ClkSrc", clockDriver->canBeClockSource (name) ? 1 : 0);
        element.setAttribute ("SrcRtbl", config->isValidSinkInterface (name) ? 1 : 0);
        element.setAttribute ("SnkRtbl", config->isValidSourceInterface (name) ? 1 : 0);
    }
}

// Snaps to the first standard rate whose window holds the measurement, bounds excluded: with a
// tolerance of 100, 47990 becomes 48000 but 47900 stays as measured. Values that match no rate,
// among them 0 and the negative codes, are kept unchanged for the texts.
void VornaHardwareXmlReporterClock::classifyRate (float measured)
{
    nominalRate = measured;
    for (auto rate : standardRates)
    {
        if (measured > rate - rateTolerance && measured < rate + rateTolerance)
        {
            nominalRate = rate;
            break;
        }
    }

    // Error codes are no rate to tell the engine.
    if (hardwareControl != nullptr && hardwareControl->getBinauralMonitor() != nullptr && nominalRate > 0.0f
        && std::abs (nominalRate - (float) getEngineSampleRate()) > rateTolerance)
        noteSampleRateChange (juce::roundToInt (nominalRate));
}

juce::String VornaHardwareXmlReporterClock::describeDeviation (float measured) const
{
    // The deviation is relative to the measured rate and cut to whole ppm; the sign is written
    // separately. Nominal 48000 and measured 48001 give 1 / 48001, about 20.8 ppm, so "48000 (+20
    // ppm)". The check for a positive rate prevents a division by zero.
    const auto ppm = measured > 0.0f ? (int) (std::abs (nominalRate - measured) / measured * 1000000.0f) : 0;
    return juce::String ((int) nominalRate) + (measured >= nominalRate ? " (+" : " (-") + juce::String (ppm) + " ppm)";
}

void VornaHardwareXmlReporterClock::logClockChange (const juce::String& selected, bool locked, juce::uint8 lock,
                                                    juce::uint8 mute, juce::int8 signal, float measured)
{
    // The latches report events since they were last cleared, including a loss that recovered
    // between two refreshes and so leaves the snapshots equal.
    const bool lockLost = clockDriver->lockLostLatched();
    const bool muteActivated = clockDriver->muteActivatedLatched();
    // Only a lower number counts; a rise from 1 to 3 is no reason to log by itself.
    const bool signalDropped = signal < lastSignalSnapshot;

    // The lock flag can also differ just because another clock was selected. With no latch set and
    // no snapshot changed, nothing is written then.
    if (! lockLost && ! muteActivated && lock == lastLockSnapshot && mute == lastMuteSnapshot && ! signalDropped)
        return;

    juce::String text ("CRITICAL: Clock changed from ");
    text << (selectedClockLocked ? "locked" : "unlocked") << " to " << (locked ? "locked" : "unlocked") << ". ";

    if (lockLost)
        text << "Lock was lost (*). ";
    else if (lock != lastLockSnapshot)
        text << "Lock state changed. ";

    if (muteActivated)
        text << "Mute was activated (*).";
    else if (mute != lastMuteSnapshot)
        text << "Mute state changed. ";

    if (signalDropped)
        text << "Signal state changed. From " << (int) lastSignalSnapshot << " to " << (int) signal;

    text << "\n";

    // Both results are three characters wide, which keeps the columns of the table aligned.
    const auto mark = [] (bool changed) { return changed ? "(*)" : "   "; };

    for (auto& name : clockDriver->getInterfaceNames())
    {
        if (! clockDriver->canBeClockSource (name))
            continue;

        const bool isSelected = name == selected;
        const bool hasSignal = clockDriver->hasSignal (name, signal);

        // A mark stands for a set latch or a difference between the two snapshots, while the lock
        // and mute words come from the driver's present state. A row can therefore read "(*)" and
        // "locked" when the lock was lost and has returned.
        text << (isSelected ? "-->" : "   ") << name.paddedRight (' ', nameColumn) << " : "
             << mark (hasSignal != clockDriver->hasSignal (name, lastSignalSnapshot))
             << (hasSignal ? "   Clock Signal" : "No Clock Signal") << " - "
             << mark (clockDriver->lockLostLatched (name)
                      || clockDriver->isLocked (name, lock) != clockDriver->isLocked (name, lastLockSnapshot))
             << (clockDriver->isUnlockedNow (name) ? "not locked" : "    locked") << " - "
             << mark (clockDriver->muteLatched (name)
                      || clockDriver->isMuted (name, mute) != clockDriver->isMuted (name, lastMuteSnapshot))
             << (clockDriver->isMutedNow (name) ? "    muted" : "not muted");

        if (isSelected)
            text << " " << getClockRateText (measured);

        text << "\n";
    }

    VornaLog::write (text);
}

void VornaHardwareXmlReporterClock::endTimedMute()
{
    const auto until = muteUntilMs.load();
    // Zero means that no timed mute is running, so ordinary refreshes leave mutes set by others
    // alone.
    if (until == 0 || VornaTime::currentTimeMillis() <= until)
        return;

    // Reset even without a driver, so the mute is ended only once.
    muteUntilMs = 0;

    if (clockDriver == nullptr)
        return;

    // Unmutes every interface the driver lists now; which of them were muted before the timed mute
    // is not remembered.
    clockDriver->setGlobalMute (false);
    for (auto& name : clockDriver->getInterfaceNames())
        clockDriver->unmuteInterface (name);
}
