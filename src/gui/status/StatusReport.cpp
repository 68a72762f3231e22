// The status report: the kind of report that fits the connection, the full report's frame
// and unit summary (identity, versions and updates, network, load and counters, stress test,
// update progress, power supply, network statistics, USB drive, assigned mix), the compact
// report of firmware below 4.5.0 and the head tracker's report. The middle and closing
// sections are in StatusReportSections.cpp.
//
// Built on the message thread with the status lock held by the caller; the tree is what a
// unit sent, so every reading falls back to its default.

#include "StatusScreen.h"

#include "StatusReportText.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"

#include <cmath>
#include <ctime>

using namespace StatusReportText;

namespace
{
    // Version numbers compare as major * 10000 + minor * 100 + patch, so 4.5.0 is 40500. Anything
    // lower gets the compact report from buildLegacyStatusReport.
    constexpr int firstFullReportVersion = 40500;
    constexpr int trackerType = 100, appType = 200, controlSurfaceType = 6000, smallSecondGenType = 5000;
    // The technician mode in which the USB section also prints the raw blkid and lsusb text.
    constexpr int maintenanceMode = 45;
    // Settings key of an address that can be changed per installation; the default below it
    // applies while the key has no value.
    constexpr const char* supportEmailKey = "SupportEmailAddress";
    constexpr const char* defaultSupportEmail = "support@example.org";

    // Guards the text returned by summaryText(), which is replaced by one report build while
    // another caller may be copying it. juce::SpinLock is not re-entrant and waits by spinning, so
    // hold it just for a copy or an assignment, not while a report is built.
    juce::SpinLock summaryLock;
    // Hands out a reference to the one stored summary, so the caller must hold summaryLock for as
    // long as it uses the reference. The string is created on the first call.
    juce::String& summaryText()
    {
        static juce::String text;
        return text;
    }

    // Carries its own line end; code that appends it must not count on staying on the same line.
    const juce::String waitingForInfo { "Waiting for info \n" };
    // The degree sign given as UTF-8 bytes through CharPointer_UTF8, because a juce::String made
    // from a plain char literal expects ASCII.
    const juce::String degrees { juce::CharPointer_UTF8 ("\xc2\xb0") };

    // Turns a byte count into whole units of 1048576 bytes, dropping the remainder: 10000000 gives
    // 9. The value is read as 64 bits, so counts above 2 GB do not overflow. The caller adds the
    // "M".
    juce::String megabytes (const juce::XmlElement* e, const char* attribute)
    {
        const auto bytes = e->getStringAttribute (attribute).getLargeIntValue();
        return juce::String (bytes / 1048576);
    }

    // Whole degrees of a temperature written with one decimal: 45.9 shows as 45.
    juce::String wholeDegrees (double value)
    {
        // Cuts the one-decimal text at its point instead of rounding to an integer, which would
        // turn 45.9 into 46. A text without a point would come back whole.
        return fixed (value, 1).upToFirstOccurrenceOf (".", false, false);
    }

    // The bracketed capacity that ends the firmware line in both reports, for example " @ 2x Mode"
    // after the inputs and mixes. The legacy flag changes just the mode wording; whether EQs are
    // on is the caller's to say, since it is not read from the tree here.
    juce::String capacityText (const juce::XmlElement* tree, const juce::XmlElement* unit, bool eqs, bool legacy)
    {
        juce::String s;
        if (hasSetting (tree, "NumberOfInputs"))
            s << " (" << setting (tree, "NumberOfInputs") << " Inputs ";
        if (hasSetting (tree, "NumberOfUsers"))
            s << " and " << setting (tree, "NumberOfUsers") << " Mixes";

        // The two reports differ on a mode of 0: the legacy one leaves the mode out, while the
        // full one shows it as Auto-SR. A mode of 2 reads " @ 2x Mode" in both.
        const int mode = integer (unit, "SRMode");
        if (legacy)
        {
            if (mode > 0)
                s << " @ " << mode << "x Mode";
        }
        else
        {
            // Both branches of the choice have to be juce::String, hence the explicit conversion
            // of the literal.
            s << (mode < 1 ? juce::String (" @ Auto-SR Mode") : " @ " + juce::String (mode) + "x Mode");
        }

        if (eqs)
            s << " and EQs";
        return s + ")";
    }

