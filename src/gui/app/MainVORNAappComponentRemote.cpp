// The application's remote-control namespace "/Vq" as the window's dispatcher handles it:
// the processor, other applications, the window's own remotes, test scripts and the window
// itself switch screens and mixes, trigger snapshots and presets, set up the console link,
// tune throttling and take screenshots. Every entry is judged by the sender-trust table
// before it runs; all but the ping answer run on the message thread.

#include "MainVORNAappComponent.h"

#include "BuiltInUnitTests.h"
#include "ReplyArguments.h"
#include "ShortcutKeys.h"

#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/ControlMessages.h"
#include "messaging/DataFolders.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OscMessageText.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SecretRedaction.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/ClientIdentity.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // Upper bound for a level asked for by a message: the oscDebug case takes the smaller of the
    // argument and this, so 7 becomes 5 and 3 stays 3.
    constexpr int maxOscDebugLevel = 5;
    // Used twice, and both uses must agree: as the port for a connect request and as the port
    // recorded for a processor that announced itself, which the window may connect to later.
    constexpr int processorPort = 9110;
    // Number of state messages sent to a remote that asks for the mix states. It is fixed rather
    // than taken from the buttons present, so that buttons beyond the window's own are reported as
    // off.
    constexpr int maxMixButtons = 32;
    // Bit position, not a value: the announced record stores 1 shifted left by 17, which is 131072
    // or hexadecimal 20000, as its error code.
    constexpr int addressErrorBit = 17;

    const juce::String consoleRestartedText ("VORNA Integration on DiGiCo console restarted.");
    const juce::String unitTestsPassedText ("UnitsTests successful.");
    const juce::String unitTestsFailedText ("UnitsTests failed.");
    const juce::String segFaultText ("CRITICAL: OSC asked me to trigger a segmentation fault.");

    // How a table row is compared with the incoming address. With begins, the address may go on
    // after the row's text; with equals, a longer address is no match.
    enum class Match { begins, equals };

    // A new entry needs three places kept in step: a value here, a row in the table below and a
    // case in the dispatcher's switch. The switch has no default, so compilers can warn about a
    // forgotten case. The value none stands for an address that no row matches.
    enum class Vq
    {
        none, statusXmlToLog, ping, hereIam, unitTests, testMode, newWindow, screenshot, offlineEditor, segFault,
        customReceivePort, faders1, screenNone, mirror, rotate, faderScrollToGroup, faderScrollTo, faders2, stage1,
        stage2, meters, config, channelDetails, appOnDeviceChangedUser, screenUser, screenRemoteUser, nextUser,
        previousUser, heightOrbit, shortUid, oscStats, groupSpill, initAfterFlush, adjustThrottling, rippleMappedOn,
        remoteTurnOff, oscDebug, shortcut, confirmation, log, userToLog, connect, danteFollowName, autoconnect,
        setConsole, initConsole, initRequest, remoteLoadsPreset, remoteSavesPreset, presetLoadComplete,
        presetSaveComplete, newUid, mode, reloadSnapshot, nextSnapshot, prevSnapshot, takeSnapshot, presetLoad,
        presetSave, presetDelete, throttle
    };

    // One row of the table. The text serves beyond the search: it is what the trust table is asked
    // about and what the mix selection compares, so changing it changes those too.
    struct Entry
    {
        const char* text;
        Match match;
        Vq id;
    };

    // In the order tried; the first that matches runs. Exact entries compare the whole text.
    const Entry entries[] = {
        { "/Vq/StatusXMLToLog", Match::begins, Vq::statusXmlToLog },
        { "/Vq/Ping", Match::begins, Vq::ping },
        { "/Vq/HereIam", Match::equals, Vq::hereIam },
        { "/Vq/UnitTests", Match::begins, Vq::unitTests },
        { "/Vq/TestMode", Match::begins, Vq::testMode },
        { "/Vq/NewWindow", Match::begins, Vq::newWindow },
        { "/Vq/Screenshot", Match::begins, Vq::screenshot },
        { "/Vq/OfflineEditor", Match::begins, Vq::offlineEditor },
        { "/Vq/SegFault", Match::begins, Vq::segFault },
        { "/Vq/customReceivePort", Match::begins, Vq::customReceivePort },
        { "/Vq/screen/FADERS1", Match::begins, Vq::faders1 },
        { "/Vq/screen/NONE", Match::begins, Vq::screenNone },
        { "/Vq/mirrorInstruments", Match::begins, Vq::mirror },
        { "/Vq/rotateInstruments", Match::begins, Vq::rotate },
        { "/Vq/screen/FADERSCROLLTOGROUP", Match::begins, Vq::faderScrollToGroup },
        { "/Vq/screen/FADERSCROLLTO", Match::begins, Vq::faderScrollTo },
        { "/Vq/screen/FADERS2", Match::begins, Vq::faders2 },
        { "/Vq/screen/STAGE1", Match::begins, Vq::stage1 },
        { "/Vq/screen/STAGE2", Match::begins, Vq::stage2 },
        { "/Vq/screen/METERS", Match::begins, Vq::meters },
        { "/Vq/screen/CONFIG", Match::begins, Vq::config },
        { "/Vq/screen/CHANNELDETAILS", Match::begins, Vq::channelDetails },
        { "/Vq/screen/appOnDeviceChangedUser", Match::begins, Vq::appOnDeviceChangedUser },
        { "/Vq/screen/user", Match::begins, Vq::screenUser },
        { "/Vq/screen/remoteuser", Match::begins, Vq::screenRemoteUser },
        { "/Vq/screen/nextUser", Match::begins, Vq::nextUser },
        { "/Vq/screen/previousUser", Match::begins, Vq::previousUser },
        { "/Vq/screen/UpdateHeightOrbitPreview", Match::begins, Vq::heightOrbit },
        { "/Vq/control/shortUID", Match::begins, Vq::shortUid },
        { "/Vq/control/oscStats", Match::begins, Vq::oscStats },
        { "/Vq/control/groupSpill", Match::begins, Vq::groupSpill },
        { "/Vq/control/initAfterFlush", Match::begins, Vq::initAfterFlush },
        { "/Vq/control/adjustThrottling", Match::begins, Vq::adjustThrottling },
        { "/Vq/control/remote/rippleMappedOn", Match::equals, Vq::rippleMappedOn },
        { "/Vq/control/remote/remoteTurnVornaEnableOff", Match::equals, Vq::remoteTurnOff },
        { "/Vq/control/oscDebug", Match::begins, Vq::oscDebug },
        { "/Vq/shortcut", Match::equals, Vq::shortcut },
        { "/Vq/control/confirmation", Match::equals, Vq::confirmation },
        { "/Vq/control/log", Match::begins, Vq::log },
        { "/Vq/control/UserToLog", Match::begins, Vq::userToLog },
        { "/Vq/control/connect", Match::begins, Vq::connect },
        { "/Vq/Control/DanteFollowName", Match::equals, Vq::danteFollowName },
        { "/Vq/control/autoconnect", Match::equals, Vq::autoconnect },
        { "/Vq/control/setConsole", Match::begins, Vq::setConsole },
        { "/Vq/control/initConsole", Match::begins, Vq::initConsole },
        { "/Vq/control/initRequest", Match::begins, Vq::initRequest },
        { "/Vq/control/remoteLoadsPreset", Match::begins, Vq::remoteLoadsPreset },
        { "/Vq/control/remoteSavesPreset", Match::begins, Vq::remoteSavesPreset },
        { "/Vq/control/presetLoadComplete", Match::equals, Vq::presetLoadComplete },
        { "/Vq/control/presetSaveComplete", Match::equals, Vq::presetSaveComplete },
        { "/Vq/control/newUID", Match::begins, Vq::newUid },
        { "/Vq/control/mode", Match::begins, Vq::mode },
        { "/Vq/control/ReloadSnapshot", Match::begins, Vq::reloadSnapshot },
        { "/Vq/control/NextSnapshot", Match::begins, Vq::nextSnapshot },
        { "/Vq/control/PrevSnapshot", Match::begins, Vq::prevSnapshot },
        { "/Vq/control/TakeSnapshot", Match::begins, Vq::takeSnapshot },
        { "/Vq/control/PresetLoad", Match::equals, Vq::presetLoad },
        { "/Vq/control/PresetSave", Match::equals, Vq::presetSave },
        { "/Vq/control/PresetDelete", Match::equals, Vq::presetDelete },
        { "/Vq/control/Throttle", Match::begins, Vq::throttle },
    };

    // Returns the first matching row, or null when none matches. Order matters for begins rows:
    // FADERSCROLLTOGROUP stands before FADERSCROLLTO, because the shorter text is also the
    // beginning of the longer address and would otherwise catch it.
    const Entry* findEntry (const std::string& a, const juce::String& text)
    {
        for (auto& e : entries)
        {
            // The two forms take different inputs: the pattern match works on the std::string of
            // the address, the exact comparison on the juce::String. Both must hold the same text,
            // as the dispatcher ensures by deriving one from the other.
            const bool hit = e.match == Match::begins ? oscpkt::partialPatternMatch (a, e.text) : text == e.text;
            if (hit)
                return &e;
        }
        return nullptr;
    }

    // Readers with the defaults of the table: the next argument when it has the type.
    int intArg (ReplyArguments& args, int defaultValue)
    {
        // The result of readInt is dropped on purpose: when it reads nothing, the default is still
        // in place. Callers that must tell a missing argument from a sent default call readInt
        // themselves.
        int v = defaultValue;
        args.readInt (v);
        return v;
    }

    // Same scheme as intArg. Without a given default a missing text reads as empty, so callers
    // cannot tell it from an empty text that was sent.
    juce::String stringArg (ReplyArguments& args, const juce::String& defaultValue = {})
    {
        juce::String v = defaultValue;
        args.readString (v);
        return v;
    }
}

