// The engine's own control messages ("BinauralMonitorOSC"): preset commands, meter rate,
// clock, channel and mix counts, offline editor, forced autosave, unit tests, diagnostics,
// and the hand-over of convolver commands to the convolution host.

#include "BinauralMonitor.h"

#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfig.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/DataFolders.h"
#include "messaging/OscAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "PresetFiles.h"
#include "server/EngineCommandRights.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    namespace ControlAddress
    {
        // These addresses are compared as patterns by matchesControlText, unlike the hashed ones
        // in OscAddresses. Since a received address may go on after the text, a new text that
        // begins with an existing one must stand before it in the command table, or the shorter
        // one takes its messages.
        const juce::String randomMeters ("/Vg/co/RandomMeters");
        const juce::String updateHardwareStatusLog ("/Vg/co/UpdateHardwareStatusLog");
        const juce::String copyLogToUsb ("/VORNAgorvel/control/CopyLogToUSB");
        const juce::String copyLogToUsbShort ("/Vg/co/CopyLogToUSB");
        const juce::String requestListOfPresets ("/VORNAgorvel/control/RequestListOfPresets");
        const juce::String meterUpdateRate ("/VORNAgorvel/control/meterUpdateRate");
        const juce::String ajustInputsUsers ("/VORNAgorvel/control/AjustInputsUsers");
        const juce::String unitsTests ("/Vg/co/UnitsTests");
        const juce::String offlineEditor ("/Vg/co/OfflineEditor");
        const juce::String stopOfflineEditor ("/Vg/co/stopOfflineEditor");
        const juce::String autosave ("/Vg/co/autosave");
        const juce::String logFilterUpdateTimes ("/VORNAgorvel/control/LogFilterUpdateTimes");
        // The closing slash makes this a prefix: any address below it matches, and
        // convolverCommand passes the full address text on to the host.
        const juce::String convolver ("/VORNAgorvel/convolver/");
    }

    const juce::String functionNotAvailable ("Function not available.");
    const juce::String hardwareStatusLogName ("HardwareStatus.log");

    constexpr int smallestMeterIntervalMs = 10;
    // The one device type for which offlineEditorCommand sets a limit of active channels, with
    // smallestActiveChannels as its floor.
    constexpr int largeDeviceType = 5000;
    constexpr int smallestActiveChannels = 24;
    // The wait for the state lock per try. With ten tries, a stop can spend up to 20 seconds
    // waiting for this lock before it gives up.
    constexpr juce::uint32 offlineEditorStateLockMs = 2000;
    // A stop meets the filter cycle and the clients' segment building on a loaded machine:
    // its emptying of the users is tried this often before it is given up with an error.
    constexpr int offlineEditorStopTries = 10;
    // Ten minutes, or 600000 ms. The comparison is a strict greater-than, so a time exactly ten
    // minutes ahead does not count as later.
    constexpr juce::int64 clockToleranceMs = 10 * 60 * 1000;

    // The received address, read as a pattern, matches the text up to the text's end; the
    // received address may go on after it ("/Vg/co/autosaveNow" matches "/Vg/co/autosave").
    bool matchesControlText (const std::string& received, const juce::String& text)
    {
        const auto path = text.toStdString();
        // The whole address is tried first, then one character less from its end each time.
        // "/Vg/co/autosaveNow" fails at 18, 17 and 16 characters and matches at 15. An empty
        // address never enters the loop and matches nothing.
        for (size_t cut = received.size(); cut > 0; --cut)
            if (oscpkt::fullPatternMatch (received.substr (0, cut), path))
                return true;

        return false;
    }

    // The CR LF form of a text's line ends.
    juce::String withCrLf (const juce::String& text)
    {
        // Existing CR LF pairs are reduced to LF first; otherwise the second replacement would
        // turn them into CR CR LF.
        return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    }
}