    // Power supply of a first-generation unit; legacy reports carry no tags and name the
    // support address instead.
    juce::String firstGenSupplyText (const juce::XmlElement* tree, int type, bool legacy)
    {
        // Works in two passes: the measurements are first sorted into arrays by slot, then the
        // lines are written. A line needs the voltage and the current of its slot as well as those
        // of slot 3, and the entries may come in any order.
        juce::String s;
        auto* psu = entry (tree, "PSU");
        if (psu == nullptr || ! boolean (psu, "Ready"))
            return indent + "No info available \n";

        // Five places let the IDs 1 to 4 serve as indexes directly; place 0 stays unused. A slot
        // with no entry keeps 0 and false, which reads as not connected.
        double volts[5] = {}, amps[5] = {};
        bool powered[5] = {}, carrying[5] = {};
        for (auto* m : psu->getChildIterator())
        {
            // The ID comes from the unit and indexes the arrays below, so anything outside 1 to 4
            // is dropped before it is used.
            const int id = integer (m, "ID");
            if (id < 1 || id > 4)
                continue;

            // An entry is either a voltage or, whatever else its type says, a current. The same
            // "Value" flag therefore means "powered" for the first and "in use" for the second.
            const bool voltage = text (m, "Type").equalsIgnoreCase ("Voltage");
            const double measured = decimal (m, "Measured");
            const bool flag = boolean (m, "Value");
            if (voltage)
            {
                volts[id] = measured;
                powered[id] = flag;
            }
            else
            {
                // Currents are divided by 1000 to be shown in amperes: a measured 350 becomes 0.35
                // A. Voltages are taken as they come.
                amps[id] = measured / 1000.0;
                carrying[id] = flag;
            }
        }

        // Writes the line of one supply from the arrays filled above, which it captures by
        // reference, so it may be called only after the loop. Slot 3 supplies the second pair of
        // figures in the brackets, for supply A and supply B alike.
        const auto supplyLine = [&] (int slot, const char* name)
        {
            juce::String line = indent;
            // Only type 1000 names its supplies A and B; for type 400 the line starts without a
            // letter.
            if (type == 1000)
                line << name;

            if (! powered[slot])
                line << "Not connected. No power. ";
            else
                line << "Power ON. " << (carrying[slot] ? "In use. " : "As Backup. ");

            // The figures appear only above 0.5 V, so a dead input shows its "Not connected" text
            // without a row of near-zero values.
            const double v = volts[slot];
            if (v > 0.5)
                line << "(" << fixed (v, 2) << " V, " << fixed (amps[slot], 2) << " A; " << fixed (volts[3], 2) << " V, "
                     << fixed (amps[3], 2) << " A)";

            // The remark depends on the voltage band: 4.5 V gives the imminent loss text, 4.7 V up
            // to just under 5.3 V the service text. At 2.0 V or less, or from 5.3 V up, no remark
            // is added. The legacy variants leave out the <ERROR> tag.
            if (v > 2.0 && v < 4.7)
                line << (legacy ? " IMMINENT LOSS POSSIBLE!" : " IMMINENT LOSS POSSIBLE!<ERROR>");
            else if (v >= 4.7 && v < 5.3)
                line << (legacy ? " Please contact " + StatusScreen::getSupportEmailAddress() + " !"
                                : juce::String (" Please contact service.<ERROR>"));
            return line + "\n";
        };

        // Type 1000 shows supply A whatever it measures. Type 400 shows it only when at least 0.2
        // A flows, so an unused first input adds no line there.
        if (type == 1000 || amps[1] >= 0.2)
            s << supplyLine (1, "A: ");
        s << supplyLine (2, "B: ");
        return s;
    }

    // The measured voltages of a second-generation unit; the legacy report ends the line
    // only when there is an entry.
    juce::String measuredVoltsText (const juce::XmlElement* tree, bool lineEndWithoutEntry)
    {
        // The heading is written before the entry is looked up, so it appears even when the unit
        // sent no supply data.
        juce::String s = "\nPOWER SUPPLY: \n" + indent;
        auto* psu = entry (tree, "PSU");
        if (psu != nullptr)
            for (auto* m : psu->getChildIterator())
                s << fixed (decimal (m, "Measured"), 1) << "V. ";
        // The condition covers both operands of the "or": the line end is added when there is an
        // entry or when the caller asked for it anyway. The full report passes true, the legacy
        // report false.
        return psu != nullptr || lineEndWithoutEntry ? s + "\n" : s;
    }

    // "15 Jan 2026 13:30 CET": the platform's local time and zone name (its daylight-saving
    // name while that is in force).
    juce::String formatLocalTime (juce::Time t)
    {
        // juce::Time counts milliseconds while the C library counts seconds.
        const auto seconds = (std::time_t) (t.toMilliseconds() / 1000);
        std::tm local {};
       #if JUCE_WINDOWS
        localtime_s (&local, &seconds);
       #else
        // POSIX does not require localtime_r to load the time zone the way localtime does, so it
        // is done explicitly; otherwise the conversion and the zone name could rest on stale zone
        // data.
        tzset();
        localtime_r (&seconds, &local);
       #endif
        // The zone name is taken from the converted time, whose daylight-saving flag picks between
        // the standard and the summer name.
        char zone[64] = {};
        std::strftime (zone, sizeof (zone), "%Z", &local);
        // tm_year counts from 1900 and tm_mon from 0, which is also how getMonthName counts.
        // Minutes are padded to two digits but hours are not: five past nine reads 9:05.
        return juce::String (local.tm_mday) + " " + juce::Time::getMonthName (local.tm_mon, true) + " "
               + juce::String (local.tm_year + 1900) + " " + juce::String (local.tm_hour) + ":"
               + juce::String (local.tm_min).paddedLeft ('0', 2) + " " + juce::String (zone);
    }

    juce::String replaceIgnoringCase (const juce::String& s, const juce::String& what, const juce::String& with)
    {
        // The last argument makes the search ignore case; the replacement goes in exactly as
        // written.
        return s.replace (what, with, true);
    }
}

//==============================================================================
juce::String StatusScreen::getReportSummaryText()
{
    // The return value is copied before the lock is released, so the caller gets a text of its
    // own. It is empty while a report is being built, and stays empty after a build without a
    // status tree.
    const juce::SpinLock::ScopedLockType sl (summaryLock);
    return summaryText();
}

