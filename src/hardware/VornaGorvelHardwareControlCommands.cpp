// The hardware commands under "/VORNAgorvel/Hardware/": routing, clock, multicast, the
// configuration's properties, log level, names, restarts and the unit's helper programs.

#include "VornaGorvelHardwareControl.h"

#include "FileSync.h"
#include "HardwareCommandRights.h"
#include "PllDevice.h"
#include "UnitConfiguration.h"
#include "UnitPaths.h"
#include "UnitProcessRunner.h"
#include "VornaHardwareXmlReporterEngineB.h"
#include "devices/Router.h"
#include "devices/RoutingConnectionRules.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "engine/Convolver.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OSCServer.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageText.h"
#include "messaging/SerialNumbers.h"
#include "messaging/TimedFileLogger.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUserList.h"
#include "server/ClientIdentity.h"
#include "server/PasswordCheckQueue.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // With the wait below this bounds a blocked routing to roughly one second, 100 times 10 ms,
    // during which the thread that carries the command stands still.
    constexpr int routingLockAttempts = 100;
    constexpr int routingLockWaitMs = 10;
    constexpr int clockSettleMs = 200;
    constexpr int clockMuteMs = 2000;
    constexpr int restartMuteMs = 30000;
    constexpr int clockNamesDeviceType = 1000;
    constexpr int muteOnClockChangeDeviceType = 3000;
    constexpr int maxLogMessageLength = 1024;
    constexpr int maxNameLength = 12;
    constexpr int updateServerStopMs = 2000;
    constexpr const char* illegalNameCharacters = "\"#@,;:<>*^|?\\/";

    // These addresses are compared as whole texts in find, so their mixed case matters:
    // "activatePLL" begins with a small letter and "SetPLL" with a capital one. A changed
    // character here makes the command unknown, and handleOSC passes over unknown commands without
    // an error.
    constexpr const char* muteEverythingForAddress = "/VORNAgorvel/Hardware/MuteEverythingFor";
    constexpr const char* setPropertyAddress = "/VORNAgorvel/Hardware/SetProperty";
    constexpr const char* logJobStatisticsAddress = "/VORNAgorvel/Hardware/LogJobStatistics";
    constexpr const char* madiOutUseSmuxAddress = "/VORNAgorvel/Hardware/MadiOutUseSMUX";
    constexpr const char* startUpdateServerAddress = "/VORNAgorvel/Hardware/StartUpdateServer";
    constexpr const char* setPllAddress = "/VORNAgorvel/Hardware/SetPLL";
    constexpr const char* activatePllAddress = "/VORNAgorvel/Hardware/activatePLL";
    constexpr const char* binMonStatusAddress = "/VORNAgorvel/Hardware/BinMonStatus";
    constexpr const char* syncFromOtherUnitAddress = "/VORNAgorvel/Hardware/SyncFromOtherUnit";

    constexpr const char* routingTimeoutText = "Routing FAILED. [TO001]";

    // The line has to come from the caller, because __LINE__ written in here would give this
    // function's own line. The file name is cut after the last slash; a path without one is kept
    // whole.
    juce::String sourcePosition (int line)
    {
        return juce::String (__FILE__).fromLastOccurrenceOf ("/", false, false) + ":" + juce::String (line);
    }

    // The arguments of a command without the identifier that clients append. A missing
    // argument, or one of another type, reads as the default given.
    class CommandArguments
    {
    public:
        // When the message ends with a client identifier the count is one lower, so a routing
        // index followed by an identifier has size 1. The message is referenced and not copied, so
        // it must outlive this object.
        explicit CommandArguments (const oscpkt::Message& message)
            : args (message.getArguments()),
              count (getTrailingIdArgument (message).isNotEmpty() ? args.size() - 1 : args.size())
        {
        }

        size_t size() const noexcept { return count; }

        // These tests go through typeAt, so an index past the end answers false and a command can
        // ask for an optional argument without looking at the size first.
        bool isInt (size_t i) const noexcept { return typeAt (i) == 'i' || typeAt (i) == 'h'; }
        bool isFloat (size_t i) const noexcept { return typeAt (i) == 'f' || typeAt (i) == 'd'; }
        bool isBool (size_t i) const noexcept { return typeAt (i) == 'T' || typeAt (i) == 'F'; }

        // A text that is valid UTF-8; the framework's text class must never see anything else.
        bool isString (size_t i) const noexcept
        {
            if (typeAt (i) != 's' && typeAt (i) != 'S')
                return false;

            // The length comparison finds a zero byte inside the text: "ab", a zero byte and "c"
            // have size 4, but strlen stops at 2, and the argument then counts as no text at all.
            const auto& text = args[i].text;
            return std::strlen (text.c_str()) == text.size() && isValidUtf8Bytes (text.c_str(), text.size());
        }

        int intAt (size_t i, int fallback) const
        {
            if (! isInt (i))
                return fallback;

            // A 64-bit argument is limited to the int range and not cut down to its low bits:
            // 3000000000 arrives as 2147483647, where a plain cast would give a negative number.
            return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                       (juce::int64) std::numeric_limits<int>::max(), (juce::int64) args[i].intValue);
        }

        // Integers are not converted, so a command that expects a float reads an integer 3 as its
        // fallback. Infinity and NaN pass through; a caller that can't use them has to test for
        // them, as readRouting does.
        float floatAt (size_t i, float fallback) const { return isFloat (i) ? (float) args[i].floatValue : fallback; }
        // An integer 1 or 0 is not taken for a truth value either; it gives the fallback.
        bool boolAt (size_t i, bool fallback) const { return isBool (i) ? args[i].type == 'T' : fallback; }

        juce::String stringAt (size_t i, const juce::String& fallback = {}) const
        {
            return isString (i) ? juce::String::fromUTF8 (args[i].text.c_str(), (int) args[i].text.size()) : fallback;
        }

        juce::StringArray allStrings() const
        {
            // Arguments of other types are left out, so a position in the result need not match
            // the position in the message.
            juce::StringArray texts;
            for (size_t i = 0; i < count; ++i)
                if (isString (i))
                    texts.add (stringAt (i));
            return texts;
        }

    private:
        // The bound is the count without the identifier, not the size of the vector. That keeps
        // the trailing identifier from being read as an optional argument that the sender left
        // out.
        char typeAt (size_t i) const noexcept { return i < count ? args[i].type : 0; }

        // Declared before the count, whose initialiser reads it; members are initialised in the
        // order of declaration.
        const std::vector<oscpkt::Message::Argument>& args;
        const size_t count;
    };

    // A name of a unit or an application as the commands store it.
    juce::String makeStoredName (juce::String name, const juce::String& replacement)
    {
        if (name.length() <= 1)
            name = replacement;

        // The cut comes before the removal, so the result can be shorter than twelve characters
        // although more were given: "Studio:Main:Left" becomes "Studio:Main:" and then
        // "StudioMain".
        return name.substring (0, maxNameLength).removeCharacters (illegalNameCharacters);
    }

    // Text from a peer for the log: control characters as blanks, at most 1024 characters.
    juce::String makeLoggableText (const juce::String& text)
    {
        // Each control character gives way to one blank, so a line break in a peer's text can't
        // begin a new line in the log.
        juce::String result;
        for (auto c : text.substring (0, maxLogMessageLength))
            result += (c < 32 || c == 127) ? juce::juce_wchar (' ') : c;
        return result;
    }

    // Moves every file below one folder to the same relative place below another. A file
    // whose place is taken goes beside it under a new number, so none replaces another.
    int moveFilesKeepingPaths (const juce::File& from, const juce::File& to)
    {
        int moved = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (from, true, "*", juce::File::findFiles))
        {
            const auto& file = entry.getFile();
            // A file "A/Mix.xml" below the first folder goes to "A/Mix.xml" below the second. The
            // parent folder is created first, since moving a file needs an existing one; if that
            // fails, the move fails too and is logged below.
            auto target = to.getChildFile (file.getRelativePathFrom (from));
            target.getParentDirectory().createDirectory();

            // The number goes in brackets before the extension, for example "Mix (2).xml" beside
            // an existing "Mix.xml".
            if (target.exists())
                target = target.getNonexistentSibling (true);

            if (file.moveFileTo (target))
                ++moved;
            else
                VornaLog::write ("ERROR: Could not move " + file.getFullPathName() + " to " + target.getFullPathName());
        }
        return moved;
    }
}