//==============================================================================
bool MainVORNAappComponent::isControlTrusted (const juce::String& source, SenderClass senderClass,
                                              const std::string& entry, const oscpkt::Message& message)
{
    // A message from this machine holds its rights also while this machine is the processor.
    auto trust = judgeIncomingControl (entry, senderClass);
    // The second judgement is made only when the first did not already allow the message, and its
    // answer replaces the first. A conditional answer for the sender's class can so become a plain
    // permission for this machine.
    if (trust != ControlTrust::allowed && SenderClassifier::isThisMachine (source))
        trust = judgeIncomingControl (entry, SenderClass::local);

    // Starts from the plain answer; the conditional kinds of trust below may turn it to true. A
    // kind that no branch handles therefore stays refused.
    bool allowed = trust == ControlTrust::allowed;

    // Connection requests: the permission depends on where the message wants to connect to, so its
    // arguments have to be looked at before the handler runs.
    if (trust == ControlTrust::ifKnownTargetOrDisconnect || trust == ControlTrust::withinCascadeOrDisconnect)
    {
        // A reader of its own: the handler builds another one from the same message and starts at
        // the first argument again. The order read here must match the handler's, or the target
        // judged would not be the target used.
        ReplyArguments args (message);
        const auto name = stringArg (args);
        const int output = intArg (args, 0);
        const bool isAutoconnect = entry == "/Vq/control/autoconnect";
        // The two entries carry the address in different places. An autoconnect has name, output
        // and address; a connect has the address as its first text, which is therefore in name
        // already.
        const auto address = isAutoconnect ? stringArg (args) : name;

        // No name and output 0 is how a disconnect is written. It names no target to check, so it
        // passes under both kinds of trust.
        if (name.isEmpty() && output == 0)
            allowed = true;
        else if (trust == ControlTrust::withinCascadeOrDisconnect)
            allowed = isCascadeUnit (isAutoconnect ? name : juce::String(), address);
        else if (! isAutoconnect)
            allowed = connection->isKnownAddress (name);
        else
            allowed = address.isEmpty() ? connection->findKnownUserByName (name) : connection->isKnownAddress (address);
    }
    else if (trust == ControlTrust::upToAdminMode || trust == ControlTrust::notAboveCurrentMode)
    {
        // Mode requests. The number is compared with a ceiling, which is either Admin mode or the
        // mode the window is in at this moment.
        ReplyArguments args (message);
        // The default of -1 fails the lower bound below, so a message without a mode number is
        // refused instead of being read as mode 0.
        const int mode = intArg (args, -1);
        const int ceiling = trust == ControlTrust::upToAdminMode ? adminMode : connection->getTechnicianMode();
        allowed = mode >= 0 && mode <= ceiling;
    }
    else if (trust == ControlTrust::whileAdminMode)
    {
        // Judged with the mode at the time of arrival. A message that is then queued for the
        // message thread has already passed this test under the earlier mode.
        allowed = connection->getTechnicianMode() >= adminMode;
    }

    // Logged with the address as it was sent, not with the table text, so that the log shows what
    // the sender really asked for.
    if (! allowed)
        logRefusedControl (juce::String (message.addressPattern()), source, senderClass);

    return allowed;
}

