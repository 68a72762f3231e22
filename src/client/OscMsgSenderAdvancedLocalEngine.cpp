#include "OscMsgSenderAdvanced.h"

#include "ConnectionMessages.h"
#include "ConnectionSettings.h"
#include "devices/DeviceConfigFactory.h"
#include "engine/BinauralMonitor.h"
#include "messaging/AppSettings.h"
#include "messaging/ControlMessages.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"

namespace
{
    // How long the starts wait for the engine to switch mode before the window goes on.
    constexpr int modeSwitchWaitMs = 200, adjustWaitMs = 50, trackerWaitMs = 100, settleWaitMs = 500;

    // The offline editor's model when the settings do not hold one.
    struct OfflineEditorModel
    {
        int deviceType = 3000, users = 16, srMode = 2, inputs = 128;
        bool eqEnabled = true;
    };

    OfflineEditorModel readOfflineEditorModel()
    {
        OfflineEditorModel model;
        const auto xml = getAppSettings()->getXmlValue (ConnectionSettings::offlineEditor);
        if (xml == nullptr)
            return model;

        juce::PropertySet properties;
        properties.restoreFromXml (*xml);

        // Only to work out the counts: never published, so the engine's and the window's
        // readers of the process-wide configuration do not meet it, nor lose theirs when it goes.
        const auto config = createPrivateDeviceConfig (xml->getIntAttribute ("TypeID", model.deviceType));
        if (config == nullptr)
            return model;

        config->loadProperties (properties);
        model.deviceType = config->getDeviceType();
        model.users = config->getTotalNumberOfUsers();
        model.srMode = config->getSRMode();
        model.eqEnabled = config->isEQenabled();
        model.inputs = config->getTotalNumberOfInputs();
        return model;
    }
}

//==============================================================================
void OscMsgSenderAdvanced::sendToEngine (const oscpkt::Message& message)
{
    sendMessage (juce::IPAddress::local(), getEnginePort(), message, false, true, 0, true);
}

void OscMsgSenderAdvanced::connectToLocalEngine()
{
    const auto local = juce::IPAddress::local();
    const int port = getEnginePort();

    setTarget (local, port);

    // The target is set first, so connectToDevice sends no connect request: the search that
    // follows reaches the engine instead. The engine drops a switch from a client it does not
    // list yet, so the window is not connected until the engine confirms the switch, and the
    // switch stays pending: the window's user-switch retry sends it again until it does.
    connected = false;
    connectToDevice (local, port, 1, {});
    switchUser (1, true);
    mixChosenByUser = true;

    // The window's own handler connects its screens to the engine on this.
    if (getReceivePort() > 0)
        sendMessage (local, getReceivePort(),
                     ConnectionMessages::makeAutoconnectMessage (getOwnSerial(), 1, local.toString()), true, false, 0, true);
}

void OscMsgSenderAdvanced::startOfflineEditor()
{
    VornaLog::write ("CRITICAL: OfflineEditor Starting");
    offlineEditorStarted = true;

    const auto model = readOfflineEditorModel();
    sendToEngine (ConnectionMessages::makeOfflineEditorMessage (model.deviceType, model.users, model.srMode,
                                                                model.eqEnabled, model.inputs));
    juce::Thread::sleep (modeSwitchWaitMs);

    connectToLocalEngine();
    searchForServers (true, {}, false);
    notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
}

void OscMsgSenderAdvanced::startDemoMode()
{
    VornaLog::write ("CRITICAL: DemoButton Clicked");
    demoStarted = true;

    sendToEngine (ConnectionMessages::makeDemoUnitMessage());
    juce::Thread::sleep (modeSwitchWaitMs);

    connectToLocalEngine();
    searchForServers (true, {}, false);

    sendToEngine (ConnectionMessages::makeAdjustInputsUsersMessage (24, 1));
    juce::Thread::sleep (adjustWaitMs);

    sendToEngine (makePresetSelectMessage (ConnectionMessages::demoShowName));
    sendToEngine (ConnectionMessages::makeSwitchPlaybackFilesMessage (ConnectionMessages::demoSongName));
    sendToEngine (ConnectionMessages::makeStartPlaybackMessage (true));
    sendToEngine (ConnectionMessages::makeStartConvolverMessage (true));
    sendToEngine (ConnectionMessages::makeNeutralOrientationMessage());

    juce::Thread::sleep (trackerWaitMs);
    sendToEngine (ConnectionMessages::makeChangeTrackerMessage (getUuid()));
    trackerIsThisApp = true;

    juce::Thread::sleep (settleWaitMs);
    demoStarted = true;
    notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
}

void OscMsgSenderAdvanced::stopOfflineEditor()
{
    VornaLog::write ("CRITICAL: OfflineEditor Stopping");
    offlineEditorStarted = false;

    sendToTarget (ConnectionMessages::makeStopOfflineEditorMessage());
    disconnect (true);
    searchForServers (true, {}, false);
    notifyConnectionChange (ConnectionChangeKind::SERVERCHANGED);
}
