// The processor's replies ("/VORNAapp") and status ("/VORNAGUI") in the window's dispatcher:
// known mixes, properties it asks the application to keep, the connection state, user
// switches, tracker lists, confirmations, progress and errors, and the XML it queues for the
// message thread. Also the least of the processor's other families that keeps the
// connection alive: its ping answers and its echoes.

#include "MainVORNAappComponent.h"
#include "QueuedStateAttributes.h"

#include "AppPropertyRights.h"
#include "ConfirmationDialogComponent.h"
#include "KnownMixAnnouncement.h"
#include "ReplyArguments.h"
#include "gui/config/UserMenu.h"
#include "panel/controllerGUI.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUserList.h"
#include "remote/RscOSCRemoteDevice.h"

#include <cmath>
#include <limits>
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int shortestTimerMs = 10;
    // Longest interval timer 1 keeps once messages arrive: noteProcessorMessage shortens a slower
    // timer to this value.
    constexpr int echoTimerMs = 25;
    // Names of this length or longer are skipped, so the longest one accepted has 31 characters.
    constexpr int maxRecallSafeNameLength = 32;
    constexpr juce::uint32 userListQueueMs = 200;
    constexpr juce::uint32 slowUserListMs = 1000;
    // Used in two cases: while there is no connection, and when the limit computed from the round
    // trip is not a number.
    constexpr int connectedPacketLimitFallback = 5000;
    constexpr int enginePortForContrast = 9110;

    const char* const trackerStatusTag = "VORNAquaselStat";
    const char* const remoteSettingsTag = "RemoteSettings";

    // The received address takes the pattern's place and the literal the path's. A longer address
    // passes as well, so two literals where one is the start of the other would need the longer
    // one tested first.
    bool beginsWith (const std::string& received, const char* text)
    {
        return oscpkt::partialPatternMatch (received, text);
    }


    juce::uint32 now()
    {
        return VornaTime::getApproximateMillisecondCounter();
    }

    // This machine: one of its own addresses or the loopback.
    bool isThisMachine (const juce::IPAddress& address)
    {
        return address == juce::IPAddress::local() || isOwnIpAddress (address);
    }

    // Yields the null address unless the source prints back exactly as it was written: a host name
    // or an octet with a leading zero ("010") parses to something that reads differently. Callers
    // compare with juce::IPAddress() to tell that the sender has no usable address.
    juce::IPAddress addressOf (const juce::String& source)
    {
        const juce::IPAddress address (source);
        return address.toString() == source ? address : juce::IPAddress();
    }

    // A null result means the text was refused, and error is then what the callers log. Each
    // caller has to test for null before it uses the element.
    std::unique_ptr<juce::XmlElement> parseReplyXml (const juce::String& text, juce::String& error)
    {
        return parseUntrustedXml (text, error);
    }

    // The framework's message-manager lock, given up when the calling job or thread is
    // asked to stop, so that a window being destroyed never waits on its own worker.
    std::unique_ptr<juce::MessageManagerLock> lockMessageManager()
    {
        // The pool job is looked up first because a job also runs on a juce::Thread, that of its
        // pool. Watching that thread would miss a request to stop that is made to the job alone.
        // The lock can come back without being gained, so callers must test lockWasGained().
        if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
            return std::make_unique<juce::MessageManagerLock> (job);

        return std::make_unique<juce::MessageManagerLock> (juce::Thread::getCurrentThread());
    }

    // A copy of the child of the same tag (and "Name" where it has one) replaces that child;
    // other children are appended.
    void mergeTrackerChild (juce::XmlElement& existing, const juce::XmlElement& incoming)
    {
        // Children of existing that incoming does not mention stay as they are. Without a "Name"
        // the first child of the same tag counts as the match, so of two unnamed incoming children
        // with one tag the second replaces the copy of the first.
        for (auto* grandChild : incoming.getChildIterator())
        {
            // The match is remembered and replaced after the loop, because replacing deletes the
            // element the iterator stands on.
            juce::XmlElement* same = nullptr;
            const bool named = grandChild->hasAttribute ("Name");

            for (auto* candidate : existing.getChildWithTagNameIterator (grandChild->getTagName()))
            {
                if (! named || candidate->getStringAttribute ("Name") == grandChild->getStringAttribute ("Name"))
                {
                    same = candidate;
                    break;
                }
            }

            if (same != nullptr)
                existing.replaceChildElement (same, new juce::XmlElement (*grandChild));
            else
                existing.addChildElement (new juce::XmlElement (*grandChild));
        }
    }
}