// The processor's units: its own address and those of the units it is cascaded with. A
// device name alone (an automatic connection without an address) must be the processor's or
// a cascaded unit's.
bool MainVORNAappComponent::isCascadeUnit (const juce::String& deviceName, const juce::String& addressText) const
{
    // An address decides alone when there is one: the device name is then not looked at, so a
    // familiar name cannot carry a foreign address through.
    if (addressText.isNotEmpty())
    {
        // A text that is no strict IPv4 address comes back as the null address. That must be ruled
        // out first, because it says nothing about a unit and must not be compared as if it did.
        const auto address = parseIpv4Strictly (addressText);
        return address != juce::IPAddress() && connection->isTargetOrSecondaryAddress (address);
    }

    // Connect requests pass no name, so one with an empty target and output 1 ends here and is
    // refused.
    if (deviceName.isEmpty())
        return false;

    // The name counts only while there is a connection target; without one, a name left in the
    // connection does not identify a processor.
    if (connection->hasConnectionTarget() && deviceName == connection->getUserName())
        return true;

    for (auto& unit : connection->getSecondaryDeviceList())
        if (unit.name == deviceName)
            return true;

    return false;
}

// Runs one message through a fixed order: find the row, judge the sender, answer a ping, move to
// the message thread, then act. The result is done when the message was refused or queued, and
// handOver after a case has run. An address without a row also ends in handOver, provided that it
// passes the trust table.
MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchRemoteControl (const juce::String& source,
                                                                               SenderClass senderClass,
                                                                               const oscpkt::Message& message,
                                                                               const OscAddress& address,
                                                                               bool relayed)
{
    const auto& text = address.getText();
    const auto a = text.toStdString();
    // Points into the static table, so it stays valid for the whole call. It is null for an
    // unlisted address, which each use below has to allow for.
    const auto* entry = findEntry (a, text);

    // Comes before the queueing, so a refused message never occupies the message thread. It also
    // means that the judgement runs on whichever thread delivered the message. An unlisted address
    // is judged by its own text.
    if (! isControlTrusted (source, senderClass, entry != nullptr ? entry->text : a, message))
        return Dispatched::done;

    const auto id = entry != nullptr ? entry->id : Vq::none;

    // Must stay ahead of the thread test: the answer is given on the delivering thread, and a busy
    // message thread does not delay it.
    if (id == Vq::ping)
        return dispatchPingAnswer (senderClass, message);

    // Everything else waits for the message thread.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        // The calling thread is finished with the message here. What follows touches components
        // and timers without locks of its own, and relies on being on the message thread.
        queueForMessageThread (source, message, address, relayed);
        return Dispatched::done;
    }

    ReplyArguments args (message);
    // The common end of nearly every case: it asks for a refresh and supplies the return value in
    // one expression. Cases that return handOver directly do so without a refresh.
    auto refreshed = [this]
    {
        scheduleRefresh (true, false, false);
        return Dispatched::handOver;
    };

    auto closeChannelEditors = [this] { callHook (controlHooks.closeChannelEditors); };
    // Shared by the screens that replace what is shown. The channel editors are closed before the
    // screen number changes, and the buttons are updated last so that they show the new number.
    auto showScreen = [&] (int screen)
    {
        closeChannelEditors();
        currentScreen = screen;
        updateScreenButtons();
    };

    switch (id)
    {
        case Vq::statusXmlToLog:
            // Without a status document there is nothing to log, and the message just causes a
            // refresh.
            if (ownedStatusXml != nullptr)
            {
                // Redaction changes the tree it is given, so it works on a copy; the owned
                // document keeps its real values for the rest of the window.
                juce::XmlElement copy (*ownedStatusXml);
                SecretRedaction::redact (copy);
                VornaLog::write ("ERROR: " + copy.toString());
            }
            return refreshed();

        case Vq::hereIam:
            // Leaves without the refresh that other cases schedule. The handler drops
            // announcements from addresses that are already known.
            handleAnnouncement (source, message);
            return Dispatched::handOver;

        case Vq::unitTests:
        {
            // A hook, when set, replaces the real test run. Either way one boolean comes back, and
            // its inverse marks the confirmation as an error.
            const bool passed = controlHooks.runUnitTests ? controlHooks.runUnitTests()
                                                          : runUnitTestsWithJUnitReport (true);
            showConfirmation (passed ? unitTestsPassedText : unitTestsFailedText, ! passed, false);
            return refreshed();
        }

        case Vq::testMode:
        {
            // A message without a boolean reads as false and therefore ends the test mode.
            bool on = false;
            args.readBool (on);
            // The simulator's own test mode is used only when its hook exists and a simulator
            // screen is up, a negative number meaning none. Otherwise the window's test mode
            // starts or stops.
            if (controlHooks.simulatorTestMode && callHook (controlHooks.simulatorScreen) >= 0)
                controlHooks.simulatorTestMode (on);
            else if (on)
                startGuiTestMode (getTestModeInterval());
            else
                stopGuiTestMode();
            return refreshed();
        }

        case Vq::newWindow:
            // Goes through the window's key handler, so the remote request takes the same path as
            // the keyboard shortcut and the opening code exists once.
            keyPressed (juce::KeyPress::createFromDescription ("CMD + N"), this);
            return refreshed();

        case Vq::screenshot:
            takeScreenshot();
            return refreshed();

        case Vq::offlineEditor:
            connection->startOfflineEditor();
            return refreshed();

        case Vq::segFault:
            // A peer may ask; the window logs it and goes on.
            VornaLog::write (segFaultText);
            return refreshed();

        case Vq::customReceivePort:
            callHook (controlHooks.setCustomReceivePort, intArg (args, 0));
            return refreshed();

        case Vq::faders1:
            showScreen (3);
            return refreshed();

        case Vq::screenNone:
            // Sets the number directly instead of through showScreen, so this case does not call
            // the hook that closes the channel editors.
            currentScreen = 11;
            updateScreenButtons();
            return refreshed();

        case Vq::mirror:
            mirrorChannelPositions (-1);
            return refreshed();

        case Vq::rotate:
        {
            float angle = 0.0f;
            args.readFloat (angle);
            const int group = intArg (args, -1);
            // An angle that is NaN or infinite would carry into the azimuths computed from it, so
            // it is dropped before any channel is touched. A missing angle stays 0, and a missing
            // group is passed on as -1.
            if (std::isfinite (angle))
                rotateChannelAzimuths (angle, group, -1, true);
            return refreshed();
        }

        case Vq::faderScrollToGroup:
            // Same hook and second argument as the group spill entry, but with a different
            // default: a missing number is 0 here and -1 there.
            callHook (controlHooks.showFadersAt, intArg (args, 0), 1);
            return refreshed();

        case Vq::faderScrollTo:
            callHook (controlHooks.scrollFaderBank, intArg (args, 0));
            updateScreenButtons();
            return refreshed();

        case Vq::faders2:   showScreen (5); return refreshed();
        case Vq::meters:    showScreen (4); return refreshed();
        case Vq::config:    showScreen (0); return refreshed();

        case Vq::stage1:
        case Vq::stage2:
            // Both stage entries open the same screen; the view mode set afterwards tells them
            // apart, 0 for STAGE1 and 1 for STAGE2.
            showScreen (2);
            callHook (controlHooks.setStageViewMode, id == Vq::stage1 ? 0 : 1);
            return refreshed();

        case Vq::channelDetails:
            showChannelEditor (intArg (args, 0));
            return refreshed();

        case Vq::appOnDeviceChangedUser:
            // Another device's change of mix is followed only in a technician's admin window;
            // other windows keep their own mix.
            if (isTechnicianAdmin())
            {
                // The arguments are carried over under the address of the ordinary mix selection
                // and handed to handleOSC, so the selection logic is not repeated here. Source and
                // relayed flag are passed on unchanged.
                const auto copy = copyOscMessageWithAddress ("/Vq/screen/user", message);
                handleOSC (source, copy, OscAddress ("/Vq/screen/user"), relayed);
            }
            return refreshed();

        case Vq::screenUser:
        case Vq::screenRemoteUser:
        case Vq::nextUser:
        case Vq::previousUser:
            // Passes the table text rather than the received address. The rows match by beginning,
            // so a longer address may arrive, while the handler compares for equality. The entry
            // cannot be null here, since the id was taken from it.
            handleMixSelection (source, message, entry->text);
            return refreshed();

        case Vq::heightOrbit:
            callHook (controlHooks.updateHeightOrbitPreview, intArg (args, 0));
            return refreshed();

        case Vq::shortUid:
        {
            bool shortForm = false;
            args.readBool (shortForm);
            VornaLog::write ("CRITICAL: I was requested to get a new id by " + source);
            // Stored before createUuid is called, so that the chosen form is already in the
            // settings when the new id is made. A missing boolean is stored as false.
            getAppSettings()->setValue (AppSettingsKeys::shortUuid, shortForm);
            connection->createUuid();
            return refreshed();
        }

        case Vq::oscStats:
        {
            // The samples are also read through getNetworkStatisticsSamples, which takes the same
            // lock. It is held over the whole loop so that a reader never sees a half replaced
            // set.
            const juce::ScopedLock sl (networkStatisticsLock);
            // Replaces from index 4 on and appends past the end, leaving the samples before it
            // alone. With 6 samples held and 3 integers sent, indexes 4 and 5 are overwritten and
            // the third value is added at index 6. The first argument that is no integer ends the
            // loop.
            for (int index = 4; args.nextIsInt(); ++index)
            {
                const auto value = (float) intArg (args, 0);
                if (index < networkStatisticsSamples.size())
                    networkStatisticsSamples.set (index, value);
                else
                    networkStatisticsSamples.add (value);
            }
            return Dispatched::handOver;
        }

        case Vq::groupSpill:
            callHook (controlHooks.showFadersAt, intArg (args, -1), 1);
            return refreshed();

        case Vq::initAfterFlush:
            if (RemoteDeviceList::size() > 0)
            {
                VornaLog::write ("CRITICAL: Init After Flush");
                // The device list may be in use elsewhere, so the guard tries for a limited time.
                // When it does not get in, the request is dropped rather than leaving the window
                // hanging.
                const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
                if (guard.isEntered())
                    if (auto* first = getRemoteDevice (0))
                        first->handleIncomingMessage (SenderClassifier::remoteSender, oscpkt::Message ("/initAfterFlush"),
                                                      "/initAfterFlush", false);
            }
            return refreshed();

        case Vq::adjustThrottling:
        {
            // Both start from the factors in use, so a message with one number changes the first
            // and keeps the second.
            float lin = timerState.throttlingLinFactor, expo = timerState.throttlingExpFactor;
            args.readFloat (lin);
            args.readFloat (expo);
            // Taken together or not at all: one bad factor would spoil the formula, and the
            // settings would bring it back later. By the formula in the log text, factors 1000 and
            // 2 give 9000 ns for a ping time of 3 ms.
            if (std::isfinite (lin) && std::isfinite (expo))
            {
                timerState.throttlingLinFactor = lin;
                timerState.throttlingExpFactor = expo;
                VornaLog::write ("CRITICAL: I will adjust throttling in ns to " + juce::String (lin) + " * pingTime[ms]^"
                                 + juce::String (expo));
                getAppSettings()->setValue ("ThrottlingLinFactor", lin);
                getAppSettings()->setValue ("ThrottlingExpFactor", expo);
            }
            return refreshed();
        }

        case Vq::rippleMappedOn:
            // Nothing is read from the message; the row demands the exact address, and the hook
            // does the rest.
            callHook (controlHooks.rippleMappedOn);
            return refreshed();

        case Vq::remoteTurnOff:
            restartConsoleLinkFromOsc();
            return refreshed();

        case Vq::oscDebug:
            setOscDebugLevel (juce::jmin (intArg (args, 0), maxOscDebugLevel));
            return refreshed();

        case Vq::shortcut:
            // The text is turned into a key press and given to the window's own key handler, so a
            // remote shortcut does what the same key does at the window.
            keyPressed (ShortcutKeys::forDescription (stringArg (args)), this);
            return refreshed();

        case Vq::confirmation:
        {
            // Suppressed during the GUI test mode, so that confirmations sent by others do not
            // appear in the middle of a test run.
            if (! isGuiTestModeActive())
            {
                const auto confirmation = stringArg (args, "Yes");
                // An integer may stand between the text and the two flags. It is stepped over
                // without being used, because readBool would otherwise meet it instead of the
                // error flag.
                if (args.nextIsInt())
                    args.skip();
                bool isError = false, isWarning = false;
                args.readBool (isError);
                args.readBool (isWarning);

                // The sender is shown by its device name where the connection knows one. The
                // address takes its place otherwise, so that the text does not end in a bare "@".
                auto name = connection->getDeviceNameForAddress (source);
                if (name.isEmpty())
                    name = source;
                showConfirmation (confirmation + " @" + name, isError, isWarning);
            }
            return refreshed();
        }

        case Vq::log:
            if (! isGuiTestModeActive())
                VornaLog::write (stringArg (args, "Yes") + " @" + connection->getDeviceNameForAddress (source));
            return refreshed();

        case Vq::userToLog:
            // There may be no current user, for which nothing is logged.
            if (auto* user = getUser())
                VornaLog::write ("CRITICAL: " + user->toString());
            return refreshed();

        case Vq::connect:
        {
            const auto target = stringArg (args);
            const int output = intArg (args, 0);
            // Cleared before connecting, so that units of the earlier cascade are not kept beside
            // the new target.
            connection->clearSecondaryDevices();
            connection->connectToDevice (juce::IPAddress (target), processorPort, output, {});
            return refreshed();
        }

        case Vq::danteFollowName:
        {
            auto name = stringArg (args);
            // The word default, in upper or lower case, stands for no name. The empty text is then
            // both sent to the unit and stored, which keeps the two in agreement.
            if (name.equalsIgnoreCase ("default"))
                name = {};
            sendToUnit (makeHardwareSetPropertyMessage (juce::String ("DanteFollowName"), name));
            getAppSettings()->setValue ("DanteFollowName", name);
            getAppSettings()->setValue ("DanteAutoConnect", 1);
            return refreshed();
        }

        case Vq::autoconnect:
            handleAutoconnect (message);
            return refreshed();

        case Vq::setConsole:
            // Repeats the rule of the trust check: a message from one of this machine's addresses
            // counts as local, whatever class it arrived with. Without it the handler would apply
            // the limits meant for network senders.
            handleSetConsole (source, SenderClassifier::isThisMachine (source) ? SenderClass::local : senderClass, message);
            return refreshed();

        case Vq::initConsole:
        {
            // Read once before the loop, so that the log line and the refresh of each device use
            // the same direction.
            const int direction = getDigiSyncDirection();
            VornaLog::write ("INFO: Console Re-Init trigger via OSC. " + juce::String (direction));
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
            if (guard.isEntered())
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* device = getRemoteDevice (i))
                        device->refreshConsoleInfo (direction);
            return refreshed();
        }

        case Vq::initRequest:
        {
            // The declarations run from left to right, which fixes the order of the arguments:
            // auxes, channels, groups. A missing one becomes 0.
            const int auxes = intArg (args, 0), channels = intArg (args, 0), groups = intArg (args, 0);
            VornaLog::write ("INFO: Console Init Request trigger via OSC from " + source + " . SyncMode: "
                             + juce::String (getDigiSyncDirection()) + " nMaxAux: " + juce::String (auxes)
                             + " nMaxCh: " + juce::String (channels) + " nMaxGrp:" + juce::String (groups));
            // The counts drive the init request's loops: bounded to what a console has.
            consoleLink.consoleInitLimits.auxes = juce::jlimit (0, 192, auxes);
            // The log above shows the counts as sent, these lines keep them in range: 500 channels
            // become 384, and -5 becomes 0.
            consoleLink.consoleInitLimits.channels = juce::jlimit (0, 384, channels);
            consoleLink.consoleInitLimits.groups = juce::jlimit (0, 192, groups);
            // A hook takes over the delay when it is set. Otherwise timer 21 is restarted with at
            // least 100 ms; a longer interval already running is kept, so 250 stays 250 while 40
            // or a stopped timer's 0 gives 100.
            if (controlHooks.scheduleDelayedInit)
                controlHooks.scheduleDelayedInit (100, 1);
            else
                startTimer (21, juce::jmax (100, getTimerInterval (21)));
            return refreshed();
        }

        case Vq::remoteLoadsPreset:
            // The sender's class decides here whether the window's mode may be raised, so a
            // message from this machine is passed on as local.
            handleRemoteLoadsPreset (SenderClassifier::isThisMachine (source) ? SenderClass::local : senderClass, message);
            return refreshed();

        case Vq::remoteSavesPreset:
            sendToUnit (makePresetSaveMessage (stringArg (args), connection->isUsingCompression()));
            return refreshed();

        case Vq::presetLoadComplete:
            // The answer matters only while the window is in Remote mode with mapping mode 2. In
            // other states a late answer must not change the link state.
            if (connection->getTechnicianMode() == remoteMode && getDigiMappingMode() == 2)
            {
                // The state follows from the template's name: 1 when it contains "lite", 2
                // otherwise. The setConsole handler chooses that name.
                setConsoleLinkState (getOscTemplate().contains ("lite") ? 1 : 2);
                juce::String shown;
                if (args.readString (shown) && shown.isNotEmpty())
                    showConfirmation (shown, false, false);
            }
            return refreshed();

        case Vq::presetSaveComplete:
            // Accepted as a known entry, with a refresh as its only effect.
            return refreshed();

        case Vq::newUid:
            VornaLog::write ("CRITICAL: I was requested to get a new id by " + source);
            connection->createUuid();
            return refreshed();

        case Vq::mode:
        {
            // Read directly rather than with a default, so that a message without a number leaves
            // the mode as it is. How high the mode may go was settled by the trust check.
            int mode = -1;
            if (args.readInt (mode))
                connection->setTechnicianMode (mode);
            return refreshed();
        }

        // The four snapshot entries press the window's buttons through one hook and differ only in
        // the word they pass.
        case Vq::reloadSnapshot: callHook (controlHooks.clickSnapshotButton, juce::String ("reload"));   return refreshed();
        case Vq::nextSnapshot:   callHook (controlHooks.clickSnapshotButton, juce::String ("next"));     return refreshed();
        case Vq::prevSnapshot:   callHook (controlHooks.clickSnapshotButton, juce::String ("previous")); return refreshed();
        case Vq::takeSnapshot:   callHook (controlHooks.clickSnapshotButton, juce::String ("take"));     return refreshed();

        // The preset entries hand over their first text as it is. A missing name arrives at the
        // hook as an empty text.
        case Vq::presetLoad:   callHook (controlHooks.loadPreset, stringArg (args));         return refreshed();
        case Vq::presetSave:   callHook (controlHooks.savePersonalPreset, stringArg (args)); return refreshed();
        case Vq::presetDelete: callHook (controlHooks.deletePreset, stringArg (args));       return refreshed();

        case Vq::throttle:
            handleThrottle (message);
            return refreshed();

        // A ping has left the function before the switch, and none marks an unlisted address. Both
        // are listed to keep the switch complete without a default.
        case Vq::ping:
        case Vq::none:
            break;
    }

    // Reached by an unlisted address that passed the trust check. It gets the same refresh and
    // result as a handled one.
    return refreshed();
}