//==============================================================================
bool BinauralMonitor::handleOSC (const juce::String& source, const oscpkt::Message& message, const OscAddress& address,
                                 bool relayed)
{
    using Run = bool (BinauralMonitor::*) (const ControlMessage&);
    // One row of the command table. Exactly one of hashed and text is set, because handleOSC
    // dereferences text whenever hashed is null.
    struct Command
    {
        const OscAddress* hashed;      // compared by hash
        const juce::String* text;      // else compared by pattern
        EngineCommandKind rights;
        // The handler's result tells handleOSC whether to stop: true leaves without waking the
        // engine thread, false goes on to the wake-up.
        Run run;
    };

    using K = EngineCommandKind;
    // Built once, on the first call. The first matching row wins, so the order matters as soon as
    // two addresses can match the same message.
    static const Command commands[] = {
        { &OscAddresses::controlPresetSelect, nullptr, K::changing, &BinauralMonitor::selectPresetCommand },
        { nullptr, &ControlAddress::randomMeters, K::changing, &BinauralMonitor::randomMetersCommand },
        { nullptr, &ControlAddress::updateHardwareStatusLog, K::localOnly, &BinauralMonitor::hardwareStatusLogCommand },
        { nullptr, &ControlAddress::copyLogToUsb, K::anySender, &BinauralMonitor::copyLogToUsbCommand },
        { nullptr, &ControlAddress::copyLogToUsbShort, K::anySender, &BinauralMonitor::copyLogToUsbCommand },
        { nullptr, &ControlAddress::requestListOfPresets, K::anySender, &BinauralMonitor::listPresetsCommand },
        { &OscAddresses::controlPresetDelete, nullptr, K::changing, &BinauralMonitor::deletePresetCommand },
        { &OscAddresses::controlPresetCopyToUSB, nullptr, K::changing, &BinauralMonitor::copyPresetToUsbCommand },
        { &OscAddresses::controlPresetCopyFromRemote, nullptr, K::changing, &BinauralMonitor::receivePresetCommand },
        { &OscAddresses::controlPresetSeg, nullptr, K::changing, &BinauralMonitor::receivePresetSegmentCommand },
        { &OscAddresses::controlPresetCopyToInternal, nullptr, K::changing, &BinauralMonitor::copyPresetToInternalCommand },
        { &OscAddresses::controlPresetSave, nullptr, K::changing, &BinauralMonitor::savePresetCommand },
        { nullptr, &ControlAddress::meterUpdateRate, K::anySender, &BinauralMonitor::meterRateCommand },
        { &OscAddresses::controlCurrentTime, nullptr, K::anySender, &BinauralMonitor::currentTimeCommand },
        { nullptr, &ControlAddress::ajustInputsUsers, K::changing, &BinauralMonitor::countsCommand },
        { nullptr, &ControlAddress::unitsTests, K::localOnly, &BinauralMonitor::unitTestsCommand },
        { nullptr, &ControlAddress::offlineEditor, K::changing, &BinauralMonitor::offlineEditorCommand },
        { nullptr, &ControlAddress::stopOfflineEditor, K::changing, &BinauralMonitor::stopOfflineEditorCommand },
        { nullptr, &ControlAddress::autosave, K::changing, &BinauralMonitor::autosaveCommand },
        { nullptr, &ControlAddress::logFilterUpdateTimes, K::changing, &BinauralMonitor::filterTimesCommand },
        { nullptr, &ControlAddress::convolver, K::changing, &BinauralMonitor::convolverCommand },
    };

    const ControlMessage control { source, message, address, relayed };
    // Stays false when no row matches or the rights check refuses the command, so such messages
    // still reach the wake-up below.
    bool stoppedEarly = false;

    for (const auto& command : commands)
    {
        const bool matches = command.hashed != nullptr ? address == *command.hashed
                                                       : matchesControlText (message.addressPattern(), *command.text);
        if (! matches)
            continue;

        // A guarded command waits behind its source's password check and comes back here after it.
        if (command.rights != K::anySender && deviceList != nullptr
            && deviceList->deferBehindPasswordCheck (*this, source, message, address, relayed))
            return true;

        // This check comes after the password deferral, so a command that had to wait is judged
        // when it returns here. A refused command is dropped without a reply from this function.
        if (isEngineCommandAllowed (command.rights, message, source, deviceList.get()))
            stoppedEarly = (this->*command.run) (control);

        // One message runs at most one command, even if its pattern would fit a later row too.
        break;
    }

    if (stoppedEarly)
        return true;

    // Short pings are left out so that they do not cut short the engine thread's wait between two
    // cycles. Other addresses wake it, including those that match no row.
    if (! (address == OscAddresses::shortPing))
        signalEngineWakeUp();

    // False does not mean that the message was unknown: most handled commands end here too. True
    // is returned for a deferred command or a handler that stopped early.
    return false;
}