// Used by the legacy supply lines, which print the address where the full report shows a tagged
// service remark.
juce::String StatusScreen::getSupportEmailAddress()
{
    return getAppSettings()->getValue (supportEmailKey, defaultSupportEmail);
}

// Builds the report and publishes it as the summary. A nested build returns its text without
// touching the summary, so it cannot overwrite that of the outer report.
juce::String StatusScreen::buildStatusReport (const juce::XmlElement* statusXml, bool nested)
{
    if (! nested)
    {
        // Emptied before the build, so a reader meanwhile gets no text instead of an outdated one.
        // The scope ends the lock here, since the build itself must run without it.
        const juce::SpinLock::ScopedLockType sl (summaryLock);
        summaryText() = {};
    }

    // Runs unlocked: it can take a while, and a call to getReportSummaryText() from within it
    // would otherwise wait for itself for ever.
    const auto report = buildReportOfKind (statusXml, nested);

    if (! nested)
    {
        const juce::SpinLock::ScopedLockType sl (summaryLock);
        summaryText() = report;
    }
    return report;
}

// Picks the report by the first condition that holds, so the order of the checks matters. The
// special connections come first because their short texts need nothing from the tree; only then
// does the firmware version choose between the compact and the full report.
juce::String StatusScreen::buildReportOfKind (const juce::XmlElement* tree, bool nested)
{
    // Without a tree even the offline and demo texts are left out.
    if (tree == nullptr)
        return {};

    // The connection may be null; type 0 and version "0.0.0" then stand in, and the checks that
    // need the connection are skipped.
    auto* connection = sender.get();
    const int type = connection != nullptr ? connection->getDeviceType() : 0;
    const auto firmware = connection != nullptr ? connection->getDeviceFirmwareVersionString() : juce::String ("0.0.0");

    if (connection != nullptr && connection->isOfflineEditor())
        return "OFFLINE EDITOR:\n" + indent + "Type: " + getDeviceTypeName (type) + "\n" + indent + "JQZ Version: "
               + firmware + "\n";

    if (isConnectedDeviceType (appType))
        return "VORNA:app running on another device:\n" + indent + "Version: " + firmware + "\n";

    if (isStatusOfflineEditor())
        return "REMOTE OFFLINE EDITOR:\n" + indent + "Type: " + getDeviceTypeName (type) + "\n" + indent
               + "JQZ Version: " + firmware + "\n";

    if (connection != nullptr && connection->isDemoMode())
        return "DEMO MODE\n" + indent + "VORNA:app\n";

    // Tested before the log downloads, so an older unit keeps its compact report while logs are
    // still loading.
    if (getUnitVersionNumber() < firstFullReportVersion)
        return buildLegacyStatusReport (tree);

    // Running log downloads replace the whole report of a unit with newer firmware, not just a
    // section of it.
    if (const int pending = getNumLogJobsRunning(); pending > 0)
        return juce::String (pending) + " Log Downloads still running.\n";

    // A head tracker has its own report; a processor's needs both halves of its tree.
    juce::String report;
    if (isConnectedDeviceType (trackerType))
    {
        // The tracker text ends without a line break, so it is added here; the legacy path adds
        // its own.
        report << buildTrackerStatus (tree) << "\n ";
    }
    else if (child (tree, "Status") != nullptr && child (tree, "Settings") != nullptr)
    {
        // The three calls append to the same string, so their order is the order on screen. They
        // take the tree by reference because both halves are known to exist here. The nested flag
        // matters only to the closing sections.
        appendUnitSections (report, *tree);
        appendAudioSections (report, *tree);
        appendClosingSections (report, *tree, nested);
        report << "\n ";
    }
    else
    {
        if (isOfflineEditor())
        {
            report << indent << "Offline Editor Mode \n";
        }
        else
        {
            report << indent << waitingForInfo;
            // Asks the unit for its status again. This is repeated with each report built while a
            // half of the tree is absent, so the report fills in by itself once the data arrives.
            sendStatusUpdateRequest();
        }
        report << "\n ";
    }

    return report;
}