//==============================================================================
// One received command: its message, sender and arguments.
struct HardwareCommandContext
{
    // Source and message are references, and the arguments refer to the message as well. A context
    // therefore lives on the stack for one call; work that continues later needs copies of its
    // own, as CheckedRoutingJob holds.
    const juce::String& source;
    const oscpkt::Message& message;
    const CommandArguments args;
    const juce::String senderId;
    const RscOSCDeviceList::DevicePtr sender; // the sender's record in the hardware list, if any

    // Does nothing for a sender without a record, so handlers can answer without testing for one.
    // The log is then the place where such a failure shows.
    void sendError (const juce::String& text) const
    {
        if (sender != nullptr)
            sender->sendError (text);
    }

    void sendConfirmation (const juce::String& text, int code) const
    {
        if (sender != nullptr)
            sender->sendConfirmation (text, code);
    }
};

// Functions without state of their own, each given the control and the context of one command. As
// a friend of the control the struct reaches its private links and locks. The rights are checked
// in handleOSC before a handler is called, so the handlers don't repeat that check.
struct HardwareCommands
{
    using Context = HardwareCommandContext;
    using Control = VornaGorvelHardwareControl;

    // May be null, which is why the handlers test the pointer before they use it.
    static VORNAdeviceConfig* config (Control& c) { return c.getDeviceConfig(); }

    static void save (Control& c)
    {
        if (auto* configuration = config (c))
            configuration->saveIfNeeded();
    }

    // Derived from the serial at each call, so the answer follows a change made by setOwnSerial.
    static int ownDeviceType() { return getDeviceTypeFromSerial (getOwnSerial()); }

    //==========================================================================
    // Routing.

    // The facts an index routing is judged by.
    struct IndexRoutingFacts
    {
        int inputs = 0, users = 0, srMode = 1, deviceType = 0;
        bool madi = false, madi2 = false;
    };

    // Missing parts read as the smallest set-up: without a convolution host there are 0 inputs and
    // 0 users, and without a configuration the rate mode is 1. The second MADI flag needs both an
    // available MADI and the property "MADI2".
    static IndexRoutingFacts readIndexRoutingFacts (Control& c)
    {
        IndexRoutingFacts f;
        auto* host = c.convolver.load();
        f.inputs = host != nullptr ? host->getNumberOfInputs() : 0;
        f.users = host != nullptr ? host->getNumberOfUsers() : 0;

        auto* configuration = config (c);
        f.madi = c.isMadiAvailable();
        f.madi2 = f.madi && configuration != nullptr && configuration->getBoolValue ("MADI2", false);
        f.srMode = configuration != nullptr ? configuration->getIntValue ("SRMode", 1) : 1;
        f.deviceType = ownDeviceType();
        return f;
    }

    static void logRejectedIndexRouting (int source, int sink, const IndexRoutingFacts& f)
    {
        // The numbers are source, sink, device type, inputs, users, both MADI flags and the rate
        // mode. The source stands first here, while the line written by connectSinkToSource on
        // arrival has the sink first.
        VornaLog::write ("INFO: Invalid Routing rejected. " + juce::String (source) + " " + juce::String (sink) + " "
                         + juce::String (f.deviceType) + " " + juce::String (f.inputs) + " " + juce::String (f.users) + " "
                         + juce::String (f.madi ? 1 : 0) + " " + juce::String (f.madi2 ? 1 : 0) + " " + juce::String (f.srMode));
    }

    static void connectSinkToSource (Control& c, const Context& x)
    {
        // The message carries the sink before the source, but the rule check takes the source
        // first. Sink 3 fed from source 7 arrives as 3, 7 and is judged as 7, 3; swapping them
        // would test a different connection.
        const int sink = x.args.intAt (0, 0);
        const int source = x.args.intAt (1, 0);
        const auto overrideWord = x.args.stringAt (2);
        const auto f = readIndexRoutingFacts (c);

        VornaLog::write ("INFO: OSC ConnectSinkToSource-" + juce::String (sink) + "-" + juce::String (source) + " @ "
                         + juce::String (f.inputs) + " Inputs and " + juce::String (f.users) + " Users.");

        // A routing that the rules allow is applied at once and its override word is not looked
        // at. The word matters just for a routing that the rules turn down.
        if (isRoutingConnectionAllowed (source, sink, f.deviceType, f.inputs, f.users, f.madi, f.madi2, f.srMode, {}))
        {
            applyIndexRouting (c, x, sink, source);
            return;
        }

        // The override word is the maintenance password: it is checked where every password
        // is, on the engine's check thread, throttled per source, and the routing carries on
        // on this thread once the check has run.
        if (overrideWord.isEmpty() || ! c.checkOverrideWordLater (x.source, x.message, overrideWord))
            logRejectedIndexRouting (source, sink, f);
    }

