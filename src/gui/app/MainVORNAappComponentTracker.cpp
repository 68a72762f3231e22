// Head-tracker orientation, fader echoes and meters from the processor ("/VORNAgorvel",
// "/Vg") in the window's dispatcher. Meter frames are decoded in place under the meter
// lock; the in-process engine's meters, while the window does not follow it, go into
// arrays of their own.

#include "MainVORNAappComponent.h"

#include "MeterFrame.h"
#include "ReplyArguments.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "model/RscUser.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/ClientIdentity.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    const OscAddress quaternionAddress ("/Vg/Q");

    bool beginsWith (const std::string& received, const char* text)
    {
        return oscpkt::partialPatternMatch (received, text);
    }

    float readLocal (const RscReadWriteLock& lock, const std::vector<float>& levels, int number)
    {
        const ReadLockTryGuard guard (lock, MainVORNAappComponent::meterReadTimeoutMs);
        if (! guard.isEntered() || number < 1 || (size_t) number > levels.size())
            return MainVORNAappComponent::unknownLevelDb;

        return levels[(size_t) number - 1];
    }

    bool holdsBoth (const std::vector<float>& levels, int left, int right)
    {
        return left >= 1 && right >= 1 && (size_t) left <= levels.size() && (size_t) right <= levels.size();
    }

    // The window's device list applies the processor's echoes of mix changes to the bound
    // mix, hearing them as this window's own ("local"), which may do anything there. So the
    // control namespaces stay out (passwords, debug levels and the engine's test hooks of
    // this machine are not the processor's to set), so does the diagnostic hold that only
    // this machine may ask of the list's thread, and so do the meter frames, from which the
    // list takes nothing.
    bool isForDeviceList (const std::string& a)
    {
        return ! beginsWith (a, "/VORNAgorvel/control") && ! beginsWith (a, "/Vg/co") && a != "/Vg/ui/deadLock"
            && ! beginsWith (a, "/VORNAgorvel/user/InputMeters") && ! beginsWith (a, "/VORNAgorvel/user/OutputMeters");
    }
}

float MainVORNAappComponent::getLocalChannelLevel (int channel) const { return readLocal (meterLock, localInputLevels, channel); }
float MainVORNAappComponent::getLocalOutputLevel (int output) const   { return readLocal (meterLock, localOutputLevels, output); }

bool MainVORNAappComponent::decodeMeters (const oscpkt::Message& message, bool inputs, bool local)
{
    const WriteLockTryGuard guard (meterLock, meterWriteTimeoutMs);
    if (! guard.isEntered())
        return false;

    auto& first = local ? (inputs ? localInputLevels : localOutputLevels) : (inputs ? inputLevels : outputLevels);
    auto& second = local ? (inputs ? localInputBarLevels : localOutputBarLevels)
                         : (inputs ? inputBarLevels : outputBarLevels);

    const auto result = MeterFrame::decode (message, inputs, getUnitVersionNumber(), first, second);

    if (local)
        return true;

    if (inputs)
    {
        if (result.hasFlag)
            connection->setCompressedUserInfo (result.flag);
    }
    else if (auto* user = getUser())
    {
        const int left = user->getOutChannelLeft(), right = user->getOutChannelRight();
        // The first block's levels, and the second block's (the first's when it has none).
        if (holdsBoth (first, left, right))
            user->setOutputMeters (first[(size_t) left - 1], first[(size_t) right - 1]);

        if (holdsBoth (second, left, right))
            user->setOutputMeterDisplay (second[(size_t) left - 1], second[(size_t) right - 1]);
        else if (holdsBoth (first, left, right))
            user->setOutputMeterDisplay (first[(size_t) left - 1], first[(size_t) right - 1]);
    }

    callHook (controlHooks.meterUpdate, inputs, result.count, first, second);
    return true;
}