//==============================================================================
void MainVORNAappComponent::handleAnnouncement (const juce::String& source, const oscpkt::Message& message)
{
    // Known processors are left alone: their records are not overwritten by the placeholder built
    // below.
    if (connection->isKnownAddress (source))
        return;

    // The hook is tested as well as its result, so a window without a simulator falls through to
    // the mode rule. With a simulator showing, only screen 22 takes announcements; otherwise the
    // window must be in Admin mode or above.
    const int simulator = callHook (controlHooks.simulatorScreen);
    const bool wanted = controlHooks.simulatorScreen && simulator >= 0
                          ? simulator == 22
                          : connection->getTechnicianMode() >= adminMode;

    if (! wanted)
        return;

    // The search is started before the arguments are examined, so even an announcement without
    // details makes the window look for the sender.
    connection->searchForServers (true, source, false);

    ReplyArguments args (message);
    if (args.remaining() < 2)
        return;

    // Read in the order sent: type, name, serial, version, then the number of addresses. The
    // declarations run from left to right, so reordering them would mix up the fields.
    const auto type = stringArg (args), name = stringArg (args), serial = stringArg (args), version = stringArg (args);
    const int count = intArg (args, 0);

    // A processor with this serial that is already listed without an address error needs no error
    // record beside it.
    if (connection->hasKnownUserWithoutAddressError (serial))
        return;

    // The count is the sender's claim: the addresses end with the arguments. A processor
    // answers for itself only: an address other than the sender's is never registered.
    for (int i = 0; i < count && args.nextIsString(); ++i)
    {
        // Read before the comparison, so that a skipped address still moves the reader on. With a
        // count of 5 but two addresses sent, the loop ends at i = 2.
        const auto address = stringArg (args);
        if (address != source)
            continue;

        juce::PropertySet record (false);
        record.setValue ("Name", name + " | " + address);
        record.setValue ("Serial", serial);
        record.setValue ("Icon", juce::String());
        // The position in the announced list serves as the output, so skipped addresses still
        // count: a match at the second position gives 1.
        record.setValue ("Output", i);
        record.setValue ("WantsPassword", 0);
        record.setValue ("GorvelName", name + " | IP error");
        record.setValue ("GorvelIP", address);
        record.setValue ("GorvelPort", processorPort);
        record.setValue ("GorvelType", type);
        record.setValue ("GorvelVersion", version);
        record.setValue ("LinkedOutput", -1);
        record.setValue ("GorvelDeviceType", 0);
        record.setValue ("QuaselStatus", 0);
        record.setValue ("ConnectedUser", juce::String());
        record.setValue ("ConnectedVg", juce::String());
        record.setValue ("NumberOfInputs", 0);
        record.setValue ("NumberOfOutputs", 0);
        record.setValue ("HardCueOut", 0);
        // Widened to 64 bits before the shift and stored as hexadecimal text, here "20000".
        record.setValue ("ErrorCode", juce::String::toHexString ((juce::int64) 1 << addressErrorBit));
        connection->updateKnownUser (record);
    }
}