//==============================================================================
void StatusScreen::appendUnitSections (juce::String& report, const juce::XmlElement& treeRef)
{
    // The reading helpers take a pointer and accept entries that were not found; the reference in
    // the signature just states that the tree itself exists.
    const auto* tree = &treeRef;
    auto* connection = sender.get();
    // Two types are in use here: this one, from the connection, only names the unit in the header,
    // while the connected type below decides which lines and sections appear.
    const int deviceType = connection != nullptr ? connection->getDeviceType() : 0;
    const int type = getConnectedDeviceType();
    const bool detailed = isDetailedInfoMode();
    const int logLevel = getUnitLogLevel();
    const int generation = getDeviceGeneration (type);
    const bool firstGen = type == 1000 || type == 400;
    // Null when the unit sent no such entry. The identity, network and load lines are then
    // replaced by one text, but the sections after them are still written from their own entries.
    auto* unit = entry (tree, "VORNAgorvel");

    // Header line.
    const auto serial = text (unit, "SerialNumber");
    report << getDeviceTypeName (deviceType, hasMoreThan24Channels());
    // A unit whose name is just its serial number would otherwise show the number twice.
    if (hasSetting (tree, "UnitName") && setting (tree, "UnitName") != serial)
        report << separator << setting (tree, "UnitName");
    report << separator << serial << ": \n";

    if (unit == nullptr)
    {
        report << "No info available \n";
    }
    else
    {
        report << indent << "JQZ " << text (unit, "SoftwareVersion")
               << (boolean (unit, "USBUpdateAvailable") ? " Update Available " : " ");
        // The first 8 characters are enough to recognise a commit hash; a shorter one is shown
        // whole.
        if (detailed && hasSetting (tree, "LinuxGitHash"))
            report << " OS: " << setting (tree, "LinuxGitHash").substring (0, 8);
        report << "\n";

        if (type == controlSurfaceType)
        {
            // A control surface also reports on the processor it controls. A true flag gives the
            // tagged line, a false one together with a known version gives the matching line, and
            // without the flag nothing is said, since no comparison is known.
            const auto app = getRemoteAppSettings();
            if (app.containsKey ("UpdateAvailable") && app.getBoolValue ("UpdateAvailable", false))
                report << indent << "Update Available on controlled VORNA processor: <INFO>"
                       << app.getValue ("GorvelVersion") << "\n";
            else if (app.containsKey ("UpdateAvailable") && app.containsKey ("GorvelVersion"))
                report << indent << "Matching or newer than JQZ running on controlled VORNA processor: "
                       << app.getValue ("GorvelVersion") << "\n";
        }

        if (auto* updates = entry (tree, "Updates"))
        {
            report << indent;
            if (text (updates, "OTA_branch").isNotEmpty())
                report << "On Branch: " << text (updates, "OTA_branch") << ". ";

            // The first source that has something to say wins: an update the unit found, then the
            // matching version it found, then the version known on this side. The last of these
            // means the unit itself found nothing online, hence the remark about its connection.
            if (boolean (updates, "UpdateAvailable"))
                report << "Update Available Online: <INFO>" << text (updates, "AvailableJQZ") << "\n";
            else if (text (updates, "AvailableJQZ").isNotEmpty())
                report << "Matching Update Available Online: " << text (updates, "AvailableJQZ") << "\n";
            else if (const auto available = getAvailableFirmwareVersion(); available.isNotEmpty())
                report << "JQZ Available Online: " << available << ". Seems unit has no direct internet connection.\n";
            else if (generation >= 2)
                report << "Unable to Check for Update Online. No Internet Connection.\n";

            if (isInternalUpdateZipPresent())
                report << indent << "<INFO>INTERNAL UPDATE AVAILABLE: " << text (updates, "InternalUpdateZIP") << "\n";
        }

        // No line end yet: the capacity text may follow on the same line, and the line break comes
        // after it in either case.
        if (firstGen)
            report << indent << "DSP/FPGA Version: " << text (unit, "DSPFirmware") << separator
                   << text (unit, "FPGAFirmware") << "  ";
        else
            report << indent << "FPGA Version: " << text (unit, "FPGAFirmware") << " " << text (unit, "FPGADate") << " "
                   << text (unit, "FPGAhash").replace ("NoHash", "");

        // Left out for the small second-generation type, and for a control surface unless the log
        // level is above 3.
        if (type != smallSecondGenType && ! (type == controlSurfaceType && logLevel <= 3))
            report << capacityText (tree, unit, isEqEnabled(), false);
        report << "\n";

        report << indent << "IP: " << getUnitIpDescription (false, true) << separator << "MAC: "
               << text (unit, "LocalMac").toUpperCase() << separator << "Revision: " << fixed (getHardwareVersion(), 1)
               << "\n";
        report << getSubnetMismatchWarning();

        const int controlVlan = getControlVlanId(), danteVlan = getDanteVlanId(), snooping = getIgmpSnooping();
        // The values 1 for both networks and no snooping are the plain setup and print nothing. A
        // Dante value of 0 differs from 1 and so does show the line.
        if (controlVlan > 1 || danteVlan != 1 || snooping > 0)
        {
            // On this type the pair 1 and 0 gets a sentence of its own instead of the two numbers.
            if (type == smallSecondGenType && controlVlan == 1 && danteVlan == 0)
            {
                report << indent << "Expert Network: Dante, separate Control. No Control on Front or Dante ports.";
            }
            else
            {
                // The Dante number is added only when it differs from 1: control 10 with Dante 1
                // prints just "Control VID: 10", while Dante 20 adds ", Dante VID: 20" and tags
                // the line as an error.
                report << indent << "Expert Network: Control VID: " << controlVlan;
                if (danteVlan != 1)
                    report << "<ERROR>, Dante VID: " << danteVlan;
            }

            // Shown as soon as either is on, so a querier running without snooping is visible too.
            const int querier = getIgmpQuerier();
            if (querier != 0 || snooping > 0)
                report << separator << "IGMP Snooping: " << (snooping > 0 ? "ON" : "OFF") << " with querier: "
                       << (querier != 0 ? "ON" : "OFF");
            report << "\n";
        }

        if (logLevel > 2)
        {
            // The unit's own time text is kept as received: above log level 2 it is shown
            // converted to local time, above 3 also in its raw form for comparison.
            const auto unparsed = getUnitSystemTime();
            report << indent << "Localized System Time: " << formatLocalTime (juce::Time::fromISO8601 (unparsed));
            if (logLevel > 3)
                report << " (" << unparsed << ")";
            report << "\n";
        }

        if (const auto danteName = getDanteDeviceName(); danteName.isNotEmpty())
            report << indent << "Custom Transmitter Dante Name for :lostrepane Dante Follow: " << danteName << "\n";

        // 50599 stands for 5.5.99, so the line needs firmware 5.6.0 or later by the numbering used
        // for firstFullReportVersion.
        if (detailed && type == smallSecondGenType && getUnitVersionNumber() > 50599 && ! hasMoreThan24Channels())
            report << indent << "machineID: " << getUnitSettings().getValue ("MachineID") << "\n";

        // Load.
        report << "\nLOAD:\n" << indent << "CPU: " << integer (unit, "ProcessorLoad") << "%";
        if (firstGen)
            report << separator << "DSP: " << integer (unit, "DSPLoad") << "%";
        // The load is a percentage, while the current and peak values are byte counts shown in M.
        report << separator << "Memory: " << integer (unit, "MemoryLoad") << "%" << separator
               << megabytes (unit, "CurMemoryLoad") << "M" << separator << megabytes (unit, "PeakMemoryLoad") << "M";
        if (generation == 2)
        {
            report << separator << "Temp: " << wholeDegrees (decimal (unit, "CoreTemp")) << degrees << "C";
            if (type == 3000)
                report << separator << integer (unit, "SwitchTemp") << degrees << "C";
        }

        // The smoother keeps state between reports: every full report with unit data feeds it one
        // more reading, nested ones included. Call it once per report, or the smoothing speeds up.
        const float smoothed = pingSmoother.update ((float) decimal (tree, "NetworkOscPingTime"));
        // Rounded up, so a fast link of 0.2 ms shows as 1 ms and not as 0.
        const double ping = std::ceil ((double) smoothed);
        const bool secondGen = connection != nullptr && connection->isSecondGenerationDevice();
        // Limited before the cast, because converting a double beyond the 64-bit range is
        // undefined and the reading comes from outside.
        report << separator << "Net: " << juce::String ((juce::int64) juce::jlimit (-1.0e12, 1.0e12, ping)) << "ms";
        // The limit is compared with the rounded-up value: a smoothed 15.2 ms counts as 16 and is
        // tagged for a second-generation unit, but not for others, where tagging starts above 35.
        // Without a connection the higher limit applies.
        if (ping > (secondGen ? 15.0 : 35.0))
            report << "<INFO>";

        // Rounded first, so 0.4 % is hidden while 0.5 % shows as 1 %. The cap again keeps the cast
        // in range.
        const double losses = std::round (decimal (tree, "NetworkOscPingLossRate"));
        if (losses >= 1.0)
            report << " @ " << juce::String ((juce::int64) juce::jmin (losses, 1.0e12)) << "% losses<WARN>";

        if (isAllowMulticasts())
            report << ". MC on" << " and "
                   << (connection != nullptr && connection->isMulticastArriving() ? "arriving" : "not arriving");
        report << " \n";

        if (detailed)
        {
            // These counts describe this application's own message buffers and the connection's
            // queue; they are not read from the tree.
            report << indent << "Input Buffer usage: UDP: " << OscMessageHandler::HandleUDP::getNumLive()
                   << " OSC: " << OscMessageHandler::HandleOSC::getNumLive() << "\n";
            report << indent << "Output Buffer Usage: Stage 1: " << (connection != nullptr ? connection->getNumQueued() : 0)
                   << separator << "Stage 2: " << (connection != nullptr ? connection->getNumBeingSent() : 0) << "\n";
        }

        report << indent;
        if (firstGen)
        {
            // Up to 18 missed blocks go untagged; 19 is the first count with a warning.
            const int missed = integer (unit, "DSPmissed");
            report << "DSP:" << missed << (missed > 18 ? "<WARN>" : "") << separator;
        }
        // Tagged from 11 on; the counters after it carry no tag at any value.
        const int timeouts = integer (unit, "FilterTimeouts");
        report << "FT:" << timeouts << (timeouts > 10 ? "<WARN>" : "") << separator << "CC:"
               << integer (unit, "AbnormalCounter") << separator << "LL:" << logLevel << separator << "EC:"
               << integer (unit, "ErrorCounter") << separator << "TEC:" << integer (unit, "TotalErrorCounter") << separator
               << "BC:" << integer (unit, "BootCounter") << "\n";

        // Building the report has this side effect: the application's own log follows the level of
        // the unit. It happens only when the unit's entry was received.
        adoptUnitLogLevel (logLevel);
    }

    // Stress test and update progress.
    if (auto* stress = entry (tree, "StressNG"))
        report << "Stresstest: " << text (stress, "Status") << "\n";

    auto* download = entry (tree, "UpdateDownload");
    // Either sign is enough: the unit's own download entry or an update this side knows to be
    // running.
    if (download != nullptr || isFirmwareUpdateRunning())
    {
        report << indent << "<WARN>JQZ Over-the-air Update Progress: ";
        if (const float progress = getFirmwareUpdateProgress(); progress > 0.0f)
            report << fixed (progress, 1) << "%\n";

        if (detailed && download != nullptr)
        {
            report << text (download, "Status") << "\n ";
            if (has (download, "Output"))
                report << text (download, "Output") << "\n";
        }
    }

    // Power supply.
    if (firstGen)
        report << "\nPOWER SUPPLY: \n" << firstGenSupplyText (tree, type, false);
    else if ((type == 2000 || type == 3000 || type == 4000 || type == 5000) && logLevel > 3)
        report << measuredVoltsText (tree, true);

    // Network statistics: only interfaces with a warned value.
    if (auto* mc = entry (tree, "MC"))
    {
        // Collected apart from the report and added only if something is warned about, so that a
        // heading without lines does not appear.
        juce::String section = "\nNETWORK STATISTICS:\n";
        bool anyWarning = false;
        for (auto* interface : mc->getChildIterator())
        {
            if (! interface->getTagName().equalsIgnoreCase ("Interface"))
                continue;

            juce::String warned;
            bool warnedHere = false;
            for (auto* eval : interface->getChildIterator())
            {
                // The mere presence of the attribute marks a warning; its value is not looked at.
                if (! eval->getTagName().equalsIgnoreCase ("Eval") || ! eval->hasAttribute ("Warn"))
                    continue;

                warnedHere = true;
                const auto name = text (eval, "Name");
                // The prefixes become words: "in_" turns into "Incoming " and "out_" into
                // "Outgoing ". Case matters here, unlike in the port names replaced next.
                auto shown = name.replace ("in_", "Incoming ").replace ("out_", "Outgoing ");
                shown = replaceIgnoringCase (replaceIgnoringCase (shown, "Front", "FRONT Port"), "Link", "LINK Port");
                // The unit of measure is chosen from the original name, because the shown one has
                // already lost its prefix: a name with an underscore counts as a rate in
                // packets/s, any other value is printed bare.
                warned << "<WARN>" << shown << ": " << text (eval, "Val") << (name.contains ("_") ? " packets/s" : " ")
                       << ", ";
            }

            if (warnedHere)
            {
                anyWarning = true;
                const int cut = warned.indexOf (" ,");
                section << indent << text (interface, "Name") << ": " << (cut >= 0 ? warned.substring (0, cut) : warned)
                        << "\n";
            }
        }

        if (anyWarning)
            report << section;
    }

    // USB drive.
    if (auto* usb = entry (tree, "USBStatus"); usb != nullptr && child (usb, "blkid") != nullptr)
    {
        // A negative drive state prints nothing, and neither does a type 2000 unit that has an
        // interface card status.
        if (getUsbDriveState() >= 0 && ! (type == 2000 && hasInterfaceCardStatus()))
            report << "\nUSB:\n" << indent << getUsbDriveStatusText() << "\n";

        // The raw device listing is meant for service work and depends only on the technician
        // mode, so it can appear even when the status line above is left out.
        if (connection != nullptr && connection->getTechnicianMode() == maintenanceMode)
        {
            const auto blkid = child (usb, "blkid")->getAllSubText();
            if (blkid.isNotEmpty())
                report << indent << blkid;
            if (auto* lsusb = child (usb, "lsusb"))
                report << indent << lsusb->getAllSubText() << "\n";
        }
    }

    if (type == controlSurfaceType)
    {
        report << "\nASSIGNED MIX: \n";
        // The presence of a user name is what counts as being connected; an empty name still
        // counts.
        const auto app = getRemoteAppSettings();
        if (app.containsKey ("UserName"))
            report << indent << "Mix:" << app.getValue ("UserID") << separator << app.getValue ("UserName") << " @ "
                   << app.getValue ("GorvelName") << separator << "IP: " << app.getValue ("IP") << " \n";
        else
            report << indent << "<ERROR>NOT CONNECTED\n";
    }
}