//==============================================================================
BinauralMonitor::SenderHold::SenderHold (const RscOSCDeviceListAdvanced& list, const char* sourceFile, int line)
    : guard (list.getLock(), deviceListLockMs)
{
    // The constructor does not throw or retry when the device list stays locked, so users of a
    // SenderHold must ask isEntered() before they touch the list. The file and line come from the
    // caller, so the log names the place that had to wait.
    if (! guard.isEntered())
        VornaLog::timeout ("CRITICAL: ", sourceFile, line);
}

// Finds the client record by the id that the message carries as its last argument. The result is
// empty without an id or a device list. The shared pointer keeps the record alive while the caller
// replies, and the callers here look it up while they hold the list through SenderHold.
std::shared_ptr<RscOSCDevice> BinauralMonitor::findSender (const oscpkt::Message& message) const
{
    const auto id = getTrailingIdArgument (message);
    if (id.isEmpty() || deviceList == nullptr)
        return {};

    return deviceList->getDevice (id);
}

bool BinauralMonitor::randomMetersCommand (const ControlMessage& control)
{
    // The starting value covers a message without a boolean argument: it switches random meters
    // off.
    bool on = false;
    control.message.arg().popBool (on);
    setRandomMeters (on);
    return false;
}

bool BinauralMonitor::hardwareStatusLogCommand (const ControlMessage&)
{
    // Without hardware control the command ends before the old log is deleted, so an earlier file
    // is kept.
    auto* hardware = hardwareControl.get();
    if (hardware == nullptr)
        return false;

    const auto file = getLogFile (hardwareStatusLogName);
    // Deleting first makes the file hold one snapshot, although the text is written with
    // appendText below.
    file.deleteFile();
    file.create();

    const auto now = juce::Time::getCurrentTime();
    juce::String text = now.toString (true, true, true, true) + "\n\n";

    // If no status is available, the file still gets the time line, which shows when the request
    // was made.
    if (auto status = hardware->getStatusXmlCopy())
    {
        auto xml = status->toString (juce::XmlElement::TextFormat());
        // The escapes are undone so that markup stored inside attributes can be read; the result
        // is meant for reading and may no longer parse as XML. The line split comes last so that
        // it also reaches the unescaped part: "&lt;a/&gt;&lt;b/&gt;" becomes "<a/><b/>" and then
        // two lines.
        xml = xml.replace ("&quot;", "\"").replace ("&gt;", ">").replace ("&lt;", "<").replace ("/><", "/>\n<");
        text << xml;
    }

    // The null line-feed argument tells JUCE to leave line ends alone, as withCrLf has already set
    // them.
    file.appendText (withCrLf (text), false, false, nullptr);
    return false;
}

bool BinauralMonitor::copyLogToUsbCommand (const ControlMessage& control)
{
    // Both copy addresses lead here, and nothing is copied: the sender is told that the function
    // is not available. The result is true either way, so the engine is not woken.
    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    if (auto sender = findSender (control.message))
        confirmTo (sender.get(), functionNotAvailable, 1);

    return true;
}

