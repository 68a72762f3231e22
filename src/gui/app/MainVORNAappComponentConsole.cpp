// The console link in the window's dispatcher ("/ZX/"), and the families tried before it:
// the front-panel keys of the simulator ("/Vq/Vz"), a console's snapshot recall by index,
// and the two relays "/Vq/ToRemote" and "/Vq/ToProcessor". Every entry is judged by the
// sender-trust table first. A console that is not configured never gets its address
// stored from the network: it can only bring up the console-detected dialog, and the user
// decides there.

#include "MainVORNAappComponent.h"

#include "ReplyArguments.h"
#include "gui/config/UserMenu.h"
#include "gui/toolkit/MainComponentRegistry.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMessageText.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "remote/RscOSCRemoteDevice.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int consoleDetectedCommand = 5555, simulatorToggleCommand = 6666;
    // Written into the first remote device's activity counter when a configured console announces
    // itself with flag 1.
    constexpr int answeredTimeoutCount = 40;
    constexpr int consoleExtCtrlPage = 7;
    // Upper bound for each wait on the device list's lock. A caller that does not get the lock in
    // time skips its work on the list instead of blocking on.
    constexpr juce::uint32 consoleListTimeoutMs = 2000;

    const juce::String detectedText ("<EXT CTRL>DiGiCo Console detected: ");
    const juce::String carefulText ("<EXT CTRL>Careful: Console announces IP ");
    const juce::String backupIsMasterText ("<EXT CTRL> Console Audio Backup is the new Master.");
    const juce::String masterToBackupText ("<EXT CTRL> Console Audio Master changed to Backup.");
    const juce::String backupReceivedText ("<EXT CTRL> Backup console IP received.");
    const juce::String masterChangedText ("<EXT CTRL> Master console IP changed.");

    // The received address is the pattern and text is the path it must cover, so OSC wildcards
    // sent by the other side take effect here. The == comparisons in dispatchConsoleLink and
    // updateConsoleFlags are literal instead.
    bool consoleAddressBegins (const std::string& received, const char* text)
    {
        return oscpkt::partialPatternMatch (received, text);
    }

    bool equals (const std::string& received, const char* text)
    {
        return oscpkt::fullPatternMatch (received, text);
    }

    bool isMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    // The cast turns counter values above 2147483647 negative, so two stamps must be compared by
    // their difference in uint32, as the /ZX/name branch does, and not by size.
    int now()
    {
        return (int) VornaTime::getApproximateMillisecondCounter();
    }

    bool isUnsetConsoleAddress (const juce::String& address)
    {
        return address.isEmpty() || address.endsWith (".0") || address.endsWith (".");
    }

    // Steps over arguments that are not strings until one can be read, so a number in front of the
    // name does no harm. Without a string argument the result is empty, and the name tests in
    // updateConsoleFlags then fail.
    juce::String firstString (const oscpkt::Message& message)
    {
        ReplyArguments args (message);
        juce::String text;
        while (args.remaining() > 0 && ! args.readString (text))
            args.skip();
        return text;
    }

    // The console-detected dialog.
    const juce::String consoleDetectedTitle ("DiGiCo CONSOLE DETECTED | IP: ");
    const juce::String socketNamesText ("Socket Names for Auto Mapping:\nInput Channels > Direct Outs > VORNA 1, VORNA 2, ...\n");
    const juce::String cascadeMergeHintText (
        "Cascade index X of VORNA processors need to be reflected in the names:\nAux > Merge Inputs for Processor X > "
        "VORNA(X) 1, VORNA(X) 2, ...");
    const juce::String mergeHintText ("Aux > Merge Inputs > VORNA 1, VORNA 2, ...");
    const juce::String activateText ("ACTIVATE:\nUse current show file. Auto map channels/mixes. Pull mix settings.\n\n");
    const juce::String wipeActivateText ("WIPE&ACTIVATE:\nLoad defaultOFF. Auto map channels/mixes. Pull mix settings.\n\n");
}

