// Where the engine's control commands meet the show document, its load and save jobs and
// the client records. Each command reaches them only through these functions.

#include "BinauralMonitor.h"

#include "LoadThread.h"
#include "SaveThread.h"
#include "ShowFile.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

bool BinauralMonitor::buildShowDocument (int detailLevel, juce::XmlElement& root)
{
    // Fills the caller's element in place; the detail level goes through unchanged.
    return buildSettingsXml (detailLevel, &root);
}

std::unique_ptr<juce::MemoryOutputStream> BinauralMonitor::writeShowText (int detailLevel)
{
    return showFile.writeSettingsText (detailLevel);
}

bool BinauralMonitor::readShow (const juce::String& name, const juce::StringArray& options, RscOSCDevice* client,
                                bool withProgress)
{
    // Leaving out the device list is what switches progress reports off; the client is passed on
    // in both cases.
    return readShowFile (name, options, client, withProgress ? deviceList.get() : nullptr);
}

bool BinauralMonitor::applyShow (const juce::XmlElement& root, const juce::StringArray& options)
{
    return applySettingsXml (&root, options);
}

void BinauralMonitor::emptyChannelEqs()
{
    clearUnprotectedSettings ({ "RemoteSettings" });
}

void BinauralMonitor::queueShowSave (const juce::XmlElement& root, const juce::File& file, bool compress,
                                     RscOSCDevice* client, bool withProgress, bool sendBackup)
{
    // The document is turned into text here, on the calling thread, so the caller may change or
    // drop root as soon as this returns.
    queueShowSave (ShowFile::toText (root), file, compress, client, withProgress, sendBackup);
}

void BinauralMonitor::queueShowSave (std::unique_ptr<juce::MemoryOutputStream> text, const juce::File& file,
                                     bool compress, RscOSCDevice* client, bool withProgress, bool sendBackup)
{
    // The job takes over the text stream. As in readShow, a null device list stands for no
    // progress reports.
    auto* job = new SaveThread (std::move (text), file, compress, client, withProgress ? deviceList.get() : nullptr);
    job->setSendBackup (sendBackup);
    // The second argument makes the pool delete the job when it has finished. Options must
    // therefore be set before this call, and the pointer must not be used after it.
    loadSavePool.addJob (job, true);
}

void BinauralMonitor::queueShowLoad (const juce::String& source, const juce::StringArray& options, RscOSCDevice* client,
                                     bool notify, const ClientIdentity::DelegatedRights& requesterRights)
{
    // The job is given this monitor and the requester's rights, so the monitor must outlive the
    // jobs in the pool.
    auto* job = new LoadThread (source, this, options, client, deviceList.get(), requesterRights);
    job->setNotify (notify);
    loadSavePool.addJob (job, true);
}

juce::String BinauralMonitor::getActivePresetName() const
{
    // The active preset has no name of its own: reading and setting it go straight to the show
    // name.
    return getShowName();
}

void BinauralMonitor::setActivePresetName (const juce::String& name)
{
    setShowName (name);
}

void BinauralMonitor::setRandomMeters (bool on)
{
    meterUpdater.setRandomMeters (on);
}

//==============================================================================
juce::String BinauralMonitor::clientIdOf (const RscOSCDevice* client)
{
    // A null client is a normal case for these helpers, for instance a command without a known
    // sender. Here it gives an empty id, below version 0.
    return client != nullptr ? client->getName() : juce::String();
}

int BinauralMonitor::versionOf (const RscOSCDevice* client)
{
    return client != nullptr ? client->getVersion() : 0;
}

void BinauralMonitor::confirmTo (RscOSCDevice* client, const juce::String& text, int code)
{
    // Callers can pass the result of a failed lookup without a check; nothing is sent then.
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
    // The messages are moved into the client's call, so the list is handed over without copying it
    // here.
    if (client != nullptr)
        client->sendMessages (std::move (messages), false, forced, 0);
}