// Serves four entries, told apart by the table text in the last parameter. They all work through
// the window's mix buttons where possible, so that a remote choice does what a click does.
void MainVORNAappComponent::handleMixSelection (const juce::String& source, const oscpkt::Message& message,
                                                const std::string& a)
{
    // Asked anew for each message, since the loops and bounds below depend on the buttons present
    // now.
    const int buttons = callHook (controlHooks.numMixButtons);
    ReplyArguments args (message);

    if (a == "/Vq/screen/user")
    {
        int m = 0;
        if (args.readInt (m))
        {
            // Mix numbers count from 1, buttons from 0. With 8 buttons and 12 users, 3 clicks
            // button 2, 10 has no button and goes to switchUser, and 13 does nothing.
            if (m >= 1 && buttons >= m)
                callHook (controlHooks.clickMixButton, m - 1);
            else if (m >= 1 && buttons < m && getNumberOfUsers() >= m)
                connection->switchUser (m, false);

            // Follows the selection, so that the monitor link starts on the new mix. An output of
            // 0 means that there is no link to start.
            if (monitorLinkOutput != 0)
                callHook (controlHooks.startMonitorLink);
        }
        else
        {
            // A request for the mix states: one message per mix button to every remote.
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
            // Without the lock the list could change during the loop, so no states are sent when
            // the guard fails to enter.
            if (guard.isEntered())
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                    if (auto* device = getRemoteDevice (i))
                        for (int n = 1; n <= maxMixButtons; ++n)
                        {
                            oscpkt::Message state (("/Vq/screen/user/" + juce::String (n)).toStdString());
                            // The bound is tested first, so the hook is not asked about a button
                            // that does not exist; such numbers are reported as off.
                            state.pushBool (n <= buttons && callHook (controlHooks.isMixButtonOn, n - 1));
                            device->handleIncomingMessage (source, state, juce::String (state.addressPattern()), false);
                        }
        }
    }
    else if (a == "/Vq/screen/remoteuser")
    {
        int r = 0;
        if (args.readInt (r))
        {
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
            bool clicked = false;
            if (guard.isEntered())
                for (int i = 0; i < RemoteDeviceList::size(); ++i)
                {
                    auto* device = getRemoteDevice (i);
                    if (device == nullptr)
                        continue;

                    // The remote's mix number is translated separately for each device, as each
                    // has its own mapping. Results outside 1 to 998 are taken as no mapping and
                    // the device is skipped.
                    const int local = device->getLocalAuxForRemote (r);
                    if (local < 1 || local > 998)
                        continue;

                    for (int b = 0; b < buttons; ++b)
                    {
                        const auto ip = callHook (controlHooks.mixButtonProperty, b, juce::String ("GorvelIP")).toString();
                        const int output = (int) callHook (controlHooks.mixButtonProperty, b, juce::String ("Output"));
                        // Both parts must agree: the same output number exists on more than one
                        // processor, so the address decides which button is meant.
                        if (ip == device->getDeviceAddress().toString() && output == local)
                        {
                            // Two devices may map the same remote number to different mixes. The
                            // later one then also clicks its button, and the log line makes the
                            // double change visible.
                            if (clicked)
                                VornaLog::write ("DoubleSwitch");
                            callHook (controlHooks.clickMixButton, b);
                            clicked = true;
                            if (monitorLinkOutput != 0)
                                callHook (controlHooks.startMonitorLink);
                            // One button per device is enough; the outer loop goes on with the
                            // next device.
                            break;
                        }
                    }
                }
        }
    }
    else
    {
        const bool next = a == "/Vq/screen/nextUser";
        if (next && buttons >= 2)
        {
            for (int i = 0; i <= buttons - 2; ++i)
                if (callHook (controlHooks.isMixButtonOn, i))
                    callHook (controlHooks.clickMixButton, i + 1);
        }
        else if (! next)
        {
            // Starts at the second button so that i - 1 cannot fall below 0. The first mix has
            // none before it and stays selected, without wrapping round to the last.
            for (int i = 1; i <= buttons - 1; ++i)
                if (callHook (controlHooks.isMixButtonOn, i))
                    callHook (controlHooks.clickMixButton, i - 1);
        }
    }

    // Runs for all four entries, also when no mix was changed.
    updateScreenButtons();
}

