// The dispatcher's remaining commands: the log request (with the application's show files),
// the head-tracking sensors, the MIDI device list, the relay to all applications and the
// engine's service and test hooks under "/Vg/co/".

#include "RscOSCDeviceListAdvancedDispatch.h"

#include "hardware/UnitConfiguration.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/OscMsgSender.h"
#include "messaging/ProcessFigures.h"
#include "messaging/RscLockGuards.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <new>
#include "messaging/ClientModes.h"

using namespace ClientModes;

using namespace DispatchArguments;

namespace
{
    // The limit applies to each log on its own, so a reply with both logs holds up to 100000
    // characters of log text before compression, plus the rules, headings and status.
    constexpr int logTailCharacters = 50000;
    // Sizes both the read buffer and the largest blob of a piece; the last piece of a file is
    // usually shorter.
    constexpr int presetPieceBytes = 1460;
    constexpr int presetPauseMs = 10;
    constexpr int memoryTestWaitMs = 1000;
    // These three bound the wait for a list lock. A command that can't get the lock in time logs
    // the timeout and gives up, so a busy list never blocks a worker for longer.
    constexpr juce::uint32 trackerListReadMs = 100;
    constexpr juce::uint32 waitingClientsMs = 1000;
    constexpr juce::uint32 relayReadMs = 1000;
    constexpr int testRecords = 100;
    constexpr int testRecordVersion = 50110;
    constexpr int testRecordModeLimit = 1000;
    constexpr int selfTestPasses = 100;
    constexpr const char* logFileAddress = "/VORNAapp/control/LogFile";
    constexpr const char* presetLogAddress = "/VORNAapp/control/PresetLog";
    constexpr const char* trackerListAddress = "/VORNAapp/control/TrackerList";
    constexpr const char* activeTrackerListAddress = "/VORNAapp/control/ActiveTrackerList";
    constexpr const char* oscStatisticsAddress = "/Vq/control/oscStats";
    constexpr const char* sectionRule = "\n----------------------\n";

    // Guards testRunAddressBase, which one thread may replace while a test run on another reads
    // it.
    juce::SpinLock testRunAddressLock;
    juce::String testRunAddressBase ("192.168.3.");

    juce::String getTestRunAddressBase()
    {
        // The copy is made while the lock is held, so the caller can go on using it after the base
        // has been replaced.
        const juce::SpinLock::ScopedLockType sl (testRunAddressLock);
        return testRunAddressBase;
    }

    juce::String lastCharacters (const juce::File& file, int count)
    {
        // The whole file is read before the end is cut off, so the cost follows the file's size
        // and not the count. A file that can't be read gives an empty text.
        return file.loadFileAsString().getLastCharacters (count);
    }

    // A zlib stream at compression level 1.
    juce::MemoryBlock compressAtLevelOne (const juce::String& text)
    {
        juce::MemoryOutputStream compressed;
        {
            // The inner scope matters: the compressor writes the end of the stream when it is
            // destroyed, so the block must not be taken before that.
            juce::GZIPCompressorOutputStream zip (compressed, 1);
            // The byte count leaves out the terminating null, so the receiver finds the text's end
            // by the end of the stream.
            zip.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        }
        return compressed.getMemoryBlock();
    }
}

//==============================================================================
// Sends the queue counts to the client that asked for them, at its interval.
class RscOSCDeviceListAdvanced::OscStatisticsTimer : public juce::HighResolutionTimer
{
public:
    OscStatisticsTimer (RscOSCDeviceListAdvanced& l, DevicePtr asker) : list (l), client (asker) {}
    // The callback runs on the timer's own thread and uses the members below, so the timer has to
    // be stopped before they are destroyed.
    ~OscStatisticsTimer() override { stopTimer(); }