//==============================================================================
void MainVORNAappComponent::noteProcessorMessage (SenderClass senderClass)
{
    // Messages from this machine count as signs of life only in demo mode or when remote devices
    // are configured. Otherwise the window's own traffic would keep a dead connection looking
    // alive.
    const bool thisMachineInDemo = (senderClass == SenderClass::own || senderClass == SenderClass::local)
                                && (connection->isDemoMode() || RemoteDeviceList::size() > 0);

    if (senderClass != SenderClass::processor && ! thisMachineInDemo && senderClass != SenderClass::remote)
        return;

    // A timer that is not running reports an interval of 0, so this speeds up a running timer but
    // does not start a stopped one: 200 ms becomes 25 ms, 10 ms stays.
    if (getTimerInterval (1) > echoTimerMs)
        startTimer (1, echoTimerMs);

    timerState.lastMessageTime = now();
}

// Turns the time stamp that comes back with the answer into a smoothed round trip, and that into
// the packet limit. The message is finished here whether the sender was accepted or not.
MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchPingAnswer (SenderClass senderClass,
                                                                            const oscpkt::Message& message)
{
    const bool accepted = senderClass == SenderClass::processor
                       || ((senderClass == SenderClass::own || senderClass == SenderClass::local) && connection->isDemoMode());
    if (! accepted)
        return Dispatched::done;

    const auto t0 = VornaTime::getMillisecondCounter();
    timerState.lastPingAnswerTime = t0;
    timerState.lastMessageTime = t0;

    ReplyArguments args (message);
    int stampArg = 0;
    args.readInt (stampArg);
    // The stamp travels as a signed 32-bit integer. The cast restores the unsigned counter value,
    // which would otherwise turn negative in its upper half.
    const auto stamp = (juce::uint32) stampArg;

    // A stamp later than the clock gives 0 instead of an unsigned difference that wraps to about
    // four billion. An answer within the same millisecond counts as 1 ms.
    const float roundTrip = t0 < stamp ? 0.0f : (float) juce::jmax ((juce::uint32) 1, t0 - stamp);
    // The smallest of three values wins, so the ping time falls at once but rises slowly. From 20
    // ms, an answer after 60 ms gives 0.25 * 60 + 0.75 * 20 = 30 ms; from 50 ms, an answer after
    // 10 ms gives 10 ms directly. The result never exceeds 10000 ms.
    auto smoothed = juce::jmin (roundTrip, 10000.0f, std::abs (0.25f * roundTrip) + 0.75f * timerState.pingTime.load());
    // The stored value feeds the next average, so one that is not finite must not be kept.
    if (! std::isfinite (smoothed))
        smoothed = 50.0f;
    timerState.pingTime = smoothed;

    // An answer narrows the gap between the two counters from both sides, which lets pings lost
    // earlier fade out: with 10 sent and 3 answered, the next answer leaves 9 and 4, so the gap
    // shrinks from 7 to 5. Once the counters meet, only the answered one grows.
    ++timerState.pingsAnswered;
    if (timerState.pingsSent.load() > timerState.pingsAnswered.load())
        --timerState.pingsSent;

    // While timer 7 runs the packet limit stays untouched, though the ping time above is still
    // updated.
    if (! isTimerRunning (7))
        applyPacketLimitForRoundTrip (smoothed);

    return Dispatched::done;
}

// Computes the limit as the round trip raised to throttlingExpFactor, times throttlingLinFactor.
// Returns false when there is no connection and the fixed fallback was set instead.
bool MainVORNAappComponent::applyPacketLimitForRoundTrip (float roundTripMs)
{
    if (! connection->isConnected())
    {
        connection->setPacketLimit (connectedPacketLimitFallback);
        return false;
    }

    // A slow link gives far more than an int holds (300 ms is 9e9 with the default
    // factors): the limit is kept in range here and the sender applies its ceiling.
    const auto limit = std::pow ((double) juce::jmax (roundTripMs, 0.0f), (double) timerState.throttlingExpFactor)
                       * (double) timerState.throttlingLinFactor;
    // NaN has to be caught before the clamp: it compares false with both bounds, so jlimit would
    // hand it through, and converting it to int is undefined.
    connection->setPacketLimit (std::isnan (limit) ? connectedPacketLimitFallback
                                                   : (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max(), limit));
    return true;
}

