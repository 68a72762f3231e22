#include "BinauralMonitor.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/VornaTime.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // Progress to every application through the device list; confirmations (code 1) and
    // errors to the client that asked.
    ShowFile::Replies makeReplies (RscOSCDevice* client, RscOSCDeviceListAdvanced* deviceList)
    {
        ShowFile::Replies replies;

        if (deviceList != nullptr)
            replies.progress = [deviceList] (float value) { deviceList->sendProgressToAllApps (value); };

        if (client != nullptr)
        {
            replies.confirm = [client] (const juce::String& text) { client->sendConfirmation (text, 1); };
            replies.error = [client] (const juce::String& text) { client->sendError (text); };
        }

        return replies;
    }
}

void BinauralMonitor::noteShowRead()
{
    setLastAutosaveTime (VornaTime::getMillisecondCounter());
}

bool BinauralMonitor::buildSettingsXml (int detailLevel, juce::XmlElement* root)
{
    return root != nullptr && showFile.buildSettingsXml (detailLevel, *root);
}

bool BinauralMonitor::writeShowFile (juce::MemoryOutputStream* document, const juce::File& file, bool compress,
                                     RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* list)
{
    if (document == nullptr)
        return false;

    return ShowFile::writeShowFile (*document, file, compress, makeReplies (requestingClient, list));
}

// A show is read for the configuration the user list holds when the read begins (the engine's,
// before the list has one). The offline editor may replace that configuration while a long
// read runs: the use keeps it from being deleted until the read has ended, and the read that
// follows the replacement gives the users the new one.
juce::WeakReference<VORNAdeviceConfig> BinauralMonitor::getShowDeviceConfig() const
{
    auto reference = userList.getDeviceConfigReference();
    if (reference == nullptr)
        reference = getDeviceConfig();
    return reference;
}

bool BinauralMonitor::readShowFile (const juce::String& name, const juce::StringArray& recallSafe,
                                    RscOSCDevice* requestingClient, RscOSCDeviceListAdvanced* list)
{
    const DeviceConfigUse config (getShowDeviceConfig());
    return showFile.readShowFile (name, recallSafe, makeReplies (requestingClient, list), config.get());
}

bool BinauralMonitor::applySettingsXml (const juce::XmlElement* root, const juce::StringArray& recallSafe)
{
    const DeviceConfigUse config (getShowDeviceConfig());
    return showFile.applySettingsXml (root, recallSafe, config.get());
}

void BinauralMonitor::clearUnprotectedSettings (const juce::StringArray& recallSafe)
{
    showFile.clearUnprotectedSettings (recallSafe);
}