    // The rest of an index routing whose override word was checked.
    static void resumeIndexRouting (Control& c, const Context& x, bool overrideAccepted)
    {
        // The numbers are read again from the copied message, in the same order as in
        // connectSinkToSource.
        const int sink = x.args.intAt (0, 0);
        const int source = x.args.intAt (1, 0);

        // An accepted word stands in for the rules, so isRoutingConnectionAllowed is not asked
        // again. A refused one is logged with facts read now, which can differ from those at the
        // time the command arrived.
        if (overrideAccepted)
            applyIndexRouting (c, x, sink, source);
        else
            logRejectedIndexRouting (source, sink, readIndexRoutingFacts (c));
    }

    static void applyIndexRouting (Control& c, const Context& x, int sink, int source)
    {
        auto* configuration = config (c);

        // From here to the exit at the end the lock is held and released by hand, so no return may
        // be added in between. On a timeout nothing was taken, and the early return is correct.
        if (! c.acquireRoutingLock())
        {
            x.sendError (routingTimeoutText);
            return;
        }

        // Without a configuration the result stays 0 and the failure branch runs; this is what
        // lets the success branch use the pointer without another test.
        const int result = configuration != nullptr ? configuration->connectSinkToSourcePorts (source, sink) : 0;

        if (result != 0)
        {
            // There is one property per sink: sink 3 fed from source 7 stores 7 under
            // "ConnectSinkToSource-3", and a later source for sink 3 goes under the same key.
            configuration->setValue ("ConnectSinkToSource-" + juce::String (sink), source);
            save (c);
            c.sendStatusUpdate (false, {});
            x.sendConfirmation ("Routing Selected", 2);
        }
        else
        {
            auto* router = c.router.load();
            VornaLog::write ("Critical: Valid Routing failed. From: " + juce::String (source) + " To: " + juce::String (sink)
                             + ". IsReady: " + juce::String (router != nullptr && router->isReady() ? 1 : 0));
            x.sendError ("Routing FAILED");
        }

        c.routingLock.exit();
    }

    // The routing arguments from the first index on; false (logged) when their channel
    // numbers are not those of a processor.
    static bool readRouting (Control& c, const Context& x, size_t first, RoutingObject& routing)
    {
        const auto& a = x.args;
        auto* configuration = config (c);

        // Assigned anew before the fields are filled, so nothing the caller's object held remains.
        // Without a configuration the resolution is 1.
        routing = RoutingObject (configuration != nullptr ? configuration->getMinimumRoutingResolution() : 1);
        // The offset lets two commands share this layout. route starts at 0; routeDirect starts at
        // 1 because its device type comes first, which puts PaddB at 6 and the merge channel at 9.
        routing.Snk = a.stringAt (first);
        routing.SnkCh = a.intAt (first + 1, 0);
        routing.Src = a.stringAt (first + 2);
        routing.SrcCh = a.intAt (first + 3, 0);
        routing.nCh = a.intAt (first + 4, 0);
        routing.PaddB = a.floatAt (first + 5, 0.0f);
        routing.Overlay = a.boolAt (first + 6, false);

        const bool hasMerge = a.isString (first + 7);
        const bool hasMergeChannel = a.isInt (first + 8);
        const auto merge = a.stringAt (first + 7);
        // The fallback is -1 because channel 0 is accepted as a merge channel. A merge is set when
        // the name is not empty and the channel is 0 or higher; one without the other leaves the
        // routing without a merge.
        const int mergeChannel = a.intAt (first + 8, -1);

        if (hasMerge)
            VornaLog::write ("DEBUG: Merge is :" + merge);
        if (hasMergeChannel)
            VornaLog::write ("DEBUG: MergeCh is :" + juce::String (mergeChannel));
        if (merge.isNotEmpty() && mergeChannel >= 0)
            routing.setMerge (merge, mergeChannel);

        // PaddB comes straight from the peer's float, so NaN and infinity are turned away here,
        // before the configuration or the router sees them.
        if (! std::isfinite (routing.PaddB) || ! routing.hasValidChannelNumbers (false))
        {
            VornaLog::write (RoutingObject::malformedText + oscMessageToString (x.message));
            return false;
        }

        return true;
    }

    static void route (Control& c, const Context& x)
    {
        // The routing is parsed and written to the log before the lock is taken, together with the
        // hardware routings it maps to. The log therefore shows the request even when the lock
        // times out.
        RoutingObject routing;
        if (! readRouting (c, x, 0, routing))
            return;

        auto* configuration = config (c);
        juce::String text = "INFO: Routing received: " + routing.toString();
        if (configuration != nullptr)
            for (auto& hardwareRouting : configuration->mapRoutingToHardware (routing))
                text << "\n" << hardwareRouting.toString();
        VornaLog::write (text);

        if (! c.acquireRoutingLock())
        {
            x.sendError (routingTimeoutText);
            VornaLog::write ("ERROR: " + juce::String (routingTimeoutText) + "! " + routing.toString());
            return;
        }

        // In batch mode both flags go to the configuration as false, otherwise both as true. The
        // mode is read once, so the two flags agree even if it is switched meanwhile.
        const bool batch = c.batchRouting.load();
        const int result = configuration != nullptr ? configuration->connectSinkToSource (routing, ! batch, ! batch) : 0;

        if (result == RoutingResult::applied)
        {
            if (auto* engine = c.binauralMonitor.load())
                engine->resetAllFilters();
        }
        else if (configuration != nullptr && configuration->isInterfaceSupported (routing))
        {
            VornaLog::write ("Critical: Valid Routing failed: " + routing.toString() + " because " + juce::String (result));
            x.sendError ("Routing FAILED " + juce::String (result));
        }
        else
        {
            // A routing on an interface that the configuration doesn't support is written to the
            // log, and the sender gets no error; an error goes out when a supported routing fails.
            VornaLog::write ("ERROR: Invalid routing! " + routing.toString());
        }

        c.routingLock.exit();
    }

