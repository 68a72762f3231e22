#include "RscOSCDeviceListAdvanced.h"

#include "engine/BinauralMonitor.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

RscOSCDeviceListAdvanced::RscOSCDeviceListAdvanced (int pools)
    : RscOSCDeviceList ("RemoteListAdv"), numberOfPools (juce::jmax (1, pools))
{
    for (auto* prefix : { "/VORNAgorvel", "/VORNAapp", "/Vg" })
        addAddressPrefix (prefix);
}

RscOSCDeviceListAdvanced::~RscOSCDeviceListAdvanced()
{
    shutDownHandler();
}

bool RscOSCDeviceListAdvanced::handleOSC (const juce::String&, const oscpkt::Message&, const OscAddress& address, bool)
{
    if (address.getText() != "/Vg/Ping")
        signalEngineWakeUp();

    return true;
}

void RscOSCDeviceListAdvanced::scheduleUserListBroadcast (bool userInfo, bool userList, bool snapshotList, bool allUserMessages)
{
    pendingBroadcast.schedule ({ userInfo, userList, snapshotList, allUserMessages }, VornaTime::getMillisecondCounter());
}

void RscOSCDeviceListAdvanced::sendToAllApps (const oscpkt::Message&)
{
}

void RscOSCDeviceListAdvanced::sendProgressToAllApps (float value)
{
    VornaLog::write ("INFO: Progress: " + juce::String (value));
}

void RscOSCDeviceListAdvanced::sendPeriodicUpdates (Convolver*)
{
}