    void hiResTimerCallback() override
    {
        // The weak pointer is promoted for the length of one tick, so the client can't be
        // destroyed while its message is built. A tick for a client that has gone or was taken off
        // the list sends nothing.
        auto target = client.lock();
        if (target == nullptr || target->isRemovedFromList())
            return;

        oscpkt::Message message (oscStatisticsAddress);
        for (auto count : list.getOscQueueCounts())
            message.pushInt32 (count);
        target->sendMessage (message, false, false);
    }

private:
    // A plain reference, so the list must outlive the timer.
    RscOSCDeviceListAdvanced& list;
    // Held weakly, so that running statistics don't keep a departed client's record alive.
    const std::weak_ptr<RscOSCDevice> client;
};

void RscOSCDeviceListAdvanced::setHardwareStatusSource (bool attached, HardwareStatusSource source)
{
    // Both values change under one lock, so describeHardwareStatus() never sees the flag of one
    // call with the source of another.
    const juce::ScopedLock sl (hardwareStatusSourceLock);
    engineAttached = attached;
    hardwareStatusSource = std::move (source);
}

juce::String RscOSCDeviceListAdvanced::describeHardwareStatus() const
{
    // The lock stays held while the source runs. A call that replaces the source therefore waits
    // for a description in progress, and the old source is no longer in use once that call
    // returns.
    const juce::ScopedLock sl (hardwareStatusSourceLock);
    // The number at the end of the text tells the two cases apart: 1 for no attached engine, 2 for
    // an attached engine without a source.
    if (! engineAttached)
        return "CRITICAL: Hw Status unavailable. 1.";

    if (hardwareStatusSource == nullptr)
        return "CRITICAL: Hw Status unavailable. 2.";

    // The entities that would stand in a line of the log are put back.
    auto tree = hardwareStatusSource();
    // A source may return no tree; the heading then goes out with nothing after it.
    const auto text = tree != nullptr ? tree->toString (makeSingleLineFormat (*tree)) : juce::String();
    return "CRITICAL: HARDWARE STATUS: \n" + text.replace ("&quot;", "\"").replace ("&gt;", ">").replace ("&lt;", "<");
}

void RscOSCDeviceListAdvanced::setTestRunAddressBase (const juce::String& base)
{
    const juce::SpinLock::ScopedLockType sl (testRunAddressLock);
    testRunAddressBase = base;
}

juce::Array<int> RscOSCDeviceListAdvanced::getOscQueueCounts() const
{
    // The client gets bare numbers, so their order is the format: server backlog, one count per
    // worker pool, sender queue, live UDP handles, live OSC handles. With four pools that makes 1
    // + 4 + 1 + 2 = 8 values. A missing server, pool or sender adds 0 instead of being left out,
    // which keeps the later positions in place.
    juce::Array<int> counts;
    auto* server = findServerOfHandler (this);
    counts.add (server != nullptr ? server->getIncomingBacklog() : 0);

    for (auto* pool : workerPools)
        counts.add (pool != nullptr ? pool->getNumJobs() : 0);

    auto* sender = OscMsgSender::getInstance();
    counts.add (sender != nullptr ? sender->getNumQueued() : 0);
    counts.add (OscMessageHandler::HandleUDP::getNumLive());
    counts.add (OscMessageHandler::HandleOSC::getNumLive());
    return counts;
}

void RscOSCDeviceListAdvanced::stopOscStatistics()
{
    std::shared_ptr<OscStatisticsTimer> stopped;
    {
        const juce::ScopedLock sl (oscStatisticsLock);
        // Taken out under the lock but stopped after it is released, because stopTimer() can wait
        // for a callback that is still running. Once moved out, the timer belongs to this call
        // alone and is destroyed at its end.
        stopped = std::move (oscStatisticsTimer);
    }

    if (stopped != nullptr)
        stopped->stopTimer();
}

void RscOSCDeviceListAdvanced::setOscStatisticsInterval (DispatchContext& c, int intervalMs)
{
    // The old timer goes first in every case, so an interval below 1 switches the statistics off.
    // A message without a number reads as 0 and does the same.
    stopOscStatistics();
    if (intervalMs < 1)
        return;

    // The statistics go to the client that sent this command; a later command from another client
    // takes them over, since one timer is kept for the whole list.
    auto timer = std::make_shared<OscStatisticsTimer> (*this, c.record);
    timer->startTimer (intervalMs);

    const juce::ScopedLock sl (oscStatisticsLock);
    oscStatisticsTimer = std::move (timer);
}