bool BinauralMonitor::meterRateCommand (const ControlMessage& control)
{
    auto reader = control.message.arg();
    // An integer as first argument makes this a request to set the interval; anything else is a
    // query. That is why the table admits any sender and the stricter check sits inside this
    // branch.
    if (reader.isInt32())
    {
        // Setting the interval changes the engine; asking for it does not.
        if (! isEngineCommandAllowed (EngineCommandKind::changing, control.message, control.source, deviceList.get()))
            return false;

        std::int32_t requested = 0;
        reader.popInt32 (requested);

        // An interval of 0 or below would make the meter thread spin.
        const auto interval = juce::jmax (smallestMeterIntervalMs, (int) requested);
        // The engine keeps its own copy because the cycle passes it to meterUpdater.start later;
        // the second call reaches an updater that is already running.
        setMeterInterval (interval);
        meterUpdater.setInterval (interval);
        VornaLog::write ("INFO: Meter updates at " + juce::String (interval) + " ms");

        // A value taken as asked needs no reply. A raised one does: a request for 5 is set to 10,
        // and the reply below tells the sender 10.
        if (interval == requested)
            return false;
    }
    else
    {
        VornaLog::write ("INFO: Meter updates at " + juce::String (getMeterInterval()) + " ms");
    }

    const SenderHold hold (*deviceList, __FILE__, __LINE__);
    if (! hold.isEntered())
        return true;

    if (auto sender = findSender (control.message))
    {
        // The reply uses the command's own address, with the interval now in force as its
        // argument.
        oscpkt::Message reply (ControlAddress::meterUpdateRate.toStdString());
        reply.pushInt32 (getMeterInterval());
        messageTo (sender.get(), reply, false, true);
    }

    return false;
}

bool BinauralMonitor::currentTimeCommand (const ControlMessage& control)
{
    auto reader = control.message.arg();
    // A 64-bit integer in first place ends the command early, before any time is read.
    if (reader.isInt64())
        return true;

    // A default juce::Time is the start of 1970, so a message without a time text can never count
    // as later than the clock.
    juce::Time time;
    juce::String zone ("UTC");
    bool force = false;

    if (reader.isStr())
    {
        std::string text, zoneText;
        reader.popStr (text);
        time = juce::Time::fromISO8601 (text);

        if (reader.isStr())
        {
            reader.popStr (zoneText);
            zone = zoneText;
        }

        // The flag is looked for after the optional zone, so both "time, zone, flag" and "time,
        // flag" are understood.
        if (reader.isBool())
            reader.popBool (force);
    }

    // An accepted time (more than ten minutes ahead of the clock, or forced, on a unit with
    // hardware) has no further effect in this engine.
    const bool later = time.toMilliseconds() - juce::Time::getCurrentTime().toMilliseconds() > clockToleranceMs;
    juce::ignoreUnused (later, force, zone);

    return false;
}

bool BinauralMonitor::countsCommand (const ControlMessage& control)
{
    std::int32_t inputs = 0, users = 0;
    // The message carries the inputs first and the users second; the order of the setValue calls
    // below is the reverse.
    control.message.arg().popInt32 (inputs).popInt32 (users);

    // The engine is marked as not initialised before the counts change, and initialise then builds
    // it up again from the stored values.
    clearInitialised();
    if (auto* config = getDeviceConfigOfThisUnit())
    {
        config->setValue ("NumberOfUsers", (int) users);
        config->setValue ("NumberOfInputs", (int) inputs);
    }

    initialise (false);
    return false;
}

namespace
{
    // Guards unitTestRun, which one thread may replace while another handles the unit test
    // command.
    juce::CriticalSection unitTestRunLock;
    BinauralMonitor::UnitTestRun unitTestRun;
}

void BinauralMonitor::setUnitTestRun (UnitTestRun run)
{
    const juce::ScopedLock sl (unitTestRunLock);
    // Passing an empty function takes the tests away again; the command then just writes a log
    // line.
    unitTestRun = std::move (run);
}

bool BinauralMonitor::unitTestsCommand (const ControlMessage&)
{
    UnitTestRun run;
    {
        const juce::ScopedLock sl (unitTestRunLock);
        // The function is copied under the lock and called after its release, so a long test run
        // does not block setUnitTestRun.
        run = unitTestRun;
    }

    if (run)
        run (true);
    else
        VornaLog::write ("DEBUG: No unit tests to run in this program");

    return false;
}

