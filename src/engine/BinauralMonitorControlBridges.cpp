// Where the engine's control commands meet the show document, its load and save jobs and
// the client records. Each command reaches them only through these functions.
//
// For now the show document is reached through a ShowFile over the engine's user list and
// state lock, and the loads and saves run as small jobs of the "BMLoadSave" pool; replies to
// clients are dropped until the client records can send them.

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
    ShowFile::Replies makeReplies (RscOSCDeviceListAdvanced* devices, RscOSCDevice*)
    {
        ShowFile::Replies replies;
        if (devices != nullptr)
            replies.progress = [devices] (float value) { devices->sendProgressToAllApps (value); };
        return replies;
    }

    class ShowSaveJob : public VornaPoolJob
    {
    public:
        ShowSaveJob (ShowFile& showFile, std::unique_ptr<juce::MemoryOutputStream> showText, const juce::File& target,
                     bool compressFile, RscOSCDeviceListAdvanced* devices, bool backupToClients)
            : VornaPoolJob ("SaveThread: " + target.getFileName()), show (showFile), text (std::move (showText)),
              file (target), compress (compressFile), deviceList (devices), sendBackup (backupToClients)
        {
        }

        JobStatus runJob() override
        {
            show.writeShowFile (*text, file, compress, makeReplies (deviceList, nullptr));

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
        RscOSCDeviceListAdvanced* const deviceList;
        const bool sendBackup;
    };

    class ShowLoadJob : public VornaPoolJob
    {
    public:
        ShowLoadJob (BinauralMonitor& owner, std::function<bool()> readShow, const juce::String& source,
                     const juce::StringArray& loadOptions, const juce::String& requester, bool announce)
            : VornaPoolJob ("LoadThread" + source), engine (owner), read (std::move (readShow)), name (source),
              options (loadOptions), clientId (requester), notify (announce)
        {
        }

        JobStatus runJob() override
        {
            read();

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
        std::function<bool()> read;
        const juce::String name;
        const juce::StringArray options;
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
                                     RscOSCDevice*, bool withProgress, bool sendBackup)
{
    loadSavePool.addJob (new ShowSaveJob (getInterimShowFile(), ShowFile::toText (root), file, compress,
                                          withProgress ? deviceList.get() : nullptr, sendBackup),
                         true);
}

void BinauralMonitor::queueShowLoad (const juce::String& source, const juce::StringArray& options, RscOSCDevice* client,
                                     bool notify)
{
    const auto clientId = clientIdOf (client);
    auto read = [this, source, options] { return readShow (source, options, nullptr, true); };
    loadSavePool.addJob (new ShowLoadJob (*this, std::move (read), source, options, clientId, notify), true);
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
juce::String BinauralMonitor::clientIdOf (const RscOSCDevice*)
{
    return {};
}

int BinauralMonitor::versionOf (const RscOSCDevice*)
{
    return 0;
}

void BinauralMonitor::confirmTo (RscOSCDevice*, const juce::String&, int)
{
}

void BinauralMonitor::errorTo (RscOSCDevice*, const juce::String&)
{
}

void BinauralMonitor::messageTo (RscOSCDevice*, const oscpkt::Message&, bool, bool)
{
}

void BinauralMonitor::messagesTo (RscOSCDevice*, std::vector<oscpkt::Message>, bool)
{
}
