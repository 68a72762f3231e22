/*
 * Announces the engine on a timer that starts at the first interval and changes to the repeat
 * interval with the first announcement that gets past the device list check. Until setDeviceList
 * has supplied a list, a tick only logs and the first interval stays.
 */
#include "VORNASendUserListBroadcast.h"

#include "messaging/OscAddresses.h"
#include "messaging/OscMsgSender.h"
#include "messaging/VornaLog.h"

VORNASendUserListBroadcast::VORNASendUserListBroadcast (int firstInterval, int repeatIntervalToUse,
                                                        BroadcastSender broadcastSender)
    : repeatInterval (repeatIntervalToUse), sender (std::move (broadcastSender))
{
    startTimer (firstInterval);
}

VORNASendUserListBroadcast::~VORNASendUserListBroadcast()
{
    stopTimer();
}

void VORNASendUserListBroadcast::setDeviceList (RscOSCDeviceListAdvanced* list)
{
    deviceList = list;
}

void VORNASendUserListBroadcast::timerCallback()
{
    sendHereIAm();
}

void VORNASendUserListBroadcast::sendHereIAm()
{
    if (deviceList == nullptr)
    {
        VornaLog::write ("CRITICAL: Trying to send HereIAm but no deviceList available.");
        return;
    }

    // An early call from outside restarts the countdown here, so with the defaults the next
    // announcement follows 90 s later; further calls leave the timer alone.
    if (getTimerInterval() != repeatInterval)
    {
        VornaLog::write ("CRITICAL: Adjusting HereIAm to fire every " + juce::String (repeatInterval) + "ms.");
        startTimer (repeatInterval);
    }

    oscpkt::Message message (OscAddresses::appHereIam.getText().toStdString());

    if (sender)
    {
        sender (applicationPort, std::move (message));
        return;
    }

    auto* processSender = OscMsgSender::getInstance();
    // The interval has already changed by now, so the next try comes a full repeat interval later.
    if (processSender == nullptr)
    {
        VornaLog::write ("CRITICAL: Trying to send HereIAm but not sender available.");
        return;
    }

    processSender->sendToBroadcastAddresses (applicationPort, std::move (message));
}