//==============================================================================
bool MainVORNAappComponent::dispatchIncomingControl (const juce::String& source, SenderClass senderClass,
                                                     const oscpkt::Message& message, const OscAddress& address,
                                                     bool relayed, Dispatched& result)
{
    const auto& text = address.getText();
    const auto a = text.toStdString();

    // Judges by the table entry passed in, not by the received address, so an address with
    // wildcards gets the rights of the entry it matched.
    auto trusted = [&] (const char* entry) { return isControlTrusted (source, senderClass, entry, message); };

    // Must come before the "/Vq/Vz" prefix test, which would match the toggle as well and pass it
    // on as a plain simulator message. In the same way, the specific "/Vq" families precede the
    // general "/Vq" test further down.
    if (equals (a, "/Vq/Vz/toggle"))
    {
        if (trusted ("/Vq/Vz/toggle"))
        {
            postCommandMessage (simulatorToggleCommand);
            result = Dispatched::handOver;
        }
        else
            result = Dispatched::done;
        return true;
    }

    if (consoleAddressBegins (a, "/Vq/Vz"))
    {
        // The two overlay messages have entries of their own in the trust table, so the most
        // specific name is chosen first and "/Vq/Vz" is the fallback for the remaining keys.
        if (! trusted (consoleAddressBegins (a, "/Vq/Vz/OverlayMessage") ? "/Vq/Vz/OverlayMessage"
                       : consoleAddressBegins (a, "/Vq/Vz/RemoveOverlayMessage") ? "/Vq/Vz/RemoveOverlayMessage" : "/Vq/Vz"))
        {
            result = Dispatched::done;
            return true;
        }

        // Speeds timer 1 up to 5 ms once the hook reports success. An interval of 25 ms or less is
        // left alone, and so is a stopped timer, whose interval reads 0.
        if (callHook (controlHooks.addSimulatorMessage, message) && getTimerInterval (1) > 25)
            startTimer (1, 5);

        result = Dispatched::handOver;
        return true;
    }

    if (equals (a, "/ZX/RecallSnapshotByIndex"))
    {
        // Set before the checks, so that a refused recall and one that is merely queued both end
        // here as done. Only the pass on the message thread changes it to handOver.
        result = Dispatched::done;
        if (! trusted ("/ZX/RecallSnapshotByIndex"))
            return true;

        if (! isMessageThread())
        {
            queueForMessageThread (source, message, address, relayed);
            return true;
        }

        ReplyArguments args (message);
        int index = -1;
        args.readInt (index);
        // The sender counts snapshots from 1 and the hook from 0: an argument of 5 recalls index
        // 4, while the log line shows 5.
        callHook (controlHooks.recallSnapshot, index - 1);
        VornaLog::write ("CRITICAL: remote snapshot: " + juce::String (index));
        result = Dispatched::handOver;
        return true;
    }

    for (auto* relay : { "/Vq/ToRemote", "/Vq/ToProcessor" })
    {
        if (! consoleAddressBegins (a, relay) && ! text.startsWith (relay))
            continue;

        result = Dispatched::done;
        if (! trusted (relay))
            return true;

        // Cuts the relay's name off: "/Vq/ToRemote/ZX/name" becomes "/ZX/name". What remains must
        // start with a slash to be an address; "/Vq/ToRemoteX" leaves "X" and is handed over
        // without a copy being sent.
        const auto inner = text.fromFirstOccurrenceOf (relay, false, false);
        result = Dispatched::handOver;
        if (! inner.startsWithChar ('/'))
            return true;

        const auto copy = copyOscMessageWithAddress (inner, message);

        if (juce::String (relay) == "/Vq/ToRemote")
        {
            juce::String console;
            if (RemoteDeviceList::size() > 0)
            {
                // The lock covers only the reading of the address, which is kept as a string, so
                // the list is free again when the copy is dispatched below. If the lock is not
                // obtained, console stays empty and the copy is dropped.
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), consoleListTimeoutMs);
                if (guard.isEntered())
                    if (auto* first = getRemoteDevice (0))
                        console = first->getConsoleAddress().toString();
            }

            // The copy stands for the console only when this machine relays it: the console's
            // address (127.0.0.1 for a MIDI remote) would give any other carrier rights it
            // lacks, so another carrier's copy keeps the carrier's own sender and rights.
            if (console.isNotEmpty())
                handleIncomingMessage (SenderClassifier::isThisMachine (source) ? console : source, copy, inner, false);
        }
        else
        {
            // The processor gets its copy in either case; relayToFirstWindow then decides how the
            // second copy travels, depending on the sender's class.
            sendToUnit (copy);
            relayToFirstWindow (source, senderClass, copy, inner);
        }
        return true;
    }

    if (consoleAddressBegins (a, "/ZX"))
    {
        result = dispatchConsoleLink (source, senderClass, message, address, relayed);
        return true;
    }

    // "/Vq/ui" is left out on purpose of this branch and falls through to the tests below.
    if (consoleAddressBegins (a, "/Vq") && ! consoleAddressBegins (a, "/Vq/ui"))
    {
        result = dispatchRemoteControl (source, senderClass, message, address, relayed);
        return true;
    }

    if (consoleAddressBegins (a, "/VORNAgorvel") || consoleAddressBegins (a, "/Vg"))
    {
        result = dispatchTrackerAndMeters (source, senderClass, message, a, relayed);
        return true;
    }

    // None of the families matched. result has not been touched on this path, so the caller must
    // not read it.
    return false;
}