    // Goes around the configuration: the router is asked directly and nothing is stored here. The
    // sender gets no answer, so the outcome is found in the log.
    static void routeDirect (Control& c, const Context& x)
    {
        const int deviceType = x.args.intAt (0, 0);
        RoutingObject routing;
        if (! readRouting (c, x, 1, routing))
            return;

        // A positive device type limits the command to units of that type: 1000 is ignored on a
        // unit of type 3000. With 0, a negative number or no integer at all, the command applies
        // to whatever unit receives it. The routing is read before this test so that the refusal
        // can name it.
        if (deviceType > 0 && deviceType != ownDeviceType())
        {
            VornaLog::write ("CRITICAL: Direct Routing received but IGNORED: " + routing.toString());
            return;
        }

        auto* router = c.router.load();
        const char* outcome = router == nullptr ? ". No Router." : router->connect (routing, false) ? ". OK." : ". FAILED.";
        VornaLog::write ("CRITICAL: Direct Routing received: " + routing.toString() + outcome);
    }

    static void enableBatchMode (Control& c, const Context& x)
    {
        // Without a truth value the mode is switched off. The merging and storing below happen on
        // each call, whether the mode goes on or off.
        const bool on = x.args.boolAt (0, false);
        c.batchRouting = on;

        if (auto* configuration = config (c))
        {
            configuration->mergeAllRoutings();
            configuration->storeRouting();
            configuration->setValue ("BatchRouting", on);
        }
    }

    static void routingToLog (Control& c, const Context& x)
    {
        // Sent without an argument, the command passes true, unlike most switches here, which fall
        // back to false.
        if (auto* configuration = config (c))
            configuration->logRoutings (x.args.boolAt (0, true));
    }

    static void reRoute (Control& c, const Context&)
    {
        if (auto* configuration = config (c))
            configuration->reapplyRoutings();
    }

    static void flushRouting (Control& c, const Context&)
    {
        if (auto* configuration = config (c))
            configuration->flushRouting();
    }

    //==========================================================================
    // Clock.

    // Confirms a selected clock, and one recorded by a unit without a router (the desktop
    // engine, the factory harness's), which has nothing more to select; anything else, and a
    // selection that did not run, is an error with the result.
    static void answerClockSelection (const Context& x, const juce::String& name, int result, bool ran = true)
    {
        // The flag is needed because the caller's result starts as 0 and would otherwise be
        // compared with the clock results although no selection took place, as when the routing
        // lock was not obtained.
        if (ran && (result == ClockResult::selected || result == ClockResult::noRouter))
            x.sendConfirmation ("Clock Selected", 3);
        else
            x.sendError ("Selecting clock failed " + name + " " + juce::String (result));
    }

    // Takes two forms. A text names the clock and goes to selectClockByName. Otherwise the first
    // integer is the index of a clock and the second an optional sampling rate; the PLL gets its
    // rate first, and after a pause the clock is selected under the routing lock.
    static void clockSource (Control& c, const Context& x)
    {
        VornaLog::write ("DEBUG: CLOCKSOURCE Message received");

        if (x.args.isString (0))
        {
            selectClockByName (c, x, x.args.stringAt (0));
            return;
        }

        const int index = x.args.intAt (0, 0);
        const int rate = x.args.intAt (1, 0);

        // A missing rate reads as 0 and leaves the PLL as it is. A rate other than 48000 or 44100
        // is logged and not applied, but the clock is still selected.
        if (rate > 0)
        {
            if (rate != 48000 && rate != 44100)
            {
                VornaLog::write ("Error: Unknown SamplingRate.");
            }
            else if (auto* pll = c.pll.load())
            {
                pll->setRate ((float) rate, (float) c.getPllRatio ((float) rate), false);
                VornaLog::write ("INFO: Switching PLL to sampling rate " + juce::String (rate));
            }
        }

        VornaLog::write ("CRITICAL: Clock switched to " + getClockSourceName (index, ownDeviceType()));
        // The pause lies between the change of the PLL and the selection, and before the lock is
        // taken, so other routings are not held up by it.
        VornaTime::waitFor (clockSettleMs);

        // The log line above uses the name for this unit's own type; the name that is selected and
        // stored comes from the table of one fixed type, whatever the unit is.
        const auto name = getClockSourceName (index, clockNamesDeviceType);
        int result = 0;
        bool ran = false;

        if (c.acquireRoutingLock())
        {
            ran = true;
            VornaLog::write ("INFO: Starting Clock select: " + juce::String (index));
            // The mute begins before the switch, so that it already covers the change. No unmute
            // follows here, since muteFor sets a time at which the mute ends.
            c.muteFor (clockMuteMs);
            result = c.setClockSource (name, true);
            save (c);

            if (result == ClockResult::selected)
                VornaLog::write ("INFO: Clock selected " + name);
            else
                VornaLog::write ("CRITICAL: Selecting clock failed " + name + " " + juce::String (result));

            c.routingLock.exit();
        }

        // Answered after the lock has been released, and also when it was never obtained. The
        // status update is forced, so the subscribers get the current state after a failure too.
        answerClockSelection (x, name, result, ran);
        c.sendStatusUpdate (true, {});
    }

    static void selectClockByName (Control& c, const Context& x, const juce::String& name)
    {
        VornaLog::write ("INFO: Starting Clock select: " + name);

        auto* configuration = config (c);
        // Has to be read before setClockSource, both to see whether the clock changes at all and
        // to have a name to go back to when the new one is not allowed.
        const auto previous = configuration != nullptr ? configuration->getClockSource() : juce::String();

        // On this device type the output is muted for a real change; selecting the current clock
        // again causes no gap in the sound.
        if (ownDeviceType() == muteOnClockChangeDeviceType && name != previous)
            c.muteFor (clockMuteMs);

        const int result = c.setClockSource (name, true);

        if (result == ClockResult::selected)
        {
            VornaLog::write ("INFO: Clock selected " + name);
        }
        else if (result == ClockResult::notAllowed)
        {
            VornaLog::write ("INFO: Selecting clock failed as not allowed: " + name + " " + juce::String (result)
                             + ". Going back to " + previous);
            // Puts the former clock back into the configuration. The sender still gets an error
            // below, since the clock it asked for was not selected.
            if (configuration != nullptr)
                configuration->setClockSource (previous, true);
        }
        else
        {
            VornaLog::write ("CRITICAL: Selecting clock failed " + name + " " + juce::String (result));
        }

        answerClockSelection (x, name, result);
    }