// A name with an output of 1 or more connects, no name with output 0 disconnects, and other
// combinations do nothing: a name with output 0 is ignored. The trust check reads the first three
// arguments in this same order.
void MainVORNAappComponent::handleAutoconnect (const oscpkt::Message& message)
{
    ReplyArguments args (message);
    const auto name = stringArg (args);
    const int output = intArg (args, 0);
    const auto address = stringArg (args);
    // Appears in the log line only; the change of device does not depend on it.
    const int type = intArg (args, 0);

    if (name.isNotEmpty() && output >= 1)
    {
        // A repeated request is ignored only while the connection stands. After a loss the same
        // name and output go on and may connect again.
        if (name == connection->getUserName() && output == connection->getSelectedOutput() && connection->isConnected())
            return;

        // The offline editor and the demo point the window at this machine's engine and
        // then tell it so: a reconnect to the engine it already drives would drop the
        // connection they just made.
        const auto requested = parseIpv4Strictly (address);
        const bool thisMachine = requested == juce::IPAddress::local() || ClientIdentity::isOwnAddress (requested);
        if (thisMachine && connection->getTargetAddress() == juce::IPAddress::local()
            && output == connection->getSelectedOutput() && (connection->isDemoMode() || connection->isOfflineEditorStarted()))
            return;

        // The stored name belongs to the device left behind. It is dropped when the device
        // changes, but kept when merely the output does.
        if (name != connection->getUserName())
            getAppSettings()->removeValue ("DanteFollowName");

        // The times of the last answers belong to the old unit and are cleared before the change,
        // so they cannot count as signs of life from the new one. Without a valid address they are
        // left as they are.
        if (parseIpv4Strictly (address) != juce::IPAddress())
        {
            timerState.lastPingAnswerTime = 0;
            timerState.lastMessageTime = 0;
        }

        connection->changeDevice (name, address, output,
                                  "Switching mix or device via OSC " + oscMessageToLogString (message));
        VornaLog::write ("INFO: AutoConnect set to " + name + "@" + address + ":" + juce::String (output) + " type "
                         + getDeviceTypeName (type));
        callHook (controlHooks.restoreLastActiveMixBank);
    }
    else if (name.isEmpty() && output == 0)
    {
        // A deliberate disconnect also forgets the stored name and both times, so that nothing
        // from the old unit outlasts it.
        getAppSettings()->removeValue ("DanteFollowName");
        connection->disconnect (true);
        timerState.lastPingAnswerTime = 0;
        timerState.lastMessageTime = 0;
        VornaLog::write ("CRITICAL: AutoConnect MANUALLY DISCONNECTED!");
        callHook (controlHooks.restoreLastActiveMixBank);
    }
}