//==============================================================================
// The console's software version is the CONFIG menu's (its EXT CTRL page shows it).
int MainVORNAappComponent::getConsoleSoftwareVersion() const
{
    // Without a menu the version is -1, which the "<= 1742" test for "/ZX/name" counts as an old
    // console.
    return userMenu != nullptr ? userMenu->getConsoleSoftwareVersion() : -1;
}

void MainVORNAappComponent::setConsoleSoftwareVersion (int version)
{
    if (userMenu != nullptr)
        userMenu->setConsoleSoftwareVersion (version);
}

//==============================================================================
// The second copy of "/Vq/ToProcessor" goes to the first window (port 9111). Over the
// loopback it arrives there as this machine's own, which is what it is when this machine
// sent it. A copy that the remotes handed over ("REMOTE") must not gain those rights on
// the way: it is handed to that window inside this process under its own sender.
void MainVORNAappComponent::relayToFirstWindow (const juce::String& source, SenderClass senderClass,
                                               const oscpkt::Message& copy, const juce::String& inner)
{
    if (senderClass == SenderClass::own || senderClass == SenderClass::local)
    {
        connection->sendMessage (juce::IPAddress::local(), firstReceivePort, copy);
        return;
    }

    // This window is the first one, so the copy can be handled directly, still under the original
    // sender.
    if (getReceivePort() == firstReceivePort)
    {
        handleIncomingMessage (source, copy, inner, false);
        return;
    }

    // Another window of this process: found on the message thread, where windows go away.
    auto message = std::make_shared<const oscpkt::Message> (copy);
    // The lambda captures copies and a shared message but not this, because the window that
    // received the message may be gone before the call runs.
    juce::MessageManager::callAsync ([source, inner, message]
    {
        bool delivered = false;
        MainComponentRegistry::forEach ([&] (MainVORNAappComponent& window)
        {
            // The delivered flag limits the copy to one window, even if several report the same
            // port.
            if (! delivered && window.getReceivePort() == firstReceivePort)
            {
                window.handleIncomingMessage (source, *message, inner, false);
                delivered = true;
            }
        });

        if (! delivered)
            VornaLog::write ("DEBUG: Refused " + inner + " from " + source + ": no window of this application on port "
                             + juce::String (firstReceivePort));
    });
}

//==============================================================================
void MainVORNAappComponent::answerConsoleAnnouncement (const juce::String& source, const oscpkt::Message& message)
{
    // Both the redundancy console and the active one count as configured. Any other sender gets no
    // reply and leaves the activity stamps alone.
    const bool fromConsole = source == getRedundancyConsoleIP() || source == getActiveDigiIP();

    if (! (connection->isConnected() && connection->isConsoleSyncActive() && fromConsole))
    {
        VornaLog::write ("DEBUG: Refusing to answer to /ZX/reply");
        return;
    }

    ReplyArguments args (message);
    // The first argument is read only to reach the port and the flag behind it. The zero defaults
    // mean that a missing port sends no reply and a missing flag records no activity.
    juce::String unused;
    int port = 0, flag = 0;
    args.readString (unused);
    args.readInt (port);
    args.readInt (flag);

    // The range check keeps out values that are no UDP port, such as 0 or 70000. The reply goes to
    // the address the message came from, not to the one named in its first argument.
    if (port > 0 && port <= 65535)
        connection->sendAndDestroy (juce::IPAddress (source), port, oscpkt::Message ("/ZX/reply"));

    if (flag == 1)
    {
        consoleLink.consoleLastSeen = now();

        if (RemoteDeviceList::size() > 0)
        {
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), consoleListTimeoutMs);
            if (guard.isEntered())
                if (auto* first = getRemoteDevice (0))
                    first->setConsoleActivityCounter (answeredTimeoutCount);
        }
    }
}

