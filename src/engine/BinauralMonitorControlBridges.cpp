// Where the engine's control commands meet the show document, its load and save jobs and
// the client records. Each command reaches them only through these functions.
//
// For now the show document is reached through a ShowFile over the engine's user list and
// state lock, and the loads and saves run as small jobs of the "BMLoadSave" pool.

#include "BinauralMonitor.h"

#include "PostLoadCommands.h"
#include "ShowFile.h"
#include "messaging/ControlMessages.h"
#include "messaging/OscAddresses.h"
#include "messaging/VornaTime.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    ShowFile::Replies makeReplies (RscOSCDeviceListAdvanced* devices, RscOSCDevice* client)
    {
        ShowFile::Replies replies;
        if (devices != nullptr)
            replies.progress = [devices] (float value) { devices->sendProgressToAllApps (value); };
        if (client != nullptr)
        {
            replies.confirm = [client] (const juce::String& text) { client->sendConfirmation (text, 1); };
            replies.error = [client] (const juce::String& text) { client->sendError (text); };
        }
        return replies;
    }

    class ShowSaveJob : public VornaPoolJob
    {
    public:
        ShowSaveJob (ShowFile& showFile, std::unique_ptr<juce::MemoryOutputStream> showText, const juce::File& target,
                     bool compressFile, RscOSCDevice* requester, RscOSCDeviceListAdvanced* devices, bool backupToClients)
            : VornaPoolJob ("SaveThread: " + target.getFileName()), show (showFile), text (std::move (showText)),
              file (target), compress (compressFile), client (requester), deviceList (devices), sendBackup (backupToClients)
        {
        }

        JobStatus runJob() override
        {
            show.writeShowFile (*text, file, compress, makeReplies (deviceList, client.get()));

            if (deviceList != nullptr && sendBackup)
            {
                deviceList->sendProgressToAllApps (100.0f);
                deviceList->sendToAllApps (makeAddressStringMessage (OscAddresses::appControlPresetSaveComplete.getText(), {}));
            }

            return jobHasFinished;
        }

    private:
        ShowFile& show;
        std::unique_ptr<juce::MemoryOutputStream> text;
        const juce::File file;
        const bool compress;
        const juce::WeakReference<RscOSCDevice> client;
        RscOSCDeviceListAdvanced* const deviceList;
        const bool sendBackup;
    };

    class ShowLoadJob : public VornaPoolJob
    {
    public:
        ShowLoadJob (BinauralMonitor& owner, std::function<bool (RscOSCDevice*)> readShow, const juce::String& source,
                     const juce::StringArray& loadOptions, RscOSCDevice* requester, bool announce)
            : VornaPoolJob ("LoadThread" + source), engine (owner), read (std::move (readShow)), name (source),
              options (loadOptions), client (requester), clientId (requester != nullptr ? requester->getName() : juce::String()),
              notify (announce)
        {
        }

        JobStatus runJob() override
        {
            read (client.get());

            if (notify && client != nullptr)
                client->sendProgress (100.0f);

            if (notify)
            {
                if (auto* devices = engine.getDeviceList())
                {
                    devices->scheduleUserListBroadcast (true, true, true, true);
                    sendPostLoadCommands (options, clientId, getEnginePort());
                    devices->sendProgressToAllApps (100.0f);
                    devices->sendToAllApps (makeAddressStringMessage (OscAddresses::appControlPresetLoadComplete.getText(),
                                                                      lastPathComponent (name)));
                }
            }

            engine.setShowLoaded (true);
            return jobHasFinished;
        }

    private:
        static juce::String lastPathComponent (const juce::String& path)
        {
            return path.fromLastOccurrenceOf ("/", false, false);
        }

        BinauralMonitor& engine;
        std::function<bool (RscOSCDevice*)> read;
        const juce::String name;
        const juce::StringArray options;
        const juce::WeakReference<RscOSCDevice> client;
        const juce::String clientId;
        const bool notify;
    };
}

ShowFile& BinauralMonitor::getInterimShowFile()
{
    const juce::ScopedLock sl (interimShowLock);
    if (interimShowFile == nullptr)
    {
        interimShowFile = std::make_unique<ShowFile> (userList, stateLock);
        interimShowFile->onDocumentRead = [this] { setLastAutosaveTime (VornaTime::getMillisecondCounter()); };
    }

    return *interimShowFile;
}

void BinauralMonitor::buildShowDocument (int detailLevel, juce::XmlElement& root)
{
    getInterimShowFile().buildSettingsXml (detailLevel, root);
}

bool BinauralMonitor::readShow (const juce::String& name, const juce::StringArray& options, RscOSCDevice* client,
                                bool withProgress)
{
    return getInterimShowFile().readShowFile (name, options, makeReplies (withProgress ? deviceList.get() : nullptr, client),
                                              getDeviceConfig());
}

bool BinauralMonitor::applyShow (const juce::XmlElement& root, const juce::StringArray& options)
{
    return getInterimShowFile().applySettingsXml (&root, options, getDeviceConfig());
}

void BinauralMonitor::emptyChannelEqs()
{
    getInterimShowFile().clearUnprotectedSettings ({ "RemoteSettings" });
}

void BinauralMonitor::queueShowSave (const juce::XmlElement& root, const juce::File& file, bool compress,
                                     RscOSCDevice* client, bool withProgress, bool sendBackup)
{
    loadSavePool.addJob (new ShowSaveJob (getInterimShowFile(), ShowFile::toText (root), file, compress, client,
                                          withProgress ? deviceList.get() : nullptr, sendBackup),
                         true);
}

void BinauralMonitor::queueShowLoad (const juce::String& source, const juce::StringArray& options, RscOSCDevice* client,
                                     bool notify)
{
    auto read = [this, source, options] (RscOSCDevice* requester) { return readShow (source, options, requester, true); };
    loadSavePool.addJob (new ShowLoadJob (*this, std::move (read), source, options, client, notify), true);
}

juce::String BinauralMonitor::getActivePresetName() const
{
    return interimShowFile != nullptr ? interimShowFile->getShowName() : juce::String();
}

void BinauralMonitor::setActivePresetName (const juce::String& name)
{
    getInterimShowFile().setShowName (name);
}

void BinauralMonitor::setRandomMeters (bool)
{
}

//==============================================================================
juce::String BinauralMonitor::clientIdOf (const RscOSCDevice* client)
{
    return client != nullptr ? client->getName() : juce::String();
}

int BinauralMonitor::versionOf (const RscOSCDevice* client)
{
    return client != nullptr ? client->getVersion() : 0;
}

void BinauralMonitor::confirmTo (RscOSCDevice* client, const juce::String& text, int code)
{
    if (client != nullptr)
        client->sendConfirmation (text, code);
}

void BinauralMonitor::errorTo (RscOSCDevice* client, const juce::String& text)
{
    if (client != nullptr)
        client->sendError (text);
}

void BinauralMonitor::messageTo (RscOSCDevice* client, const oscpkt::Message& message, bool raw, bool forced)
{
    if (client != nullptr)
        client->sendMessage (message, raw, forced);
}

void BinauralMonitor::messagesTo (RscOSCDevice* client, std::vector<oscpkt::Message> messages, bool forced)
{
    if (client != nullptr)
        client->sendMessages (std::move (messages), false, forced, 0);
}
