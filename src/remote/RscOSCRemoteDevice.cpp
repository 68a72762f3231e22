#include "RscOSCRemoteDevice.h"

#include "client/OscMsgSenderAdvanced.h"
#include "messaging/RscLockGuards.h"

RscOSCRemoteDevice::RscOSCRemoteDevice (const juce::String& name)
    : OscMessageHandler (name)
{
    setDismissSuperseded (false);
}

RscOSCRemoteDevice::~RscOSCRemoteDevice()
{
    shutDownHandler();
}

void RscOSCRemoteDevice::setTarget (const juce::IPAddress& address, int port)
{
    setConsoleAddress (address);
    consolePort = port;
}

void RscOSCRemoteDevice::setConsoleAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    consoleAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getConsoleAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return consoleAddress;
}

juce::IPAddress RscOSCRemoteDevice::getLocalDeliveryAddress() const
{
    return getConsoleAddress();
}

void RscOSCRemoteDevice::setDeviceAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    deviceAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getDeviceAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return deviceAddress;
}

void RscOSCRemoteDevice::setConnection (OscMsgSender* sender)
{
    connection = sender;
}

void RscOSCRemoteDevice::setAppConnection (OscMsgSenderAdvanced* c)
{
    appConnection = c;
}

OscMsgSenderAdvanced* RscOSCRemoteDevice::getAppConnection() const
{
    return appConnection.get();
}

//==============================================================================
namespace
{
    struct DeviceList
    {
        RscReadWriteLock lock;
        juce::Array<RscOSCRemoteDevice*> devices;
        std::atomic<int> count { 0 };
    };

    DeviceList& getList()
    {
        static DeviceList list;
        return list;
    }
}

const RscReadWriteLock& RemoteDeviceList::getLock() noexcept
{
    return getList().lock;
}

int RemoteDeviceList::size() noexcept
{
    return getList().count.load();
}

bool RemoteDeviceList::add (RscOSCRemoteDevice* device, juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    if (! guard.isEntered() || device == nullptr)
        return false;

    list.devices.addIfNotAlreadyThere (device);
    list.count = list.devices.size();
    return true;
}

juce::Array<RscOSCRemoteDevice*> RemoteDeviceList::removeAll (juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    if (! guard.isEntered())
        return {};

    auto taken = list.devices;
    list.devices.clear();
    list.count = 0;
    return taken;
}

bool RemoteDeviceList::remove (RscOSCRemoteDevice* device, juce::uint32 timeoutMs)
{
    auto& list = getList();
    const WriteLockTryGuard guard (list.lock, timeoutMs);

    if (! guard.isEntered())
        return false;

    list.devices.removeFirstMatchingValue (device);
    list.count = list.devices.size();
    return true;
}

RscOSCRemoteDevice* getRemoteDevice (int index)
{
    auto& list = getList();
    return juce::isPositiveAndBelow (index, list.devices.size()) ? list.devices.getUnchecked (index) : nullptr;
}