// Judges the sender first, then moves the work to the message thread, where dialogs and settings
// are handled. An allowed message runs through its own branch and then through updateConsoleFlags;
// it is handed over only if that step gets the device list's lock.
MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchConsoleLink (const juce::String& source,
                                                                             SenderClass senderClass,
                                                                             const oscpkt::Message& message,
                                                                             const OscAddress& address, bool relayed)
{
    const auto a = address.getText().toStdString();
    const auto trust = judgeIncomingControl (a, senderClass);

    if (trust == ControlTrust::refused)
    {
        logRefusedControl (address.getText(), source, senderClass);
        return Dispatched::done;
    }

    if (! isMessageThread())
    {
        // The reply goes out before queueing, so the console does not have to wait for a busy
        // message thread. It is sent only in this branch, so the later pass on the message thread
        // does not answer again.
        if (a == "/ZX/console" && trust == ControlTrust::allowed)
            answerConsoleAnnouncement (source, message);

        queueForMessageThread (source, message, address, relayed);
        return Dispatched::done;
    }

    // A console that is not configured can only ask for the console-detected dialog.
    if (trust == ControlTrust::consoleDetectionOnly)
    {
        ReplyArguments args (message);
        int value = -1;
        // A console that reports itself switched off must not bring up the dialog. Only a readable
        // 0 counts as off; "/ZX/enable" without an argument is still treated as a sign of a
        // console.
        const bool enableOff = a == "/ZX/enable" && args.readInt (value) && value == 0;

        // An announcement names its port and role: kept for the dialog, never as settings.
        bool announcedAsActive = true;
        // Other console addresses skip this block and keep announcedAsActive true, so a "/ZX/name"
        // can start the detection too.
        if (a == "/ZX/console")
        {
            juce::String unusedIp;
            int port = -1, role = -1;
            ReplyArguments announcement (message);
            announcement.readString (unusedIp);
            if (announcement.readInt (port) && port > 0 && port <= 65535)
                announcedConsolePort = port;
            // With an active link, a missing role stays -1: the stored role is kept and the
            // announcement does not count as active. Role 0 is stored but opens no dialog either,
            // so a backup console cannot ask to take over.
            announcement.readInt (role);
            // Without an active link every announcing console counts as the active one.
            if (! connection->isConsoleSyncActive())
                role = 1;
            if (role >= 0)
                announcedConsoleRole = role;
            announcedAsActive = role == 1;
        }

        // These conditions are checked before announcedConsoleIp is changed, because an open
        // dialog or a pending detection still relies on the earlier address.
        if (! enableOff && announcedAsActive && isReadyForConsoleDetection() && mayDetectConsole())
        {
            announcedConsoleIp = source;
            detectConsole();
        }
        else
            logRefusedControl (address.getText(), source, senderClass);

        return Dispatched::done;
    }

    if (a == "/ZX/session/load")
    {
        requestRemoteRestart (false);
    }
    else if (a == "/ZX/debug/translatorVariables")
    {
        if (connection->isConsoleSyncActive() && connection->isConnected())
        {
            juce::String dump;
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), consoleListTimeoutMs);
            if (guard.isEntered())
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* device = getRemoteDevice (i))
                        dump << device->dumpVariables();
            VornaLog::write ("############  Debug all variables of translator ######### \n" + dump);
        }
    }
    else if (a == "/ZX/debug/setVariable")
    {
        if (connection->isConsoleSyncActive() && connection->isConnected())
        {
            ReplyArguments args (message);
            juce::String name, value;
            args.readString (name);
            args.readString (value);
            {
                // The inner braces release the list before the log is written.
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), consoleListTimeoutMs);
                if (guard.isEntered())
                    for (int i = 0; i < RemoteDeviceList::size(); ++i)
                        if (auto* device = getRemoteDevice (i))
                            device->setVariable (name, value);
            }
            VornaLog::write ("############  Setting translator variable ######### \n");
        }
    }
    else if (a == "/ZX/enable")
    {
        handleConsoleEnable (source, senderClass, message);
    }
    else if (a == "/ZX/session/filename")
    {
        consoleLink.consoleLastSeen = now();
    }
    else if (a == "/ZX/name")
    {
        // -1 means that no console has been seen yet, so the first name only starts the clock and
        // cannot look like the end of a long silence.
        if (consoleLink.consoleLastSeen.load() == -1)
        {
            consoleLink.consoleLastSeen = now();
        }
        else if (getDigiMappingMode() == 2 && getConsoleSoftwareVersion() <= 1742)
        {
            const int timeout = getAppSettings()->getIntValue ("ConsoleRestartTimeout", 10);
            // Unsigned subtraction gives the right span across a counter wrap: last seen at
            // 4294967000 and now at 704 makes 1000 ms.
            const auto silent = (juce::uint32) now() - (juce::uint32) consoleLink.consoleLastSeen.load();

            // A name that arrives after a long silence is taken as a restarted console. With the
            // default of 10 the silence must exceed 10000 ms, and a setting below 1 turns the
            // check off. The switch-off message is sent over the loopback to this window's own
            // port, so it comes in like other remote control.
            if (getConsoleTimeoutCounter() > 24 && timeout >= 1 && silent > (juce::uint32) timeout * 1000u)
                if (auto* processWide = OscMsgSender::getInstance())
                    processWide->sendAndDestroy (juce::IPAddress::local(), getReceivePort(),
                                                 oscpkt::Message ("/Vq/control/remote/remoteTurnVornaEnableOff"));
        }
    }
    else if (a == "/ZX/console")
    {
        handleConsoleAnnouncement (source, senderClass, message);
    }

    // Runs after the branches above, because an announcement may just have changed the configured
    // addresses and the sender is compared with the new ones.
    if (! updateConsoleFlags (source, message, a))
        return Dispatched::done;

    return Dispatched::handOver;
}