void StatusScreen::adoptUnitLogLevel (int unitLogLevel)
{
    // The cast yields null both when no logger is set and when it is of another kind, and nothing
    // happens then. A level of 0 or less, as from a unit that sent none, leaves the log alone, and
    // an equal level is not set again.
    if (auto* logger = dynamic_cast<TimedFileLogger*> (juce::Logger::getCurrentLogger()))
        if (unitLogLevel > 0 && unitLogLevel != logger->getLogLevel())
            logger->setLogLevel (unitLogLevel);
}

//==============================================================================
juce::String StatusScreen::buildTrackerStatus (const juce::XmlElement* tree)
{
    // The tracker keeps its data under one element of its own. This builder serves both firmware
    // ranges: it is called from buildReportOfKind and from buildLegacyStatusReport, and leaves the
    // final line break to them.
    auto* stat = child (tree, "VORNAquaselStat");
    if (stat == nullptr)
    {
        // Requests the data so that a later report can show it.
        sendStatusUpdateRequest();
        return indent + waitingForInfo;
    }

    juce::String s = "VORNA:quasel ";
    auto* device = child (stat, "Device");
    auto* network = child (stat, "Network");
    if (device != nullptr)
    {
        s << text (device, "NAME") << " " << "REVISION:\n";
        if (auto* firmware = child (device, "Firmware"))
            s << "   Software Version: " << text (firmware, "VERSION") << " (" << text (firmware, "DATE") << ")\n";
        s << "   Hardware Version: " << text (device, "HARDWARE", "Unknown") << "\n";
        s << "   Serial: " << text (device, "ZQSERIAL", "Unknown");
        // The address belongs to the network element, so it is left out when that is absent, while
        // the MAC comes from the device.
        if (network != nullptr)
            s << "   IP:IP: " << text (network, "LocalIP", "Unknown");
        s << "   MAC: " << text (device, "MAC", "Unknown") << "\n\n";
    }
    else
    {
        s << "\n\n";
    }

    if (network != nullptr)
    {
        s << "WLAN:\n";
        if (auto* wifi = child (network, "Wifi"))
            s << "   SSID: " << text (wifi, "SSID", "?") << " (" << text (wifi, "DBRX", "?") << "dBm @ "
              << text (wifi, "BAND", "?") << "GHz)\n";
        // Without a link only the blank line is written, which keeps the distance to the next
        // section.
        if (auto* link = child (network, "Vg"))
            s << "   Connected to " << text (link, "TargetSerial", "?") << " (" << text (link, "TargetIP", "Unknown IP")
              << " @ " << text (link, "PING", "?") << "ms @ " << text (link, "LOSS", "?") << " losses)\n\n";
        else
            s << "\n";
    }
    else
    {
        s << "\n\n";
    }

    s << "POWER SUPPLY:\n";
    // A tracker that reports no battery is described as powered over USB.
    if (auto* battery = child (stat, "Battery"))
        s << "   " << text (battery, "TYPE", "?") << " Battery: " << text (battery, "REMAININGTIME", "? ")
          << " minutes left (" << text (battery, "PERCENTAGE", "? ") << "%, " << text (battery, "VOLTAGE", "? ") << "mV, "
          << text (battery, "CURRENT", "? ") << "mA)\n\n";
    else
        s << indent << "USB connection enabled...\n\n";

    if (auto* sensor = child (stat, "Sensor"))
    {
        s << "SENSOR ";
        // The code is printed only when it is something other than READY; an absent one shows as
        // "?", so it does not pass for a ready sensor.
        const auto code = text (sensor, "StatusCode", "?");
        if (code != "READY")
            s << code;
        s << ":\n";

        if (auto* status = child (sensor, "Status"))
        {
            s << indent << "Connected ID: " << text (status, "ID", "?") << " @ " << text (sensor, "SendRate", "? ")
              << "Hz send rate\n";
            if (auto* o = child (status, "Orientation"))
                s << indent << "Orientation: R" << text (o, "Phi", "?") << ", P" << text (o, "Theta", "?") << ", Y"
                  << text (o, "Psi", "?") << "\n";
            s << indent << "Initialization retries: " << text (status, "InitErrorCounter", "?") << " @ "
              << text (status, "ErrorCounter", "?") << " errors\n";
        }

        // Only the exact text "1" counts as an overcurrent, so an absent attribute reads "No".
        s << indent << "Overcurrent since boot: " << (text (sensor, "OvercurrentHappened") == "1" ? "YES!!!" : "No");
    }

    return s;
}