//==============================================================================
MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchStatus (const juce::String& source,
                                                                        const oscpkt::Message& message)
{
    const auto senderClass = senderClassifier.classify (source);
    const auto senderAddress = addressOf (source);
    const auto a = std::string (message.addressPattern());

    // Every path of this method hands the message over, so later handlers see a status update even
    // after it has been queued here.
    if (! beginsWith (a, "/VORNAGUI/StatusUpdate"))
        return Dispatched::handOver;

    // The sender decides the queue, and the order of the tests matters: a processor running on
    // this machine belongs to statusUpdates, although its address would also pass the second test.
    // A status from any other machine is not queued.
    StateQueue queue;
    if (senderClass == SenderClass::processor || (senderClass == SenderClass::own && connection->isDemoMode()))
        queue = StateQueue::statusUpdates;
    else if (isThisMachine (senderAddress))
        queue = StateQueue::frontPanelStatus;
    else
        return Dispatched::handOver;

    ReplyArguments args (message);
    juce::String text, error;
    args.readString (text);

    auto element = parseReplyXml (text, error);
    if (element == nullptr)
    {
        // The text itself only when it is valid UTF-8: the logger must not walk a broken one.
        VornaLog::write ("ERROR: Status update refused: " + error);
        if (isValidUtf8Text (text))
            VornaLog::write (text.substring (0, 2000));
        return Dispatched::handOver;
    }

    // The queue takes ownership of the element, and nothing is applied to the window at this
    // point.
    queueDeviceState (queue, std::move (element));
    return Dispatched::handOver;
}

//==============================================================================
MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchReplies (const juce::String& source,
                                                                         const oscpkt::Message& message,
                                                                         const OscAddress& address, bool relayed)
{
    const auto senderClass = senderClassifier.classify (source);
    const auto a = address.getText().toStdString();

    // These replies come before the gate because they may arrive from senders that would not pass
    // it. Each one checks the sender itself where that matters.
    if (dispatchAnyReply (source, senderClass, a, message))
        return Dispatched::handOver;

    const auto senderAddress = addressOf (source);
    const bool thisMachineWithDemo = isThisMachine (senderAddress)
                                  && (connection->isDemoMode() || RemoteDeviceList::size() > 0);
    // This gate is wider than the one in dispatchConnectedReply: remote devices pass here but are
    // turned away there.
    const bool passesGate = senderClass == SenderClass::processor || thisMachineWithDemo
                         || senderClass == SenderClass::remote;

    if (! passesGate)
    {
        // A sender outside the gate can still deliver a user list, and nothing else.
        dispatchOtherReply (source, senderClass, a, message);
        return Dispatched::handOver;
    }

    // The result is not used: a reply handled here still goes on to dispatchConnectedReply, which
    // tests for other addresses.
    dispatchProcessorReply (source, senderClass, a, message);

    if (! dispatchConnectedReply (source, address, a, message, relayed))
        return Dispatched::done;

    return Dispatched::handOver;
}