void MainVORNAappComponent::handleConsoleEnable (const juce::String& source, SenderClass, const oscpkt::Message& message)
{
    requestRemoteRestart (false);

    ReplyArguments args (message);
    int value = -1;
    args.readInt (value);

    if (value == 0)
    {
        // One expected "enable 0" is swallowed as the echo of a change made here. Without the
        // flag, that echo would set the sync direction to 0; clearing it makes the next 0 count
        // again.
        if (consoleLink.consoleEnableEchoPending)
            consoleLink.consoleEnableEchoPending = false;
        else
            setDigiSyncDirection (0);
        return;
    }

    // Reached for every value but 0, also when the argument is missing and value is still -1. The
    // sender's address is taken over only with no active link, redundancy mode 0 and mapping mode
    // 1, so a running setup is not redirected.
    if (! connection->isConsoleSyncActive() && getDigiRedundancyMode() == 0 && getDigiMappingMode() == 1
        && getDigiIP() != source)
    {
        setDigiIP (source);
        callHook (controlHooks.showConfigPage, consoleExtCtrlPage);
        showConfirmation (detectedText + source, false, false);
    }
}

// Holds a second detection back while a dialog is open or one of the timers 11, 21 and 22 runs.
// showConsoleDetectedDialog clears consoleDetectionArmed, so after a shown dialog this stays false
// until the flag is set again.
bool MainVORNAappComponent::isReadyForConsoleDetection() const
{
    return consoleDetectionArmed && externalControlDialog == nullptr && ! isTimerRunning (21) && ! isTimerRunning (11)
        && ! isTimerRunning (22);
}

// An active link blocks the detection unless its timeout counter has run down to 0 or the
// technician mode has been refreshed. The window must also be connected, not to a control surface,
// at show mode or above, and with no password request pending.
bool MainVORNAappComponent::mayDetectConsole()
{
    const bool syncAllows = ! connection->isConsoleSyncActive() || getConsoleTimeoutCounter() <= 0
                         || isTechnicianModeRefreshed (false);

    return syncAllows && connection->isConnected() && getConnectedDeviceType() != controlSurfaceType
        && connection->getTechnicianMode() >= showMode && pendingPasswordRequest.load() == 0;
}