    static void setPll (Control& c, const Context& x)
    {
        auto* pll = c.pll.load();
        if (pll == nullptr)
            return;

        // The rate must arrive as a float: an integer 48000 reads as 0. Unlike clockSource this
        // command takes other rates as well and leaves the result to the PLL device.
        const float rate = x.args.floatAt (0, 0.0f);
        const bool smux = x.args.boolAt (1, false);
        const bool ok = pll->setRate (rate, (float) c.getPllRatio (rate), smux);
        VornaLog::write ("CRITICAL: OSC sets PLL to " + juce::String (rate) + " SMUX: " + juce::String (smux ? 1 : 0)
                         + (ok ? " OK" : " FAILED"));
    }

    static void activatePll (Control& c, const Context& x)
    {
        auto* pll = c.pll.load();
        if (pll == nullptr)
            return;

        // A message without a truth value disables the PLL.
        const bool on = x.args.boolAt (0, false);
        VornaLog::write (juce::String ("CRITICAL: OSC sets PLL to ") + (on ? "active" : "disabled"));

        if (on)
            pll->activate();
        else
            pll->deactivate();
    }

    //==========================================================================
    // Network.

    static void multicast (Control& c, const Context& x, bool join)
    {
        // The multicast groups belong to the server's socket side and not to this control, so the
        // server is looked up by its handler; without one there is nothing to join.
        auto* server = findServerOfHandler (&c);
        if (server == nullptr)
        {
            VornaLog::write ("ERROR: Server not available für MC subscription " + sourcePosition (__LINE__));
            return;
        }

        for (auto& text : x.args.allStrings())
        {
            if (text.length() <= 4)
                continue;

            const auto group = parseIpv4Strictly (text);
            if (group != juce::IPAddress() && group.address[0] >= 224 && group.address[0] <= 239)
            {
                const bool ok = join ? server->joinMulticast (group.toString()) : server->leaveMulticast (group.toString());
                VornaLog::write (juce::String (join ? "CRITICAL: Joining Multicast " : "CRITICAL: Leaving Multicast ")
                                 + text + " was " + (ok ? "successful" : "ERROR"));
            }
            else
            {
                VornaLog::write ("CRITICAL: " + makeLoggableText (text) + " does not seem to be a valid Multicast");
            }
        }
    }

    static void fixedIp (Control& c, const Context& x)
    {
        c.setFixedIp (parseIpv4Strictly (x.args.stringAt (0)), parseIpv4Strictly (x.args.stringAt (1)),
                      parseIpv4Strictly (x.args.stringAt (2)));
    }

    static void storeBool (Control& c, const Context& x, const char* key)
    {
        // A missing argument, or one that is no truth value, is stored as false.
        if (auto* configuration = config (c))
        {
            configuration->setValue (key, x.args.boolAt (0, false));
            configuration->saveIfNeeded();
        }
    }

    //==========================================================================
    // The engine's configuration.

    static void setNumberOfInputsAndOutputs (Control& c, const Context& x)
    {
        auto* configuration = config (c);
        if (configuration == nullptr)
            return;

        const int inputs = x.args.intAt (0, 16);
        const int users = x.args.intAt (1, 8);
        configuration->setValue ("NumberOfInputs", inputs);
        configuration->setValue ("NumberOfUsers", users);
        // The requested numbers are stored before this call. The number that it returns, what the
        // unit can offer, goes into the log and is not compared with the request.
        const int offered = configuration->setNumberOfUsers (users);
        VornaLog::write ("INFO: User requested " + juce::String (users) + " mixes. I can offer " + juce::String (offered));
        configuration->saveIfNeeded();
        c.sendStatusUpdate (false, {});
    }

    static void setSrMode (Control& c, const Context& x)
    {
        auto* configuration = config (c);
        if (configuration == nullptr)
            return;

        // The limit caps the request: mode 4 with a limit of 2 gives 2. Without the property
        // "SRModeLimit" the limit is 1, so a higher mode has no effect until that property is set.
        const int mode = juce::jmin (x.args.intAt (0, 1), configuration->getIntValue ("SRModeLimit", 1));
        configuration->setSRMode (mode);
        configuration->saveIfNeeded();
        c.sendStatusUpdate (false, {});
    }

    static void setEqMode (Control& c, const Context& x)
    {
        auto* configuration = config (c);
        if (configuration == nullptr)
            return;

        configuration->setEQenabled (x.args.boolAt (0, false));
        configuration->saveIfNeeded();
        c.sendStatusUpdate (false, {});
    }

    static void madiOutUseSmux (Control& c, const Context& x)
    {
        // Neither a save nor a status update is asked for here, in contrast to the handlers of the
        // rate mode and the EQ mode.
        if (auto* configuration = config (c))
            configuration->setMadiOutSMUXenabled (x.args.boolAt (0, false));
    }

    static void danteFollowName (Control& c, const Context& x)
    {
        if (auto* configuration = config (c))
        {
            configuration->setValue ("DanteFollowName", x.args.stringAt (0));
            configuration->saveIfNeeded();
        }
    }

    static void setProperty (Control& c, const Context& x)
    {
        auto* configuration = config (c);
        const auto key = x.args.stringAt (0);
        const auto value = x.args.stringAt (1);

        if (configuration == nullptr || key.isEmpty())
            return;

        // Developer mode lets peers start programs: it is set on the unit only.
        if (key == "DeveloperMode")
        {
            VornaLog::write ("WARNING: Ignoring DeveloperMode from " + x.source + ", it is set on the unit only.");
            return;
        }

        // An empty value removes the property. Since stringAt reads other types as empty, a number
        // sent as an integer, say 5, also removes it; values have to be sent as text.
        if (value.isNotEmpty())
            configuration->setValue (key, value);
        else
            configuration->removeValue (key);

        configuration->saveIfNeeded();

        // Marks the user list as changed after each stored or removed property, whichever key it
        // was.
        if (auto* engine = c.binauralMonitor.load())
            engine->getUserList().setUserListChanged (true);
    }

    static void logLevel (Control& c, const Context& x)
    {
        auto* logger = getTimedFileLogger();
        if (logger == nullptr)
            return;

        // A message without an integer keeps the current level but still writes it to the
        // configuration. Without a file logger the handler has already returned and nothing is
        // stored.
        const int level = x.args.intAt (0, logger->getLogLevel());
        logger->setLogLevel (level);

        if (auto* configuration = config (c))
        {
            configuration->setValue ("LogLevel", level);
            configuration->saveIfNeeded();
        }
    }

    //==========================================================================
    // Names, restarts and the unit.