// True means the address was recognised, even if the request was refused or its content unusable,
// and ends the dispatch. False sends the message on to the gate in dispatchReplies.
bool MainVORNAappComponent::dispatchAnyReply (const juce::String& source, SenderClass senderClass, const std::string& a,
                                              const oscpkt::Message& message)
{
    ReplyArguments args (message);

    if (beginsWith (a, "/VORNAapp/control/HereIam"))
        return true;

    if (beginsWith (a, "/VORNAapp/quasel/HereIAm"))
    {
        juce::String text, error;
        args.readString (text);
        const auto parsed = parseReplyXml (text, error);

        // An answer from another sender is consumed without effect. It must neither refresh the
        // time of the last message nor complete a user switch that waits for the processor.
        if (senderClass == SenderClass::processor)
        {
            timerState.lastMessageTime = now();
            finishUserSwitch();
        }
        return true;
    }

    // Not to be confused with "/VORNAapp/user/UserInfo", which carries the user list as XML. This
    // address announces a single mix.
    if (beginsWith (a, "/VORNAapp/control/UserInfo"))
    {
        handleKnownMix (senderClass, addressOf (source), message);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/SetProperty"))
    {
        handleSetProperty (source, senderClass, message);
        return true;
    }

    // Writes to disk only on a change, so repeated messages cost nothing. The test for the key is
    // needed because a missing key reads as false: without it, a first "false" would never be
    // stored.
    auto storeFlag = [] (const char* key, bool value)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (key) || settings->getBoolValue (key) != value)
        {
            settings->setValue (key, value);
            settings->saveIfNeeded();
        }
    };

    // Both grant or withdraw rights on this application: only the processor decides them.
    if (beginsWith (a, "/VORNAapp/control/AllowRemoteAdmin") || beginsWith (a, "/VORNAapp/control/LockToMix"))
    {
        // A message from the processor without a readable flag leaves the setting as it is and is
        // not logged as refused.
        bool value = false;
        if (senderClass == SenderClass::processor && args.readBool (value))
            storeFlag (beginsWith (a, "/VORNAapp/control/LockToMix") ? "LockToMix" : "AllowRemoteAdmin", value);
        else if (senderClass != SenderClass::processor)
            VornaLog::write ("DEBUG: Refused " + juce::String (a) + " from " + source + ": only the processor sets it");
        return true;
    }

    // It disconnects and asks the user for a password: only the current target may ask.
    if (beginsWith (a, "/VORNAapp/askForPW"))
    {
        if (senderClass != SenderClass::processor)
        {
            VornaLog::write ("DEBUG: Refused /VORNAapp/askForPW from " + source + ": not the processor");
            return true;
        }

        // The request number may come as a 64-bit or a 32-bit integer, so the wide form is tried
        // first and the short one after it.
        juce::int64 request = 0;
        int shortRequest = 0;
        if (! args.readInt64 (request) && args.readInt (shortRequest))
            request = shortRequest;

        connection->setConnectionState (false, false, "/VORNAapp/askForPW");
        // Only the number is stored here; no dialog is opened from the dispatcher.
        pendingPasswordRequest = request;
        return true;
    }

    return beginsWith (a, "/VORNAapp/control/LogFile") || beginsWith (a, "/VORNAapp/control/PresetLog");
}

// A mix may announce only itself: the address in the record must equal the address the message
// came from. The one exception is the offline editor on this machine, whose record is rewritten to
// the loopback address.
void MainVORNAappComponent::handleKnownMix (SenderClass senderClass, const juce::IPAddress& senderAddress,
                                            const oscpkt::Message& message)
{
    juce::PropertySet record;
    if (! KnownMixAnnouncement::read (message, record))
    {
        VornaLog::write ("DEBUG: Ignored a mix announcement without its required fields from " + senderAddress.toString());
        return;
    }

    const auto announced = record.getValue ("GorvelIP");

    // The null address is excluded first, because it also prints as text and an announcement
    // carrying that same text would match it.
    if (senderAddress != juce::IPAddress() && announced == senderAddress.toString())
    {
        // The registry reports whether the record made a difference, and only then is a refresh
        // worth asking for.
        if (connection->updateKnownUser (record))
            requestKnownMixRefresh();
        return;
    }

    juce::ignoreUnused (senderClass);
    if (isOfflineEditorActive() && isThisMachine (senderAddress))
    {
        record.setValue ("GorvelIP", juce::IPAddress::local().toString());
        if (connection->updateKnownUser (record))
            requestKnownMixRefresh();
    }
}

// Any thread: the connect page and the mix buttons follow the registry once, a little later,
// however many announcements changed it meanwhile.
void MainVORNAappComponent::requestKnownMixRefresh()
{
    // exchange returns the previous value, so only the first request starts the timer. Later ones
    // do not restart it, and a steady stream of announcements cannot keep postponing the refresh.
    if (! knownMixRefreshPending.exchange (true))
        startTimer (knownMixRefreshTimer, knownMixRefreshMs);
}

void MainVORNAappComponent::runKnownMixRefresh()
{
    // Cleared before the work starts: an announcement that arrives during the refresh then starts
    // a new one. Cleared at the end, that request would be lost.
    knownMixRefreshPending = false;
    ++knownMixRefreshes;
    userMenu->postCommandMessage (UserMenu::refreshCommand);
    rebuildMixButtons();
    scheduleRefresh (false, false, false);
}

