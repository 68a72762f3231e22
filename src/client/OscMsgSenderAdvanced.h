#pragma once

#include "messaging/OscMsgSender.h"

// The application's connection to one processor.
//
// This holds what the messaging core and the mix model use of the connection: the user
// mode, the connected flag, the current target and which local engine runs there.
class OscMsgSenderAdvanced : public OscMsgSender
{
public:
    enum class LocalEngine
    {
        none,
        offlineEditor,
        demoUnit
    };

    OscMsgSenderAdvanced() = default;
    ~OscMsgSenderAdvanced() override = default;

    // The connection's current user mode (for example 20 Personal, 30 Show).
    int getTechnicianMode() const override { return technicianMode.load(); }
    void setTechnicianMode (int mode) noexcept { technicianMode = mode; }

    void setConnectionState (bool isConnected, bool expected, int reason);
    bool isConnected() const noexcept { return connected.load(); }

    void setCurrentTarget (const juce::IPAddress& address, int deviceType);
    juce::IPAddress getCurrentTarget() const;
    void setLocalEngine (LocalEngine engine) noexcept { localEngine = engine; }

    // True when the target is this machine and the local demo unit (offline editor) runs.
    bool isDemoMode() const;
    bool isOfflineEditor() const;

    // True when connected to a real (not demo) unit of device type 2000 to 6000.
    bool isSecondGenerationDevice() const;

    // Writes the name of the mix this client is switched to.
    void switchUser (const juce::String& userName) { setUserName (userName); }
    void updateKnownUser (const juce::String& userName) { setUserName (userName); }

private:
    bool targetIsThisMachine() const;

    std::atomic<int> technicianMode { 20 };
    std::atomic<bool> connected { false };
    std::atomic<LocalEngine> localEngine { LocalEngine::none };
    juce::IPAddress target;
    int targetDeviceType = 0;
    juce::CriticalSection targetLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OscMsgSenderAdvanced)
};
