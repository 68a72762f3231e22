#include "OscMsgSenderAdvanced.h"

#include "messaging/SenderServices.h"

void OscMsgSenderAdvanced::setConnectionState (bool isConnected, bool, int)
{
    connected = isConnected;
}

void OscMsgSenderAdvanced::setCurrentTarget (const juce::IPAddress& address, int deviceType)
{
    const juce::ScopedLock sl (targetLock);
    target = address;
    targetDeviceType = deviceType;
}

juce::IPAddress OscMsgSenderAdvanced::getCurrentTarget() const
{
    const juce::ScopedLock sl (targetLock);
    return target;
}

bool OscMsgSenderAdvanced::targetIsThisMachine() const
{
    const auto current = getCurrentTarget();
    return current == juce::IPAddress::local() || SenderServices::getOwnAddresses().contains (current);
}

bool OscMsgSenderAdvanced::isDemoMode() const
{
    return targetIsThisMachine() && localEngine.load() == LocalEngine::demoUnit;
}

bool OscMsgSenderAdvanced::isOfflineEditor() const
{
    return targetIsThisMachine() && localEngine.load() == LocalEngine::offlineEditor;
}

bool OscMsgSenderAdvanced::isSecondGenerationDevice() const
{
    int type = 0;
    {
        const juce::ScopedLock sl (targetLock);
        type = targetDeviceType;
    }

    return isConnected() && ! isDemoMode()
        && (type == 2000 || type == 3000 || type == 4000 || type == 5000 || type == 6000);
}
