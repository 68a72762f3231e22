#include "RscOSCRemoteDevice.h"

#include "client/OscMsgSenderAdvanced.h"

RscOSCRemoteDevice::RscOSCRemoteDevice (const juce::String& name)
    : OscMessageHandler (name)
{
    setDismissSuperseded (false);
}

RscOSCRemoteDevice::~RscOSCRemoteDevice()
{
    shutDownHandler();
}

void RscOSCRemoteDevice::setConsoleAddress (const juce::IPAddress& address)
{
    const juce::ScopedLock sl (addressLock);
    consoleAddress = address;
}

juce::IPAddress RscOSCRemoteDevice::getLocalDeliveryAddress() const
{
    const juce::ScopedLock sl (addressLock);
    return consoleAddress;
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