    static void unitName (Control& c, const Context& x)
    {
        // The serial serves both as the value of a missing argument and as the replacement for a
        // name of one character or none. The cleaned name goes to the engine and to the
        // process-wide unit name, so the two agree.
        const auto name = makeStoredName (x.args.stringAt (0, getOwnSerial()), getOwnSerial());

        if (auto* engine = c.binauralMonitor.load())
            engine->setUnitName (name);

        setOwnUnitName (name);
        save (c);
    }

    static void appName (Control&, const Context& x)
    {
        // There are two different fallbacks: a missing argument gives the serial, while a name
        // that is sent but too short gives the computer's name. The result goes to the
        // application's settings and not to the unit's configuration.
        const auto name = makeStoredName (x.args.stringAt (0, getOwnSerial()), getShortComputerName());
        auto* settings = getAppSettings();
        settings->setValue ("AppName", name);
        settings->saveIfNeeded();
    }

    static void serial (Control& c, const Context& x)
    {
        const auto text = x.args.stringAt (0, getOwnSerial());
        // A text of another length or beginning is dropped without a log line or an answer. The
        // test comes before the one for the desktop, so a malformed serial is not logged there
        // either.
        if (text.length() != 8 || ! text.startsWith ("Z"))
            return;

        // The desktop application's identity is not the simulated unit's to change.
        if (HardwareCommandRights::isDesktopUnit())
        {
            VornaLog::write ("INFO: The desktop application keeps its serial " + getOwnSerial() + ", not " + text);
            return;
        }

        setOwnSerial (text);
        // The restart lets what was set up from the old serial be set up again; the device type,
        // for one, is derived from it.
        c.restart ("Serial was changed", true);
    }

    static void restart (Control& c, const Context& x)
    {
        if (x.args.isString (0))
            save (c);

        // Every text argument is appended without a separator, so "A" and "B" end the reason with
        // "AB". The mute is started before the restart, so that it covers the shutdown.
        const auto reason = x.args.allStrings().joinIntoString ({});
        c.muteFor (restartMuteMs);
        c.restart ("user requested so. (Change of Inputs)" + reason, true);
    }

    static void resetCounters (Control& c, const Context&)
    {
        if (auto* configuration = config (c))
            for (auto* key : { "BootCounter", "FailedBootCounter", "AbnormalCounter", "TotalErrorCounter", "ErrorCounter" })
                configuration->setValue (key, juce::var());

        c.restart ("Counters reset.", true);
    }

    static void muteEverythingFor (Control& c, const Context& x)
    {
        // Zero, negative and missing times are ignored, so this command can't be used to end a
        // mute early.
        const int ms = x.args.intAt (0, 0);
        if (ms <= 0)
            return;

        VornaLog::write ("CRITICAL: OSC asked to mute for " + juce::String (ms));
        c.muteFor (ms);
    }

    static void deleteAllPresets (Control&, const Context& x)
    {
        auto from = UnitPaths::get (UnitPaths::presetsFolder);
        auto to = UnitPaths::get (UnitPaths::presetTrashFolder);
        to.createDirectory();

        // With true the direction is turned round and the presets come back from the trash folder.
        // Nothing is erased in either direction, and files whose names are taken get a new number.
        // The trash folder is created beforehand, as it may not exist yet.
        if (x.args.boolAt (0, false))
            std::swap (from, to);

        moveFilesKeepingPaths (from, to);
    }

    // Despite its name it writes two log lines and has no other effect.
    static void segFault (Control&, const Context&)
    {
        VornaLog::write ("Error: Doing something nasty!");
        VornaLog::write ("Error: How did we get here?");
    }

    static void logMessage (Control&, const Context& x)
    {
        VornaLog::write (makeLoggableText (x.args.stringAt (0)));
    }

    static void logJobStatistics (Control& c, const Context&)
    {
        juce::String text ("CRITICAL: Hardware Job Statistics:\n");
        {
            // The lock is held across the whole loop so that the number of jobs and the jobs
            // fetched by index belong to the same list. Jobs that are not reporters are skipped by
            // the cast, and the log is written after the lock is released.
            const VornaThreadPool::ScopedJobLock sl (c.statusPool->getJobLock());
            for (int i = 0; i < c.statusPool->getNumJobs(); ++i)
                if (auto* reporter = dynamic_cast<VornaHardwareXmlReporter*> (c.statusPool->getJob (i)))
                    text << reporter->getJobName() << " ran " << reporter->getRunCount()
                         << " times and on average takes : " << reporter->getAverageRunTime() << "ms.\n";
        }
        VornaLog::write (text);
    }

    // The difference of the two timestamps tells how long the engine has been silent: 5000 against
    // 35000 means 30000 ms, which equals engineSilenceMs.
    static void binMonStatus (Control& c, const Context&)
    {
        if (auto* engine = c.binauralMonitor.load())
            VornaLog::write ("INFO: Binaural Monitor last seen on Line " + juce::String (engine->getProgressPosition())
                             + ". At timestamp " + juce::String (engine->getHeartbeatTime()) + " now we are at timestamp "
                             + juce::String (VornaTime::getApproximateMillisecondCounter()));
    }

    //==========================================================================
    // The unit's helper programs.

    static void systemCall (Control& c, const Context& x)
    {
        auto* configuration = config (c);
        const auto mode = configuration != nullptr ? configuration->getValue ("DeveloperMode") : juce::String();

        // The property is read as a number: "1" enables the command, while an unset property or a
        // word such as "true" reads as 0 and refuses it. setProperty ignores this key, so a peer
        // can't switch the mode on with that command.
        if (mode.getIntValue() < 1)
        {
            VornaLog::write ("ERROR: Received System Call via OSC but not in \"DeveloperMode\": " + mode);
            return;
        }

        // A sender without a record in the hardware list is passed over here, before the command
        // text is read or logged.
        if (x.sender == nullptr)
            return;

        const auto command = x.args.stringAt (0);
        VornaLog::write ("ERROR: Received System Call and in \"DeveloperMode\": " + mode + "\nCalling: " + command);

        // A program with its arguments; no command interpreter sees the text.
        if (auto process = getUnitProcessRunner().start (juce::StringArray::fromTokens (command, true)))
            c.adoptChildProcess (std::move (process));
    }