// Takes a key and a value as strings, stores them, and for some keys also passes the change on to
// the part of the system that acts on it. A message without a key is dropped before any right is
// checked.
void MainVORNAappComponent::handleSetProperty (const juce::String& source, SenderClass senderClass,
                                               const oscpkt::Message& message)
{
    ReplyArguments args (message);
    juce::String key, value;
    args.readString (key);
    args.readString (value);

    if (key.isEmpty())
        return;

    // Another machine sets only the harmless preferences of the allow-list; the refusal
    // names the key and the sender, never the value.
    if (! SenderClassifier::isThisMachine (source) && ! AppPropertyRights::isHarmlessKey (key))
    {
        logRefusedControl (juce::String (message.addressPattern()) + " " + key, source, senderClass);
        return;
    }

    auto* settings = getAppSettings();

    if (key == "DanteAutoConnect")
    {
        settings->setValue (key, value);
    }
    else if (key == "DanteFollowName")
    {
        // "*OFF*" is a command, not a name: it switches DanteAutoConnect to "0" and leaves the
        // stored name alone. The message below still carries "*OFF*" to the window's handler.
        if (value == "*OFF*")
            settings->setValue ("DanteAutoConnect", "0");
        else
            settings->setValue ("DanteFollowName", value);

        // The window's own handler takes it under the sender of the property, with its rights.
        oscpkt::Message follow ("/Vq/Control/DanteFollowName");
        follow.pushStr (value.toStdString());
        handleIncomingMessage (source, follow, "/Vq/Control/DanteFollowName", false);
    }
    else if (key == "DisplayContrast")
    {
        // Stored as the text received but sent as an integer, so text without a leading number
        // reaches the port as 0.
        settings->setValue (key, value);
        oscpkt::Message contrast ("/VORNAgorvel/Hardware/DisplayContrast");
        contrast.pushInt32 (value.getIntValue());
        sendToAddress (contrast, juce::IPAddress::local(), enginePortForContrast, false, false, 0);
    }
    else
    {
        // An empty value removes the key instead of storing an empty string, so that readers fall
        // back to their default.
        if (value.isNotEmpty())
            settings->setValue (key, value);
        else
            settings->removeValue (key);

        // The simulator re-checks its push mode against the new availability.
        if (key == "PvrxMuteSoloAvailable")
            withSimulatorOnMessageThread ([] (controllerGUI& open) { open.restoreMuteSoloMode(); });
    }

    settings->saveIfNeeded();
}