//==============================================================================
bool RscOSCDeviceListAdvanced::handleLogTrackerAndTestCommands (DispatchContext& c)
{
    // The branches are tried from top to bottom. True means that the message was taken here, also
    // when it was refused for missing rights; false lets the dispatcher go on with it.
    const auto& m = c.message;

    if (c.is (OscAddresses::controlRelayToOthers))
    {
        if (! refuseWithoutRights (c, adminMode))
        {
            // The first argument is a complete OSC message written as text. A text that does not
            // parse, or that has no address, is dropped without a reply.
            const auto relayed = parseOscMessageFromText (stringAt (m, 0));
            if (relayed.isOk() && ! relayed.addressPattern().empty())
                sendToAllApps (relayed);
        }
        return true;
    }

    if (c.isUnder ("/Vg/co/oscTest"))
    {
        runThroughputTest (c);
        return true;
    }

    // The service and test hooks, each for Admin mode or the local application.
    struct Hook
    {
        const char* address;
        // The functions capture the context and the message by reference, so they may run only
        // during this call and must not be stored.
        std::function<void()> run;
    };

    const Hook hooks[] = {
        { "/Vg/co/server", [&]
          {
              const OSCServer server (intAt (m, 0, 0) != 0);
          } },
        { "/Vg/co/oscStats", [&] { setOscStatisticsInterval (c, intAt (m, 0, 0)); } },
        { "/Vg/co/AutoLockDevicesToMix", [&]
          {
              // The fallback of -2 lies outside the accepted range of -1 to 3. A missing or
              // mistyped argument is thus refused like a wrong number, where a fallback of 0 would
              // have been stored as a valid setting.
              const int value = intAt (m, 0, -2);
              if (value < -1 || value > 3)
                  return;

              // Without a configuration the value is not stored, but the broadcast below is still
              // scheduled.
              if (auto* config = getDeviceConfigOfThisUnit())
                  config->setValue ("AutoLockDevicesToMix", value);
              scheduleUserListBroadcast (true, false, false, false);
          } },
        { "/Vg/co/memoryLoad", [&] { loadTestMemory (intAt (m, 0, 0)); } },
        { "/Vg/co/memoryFree", [&] { freeTestMemory(); } },
        { "/Vg/co/snapshotsTestRun", [&] { runSnapshotTest (c); } },
        { "/Vg/co/remoteDevicesTestRun", [&] { runRemoteDevicesTest(); } },
        { "/Vg/co/oscDebug", [&]
          {
              const int level = intAt (m, 0, 0);
              VornaLog::write ("Critical: OSC Debug " + juce::String (level));
              setOscDebugLevel (level);
          } },
    };

    for (auto& hook : hooks)
    {
        // The address is compared as a prefix and the first match wins, so a new hook whose
        // address begins with that of another one must stand before it.
        if (c.isUnder (hook.address))
        {
            if (! refuseWithoutRights (c, adminMode))
                hook.run();
            return true;
        }
    }

    if (c.is (OscAddresses::shortCoRequestLogFile) || c.isUnder ("/VORNAgorvel/control/RequestLogFile"))
    {
        if (! refuseWithoutRights (c, adminMode))
        {
            // The logs go out before the show files, which can take much longer because of the
            // pause after each file. The show files are sent only when isApp() holds.
            sendLogFile (c);
            if (isApp())
                sendPresetLogs (c);
        }
        return true;
    }

    if (c.isUnder ("/Vg/co/softwareSelfTest"))
    {
        // The parser sees the message as well.
        if (! refuseWithoutRights (c, adminMode))
            runSoftwareSelfTest (c);
        // The result is the same after a refusal, so the parser gets the message in that case too.
        return false;
    }

    if (c.is (OscAddresses::controlRequestListOfTrackers))
    {
        sendTrackerLists (c);
        return true;
    }

    if (c.isUnder ("/VORNAgorvel/control/changeTracker"))
    {
        changeTracker (c);
        return true;
    }

    // Compared as whole text, unlike the prefix tests above: a longer address does not match here.
    if (c.isExactly ("/VORNAgorvel/control/getMIDIDeviceList") || c.isExactly ("/Vg/co/getMIDIDeviceList"))
    {
        // The devices go to the log, numbered from 0; the asker gets no direct reply, only the
        // user list broadcast scheduled below.
        const auto devices = juce::MidiInput::getAvailableDevices();
        for (int i = 0; i < devices.size(); ++i)
            VornaLog::write ("DEBUG: MIDI Device " + juce::String (i) + " " + devices[i].name);

        scheduleUserListBroadcast (true, true, true, false);
        return true;
    }

    if (c.isExactly ("/VORNAgorvel/control/activateMIDIDevice") || c.isExactly ("/Vg/co/activateMIDIDevice"))
    {
        VornaLog::write ("Error: Not implemented in this version.");
        return true;
    }

    return false;
}