// Callers set announcedConsoleIp first: the dialog is opened later by the posted command and reads
// the address from that member.
void MainVORNAappComponent::detectConsole()
{
    // The mode is the user's to raise: the dialog's OK does it.
    consoleDetectionTime = juce::Time::currentTimeMillis();
    addAddressPrefix ("/ZX/aux");
    addAddressPrefix ("/ZX/input");
    ++consoleLink.consoleDetectedPosts;
    postCommandMessage (consoleDetectedCommand);
}

void MainVORNAappComponent::handleConsoleAnnouncement (const juce::String& source, SenderClass,
                                                       const oscpkt::Message& message)
{
    ReplyArguments args (message);
    // Counted before the first read, because reading uses the arguments up and the number sent
    // decides below whether a version is included.
    const int count = args.remaining();

    juce::String ip ("x.x.x.x");
    // Starts from the values of the last announcement, so a message without port or role keeps
    // them.
    int port = announcedConsolePort, role = announcedConsoleRole, version = -1;
    args.readString (ip);
    if (args.readInt (port))
        announcedConsolePort = port;
    if (args.readInt (role))
        announcedConsoleRole = role;
    role = announcedConsoleRole;

    if (count == 4)
    {
        args.readInt (version);
        // A backup console (role 0) must not overwrite the version of the active one. An
        // announcement without exactly four arguments names no version and is entered as 1742, the
        // highest version that the "/ZX/name" check still treats as old.
        if (version >= 1 && role != 0)
            setConsoleSoftwareVersion (version);
    }
    else if (role != 0)
    {
        setConsoleSoftwareVersion (1742);
    }

    // Comes after the version step, which therefore still sees the role as announced: without a
    // link, a role 0 message leaves the version alone and is then treated as the active console.
    if (! connection->isConsoleSyncActive())
        announcedConsoleRole = role = 1;

    announcedConsoleIp = ip;
    if (ip != source && source != "127.0.0.1")
    {
        showConfirmation (carefulText + ip + " but sends from " + source, false, false);
        announcedConsoleIp = source;
    }

    stampConsoleMessageTime (role != 0);

    const auto active = getActiveDigiIP();

    // Tested before any address is changed, so that the user decides in the dialog first; the
    // return leaves the configured addresses as they are.
    if (role == 1 && isReadyForConsoleDetection() && mayDetectConsole())
    {
        detectConsole();
        return;
    }

    if (announcedConsoleIp == active)
        return;

    // The known backup has announced itself. As the active console it swaps the two roles; as a
    // backup it does so only when the active address is unset, because there is then no other
    // console to use. Otherwise nothing changes.
    if (announcedConsoleIp == getRedundancyConsoleIP())
    {
        if (role == 1)
        {
            toggleDigiRedundancyMode();
            callHook (controlHooks.rebuildExtCtrlPage);
            showConfirmation (backupIsMasterText, false, false);
        }
        else if (isUnsetConsoleAddress (active))
        {
            toggleDigiRedundancyMode();
            showConfirmation (masterToBackupText, false, false);
            callHook (controlHooks.rebuildExtCtrlPage);
        }
        return;
    }

    // A new address announced as backup. Mode 0 is raised to 1 first, so the next test stores the
    // address as the backup; in a mode above 1 it goes to the main address instead.
    if (role == 0)
    {
        if (getDigiRedundancyMode() == 0)
            setDigiRedundancyMode (1);

        if (getDigiRedundancyMode() == 1)
            setDigiIPBackup (announcedConsoleIp);
        else
            setDigiIP (announcedConsoleIp);

        callHook (controlHooks.rebuildExtCtrlPage);
        showConfirmation (backupReceivedText, false, false);
    }
    else if (role == 1)
    {
        // A new master goes into the main address, so mode 2 is brought back to 1 while 0 stays 0:
        // redundancy is kept if it was in use, but not switched on.
        setDigiRedundancyMode (getDigiRedundancyMode() > 0 ? 1 : 0);
        setDigiIP (announcedConsoleIp);
        callHook (controlHooks.showConfigPage, consoleExtCtrlPage);
        showConfirmation (masterChangedText, false, false);
    }
}