//==============================================================================
juce::String StatusScreen::buildLegacyStatusReport (const juce::XmlElement* tree)
{
    // The compact counterpart of the full report: it writes plain text without the <INFO>, <WARN>
    // and <ERROR> tags, and builds everything itself instead of using the three section methods.
    auto* connection = sender.get();
    const int deviceType = connection != nullptr ? connection->getDeviceType() : 0;
    const int type = getConnectedDeviceType();
    const bool firstGen = type == 1000 || type == 400;

    // Checked before the two halves of the tree, which a tracker's report does not use.
    if (connection != nullptr && deviceType == trackerType)
        return buildTrackerStatus (tree) + "\n";

    auto* status = child (tree, "Status");
    // The same condition as in the full report: both halves must be there, otherwise new data is
    // requested and only the waiting text is returned.
    if (status == nullptr || child (tree, "Settings") == nullptr)
    {
        sendStatusUpdateRequest();
        return "   " + waitingForInfo + "\n";
    }

    juce::String s = getDeviceTypeName (deviceType) + " ";
    if (hasSetting (tree, "UnitName"))
        s << setting (tree, "UnitName") << " ";
    s << "REVISION: \n";

    if (auto* unit = entry (tree, "VORNAgorvel"))
    {
        s << "   Software Version: " << text (unit, "SoftwareVersion")
          << (boolean (unit, "USBUpdateAvailable") ? " Update Available " : " ") << "\n";
        s << indent << "Hardware Version: " << text (unit, "HardwareVersion") << "\n";
        s << indent << "DSP Firmware: " << text (unit, "DSPFirmware") << separator << text (unit, "FPGAFirmware") << "  "
          << capacityText (tree, unit, isEqEnabled(), true) << "\n";
        // The addresses come from the attributes of the Status element here, not from the unit's
        // entry as the MAC does in the full report.
        s << indent << "Serial: " << text (unit, "SerialNumber") << "   IP: " << text (status, "LocalIP")
          << "    MAC: " << text (status, "LocalMac").toUpperCase() << "\n";

        s << "\nLOAD & STATUS:\n   CPU: " << integer (unit, "ProcessorLoad") << "%";
        if (firstGen)
            s << indent << "DSP: " << integer (unit, "DSPLoad") << "%";
        s << indent << "Memory: " << integer (unit, "MemoryLoad") << "%" << " / " << megabytes (unit, "PeakMemoryLoad") << "M";
        if (type == 2000)
            s << indent << "Temp: " << wholeDegrees (decimal (unit, "CoreTemp")) << "C";

        // The ping is the raw reading with one decimal. It bypasses pingSmoother, so a legacy
        // report does not alter the smoothed value.
        s << indent << "Net: " << fixed (decimal (tree, "NetworkOscPingTime"), 1) << "ms @ "
          << plain (std::round (decimal (tree, "NetworkOscPingLossRate"))) << "% losses.";
        if (isAllowMulticasts())
            s << " MC on" << " and " << (connection != nullptr && connection->isMulticastArriving() ? "arriving" : "not arriving");
        s << " \n";

        const int logLevel = getUnitLogLevel();
        s << indent << "(";
        if (firstGen)
            s << "DSP:" << text (unit, "DSPmissed", "0") << ", ";
        s << "FT:" << integer (unit, "FilterTimeouts") << ", CC:" << integer (unit, "AbnormalCounter") << ", LL:" << logLevel
          << ", EC:" << integer (unit, "ErrorCounter") << ", TEC:" << integer (unit, "TotalErrorCounter")
          << ", BC:" << integer (unit, "BootCounter") << ")\n";

        // Here the stress test state is an attribute of the unit's entry; the full report reads it
        // from an entry of its own.
        if (has (unit, "StressNG"))
            s << "Stresstest: " << text (unit, "StressNG") << "\n";

        adoptUnitLogLevel (logLevel);
    }
    else
    {
        s << "No info available \n";
    }

    // The legacy flag selects the untagged remarks and the support address.
    if (firstGen)
        s << "\nPOWER SUPPLY: \n" << firstGenSupplyText (tree, type, true);
    else if (type == 2000)
        s << measuredVoltsText (tree, false);

    s << "\nXJQ AUDIO: \n";
    if (auto* router = entry (tree, "Router"))
    {
        const bool hasSource = hasSetting (tree, "ClockSource");
        // 255 stands in when no clock source is set. The source name is then left empty without a
        // lookup, so the number reaches only the port mute check.
        const int index = hasSource ? toInt (setting (tree, "ClockSource")) : 255;
        const auto sourceName = hasSource ? getClockSourceName (index, type) : juce::String();
        // Either the global mute or a mute of the clock source's own port is reported as muted.
        const bool muted = integer (router, "GlobalMute") > 0 || isRouterPortMuted (index);
        s << indent << "Clock: " << (boolean (router, "Ready") ? "Ready " : "Not Ready ")
          << (boolean (router, "ClockLocked") ? "and Locked " : ". Not Locked. ") << (muted ? "and Muted " : "")
          << " @ " << text (router, "ClockValue", "?") << " Hz. " << "Source: " << sourceName << "." << "\n";
    }
    else
    {
        s << indent << "No info available \n";
    }

    // Written only when something is wrong: a PLL that is both ready and locked adds no line, and
    // neither does an absent entry.
    if (auto* pll = entry (tree, "PLL"); pll != nullptr && (! boolean (pll, "Ready") || ! boolean (pll, "Locked")))
        s << indent << (boolean (pll, "Ready") ? "PLL: Ready. " : "PLL: Not ready. ")
          << (boolean (pll, "Locked") ? "Locked" : "Not locked.") << ".\n";

    if (auto* backlight = entry (tree, "Backlight"); type == 1000 && backlight != nullptr && ! boolean (backlight, "Ready"))
        s << "   Display: Error. " << "\n";

    // A watchdog that is switched off is expected not to be ready, so only an enabled one is
    // reported.
    if (auto* watchdog = entry (tree, "Watchdog");
        watchdog != nullptr && boolean (watchdog, "Enabled") && ! boolean (watchdog, "Ready"))
        s << "\nWatchdog: \n" << "   Not ready. " << "\n";

    if (firstGen)
        s << analogOutputsText (tree, type, "   ");

    // Unlike the PLL, display and watchdog lines, this one and the MADI line appear when the part
    // is ready, and only for type 1000.
    if (auto* zeroLatency = entry (tree, "ZeroLatency"); type == 1000 && zeroLatency != nullptr && boolean (zeroLatency, "Ready"))
        s << "   ZeroLatency: " << "Ready. " << "\n";

    // A true direction flag reads "In", a false one "Out"; "nV" takes the place of an error count
    // the unit did not send.
    if (auto* madi = entry (tree, "MADI"); type == 1000 && madi != nullptr && boolean (madi, "Ready"))
        s << "   MADI: " << text (madi, "nChannels") << " Ch." << " BNC1: "
          << (boolean (madi, "Bidirectional1") ? "Switchable" : "Fixed") << (boolean (madi, "Direction1") ? " In" : " Out")
          << ", " << text (madi, "SymbolErrors1", "nV") << " Errors ; BNC2: "
          << (boolean (madi, "Bidirectional2") ? "Switchable" : "Fixed") << (boolean (madi, "Direction2") ? " In" : " Out")
          << ", " << text (madi, "SymbolErrors2", "nV") << " Errors\n";

    return s + "\n";
}