bool RscOSCDeviceListAdvanced::handleTrackerAndSensorMessages (DispatchContext& c)
{
    if (c.is (OscAddresses::quaselOrientation) || c.is (OscAddresses::shortQ))
    {
        // Relaying may clear handledFlag, but the message counts as matched here either way.
        relayOrientation (c);
        return true;
    }

    if (c.is (OscAddresses::quaselStatus) || c.is (OscAddresses::appQuaselStatus))
    {
        VornaLog::write ("DEBUG: This should not happen.");
        // The flag and the return value say different things: true ends the search for a matching
        // branch, while the cleared flag reports the message as not handled. The convolver branch
        // below uses the same pair.
        c.handledFlag = false;
        return true;
    }

    // The engine's own handler serves the convolver's commands.
    if (juce::String (c.message.addressPattern()).startsWith ("/VORNAgorvel/convolver"))
    {
        c.handledFlag = false;
        return true;
    }

    return false;
}

//==============================================================================
void RscOSCDeviceListAdvanced::sendLogFile (DispatchContext& c)
{
    VornaLog::write ("DEBUG: LogFile requested.");

    const auto status = describeHardwareStatus() + describeDevices();

    auto* logger = getTimedFileLogger();
    // Without a logger there is no engine log to name or read, and the client gets no reply at
    // all.
    if (logger == nullptr)
        return;

    const auto engineLog = logger->getLogFile();
    VornaLog::write ("DEBUG: " + engineLog.getFullPathName());

    juce::String text;
    const auto applicationLog = getLogFile ("VORNAapp.log");
    // This section is optional: it is left out when the application has no log file.
    if (applicationLog.existsAsFile())
        text << sectionRule << "---- START VORNAapp on Device ----" << sectionRule << lastCharacters (applicationLog, logTailCharacters);

    // The status is added after the log has been shortened, so it is complete however long the log
    // is.
    text << sectionRule << "---- START VORNAgorvel ----" << sectionRule << lastCharacters (engineLog, logTailCharacters) << status;

    const auto compressed = compressAtLevelOne (text);
    oscpkt::Message message (logFileAddress);
    // The receiver reads these by position: path of the engine log, log level, compressed text,
    // computer name. The uncompressed size is not sent, so it has to inflate until the stream
    // ends.
    message.pushStr (engineLog.getFullPathName().toStdString())
           .pushInt32 (logger->getLogLevel())
           .pushBlob (compressed.getData(), compressed.getSize())
           .pushStr (getShortComputerName().toStdString());
    c.record->sendMessage (message, false, true);
}