void MainVORNAappComponent::handleRemoteLoadsPreset (SenderClass senderClass, const oscpkt::Message& message)
{
    ReplyArguments args (message);
    // Spaces are removed from the requested name, and a listed preset is compared up to its first
    // space. A request for "My Show" thus finds the listed "MyShow 2", and the comparison minds
    // upper and lower case.
    const auto name = stringArg (args).removeCharacters (" ");
    bool found = false;
    for (auto& listed : connection->getPresetList())
        found = found || listed.upToFirstOccurrenceOf (" ", false, false) == name;

    VornaLog::write ("CRITICAL: Matching session for " + name + " " + (found ? "found" : "NOT found"));

    // The console link goes to Admin mode while the show loads and comes back afterwards. It
    // comes back only to a Remote mode the user had chosen: a sender of the network never
    // raises the window's mode this way.
    const int before = connection->getTechnicianMode();
    // Decided once and used twice, for the way to Admin mode and for the way back, together with
    // the mode noted before any change.
    const bool mayRaise = mayRaiseUserMode (senderClass);
    if (mayRaise || before >= adminMode)
        connection->setTechnicianMode (adminMode);
    // The remote devices are stopped before the preset is loaded, and also when no preset was
    // found.
    stopRemoteDevices();

    // With no matching preset there is no load to wait for. Detection of the console is armed
    // instead, and the delayed return below is not scheduled.
    if (! found)
    {
        consoleDetectionArmed = true;
        return;
    }

    callHook (controlHooks.loadPreset, name);

    // The return is planned for this machine's own requests or when the window was in Remote mode
    // before. That is why the earlier mode is used: the current one has already been changed to
    // Admin.
    if (mayRaise || before == remoteMode)
    {
        // The hook or timer 22 leaves the load at least 2000 ms before the link is enabled. A
        // longer interval already running is kept.
        if (controlHooks.scheduleDelayedRemoteEnable)
            controlHooks.scheduleDelayedRemoteEnable (2000);
        else
            startTimer (22, juce::jmax (2000, getTimerInterval (22)));
        consoleInitStartAux = 1;
    }
    else
    {
        VornaLog::write ("DEBUG: No console link after the preset load for a window in mode " + juce::String (before)
                         + ": the sender may not raise it");
    }
}