// Returns false only when the device list stays locked for the whole timeout; an unknown sender or
// address sets no flag but still returns true.
bool MainVORNAappComponent::updateConsoleFlags (const juce::String& source, const oscpkt::Message& message,
                                                const std::string& a)
{
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), consoleListTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return false;
    }

    const auto text = juce::String (a);

    // Records that the console's socket names fit. The dialog that offers auto mapping is skipped
    // in mapping mode 2.
    auto mappingCorrect = [this]
    {
        setAutoMappingCorrect (true);
        if (getDigiMappingMode() != 2)
            callHook (controlHooks.showAutoMappingAvailableDialog);
    };

    // Checked before the active address, so a sender that matches both counts as the backup. Names
    // and announcements from the backup set only its own flag, and its aux and input messages are
    // ignored.
    if (source == getRedundancyConsoleIP())
    {
        if (a == "/ZX/console" || a == "/ZX/name")
            setConsoleNameReceivedBackup (true);
    }
    else if (source == getActiveDigiIP())
    {
        if (a == "/ZX/console")
        {
            setAutoMappingAvailable (true);
            setConsoleNameReceived (true);
        }
        else if (a == "/ZX/name")
        {
            setConsoleNameReceived (true);
        }
        else if (consoleAddressBegins (a, "/ZX/aux") && text.endsWith ("merge"))
        {
            // For example, "/ZX/aux/3/merge" with the string "VORNA 2" marks the mapping as
            // correct.
            const auto name = firstString (message);
            if (name.contains ("VORNAret") || name.contains (">Wembera") || name.contains ("VORNA"))
                mappingCorrect();
        }
        else if (consoleAddressBegins (a, "/ZX/input") && text.endsWith ("directout"))
        {
            const auto name = firstString (message);
            if (name.contains ("VORNA") || name.contains ("Wembera"))
                mappingCorrect();
        }
    }

    return true;
}

void MainVORNAappComponent::showConsoleDetectedDialog()
{
    // Checked again although detectConsole had its own conditions, because the command is posted
    // and the state may change before it arrives. Leaving here keeps consoleDetectionArmed set, so
    // a later message can try again.
    if (isGuiTestModeActive() || ! connection->isConnected() || hasOpenDialog())
    {
        VornaLog::write ("DEBUG: Console detected, no dialog: " + juce::String (isGuiTestModeActive() ? "test mode" : hasOpenDialog() ? "a dialog is open" : "not connected"));
        return;
    }

    const auto templateName = getOscTemplate();
    const bool lite = templateName.contains ("lite");
    const bool cascade = connection->userNameEndsWithBracket();
    // In mapping mode 1 the ACTIVATE button returns 5 instead of 4, so the handler of the result
    // can tell the two cases apart.
    const bool manual = getDigiMappingMode() == 1;

    const juce::String mergeHint = lite ? juce::String() : cascade ? cascadeMergeHintText : mergeHintText;
    juce::String text (socketNamesText);
    text << mergeHint << "\n\n" << activateText;
    if (! lite)
        text << wipeActivateText;

    auto d = std::make_unique<VornaAlertWindow> (consoleDetectedTitle + announcedConsoleIp, text,
                                                 juce::MessageBoxIconType::NoIcon, this);

    // Hidden and disabled: they carry the announced values to the dialog's result.
    const std::pair<const char*, juce::String> fields[] = { { consoleIpField, announcedConsoleIp },
                                                            { consolePortField, juce::String (announcedConsolePort) },
                                                            { redundancyField, juce::String (announcedConsoleRole) } };
    for (auto& field : fields)
    {
        d->addTextEditor (field.first, field.second);
        if (auto* editor = d->getTextEditor (field.first))
        {
            editor->setVisible (false);
            editor->setEnabled (false);
        }
    }

    d->addButton ("Cancel", 0);
    d->addButton ("Online Help", 7);
    d->addButton ("ACTIVATE", manual ? 5 : 4);
    if (! lite)
        d->addButton ("WIPE&ACTIVATE", 3, juce::KeyPress (juce::KeyPress::returnKey));

    // The pointer is taken before the move, which leaves d empty. Once set, it also makes
    // isReadyForConsoleDetection and hasOpenDialog report this dialog.
    externalControlDialog = d.get();
    showHeldDialog (serviceDialog, std::move (d));
    consoleDetectionArmed = false;
}

bool MainVORNAappComponent::hasOpenDialog() const
{
    return serviceDialog != nullptr || mainDialog != nullptr || passwordDialog != nullptr
        || externalControlDialog != nullptr;
}