void RscOSCDeviceListAdvanced::sendPresetLogs (DispatchContext& c)
{
    int sent = 0;

    // Only files directly in the folder are sent; subfolders are not searched.
    for (const auto& entry : juce::RangedDirectoryIterator (getPresetsFolder(), false, "*", juce::File::findFiles))
    {
        // A long transfer can outlive its client, so this is asked before each file. The closing
        // log line then gives the number of files sent so far.
        if (c.record->isRemovedFromList())
            break;

        const auto& file = entry.getFile();
        juce::FileInputStream in (file);
        if (in.failedToOpen())
        {
            VornaLog::write ("ERROR: File load failed!");
            // One file that can't be opened ends the whole transfer: the later files are not sent,
            // the closing line is not logged, and the message is neither handed over nor
            // propagated.
            c.ended = true;
            return;
        }

        // The pieces of a file are collected before any is sent, because each one carries the
        // total, which is known only after the last read.
        std::vector<oscpkt::Message> pieces;
        char buffer[presetPieceBytes];
        for (int index = 0;; ++index)
        {
            // A file of 3000 bytes gives pieces of 1460, 1460 and 80 bytes with the indices 0, 1
            // and 2; the next read returns 0 and ends the loop. An empty file gives no piece.
            const int n = in.read (buffer, presetPieceBytes);
            if (n <= 0)
                break;

            oscpkt::Message piece (presetLogAddress);
            piece.pushStr (file.getFileName().toStdString()).pushBlob (buffer, (size_t) n).pushInt32 (index);
            pieces.push_back (std::move (piece));
        }

        const auto computer = getShortComputerName().toStdString();
        // Total and computer name are appended to what each piece already holds, so the order on
        // the wire is file name, data, index, total, computer name. In the example above the total
        // is 3.
        for (auto& piece : pieces)
            piece.pushInt32 ((std::int32_t) pieces.size()).pushStr (computer);

        c.record->sendMessages (std::move (pieces), false, true, 0);
        ++sent;
        // The pause blocks the worker that runs this command: 200 files take at least 2 seconds.
        VornaTime::waitFor (presetPauseMs);
    }

    VornaLog::write ("CRITICAL: Done sending " + juce::String (sent) + " showfiles.");
}