void MainVORNAappComponent::feedDeviceList (const oscpkt::Message& message, const std::string& a, bool relayed)
{
    if (deviceList == nullptr)
        return;

    // Applied here, on the thread that queues the unit's mix states, rather than on the
    // list's own thread: queued there, an echo could be applied after a newer state or after
    // one of the window's own changes, and leave the window's copy on the older value while
    // the unit holds the newer one. A change of the mix (the short form the unit relays and
    // echoes) is counted first, so that a state that arrived before it is known to be older;
    // the unit's status and liveness messages leave the states alone.
    // One rule with the queued states: another client's change relayed while one of the
    // window's own changes has no request for the unit's state after it may have been made
    // before the unit took the window's change; applied now it would undo the window's newer
    // value here while the unit keeps it. It is left out and the state asked for; the answer
    // comes after both.
    if (relayed && beginsWith (a, "/Vg/ui") && connection->getMixChangesAtLastRequest() != connection->getMixChangesSent())
    {
        VornaLog::write ("INFO: A relayed change older than this window's last change of the mix was left unapplied; asking again");
        connection->requestUserInfo (false);
        return;
    }

    if (beginsWith (a, "/Vg/ui"))
        ++unitChangesFed;
    deviceList->handleOSC (ClientIdentity::localSource, message, OscAddress (juce::String (a)), relayed);
}

MainVORNAappComponent::Dispatched MainVORNAappComponent::dispatchTrackerAndMeters (const juce::String& source,
                                                                                  SenderClass senderClass,
                                                                                  const oscpkt::Message& message,
                                                                                  const std::string& a, bool relayed)
{
    const bool thisMachine = senderClass == SenderClass::own || senderClass == SenderClass::local;
    const bool accepted = senderClass == SenderClass::processor || senderClass == SenderClass::remote
                       || (thisMachine && (connection->isDemoMode() || RemoteDeviceList::size() > 0));

    const bool inputMeters = a == "/VORNAgorvel/user/InputMeters";
    const bool outputMeters = a == "/VORNAgorvel/user/OutputMeters";

    if (! accepted)
    {
        // The in-process engine's meters while the window follows another processor, and
        // the rest of what it tells this window as its peer.
        if (thisMachine && (inputMeters || outputMeters))
            return decodeMeters (message, inputMeters, true) ? Dispatched::handOver : Dispatched::done;

        if (thisMachine)
            if (auto record = std::atomic_load (&localDeviceRecord))
                record->handleMessage (source, message, OscAddress (juce::String (a)), relayed, nullptr, nullptr);

        return Dispatched::handOver;
    }

    const bool orientation = beginsWith (a, "/VORNAgorvel/user/RPY") || beginsWith (a, "/VORNAgorvel/WobelTracker/RPY")
                          || beginsWith (a, "/VORNAgorvel/quasel/Orientation")
                          || OscAddress (juce::String (a)) == quaternionAddress;

    // The orientation is this dispatcher's own to apply, by its rules below: the list's
    // record would apply it too, even the three floats that are ignored here.
    if (! orientation && isForDeviceList (a))
        feedDeviceList (message, a, relayed);

    noteProcessorMessage (senderClass);

    if (inputMeters || outputMeters)
    {
        timerState.lastMeterTime = VornaTime::getApproximateMillisecondCounter();
        return decodeMeters (message, inputMeters, false) ? Dispatched::handOver : Dispatched::done;
    }

    if (orientation && currentScreen == stageScreen)
    {
        // One or two leading floats are a yaw angle in degrees, four a quaternion (w, x, y,
        // z); three leave the fourth undefined and are ignored. The sender's identity text
        // may follow.
        ReplyArguments args (message);
        float q[4] = { 1.0f, 0.0f, 0.0f, 0.0f };

        int floats = 0;
        for (; floats < 4 && args.readFloat (q[floats]); ++floats) {}

        bool valid = floats == 1 || floats == 2 || floats == 4;
        for (auto v : q)
            valid = valid && std::isfinite (v);

        if (valid && floats < 4)
        {
            const float half = q[0] * juce::MathConstants<float>::pi / 360.0f;
            q[0] = std::cos (half);
            q[1] = q[2] = 0.0f;
            q[3] = std::sin (half);
        }

        if (valid)
            if (auto* user = getUser())
                user->setTrackerOrientation (q[0], q[1], q[2], q[3]);
    }

    return Dispatched::handOver;
}