    static void startUpdateServer (Control& c, const Context& x)
    {
        // The first argument decides whether the flags are read at all. If it is no truth value
        // the server is started without "USB", even when a second truth value follows.
        const bool readFlags = x.args.isBool (0);
        const bool start = readFlags ? x.args.boolAt (0, true) : true;
        const bool usb = readFlags ? x.args.boolAt (1, false) : false;

        // Declared outside the locked block so that a process moved into it is destroyed after the
        // lock has been released.
        std::unique_ptr<juce::ChildProcess> stopped;
        {
            const juce::ScopedLock sl (c.updateServerLock);

            if (! start)
            {
                stopped = std::move (c.updateServerProcess);
                if (stopped != nullptr)
                {
                    // Killed and reaped, so that no finished process is left behind.
                    stopped->kill();
                    stopped->waitForProcessToFinish (updateServerStopMs);
                }
            }
            else if (c.updateServerProcess == nullptr || ! c.updateServerProcess->isRunning())
            {
                juce::StringArray command { UnitPaths::get (UnitPaths::updateServerScript).getFullPathName() };
                if (usb)
                    command.add ("USB");

                // An ended process is moved out before the new one takes its place. A start
                // request while the script still runs doesn't get here, so a running server is not
                // switched to or from "USB"; it has to be stopped first.
                stopped = std::move (c.updateServerProcess);
                c.updateServerProcess = getUnitProcessRunner().start (command);
            }
        }
    }

    static void syncFromOtherUnit (Control&, const Context& x)
    {
        syncFilesFromOtherUnit (parseIpv4Strictly (x.args.stringAt (0)), x.args.stringAt (1));
    }

    //==========================================================================
    using Handler = void (*) (Control&, const Context&);

    // Holds a reference to one of the shared address constants, which must therefore exist for as
    // long as the table does.
    struct ByHash
    {
        const OscAddress& address;
        Handler handler;
    };

    struct ByText
    {
        const char* address;
        Handler handler;
    };

    static void statusUpdate (Control& c, const Context& x)
    {
        // The asker's key in the hardware list, so that it reaches only its sender, also
        // when the sender has no identifier.
        c.sendStatusUpdate (true, RscOscDeviceListHardware::getClientKey (x.source, x.message));
    }

    // For addresses that are known but have no action here. Because they have an entry in the
    // table, they still pass through the checks for rights and can be refused like other commands.
    static void nothing (Control&, const Context&) {}
    static void multicastJoin (Control& c, const Context& x)  { multicast (c, x, true); }
    static void multicastLeave (Control& c, const Context& x) { multicast (c, x, false); }
    static void allowMulticasts (Control& c, const Context& x) { storeBool (c, x, "AllowMulticasts"); }

    // Returns null for an address in neither table. A new command needs an entry in one of them,
    // and HardwareCommandRights judges it by the last part of its address.
    static Handler find (const OscAddress& address)
    {
        // Built on the first call, which C++ guarantees to happen once even if several threads
        // arrive together.
        static const ByHash byHash[] = {
            { OscAddresses::hardwareStatusUpdate, statusUpdate },
            { OscAddresses::hardwareConnectSinkToSource, connectSinkToSource },
            { OscAddresses::hardwareRoutingToLog, routingToLog },
            { OscAddresses::hardwareDanteFollowName, danteFollowName },
            { OscAddresses::hardwareMulticastJoin, multicastJoin },
            { OscAddresses::hardwareMulticastLeave, multicastLeave },
            { OscAddresses::hardwareRouteEnableBatchMode, enableBatchMode },
            { OscAddresses::hardwareRoute, route },
            { OscAddresses::hardwareSystemCall, systemCall },
            { OscAddresses::hardwareRouteDirect, routeDirect },
            { OscAddresses::hardwareReRoute, reRoute },
            { OscAddresses::hardwareFlushRouting, flushRouting },
            { OscAddresses::hardwareClockSource, clockSource },
            { OscAddresses::hardwareLogLevel, logLevel },
            { OscAddresses::hardwareLogMessage, logMessage },
            { OscAddresses::hardwareFixedIP, fixedIp },
            { OscAddresses::hardwareSetNumberOfInputsAndOutputs, setNumberOfInputsAndOutputs },
            { OscAddresses::hardwareSetSRMode, setSrMode },
            { OscAddresses::hardwareSetEQMode, setEqMode },
            { OscAddresses::hardwareRestart, restart },
            { OscAddresses::hardwareUpdate, nothing },
            { OscAddresses::hardwareDeleteAllPresets, deleteAllPresets },
            { OscAddresses::hardwareResetCounters, resetCounters },
            { OscAddresses::hardwareFactoryReset, nothing },
            { OscAddresses::hardwareSegFault, segFault },
            { OscAddresses::hardwareUnitName, unitName },
            { OscAddresses::hardwareAppName, appName },
            { OscAddresses::hardwareSerial, serial },
            { OscAddresses::hardwareAllowMulticasts, allowMulticasts },
        };

        static const ByText byText[] = {
            { muteEverythingForAddress, muteEverythingFor },
            { setPropertyAddress, setProperty },
            { logJobStatisticsAddress, logJobStatistics },
            { madiOutUseSmuxAddress, madiOutUseSmux },
            { startUpdateServerAddress, startUpdateServer },
            { setPllAddress, setPll },
            { activatePllAddress, activatePll },
            { binMonStatusAddress, binMonStatus },
            { syncFromOtherUnitAddress, syncFromOtherUnit },
        };

        for (auto& entry : byHash)
            if (address == entry.address)
                return entry.handler;

        for (auto& entry : byText)
            if (address.getText() == entry.address)
                return entry.handler;

        return nullptr;
    }
};

//==============================================================================
bool VornaGorvelHardwareControl::acquireRoutingLock()
{
    for (int attempt = 0; attempt < routingLockAttempts; ++attempt)
    {
        // The critical section can be entered again by the thread that holds it, so a nested call
        // succeeds at once. Each success needs its own exit by the caller.
        if (routingLock.tryEnter())
            return true;

        // Waits on the thread object's event and not in a plain sleep, so a notify cuts the pause
        // short and the tries can be used up in less than a second.
        wait (routingLockWaitMs);
    }

    return false;
}

// An index routing whose override word has been checked, run on the control's worker.
class VornaGorvelHardwareControl::CheckedRoutingJob : public VornaPoolJob
{
public:
    // Source and message are kept by the job itself, since the call that received them has
    // returned by the time the job runs. The control is held by reference and must outlive the
    // job.
    CheckedRoutingJob (VornaGorvelHardwareControl& c, const juce::String& s, std::shared_ptr<const oscpkt::Message> m, bool a)
        : VornaPoolJob ("CheckedIndexRouting"), control (c), source (s), message (std::move (m)), accepted (a)
    {
    }