//==============================================================================
void RscOSCDeviceListAdvanced::sendTrackerLists (DispatchContext& c)
{
    // The names are copied under the read lock and sent after its release, so that sending does
    // not hold up changes to the device list.
    juce::StringArray listed;
    {
        const ReadLockTryGuard guard (lock, trackerListReadMs);
        if (! guard.isEntered())
        {
            VORNA_LOG_TIMEOUT ("INFO: ");
            return;
        }

        for (auto& entry : entries)
            if (entry->device != nullptr && entry->device->isListedAsTracker() && ! entry->device->hasTimedOut())
                listed.add (entry->name);
    }

    // Sent even when no tracker is listed; the message then has no arguments.
    oscpkt::Message trackers (trackerListAddress);
    for (auto& name : listed)
        trackers.pushStr (name.toStdString());
    c.record->sendMessage (trackers, false, false);

    // Taken only after the device list's lock has been released, so the two are never held
    // together here. On a timeout the client has the first list already and gets no second one.
    const RscLockTryGuard guard (waitingDevicesLock, waitingClientsMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // Starts with every name of the first list and adds the waiting devices that are sending
    // orientation. With A and B listed and C waiting, the first message holds A, B and the second
    // A, B, C.
    oscpkt::Message active (activeTrackerListAddress);
    for (auto& name : listed)
        active.pushStr (name.toStdString());

    for (auto& device : waitingDevices.getAll())
        if (device != nullptr && device->isListedAsTracker() && device->isSendingOrientation() && ! device->hasTimedOut())
            active.pushStr (device->getName().toStdString());

    c.record->sendMessage (active, false, false);
}

void RscOSCDeviceListAdvanced::changeTracker (DispatchContext& c)
{
    // The first argument names the tracker; without a usable text the sender chooses itself. The
    // trailing client identifier is not counted, so a message that holds nothing else also selects
    // the sender's own key.
    const auto tracker = countCommandArguments (c.message) > 0 && isStringArgument (argumentAt (c.message, 0))
                             ? stringAt (c.message, 0)
                             : c.key;

    auto* user = c.record->getUserOfDevice();
    if (user == nullptr)
        return;

    // The name is stored even when no such device is in the list. The user info follows the
    // change, so that it is not sent with the earlier tracker.
    user->setTracker (tracker);
    c.record->sendUserInfo();

    // Ties the sensor's record to the same user; a tracker that is not in the list has no record
    // to change.
    if (auto sensor = getDevice (tracker))
        sensor->setUser (user);
}

void RscOSCDeviceListAdvanced::relayOrientation (DispatchContext& c)
{
    // The flag is cleared when the sender is in the list but its user follows another tracker. If
    // the user of A follows B, orientation from A is reported as not handled, yet it still goes on
    // to other devices whose users follow A.
    auto* own = findAddressedUser (c.message, c.key);
    if (hasDevice (c.key) && own != nullptr && own->getTracker() != c.key)
        c.handledFlag = false;

    // A relayed copy is never relayed again.
    if (c.relayed)
        return;

    // One copy, built before the lock is taken, serves all recipients. The suffix changes the
    // address, so receivers can tell it from a direct message.
    const auto relayed = copyOscMessageWithAddress (juce::String (c.message.addressPattern()) + "/Relayed", c.message);

    // On a timeout this one orientation is dropped, not queued for later.
    const ReadLockTryGuard guard (lock, relayReadMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    for (auto& entry : entries)
    {
        // The sender itself is left out, even if its user follows it.
        if (entry->device == nullptr || entry->name == c.key)
            continue;

        auto* user = entry->device->getUserOfDevice();
        if (user != nullptr && user->getTracker() == c.key)
            entry->device->sendMessage (relayed, false, true);
    }
}

//==============================================================================
void RscOSCDeviceListAdvanced::runThroughputTest (DispatchContext& c)
{
    // The arguments are index, count and interval in microseconds. The fallbacks of -1 and 0 make
    // an incomplete message fail the check below.
    const int index = intAt (c.message, 0, -1);
    const int count = intAt (c.message, 1, 0);
    const int interval = intAt (c.message, 2, 0);

    // A count from the sender sizes the flags: only sane ones, and only indices in range.
    if (count <= 0 || count > maxTestPackets || index < 0 || index > count)
        return;

    juce::String result;
    {
        // Packets can be served by different threads, so the flags and the times change together
        // under this lock.
        const juce::ScopedLock sl (throughputTestLock);
        auto& test = throughputTest;

        // The closing packet has index == count, which lies just past flags sized for that count,
        // so it is not marked as received.
        if (index < (int) test.received.size())
            test.received[(size_t) index] = true;

        if (index != count)
        {
            // For a count of 500, packet 0 starts the run, 1 to 498 only move lastSeen, 499 takes
            // the end time, and 500 skips this block and asks for the result.
            if (index == 0)
            {
                VornaLog::write ("OSCTEST: DEVLIST Start");
                test.received.assign ((size_t) count, false);
                test.announced = count;
                test.intervalUs = interval;
                test.lastSeen = 0;
                test.startMs = VornaTime::getMillisecondCounter();
            }
            else if (index < count - 1)
            {
                test.lastSeen = index;
            }
            else
            {
                test.endMs = VornaTime::getMillisecondCounter();
            }
            return;
        }

        int received = 0;
        for (bool flag : test.received)
            received += flag ? 1 : 0;

        // An interval of 250 microseconds gives 1000000 / 250 = 4000 packets per second. Values
        // below 1 are named instead of computed, which also avoids a division by zero.
        const auto rate = interval < 1 ? juce::String ("inf") : juce::String (1000000 / interval);
        result << "OSCTEST: DEVLIST FINISHED with " << count << " packets @ " << rate << " pkts/s of which " << received
               << " (" << juce::String ((float) received / (float) count * 100.0f) << "%) arrived. It took "
               << (int) (test.endMs - test.startMs) << " ms to process them.";
    }

    // Logged and sent after the lock is released, so packets that arrive meanwhile don't wait for
    // it.
    VornaLog::write (result);
    c.record->sendConfirmation (result, 1);
}

void RscOSCDeviceListAdvanced::loadTestMemory (int kilobytes)
{
    // Checked before any arithmetic, since a negative size would turn into a huge one in the cast
    // to size_t below.
    if (kilobytes <= 0 || kilobytes > maxTestMemoryKilobytes)
    {
        VornaLog::write ("WARNING: Memory Load test refused for " + juce::String (kilobytes) + "kB (1 to "
                         + juce::String (maxTestMemoryKilobytes) + "kB).");
        return;
    }

    VornaLog::write ("CRITICAL: Memory Load test. Memory used before: " + juce::String (getWorkingSetMegabytes())
                     + " MB. Allocating " + juce::String (kilobytes) + "kB.");

    // Widened before the multiplication: 3000000 kB are 3072000000 bytes, which no longer fit into
    // a 32-bit int.
    const auto bytes = (juce::int64) kilobytes * 1024;
    {
        const juce::ScopedLock sl (testMemoryLock);
        // The limit holds for the sum of all blocks, so repeated commands can't go beyond what a
        // single one may ask for.
        if (testMemoryBytes + bytes > (juce::int64) maxTestMemoryKilobytes * 1024)
        {
            VornaLog::write ("WARNING: Memory Load test holds " + juce::String (testMemoryBytes / 1024)
                             + "kB already; free it first.");
            return;
        }

        // The nothrow form returns null when memory runs out, so the failure is logged here and no
        // exception leaves the dispatcher.
        std::unique_ptr<char[]> block (new (std::nothrow) char[(size_t) bytes]);
        if (block == nullptr)
        {
            VornaLog::write ("ERROR: Memory Load test could not allocate " + juce::String (kilobytes) + "kB.");
            return;
        }

        // Touched, so that it counts in the working set.
        std::memset (block.get(), 1, (size_t) bytes);
        // The block stays allocated after this call, until freeTestMemory() clears the list. The
        // byte total has to follow each change of the list, or the limit above would be wrong.
        testMemory.push_back (std::move (block));
        testMemoryBytes += bytes;
    }

    // Waits before the figure is read, and outside the lock, so that a command to free the memory
    // is not held up meanwhile.
    VornaTime::waitFor (memoryTestWaitMs);
    VornaLog::write ("CRITICAL: Memory Load test. Memory used now: " + juce::String (getWorkingSetMegabytes()) + " MB.");
}

void RscOSCDeviceListAdvanced::freeTestMemory()
{
    VornaLog::write ("CRITICAL: Memory Load test. Memory used now: " + juce::String (getWorkingSetMegabytes())
                     + " MB. Freeing memory now.");
    {
        const juce::ScopedLock sl (testMemoryLock);
        // Clearing the list frees the blocks; the total goes back to zero under the same lock.
        testMemory.clear();
        testMemoryBytes = 0;
    }

    VornaTime::waitFor (memoryTestWaitMs);
    VornaLog::write ("CRITICAL: Memory Load test. Memory used after test: " + juce::String (getWorkingSetMegabytes()) + " MB.");
}

//==============================================================================
void RscOSCDeviceListAdvanced::runSnapshotTest (DispatchContext& c)
{
    auto* const userList = getUserList();
    if (userList == nullptr)
        return;

    VornaLog::write ("Snapshot Testrun Start");
    // The run is destructive: the snapshots that existed before are deleted and not restored at
    // the end.
    userList->deleteAllSnapshots();

    const int limit = getAppSettings()->getIntValue ("MaxSnapshots", defaultMaxSnapshots);
    // Keeps the users' state before they are randomised. It counts towards the limit, so with a
    // limit of 20 there is room for 19 random snapshots.
    const int start = userList->takeSnapshot ("StartOfTest", -1, false);
    juce::Random random;

    for (int before = -1; userList->getNumSnapshots() < limit && userList->getNumSnapshots() != before;)
    {
        // A snapshot that could not be taken ends the run instead of looping for ever.
        before = userList->getNumSnapshots();
        randomiseUsers();
        userList->takeSnapshot (juce::String (random.nextInt (10000)), -1, false);
        // The asker gets the list after every step, so the run exercises the sending of the
        // snapshot list as well.
        sendSnapshotList (c.record.get());
    }

    // Brings back the settings from before the run; the snapshots taken by it stay in the list.
    userList->recallSnapshot (start, false);
    VornaLog::write ("Snapshot Testrun Done");
}

void RscOSCDeviceListAdvanced::runRemoteDevicesTest()
{
    auto* const userList = getUserList();
    VornaLog::write ("Remote Devices Testrun Start");

    // Read once, so all records of a run share one base even if it is replaced meanwhile.
    const auto base = getTestRunAddressBase();
    // At least 1, because the loop computes a remainder with it. Without a user list the records
    // are still made, but have no user.
    const int mixes = userList != nullptr ? juce::jmax (1, userList->getNumMixes()) : 1;
    juce::Random random;

    for (int i = 0; i < testRecords; ++i)
    {
        const auto name = "Vq-" + juce::String::toHexString (random.nextInt64()).substring (0, 8);
        // Spreads the records over the mixes, which count from 1: with four mixes, i = 5 gives 5 %
        // 4 + 1 = 2.
        auto* user = userList != nullptr ? userList->getUserForMix (i % mixes + 1, false) : nullptr;
        // The last number of the address is i + 2, so the 100 records run from 2 to 101.
        auto record = std::make_shared<RscOSCDevice> (juce::IPAddress (base + juce::String (i + 2)), getDefaultClientPort(),
                                                      name, ClientIdentity::kindApp, user);
        record->setUserList (userList);
        record->setUserMode (remoteMode, testRecordModeLimit);
        record->setVersion (testRecordVersion);
        // Added only once it is fully set up, since other threads can find it from then on. The
        // test does not remove its records again.
        addDevice (std::move (record));
    }

    VornaLog::write ("Remote Devices Testrun Done");
}

void RscOSCDeviceListAdvanced::runSoftwareSelfTest (DispatchContext& c)
{
    VornaLog::write ("Critical: Starting Software Self-Test");

    // An empty argument stands for a command that is sent without one.
    struct Step
    {
        const char* address;
        juce::var argument;
    };

    const Step steps[] = {
        { "/Vg/co/takeSnapshot", {} }, { "/Vg/co/takeSnapshot", {} }, { "/Vg/co/recallPrev", {} }, { "/Vg/co/recallNext", {} },
        { "/VORNAgorvel/control/ApplyMetaSettingsToAllUsers", 3 }, { "/VORNAgorvel/control/LoadDefaultSettings", 1 },
        { "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers", 1 }, { "/VORNAgorvel/control/SetDefaultSettings", 1 },
        { "/VORNAgorvel/control/LoadDefaultSettings", 1 },
        { "/VORNAgorvel/control/ApplyMetaSettingsToAllUsers", "User 1 arg" }, { "/VORNAgorvel/control/LoadDefaultSettings", "User 1 ag" },
        { "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers", "User 1 ag" }, { "/VORNAgorvel/control/SetDefaultSettings", "User 1 gerg" },
        { "/VORNAgorvel/control/LoadDefaultSettings", "User 1 aeg" },
        { "/VORNAgorvel/control/ApplyMetaSettingsToAllUsers", "User 1" }, { "/VORNAgorvel/control/LoadDefaultSettings", "User 1" },
        { "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers", "User 1" }, { "/VORNAgorvel/control/SetDefaultSettings", "User 1" },
        { "/VORNAgorvel/control/LoadDefaultSettings", "User 1" },
    };

    // The steps are the asker's: they carry its identifier, so they are judged by its rights.
    const auto id = getTrailingIdArgument (c.message);

    // The 19 steps run 100 times, which gives 1900 messages for one command.
    for (int pass = 0; pass < selfTestPasses; ++pass)
    {
        for (auto& step : steps)
        {
            oscpkt::Message message (step.address);
            // The type of the value decides the OSC type, so the same command is tried with a
            // number and with a text.
            if (step.argument.isInt())
                message.pushInt32 ((int) step.argument);
            else if (step.argument.isString())
                message.pushStr (step.argument.toString().toStdString());

            // Appended last, because the identifier is read from the end of the argument list.
            if (id.isNotEmpty())
                message.pushStr (id.toStdString());

            handleIncomingMessage (c.source, message, step.address, false);
        }
    }

    VornaLog::write ("Critical: Software Self-Test passed.");
}