bool BinauralMonitor::offlineEditorCommand (const ControlMessage& control)
{
    std::int32_t deviceType = 0, users = 0, srMode = 0, maxActive = 0;
    bool eqEnabled = false;
    // The order of the arguments is fixed: device type, users, rate mode, equaliser switch, active
    // channels. Values that the message lacks stay 0 or false.
    control.message.arg().popInt32 (deviceType).popInt32 (users).popInt32 (srMode).popBool (eqEnabled).popInt32 (maxActive);

    clearInitialised();

    auto config = createDeviceConfig (deviceType);
    if (config == nullptr)
        return true;

    config->setSRMode (srMode);
    config->setEQenabled (eqEnabled);
    config->setNumberOfUsers (users);
    // For this device type a request for 8 channels becomes 24, while 64 stays 64. For other types
    // the argument is ignored.
    if (config->getDeviceType() == largeDeviceType)
        config->setMaxActiveChannels (juce::jmax ((int) maxActive, smallestActiveChannels));

    setDeviceConfig (std::move (config));

    // Read before initialise, because the answer decides two later steps: saving the running
    // editor's show now and putting its content back at the end.
    const bool wasOfflineEditor = isOfflineEditor();
    if (wasOfflineEditor)
        autosave (true);

    initialise (true);

    juce::XmlElement current (showRootTag);
    // The show is captured before loadPreset replaces it. When an editor was already running,
    // applyShow lays this copy over the default show; otherwise the startup show is loaded.
    buildShowDocument (100, current);

    if (deviceType == applicationType)
    {
        const RscLockTryGuard guard (stateLock, offlineEditorStateLockMs);
        // On a timeout the user list stays as it was and the start goes on, with just a log line.
        if (guard.isEntered())
            userList.resetAll ({ PresetFiles::defaultOffShowName });
        else
            VORNA_LOG_TIMEOUT ("DEBUG: ");
    }
    else
    {
        loadPreset (PresetFiles::defaultShowName, {}, nullptr, true, false, false);
        if (wasOfflineEditor)
            applyShow (current, {});
        else
            loadStartupShow();
    }

    // Comes after both branches, so the broadcast is scheduled once the users are in place.
    if (deviceList != nullptr)
        deviceList->scheduleUserListBroadcast (true, true, false, false);

    VornaLog::write ("CRITICAL: OfflineEditor Started");
    return false;
}

bool BinauralMonitor::stopOfflineEditorCommand (const ControlMessage&)
{
    setOfflineEditor (false);

    // Users are replaced only under the state lock, which the filter cycle holds while it
    // works on them. A try that times out on either lock is repeated: a stop that left the
    // editor's mixes behind would keep announcing them.
    bool emptied = false;
    for (int attempt = 0; attempt < offlineEditorStopTries && ! emptied; ++attempt)
    {
        // The guard lives for one try only. Releasing the lock between tries gives the filter
        // cycle a chance to finish its pass.
        const RscLockTryGuard guard (stateLock, offlineEditorStateLockMs);
        // Getting the state lock is not enough: clear() reports whether the list itself could be
        // emptied, and a false result leads to another try.
        if (guard.isEntered())
            emptied = userList.clear();
        else
            VORNA_LOG_TIMEOUT ("DEBUG: ");
    }

    if (emptied)
        userList.setUserListChanged (true);
    else
        VornaLog::write ("ERROR: The offline editor's mixes could not be removed: the engine stayed busy.");

    // Written in both cases; whether the mixes are gone shows in the error line above it.
    VornaLog::write ("CRITICAL: OfflineEditor Stopped");
    return false;
}

bool BinauralMonitor::autosaveCommand (const ControlMessage&)
{
    autosave (true);
    return false;
}

bool BinauralMonitor::filterTimesCommand (const ControlMessage& control)
{
    bool on = false;
    control.message.arg().popBool (on);
    // A long cycle can also switch these diagnostics on by itself, so "off" lasts until runCycle
    // next meets one.
    setTimingDiagnostics (on);
    VornaLog::write (juce::String ("CRITICAL: LogTimes set to ") + (on ? "ON" : "OFF"));
    return false;
}

bool BinauralMonitor::convolverCommand (const ControlMessage& control)
{
    // Without a host the message is dropped silently. Rights and password were already dealt with
    // in handleOSC.
    if (auto* host = convolver.get())
        host->handleIncomingMessage (control.source, control.message, control.address.getText(), control.relayed);

    return false;
}