//==============================================================================
bool MainVORNAappComponent::dispatchProcessorReply (const juce::String& source, SenderClass, const std::string& a,
                                                    const oscpkt::Message& message)
{
    // The branches below return true once the address is recognised, including those that could
    // not carry out the request.
    ReplyArguments args (message);

    if (beginsWith (a, "/VORNAapp/control/Connected"))
    {
        demoFlag = connection->isDemoMode();
        connection->requestUserInfo (false);
        // Assumed on connecting. A later "/VORNAapp/control/InternalTracking" overwrites it with
        // the flag it carries.
        internalTracking = true;
        scheduleRefresh (true, true, false);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/quasel/Status"))
    {
        handleTrackerStatus (message);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/ShouldReconnect"))
    {
        connection->reconnect (false);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/RecallSafeSettings"))
    {
        handleRecallSafeSettings (message);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/renewUID"))
    {
        // If the window is being torn down the lock is not gained, and the request is dropped
        // without a new id.
        const auto lock = lockMessageManager();
        if (! lock->lockWasGained())
            return true;

        VornaLog::write ("CRITICAL: I was requested to get a new id by " + source);
        connection->createUuid();
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/SwitchedUser"))
    {
        handleSwitchedUser (message);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/relayThisConfirmation"))
    {
        juce::String text;
        int code = 1;
        bool isError = false, isWarning = false;
        args.readOptionalString (text);
        args.readInt (code);
        args.readBool (isError);
        args.readBool (isWarning);
        // This confirmation is passed on to the unit and not shown in the window, unlike
        // "/VORNAapp/confirmation" below.
        sendMessagesToUnit (makeRelayedConfirmationMessages (text, code, isError, isWarning));
        return true;
    }

    const bool isConfirmation = beginsWith (a, "/VORNAapp/confirmation");
    if (isConfirmation || beginsWith (a, "/VORNAapp/error"))
    {
        juce::String text ("Yes");
        bool isError = false, isWarning = false;
        args.readOptionalString (text);
        // An integer may stand between the text and the flags. It is not used here, but it has to
        // be stepped over or the two flags would be read from the wrong position.
        if (args.nextIsInt())
            args.skip();
        if (isConfirmation)
        {
            args.readBool (isError);
            args.readBool (isWarning);
        }

        const auto senderAddress = addressOf (source);
        // Appends " @" and the device name, so the user can tell which device speaks. Text stays
        // unchanged if it is empty, if the source is not a plain address, or if the address is
        // neither the target nor a plain secondary.
        auto withDevice = [&] (juce::String shown)
        {
            if (shown.isNotEmpty() && senderAddress != juce::IPAddress()
                && connection->isTargetOrPlainSecondaryAddress (senderAddress))
                shown << " @" << connection->getSecondaryDeviceNameByIp (senderAddress);
            return shown;
        };

        if (! isConfirmation)
        {
            // Test mode suppresses the dialog but not the log entry, which carries the text
            // without the device name.
            if (! isGuiTestModeActive())
                showConfirmation (withDevice (text), true, false);
            VornaLog::write ("ERROR: " + text);
        }
        else if (! isGuiTestModeActive() && (text.isNotEmpty() || isDetailedInfoMode()))
        {
            // A confirmation with empty text appears only in detailed info mode.
            showConfirmation (withDevice (text), isError, isWarning);
        }
        return true;
    }

    if (beginsWith (a, "/VORNAapp/progress"))
    {
        float percent = 0.0f;
        // Infinite or NaN percentages are dropped before they can reach the progress display.
        if (args.readFloat (percent) && std::isfinite (percent) && ! isGuiTestModeActive())
            setLoadProgress (percent);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/disconnect"))
    {
        // The window's own offline editor and demo do not send it away: the engine answers so
        // while it still loads the show (or when a show it loaded lacks the window's mix). The
        // window keeps its target and mix, says it is not connected, and switches again every
        // 2 s until the engine confirms (runUserSwitchRetry). Forgetting the target left the
        // window unbound for good whenever the answer came after its one autoconnect; ignoring
        // the answer left it showing connected to a mix its record was not bound to.
        if (connection->isOfflineEditor() || connection->isDemoMode())
        {
            connection->awaitLocalSwitchConfirmation ("/VORNAapp/disconnect from the in-process engine");
            return true;
        }

        {
            connection->setConnectionState (false, false, "/VORNAapp/disconnect");
            connection->disconnect (true);
            // The screen is changed directly only on the message thread; from another thread a
            // posted command does it there.
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                currentScreen = 0;
            else
                postCommandMessage (disconnectedCommand);
            // Comes after the disconnect, so that the window looks for users and servers again
            // from the unconnected state.
            connection->requestUserList (false);
            connection->searchForServers (false, {}, false);
        }
        return true;
    }

    return false;
}

// Puts the processor's tracker status into the shared status tree. Mode 0 replaces the whole
// tracker element; other modes merge the children that were sent into the one already there.
void MainVORNAappComponent::handleTrackerStatus (const oscpkt::Message& message)
{
    ReplyArguments args (message);
    juce::String text, error;
    int mode = 0;
    args.readString (text);
    args.readInt (mode);

    auto element = parseReplyXml (text, error);

    if (element != nullptr && element->hasTagName (trackerStatusTag) && getStatusXml() != nullptr)
    {
        // Taken before the status lock. Code that needs both must keep this order, or two threads
        // could each wait for the lock the other holds.
        const auto lock = lockMessageManager();
        if (! lock->lockWasGained())
            return;

        // A random mark makes two receipts distinguishable even when their content is the same.
        element->setAttribute ("ReceivedIndex", juce::Random::getSystemRandom().nextInt());

        {
            const WriteLockTryGuard statusGuard (getStatusLock(), statusLockTimeoutMs);
            if (! statusGuard.isEntered())
            {
                // The status is discarded after the timeout, and finishUserSwitch below is not
                // reached, so a pending switch waits for a later message.
                VornaLog::timeout ("INFO: ", "MainVORNAappComponent", __LINE__);
                return;
            }

            auto* tree = getStatusXml();
            auto* existing = tree->getChildByName (trackerStatusTag);

            // The tree receives copies, because element keeps ownership of its own children. In a
            // merge, an incoming child with a new tag is appended whole, while for a known tag
            // mergeTrackerChild exchanges only the entries sent: one entry named "A" replaces the
            // old "A" and leaves "B" under the same tag untouched.
            if (existing == nullptr)
                tree->addChildElement (new juce::XmlElement (*element));
            else if (mode == 0)
                tree->replaceChildElement (existing, new juce::XmlElement (*element));
            else
                for (auto* child : element->getChildIterator())
                {
                    auto* same = existing->getChildByName (child->getTagName());
                    if (same == nullptr)
                        existing->addChildElement (new juce::XmlElement (*child));
                    else
                        mergeTrackerChild (*same, *child);
                }
        }

        timerState.lastMessageTime = now();
        connection->setMixChosenByUser (false);
    }

    // Reached even if the XML was refused or had another tag: the arrival alone shows that the
    // processor is answering.
    timerState.lastMessageTime = now();
    finishUserSwitch();
}

// Above personalMode the received names replace the whole list. At personalMode or below only the
// entries starting with "RemoteUserOutput:" are exchanged, and the user's other settings survive.
void MainVORNAappComponent::handleRecallSafeSettings (const oscpkt::Message& message)
{
    auto& users = connection->getUserList();
    const bool personal = connection->getTechnicianMode() <= personalMode;

    if (! personal)
        users.clearRecallSafeSettings();
    else
        for (auto& name : users.getRecallSafeSettings())
            if (name.startsWith ("RemoteUserOutput:"))
                users.removeRecallSafeSetting (name);

    ReplyArguments args (message);
    while (args.remaining() >= 2 && args.nextIsString())
    {
        juce::String name;
        args.readString (name);

        if (name.length() >= maxRecallSafeNameLength)
            continue;

        // In personal mode "UserOutput:3" is stored as "RemoteUserOutput:3", and names with
        // another beginning are ignored. The length was checked before the prefix is added, so a
        // stored name can reach 37 characters.
        if (! personal)
            users.addRecallSafeSetting (name);
        else if (name.startsWith ("UserOutput:"))
            users.addRecallSafeSetting ("Remote" + name);
    }

    userMenu->postCommandMessage (UserMenu::refreshCommand);
}

void MainVORNAappComponent::handleSwitchedUser (const oscpkt::Message& message)
{
    timerState.lastMessageTime = VornaTime::getMillisecondCounter();

    ReplyArguments args (message);
    bool ok = false;
    int mode = 0;
    args.readBool (ok);
    args.readInt (mode);

    const int current = connection->getTechnicianMode();
    // A mode of 0 says nothing about the mode and is skipped. A lower mode than wanted is adopted,
    // a higher one is not: wanting 3, an answer of 1 sets 1, while an answer of 4 leaves 3. The
    // password is cleared in both cases.
    if (mode > 0 && mode != current)
    {
        VornaLog::write ("CRITICAL: VORNA:gorvel switched Technician Mode for us! VORNAgorvel sent " + juce::String (mode)
                         + " but we wanted to be " + juce::String (current));
        if (mode < current)
            connection->setTechnicianMode (mode);
        connection->setPassword ({});
    }

    VornaLog::write ("INFO: Received switched user confirmation");
    // Set after the mode has been settled, so the connection is not reported as up with a mode the
    // processor did not grant.
    connection->setConnectionState (true, false, " VORNAgorvel told us so");
    demoFlag = connection->isDemoMode();
    scheduleRefresh (true, true, true);
}

//==============================================================================
bool MainVORNAappComponent::dispatchConnectedReply (const juce::String& source, const OscAddress& address,
                                                    const std::string& a, const oscpkt::Message& message, bool relayed)
{
    const auto senderClass = senderClassifier.classify (source);
    const auto senderAddress = addressOf (source);
    // Narrower than the gate in dispatchReplies: this machine qualifies only in demo mode or as
    // the connected local offline editor, and remote devices do not qualify at all.
    const bool accepted = senderClass == SenderClass::processor
                       || (senderClass == SenderClass::own && connection->isDemoMode())
                       || (senderAddress == juce::IPAddress::local() && isConnectedToLocalOfflineEditor());
    if (! accepted)
        return true;

    ReplyArguments args (message);

    if (beginsWith (a, "/VORNAapp/user/UserInfo"))
    {
        // The user list is applied on the message thread (timer 1). It is queued for it here,
        // on arrival, so that the queue knows which of the window's own changes it predates.
        queueUserList (StateQueue::userLists, message);
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/TrackerList") || beginsWith (a, "/VORNAapp/control/ActiveTrackerList"))
    {
        const bool active = beginsWith (a, "/VORNAapp/control/ActiveTrackerList");
        juce::String name;
        // Names are added to what is already known, since nothing is cleared here. An active
        // tracker goes into both lists, and the loop ends at the first argument that is not a
        // string.
        while (args.readOptionalString (name))
        {
            if (active)
                connection->addActiveTrackerName (name);
            connection->addTrackerName (name);
        }
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/InternalTracking"))
    {
        bool flag = false;
        if (args.readBool (flag))
            internalTracking = flag;
        return true;
    }

    if (beginsWith (a, "/VORNAapp/control/ChangeTimer"))
    {
        // Only timers 0 to 3 can be changed, which keeps timer 7 out of reach. An interval of 0
        // becomes 10 ms and a negative one is ignored. For timer 1, a value above 25 ms lasts
        // until noteProcessorMessage next accepts a message.
        int id = -1, interval = -1;
        args.readInt (id);
        args.readInt (interval);

        // Below 10 ms a timer would keep the message thread busy.
        if (id >= 0 && id <= 3 && interval >= 0)
            startTimer (id, juce::jmax (shortestTimerMs, interval));
        return true;
    }

    return true;
}

void MainVORNAappComponent::queueUserList (StateQueue queue, const oscpkt::Message& message)
{
    const auto t0 = VornaTime::getMillisecondCounter();
    ReplyArguments args (message);
    juce::String text, error;
    args.readString (text);

    if (auto element = parseReplyXml (text, error))
    {
        // The counters are taken on arrival because the list is applied later. If the count of mix
        // changes is 12 now and 14 when the list is applied, two changes were sent that this list
        // cannot contain. Lists from the local queue carry no such marks.
        if (queue == StateQueue::userLists)
        {
            element->setAttribute (mixChangesSeenAttribute, juce::String (connection->getMixChangesSent()));
            element->setAttribute (QueuedStateAttributes::mixChangesAtRequest,
                                   juce::String (connection->getMixChangesAtLastRequest()));
            element->setAttribute (unitChangesSeenAttribute, juce::String (unitChangesFed.load()));
        }

        queueDeviceState (queue, std::move (element), queue == StateQueue::userLists ? userListQueueMs : 2000);
    }
    else
        VornaLog::write ("ERROR: User info refused: " + error);

    // The unsigned difference stays correct when the millisecond counter wraps. It covers parsing
    // and queueing, not the later work of applying the list.
    if (VornaTime::getMillisecondCounter() - t0 > slowUserListMs)
        VornaLog::write ("Debug Me!");
}

void MainVORNAappComponent::dispatchOtherReply (const juce::String& source, SenderClass, const std::string& a,
                                                const oscpkt::Message& message)
{
    if (! beginsWith (a, "/VORNAapp/user/UserInfo"))
        return;

    const auto senderAddress = addressOf (source);

    // The connection is asked first: a target or secondary on this machine has its list used for
    // the remote maps, and does not fill the local user list.
    if (senderAddress != juce::IPAddress() && connection->isTargetOrSecondaryAddress (senderAddress))
        loadRemoteMapsFromUserInfo (senderAddress, message);
    else if (isThisMachine (senderAddress))
        queueUserList (StateQueue::localUserLists, message);
}

void MainVORNAappComponent::loadRemoteMapsFromUserInfo (const juce::IPAddress& senderAddress,
                                                        const oscpkt::Message& message)
{
    ReplyArguments args (message);
    juce::String text, error;
    args.readString (text);

    // maps points into this element, which therefore has to live until the last device has loaded.
    const auto element = parseReplyXml (text, error);
    auto* maps = element != nullptr ? element->getChildByName (remoteSettingsTag) : nullptr;
    if (maps == nullptr || RemoteDeviceList::size() == 0)
        return;

    // In mapping mode 2 the maps are taken only if the technician mode counts as refreshed.
    if (getDigiMappingMode() == 2 && ! isTechnicianModeRefreshed (false))
        return;

    // Taken after the parsing and the cheap tests, so the list is locked only when there is
    // something to load. After two seconds without the lock the maps are dropped.
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
    if (! guard.isEntered())
    {
        VornaLog::timeout ("INFO: ", "MainVORNAappComponent", __LINE__);
        return;
    }

    // At adminMode or below no device is touched. The loop does not stop at the first match, so
    // each device entry with the sender's address loads the same maps.
    for (int i = 0; i < RemoteDeviceList::size() && connection->getTechnicianMode() > adminMode; ++i)
    {
        auto* device = getRemoteDevice (i);
        if (device == nullptr || device->getDeviceAddress() != senderAddress)
            continue;

        device->loadFromXml (*maps);
        // Stores the time of receipt in milliseconds as text, not a mere yes or no.
        device->setVariable ("ReceivedSomething", juce::String (VornaTime::getApproximateMillisecondCounter()));
    }
}