// Works in two stages: read everything, then apply what the sender may change. Refusals are made
// per part, so a message with a foreign console address can still set the mapping, redundancy and
// template.
void MainVORNAappComponent::handleSetConsole (const juce::String& source, SenderClass senderClass,
                                              const oscpkt::Message& message)
{
    ReplyArguments args (message);
    int direction = 0, master = 0, port = 0, mapping = 0, redundancy = 0;
    juce::String templateName, consoleAddress, secondAddress;

    // Every field is required: a set-up with a gap would link a console half configured.
    const bool complete = args.readInt (direction) && args.readInt (master) && args.readString (templateName)
                       && args.readString (consoleAddress) && args.readInt (port) && args.readInt (mapping)
                       && args.readString (secondAddress) && args.readInt (redundancy);
    if (! complete)
    {
        VornaLog::write ("DEBUG: Ignoring " + juce::String (message.addressPattern()) + " from " + source
                         + ": an argument is missing");
        return;
    }

    VornaLog::write ("CRITICAL: Received setConsole from " + source + " " + oscMessageToLogString (message));

    // From the network a console is linked only when the user configured it, and the link's
    // Remote mode is kept only when the user had chosen it: this machine may set up any.
    const bool fromThisMachine = mayRaiseUserMode (senderClass);
    // Empty passes because it names no console. Otherwise the text must equal the main or the
    // backup address already set.
    const auto isConfiguredConsole = [this] (const juce::String& address)
    {
        return address.isEmpty() || address == getDigiIP() || address == getDigiIPBackup();
    };

    // Both answers are taken before the first setter runs. The setters change the very addresses
    // compared here, so judging later would compare the message with itself.
    const bool consoleAccepted = fromThisMachine || isConfiguredConsole (consoleAddress);
    const bool secondAccepted = fromThisMachine || isConfiguredConsole (secondAddress);
    if (! consoleAccepted || ! secondAccepted)
        VornaLog::write ("DEBUG: Refused the console address of " + juce::String (message.addressPattern()) + " from "
                         + source + ": no console the user configured");

    // A sync direction turns the link on, which is Remote mode.
    const bool mayLink = fromThisMachine || connection->getTechnicianMode() == remoteMode;
    // Direction 0 or below switches the link off and is accepted from any sender that got this
    // far; the refusal concerns turning it on.
    if (direction >= 1 && ! mayLink)
        VornaLog::write ("DEBUG: Refused Remote mode from " + source + ": only the user raises the window's mode");
    else
        setDigiSyncDirection (direction);

    setDigiMappingMode (mapping);
    if (secondAccepted)
        setDigiIPBackup (secondAddress);
    setDigiRedundancyMode (redundancy);

    // Follows the direction set above. The mode is raised only where linking is allowed, and with
    // direction 0 or below a window in Remote mode is taken back to Admin mode after its devices
    // have stopped.
    if (direction >= 1)
    {
        if (mayLink)
            connection->setTechnicianMode (remoteMode);
    }
    else if (connection->getTechnicianMode() == remoteMode)
    {
        if (RemoteDeviceList::size() > 0)
            VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (3972));
        stopRemoteDevices();
        connection->setTechnicianMode (adminMode);
    }

    // Looks for a template file named after the request: "osc_lite" finds
    // osc_lite_template.VORNAremote, whatever the case. With several matches the last in the
    // sorted list is used.
    juce::String chosen;
    for (auto& file : findDataFilesSorted ("*.VORNAremote"))
    {
        const auto base = file.getFileNameWithoutExtension();
        if (base.startsWithIgnoreCase ("osc_") && base.endsWithIgnoreCase ("_template")
            && base.equalsIgnoreCase (templateName + "_template"))
            chosen = file.getFileName();
    }

    // A found file is stored with its extension. Otherwise the requested name itself is stored
    // without its last extension, so "desk.v2.xml" becomes "desk.v2".
    if (chosen.isNotEmpty())
        setOscTemplate (chosen);
    else
    {
        setOscTemplate (templateName.containsChar ('.') ? templateName.upToLastOccurrenceOf (".", false, false)
                                                        : templateName);
        VornaLog::write ("ERROR: Using Console Type: " + templateName);
    }

    setDigiSyncMaster (master);
    // Address and port belong together: after a refusal the old pair stays, rather than the old
    // address with a new port.
    if (consoleAccepted)
    {
        setDigiIP (consoleAddress);
        setDigiPort (port);
    }

    // Sent last, so that whoever reacts finds the complete set-up and not a mixture of old and
    // new.
    connection->notifyConnectionChange (5007);
    connection->notifyConnectionChange (5010);
}

// All four numbers are required, so that a short message cannot change part of the throttling. The
// values are stored first and the timer is set to match.
void MainVORNAappComponent::handleThrottle (const oscpkt::Message& message)
{
    ReplyArguments args (message);
    int interval = 0, limit = 0, depth = 0, delay = 0;
    if (! (args.readInt (interval) && args.readInt (limit) && args.readInt (depth) && args.readInt (delay)))
    {
        VornaLog::write ("DEBUG: Ignoring " + juce::String (message.addressPattern()) + ": an argument is missing");
        return;
    }

    timerState.throttleInterval = interval;
    timerState.throttlePacketLimit = limit;
    timerState.throttleCheckDepth = depth;

    // Keeps the delay different from the interval: 20 and 20 become 20 and 21. With 0 and 0 the
    // delay becomes 1, but the test of the interval comes first and stops the timer.
    if (delay == interval)
        delay = interval + 1;

    // The interval decides first. At 0 or below the timer stops; otherwise a positive delay sets
    // the first period, and without one the timer starts with the interval and the connection gets
    // its limits here.
    if (interval <= 0)
    {
        stopTimer (7);
        connection->updateDoubleMessageCheckCount();
    }
    else if (delay > 0)
        startTimer (7, delay);
    else
    {
        startTimer (7, interval);
        connection->setPacketLimit (limit);
        connection->setNumberToCheck (depth);
    }
}

// Either passes the request on to the unit or switches the console link off itself, depending on
// the technician mode. The confirmation at the end appears in both cases.
void MainVORNAappComponent::restartConsoleLinkFromOsc()
{
    if (isTechnicianModeRefreshed (false))
    {
        sendToUnitAppPort (oscpkt::Message ("/Vq/control/remote/remoteTurnVornaEnableOff"));
    }
    else
    {
        // Set before the message goes out, so that an echo from the console finds the flag in
        // place however quickly it comes.
        consoleLink.consoleEnableEchoPending = true;

        oscpkt::Message off ("/ZX/enable");
        off.pushInt32 (0).pushInt32 (1);
        // The sender may not exist, in which case nothing is sent but the rest still runs. The
        // address is fetched before the swap below, so the message reaches the console that was in
        // use.
        if (auto* processWide = OscMsgSender::getInstance())
            processWide->sendAndDestroy (juce::IPAddress (getActiveDigiIP()), getDigiPort(), off);

        if (getDigiRedundancyMode() == 2)
        {
            // The backup becomes the main console. Its address must be saved before the setting is
            // cleared, and redundancy is switched off because no second console remains.
            const auto second = getDigiIPBackup();
            setDigiIPBackup ({});
            setDigiIP (second);
            setDigiRedundancyMode (0);
        }
    }

    showConfirmation (consoleRestartedText, true, false);
}

void MainVORNAappComponent::takeScreenshot()
{
    // Before its first layout the window has no size, and the PNG writer aborts the program
    // on an empty image.
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        VornaLog::write ("ERROR: No screenshot of a window without a size");
        return;
    }

    const auto image = createComponentSnapshot (getLocalBounds(), true, 1.0f);
    const auto file = getLogFile ({}).getChildFile (screenshotFileName);

    // Encoded in memory first: when that fails, the function ends before a folder or file has been
    // touched.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return;

    // Needed before the first write, as the folder may not exist yet. If it cannot be made, the
    // write below fails and no file is moved.
    file.getParentDirectory().createDirectory();

    // Written beside and moved over, so that a failed write leaves no half file.
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
    // The temporary file lies in the same folder as the target, so the move stays on one volume.
    // It happens only after the complete image was written.
    if (temporary.replaceWithData (png.getData(), png.getDataSize()))
        temporary.moveFileTo (file);
}

juce::Array<float> MainVORNAappComponent::getNetworkStatisticsSamples() const
{
    // The copy is made while the lock is held and returned by value, so callers can go through it
    // without locking while new statistics arrive.
    const juce::ScopedLock sl (networkStatisticsLock);
    return networkStatisticsSamples;
}