    JobStatus runJob() override
    {
        control.runCheckedIndexRouting (source, *message, accepted);
        return jobHasFinished;
    }

private:
    VornaGorvelHardwareControl& control;
    const juce::String source;
    const std::shared_ptr<const oscpkt::Message> message;
    const bool accepted;
};

bool VornaGorvelHardwareControl::checkOverrideWordLater (const juce::String& source, const oscpkt::Message& message,
                                                         const juce::String& word)
{
    // The check queue belongs to the engine's list of clients. Without an engine or that list the
    // answer is false, and the caller logs the routing as rejected.
    auto* engine = binauralMonitor.load();
    auto* clients = engine != nullptr ? engine->getDeviceList() : nullptr;
    if (clients == nullptr)
        return false;

    // The callback below goes through this link and not through a captured pointer to this object,
    // because it runs later and on another thread.
    const auto link = getLink();
    // One copy is shared by the callback and the job it creates, so the message is cloned once and
    // stays alive until the last of them lets go.
    const auto copy = std::make_shared<const oscpkt::Message> (cloneOscMessage (message));

    // Runs on the check thread, so it captures the word by value and touches nothing of the
    // control.
    const auto evaluate = [word]
    {
        PasswordCheckQueue::Result result;
        result.accepted = isMaintenanceOverrideWord (word);
        result.outcome = result.accepted ? PasswordCheckQueue::Outcome::correct : PasswordCheckQueue::Outcome::wrong;
        return result;
    };

    const auto done = [link, source, copy] (const PasswordCheckQueue::Result& result)
    {
        // Just queues a job. The routing may wait up to a second for its lock, and done on the
        // check thread it would hold up the other password checks. The cast holds because the link
        // was taken from this control.
        link.use ([&] (OscMessageHandler& handler)
        {
            handler.getPool().addJob (new CheckedRoutingJob (static_cast<VornaGorvelHardwareControl&> (handler), source,
                                                             copy, result.accepted),
                                      true);
        });
    };

    // The port is left out of the key, so requests from one host count together even when each
    // comes from a new port.
    if (clients->getPasswordChecks().submit (ClientIdentity::withoutPort (source), evaluate, done))
        return true;

    VornaLog::write ("WARNING: The override word from " + source + " was not checked: too many checks are waiting");
    return false;
}

void VornaGorvelHardwareControl::runCheckedIndexRouting (const juce::String& source, const oscpkt::Message& message,
                                                         bool overrideAccepted)
{
    // The job doesn't come in through handleOSC, so the switch is tested here as well.
    if (! messagesEnabled)
        return;

    // The sender's record is looked up again and not carried along from the first call, because
    // the hardware list may have changed while the check was waiting.
    const auto senderId = getTrailingIdArgument (message);
    const HardwareCommandContext context { source, message, CommandArguments (message), senderId,
                                           senderId.isNotEmpty() ? hardwareList.getDevice (senderId) : nullptr };
    HardwareCommands::resumeIndexRouting (*this, context, overrideAccepted);
}

bool VornaGorvelHardwareControl::handleOSC (const juce::String& source, const oscpkt::Message& message,
                                            const OscAddress& address, bool relayed)
{
    // Every path of this method returns true, whether the message was run, refused, deferred or
    // unknown.
    if (! messagesEnabled)
        return true;

    auto handler = HardwareCommands::find (address);
    // The rights are judged by the last part of the address, "SetProperty" for
    // "/VORNAgorvel/Hardware/SetProperty". For that command the key is handed over too, so the
    // rights can depend on the property.
    const auto command = address.getText().fromLastOccurrenceOf ("/", false, false);
    const auto propertyKey = command == "SetProperty" ? CommandArguments (message).stringAt (0) : juce::String();
    auto* engine = binauralMonitor.load();
    auto* clients = engine != nullptr ? engine->getDeviceList() : nullptr;

    // A guarded command waits behind its source's password check and comes back here after it.
    if (handler != nullptr && clients != nullptr
        && (HardwareCommandRights::getRequiredMode (command, propertyKey) > 0
            || HardwareCommandRights::needsLocalApplication (command))
        && clients->deferBehindPasswordCheck (*this, source, message, address, relayed))
        return true;

    // Comes after the deferral, as a deferred message passes through this method a second time and
    // would otherwise reach the list twice. It comes before the lookup of the sender, which then
    // sees what the list made of this message, and before the test for a handler, so unknown
    // messages reach the list too.
    hardwareList.handleIncomingMessage (source, message, address.getText(), relayed);

    // The first engine of the large model mirrors the status its second engine sends.
    if (auto* mirror = engineBReporter.get(); mirror != nullptr && address.getText() == statusUpdateAddress)
    {
        auto* config = getDeviceConfig();
        const auto engineB = config != nullptr ? parseIpv4Strictly (config->getEngineBAddress()) : juce::IPAddress();
        CommandArguments args (message);
        // Text is taken from the second engine's configured address alone. With no usable address
        // configured nothing is mirrored, and in each case the message ends here.
        if (engineB != juce::IPAddress() && ClientIdentity::parseSourceAddress (source) == engineB && args.isString (0))
            mirror->addReceivedStatusText (args.stringAt (0));
        return true;
    }

    if (handler == nullptr)
        return true;

    const auto senderId = getTrailingIdArgument (message);
    const HardwareCommandContext context { source, message, CommandArguments (message), senderId,
                                           senderId.isNotEmpty() ? hardwareList.getDevice (senderId) : nullptr };

    // Works out who sent the message from its identifier, its source address and the engine's list
    // of clients; that list is null while no engine is linked.
    const auto origin = HardwareCommandRights::getOrigin (message, source, clients);

    if (! HardwareCommandRights::isAllowed (command, propertyKey, origin))
    {
        VornaLog::write ("Warning: Refused " + address.getText() + " from " + source
                         + (origin.clientId.isNotEmpty() ? " (client " + origin.clientId + ")" : juce::String()));

        // The refusal goes to the sender's record in the hardware list or, failing that, to its
        // record in the engine's list. A sender with neither gets no answer, and the log line
        // above is the trace that remains.
        const auto refusal = HardwareCommandRights::makeRefusalText (command);
        if (context.sender != nullptr)
            context.sender->sendError (refusal);
        else if (clients != nullptr && senderId.isNotEmpty())
            if (auto record = clients->getDevice (senderId))
                record->sendError (refusal);
        return true;
    }

    // Runs on the thread that delivered the message, so a waiting handler, such as one that needs
    // the routing lock, delays the messages behind it.
    handler (*this, context);
    return true;
}
