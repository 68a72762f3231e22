// The start of the external-control remotes (commands 321 and 322): in Admin mode with
// technician mode the remotes mirror the connection's processors, in Remote mode they
// translate a mixing console, up to Admin mode they are MIDI controllers. Existing remotes
// are rebuilt only when something they were given has changed, or when forced. Also the
// stop of the remotes and the console link's start and re-init.

#include "MainVORNAappComponent.h"

#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/ScreenCalls.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "remote/RscMIDIRemoteDevice.h"
#include "remote/platform/MidiPorts.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr juce::uint32 readTimeoutMs = 2000, writeTimeoutMs = 100, readStepMs = 100;
    constexpr int stopCallSite = 1509;
    constexpr int presetListRequestMs = 1000;
    constexpr int tempMuteVersion = 50600;
    constexpr int midiBank = 8, midiBanks = 18, midiAuxes = 32;

    const juce::String multipleInstancesText ("Remote Mode will NOT work with multiple instances. Please restart :app.");
    const juce::String brokenTranslatorText ("Broken Translator-File");
    const juce::String translatorNotFoundText ("ERROR: Translator-File not found: ");
    const juce::String midiOutputMissingText ("MIDI-Output not found for device ");

    // The read side for the whole start, tried in steps of 100 ms for at most 2000 ms.
    struct BoundedReadHold
    {
        explicit BoundedReadHold (const RscReadWriteLock& l) : lock (l)
        {
            for (juce::uint32 waited = 0; ! entered && waited < readTimeoutMs; waited += readStepMs)
                entered = lock.tryEnterReadWithTimeout (readStepMs);
        }
        ~BoundedReadHold()
        {
            if (entered)
                lock.exitRead();
        }
        const RscReadWriteLock& lock;
        bool entered = false;
    };

    juce::File findTranslatorFile (const juce::String& setting)
    {
        for (auto& file : findDataFilesSorted ("*.VORNAremote"))
        {
            const auto base = file.getFileNameWithoutExtension();
            if (file.getFileName().equalsIgnoreCase (setting) || base.equalsIgnoreCase (setting)
                || base.equalsIgnoreCase ("OSC_" + setting + "_template"))
                return file;
        }
        return {};
    }
}

// The window as the listener of the remotes it makes.
struct MainVORNAappComponent::RemoteListener : RscOSCRemoteDevice::Listener
{
    void remoteDeviceChanged (int, const juce::String&, const juce::String&, const juce::String&,
                              RscOSCRemoteDevice*) override
    {
    }
};

//==============================================================================
void MainVORNAappComponent::startRemoteDevices (bool force)
{
    if (remoteListener == nullptr)
        remoteListener = std::make_shared<RemoteListener>();

    const BoundedReadHold hold (RemoteDeviceList::getLock());
    if (! hold.entered)
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    const int mode = connection->getTechnicianMode();
    const bool technician = isTechnicianModeRefreshed (false);

    if (mode == adminMode && technician)
        startRemotesOnTechnicianRoad (force);
    else if (mode > 89)
        startRemotesOnConsoleRoad (force);
    else if (mode <= adminMode)
        startRemotesOnMidiRoad();

    registerRemotes();
}

void MainVORNAappComponent::stopAndClearRemotes (int callSite)
{
    bool any = false;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
        {
            device->setEnabled (false);
            device->dismissOldestIncoming (false);
            any = true;
        }

    if (any)
        VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (callSite));

    stopRemoteDevices();
}

RscOSCRemoteDevice* MainVORNAappComponent::takeOrCreateRemote (int index, const juce::IPAddress& processorAddress)
{
    auto* device = getRemoteDevice (index);
    if (device == nullptr)
    {
        device = new RscOSCRemoteDevice();
        device->setDeletedWithList (true);
        device->addListener (remoteListener.get());
        RemoteDeviceList::add (device, writeTimeoutMs);
    }
    else if (device->getDeviceAddress() != processorAddress)
    {
        // Another processor: what the translator learned of the old one is dropped.
        device->clearDictionaries();
        VornaLog::write ("INFO: RemoteReset.");
    }

    device->setDeviceAddress (processorAddress);
    device->setVariable ("ID", juce::String (index + 1));
    const int port = connection->getSecondaryDevicePort (index);
    device->setDevicePort (port != 0 ? port : connection->getTargetPort());
    return device;
}

void MainVORNAappComponent::startRemotesOnTechnicianRoad (bool force)
{
    if (RemoteDeviceList::size() != 1)
        stopAndClearRemotes (3101);

    const auto target = connection->getTargetAddress();
    const auto console = juce::IPAddress (getActiveDigiIP());
    const int consolePort = getDigiPort();

    bool rebuild = RemoteDeviceList::size() != 1 || force;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
            rebuild = rebuild || device->getDeviceAddress() != target || device->getConsoleAddress() != console
                   || device->getConsolePort() != consolePort;

    if (! rebuild)
        return;

    const WriteLockTryGuard guard (RemoteDeviceList::getLock(), writeTimeoutMs);
    if (! guard.isEntered())
        return;

    const int count = getNumRemoteControlledDevices();
    VornaLog::write ("Remote starting with " + juce::String (count) + " devices.");

    for (int j = 0; j < count; ++j)
    {
        takeOrCreateRemote (j, target);
    }
}

void MainVORNAappComponent::startRemotesOnConsoleRoad (bool force)
{
    if (getNumMainComponents() > 1)
    {
        showConfirmation (multipleInstancesText, true, false);
        connection->setTechnicianMode (adminMode);
    }

    const int count = getNumRemoteControlledDevices();

    if (RemoteDeviceList::size() != count)
        stopAndClearRemotes (3102);

    const auto console = juce::IPAddress (getActiveDigiIP());
    const int consolePort = getDigiPort();

    auto deviceAddressFor = [this] (int j)
    {
        const juce::IPAddress secondary (connection->getSecondaryDeviceAddress (j));
        return secondary != juce::IPAddress() ? secondary : connection->getTargetAddress();
    };

    bool rebuild = RemoteDeviceList::size() != count || force;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
            rebuild = rebuild || device->getDeviceAddress() != deviceAddressFor (i)
                   || device->getConsoleAddress() != console || device->getConsolePort() != consolePort;

    if (rebuild)
    {
        const WriteLockTryGuard guard (RemoteDeviceList::getLock(), writeTimeoutMs);
        if (guard.isEntered())
        {
            VornaLog::write ("ERROR: Remote starting with " + juce::String (count) + " devices.");

            const auto setting = getOscTemplate();
            const auto file = findTranslatorFile (setting);
            const bool usable = file != juce::File() && file.existsAsFile();
            const auto text = usable ? file.loadFileAsString() : juce::String();

            for (int j = 0; j < count; ++j)
            {
                auto* device = takeOrCreateRemote (j, deviceAddressFor (j));

                if (! usable)
                    VornaLog::write (translatorNotFoundText + setting);
                else if (! device->loadFromXmlText (text))
                    showConfirmation (brokenTranslatorText, true, false);
                else
                    device->setDictionaryFile (file);

                device->setProcessorConnection (connection.get());
                device->setConnection (connection.get());
                device->setTarget (console, consolePort);
            }
        }
    }

    if (count > 0 && getUnitVersionNumber() > tempMuteVersion)
        sendToUnit (makeTempMuteOffMessage());
}

void MainVORNAappComponent::startRemotesOnMidiRoad()
{
    stopAndClearRemotes (3103);

    const WriteLockTryGuard guard (RemoteDeviceList::getLock(), writeTimeoutMs);
    if (! guard.isEntered())
        return;

    auto* settings = getAppSettings();
    const auto inputs = MidiPorts::getInputNames();
    int made = 0;

    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto key = "MIDI:" + inputs[i];
        const auto value = settings->getValue (key, "OFF");
        const juce::File file (juce::File::isAbsolutePath (value) ? value : juce::String());

        if (value.equalsIgnoreCase ("OFF") || ! file.existsAsFile())
            continue;

        if (! areBetaFeaturesEnabled())
        {
            settings->removeValue (key);
            continue;
        }

        auto* device = new RscMIDIRemoteDevice (this, {}, false, {}, {});
        device->setDeletedWithList (true);

        if (! device->selectMidiDevice (i))
            showConfirmation (midiOutputMissingText + inputs[i], false, false);

        if (connection->getTargetAddress() != juce::IPAddress())
            device->setClientAddress (connection->getTargetAddress());

        device->setIdentity (connection->getUuid());
        device->addListener (remoteListener.get());
        RemoteDeviceList::add (device, writeTimeoutMs);
        device->setConnection (OscMsgSender::getInstance());

        device->setVariable ("ChOffset", juce::String (midiBank * made));
        device->setVariable ("ChOffset_min", juce::String (midiBank * made));
        device->loadFromXmlText (file.loadFileAsString());

        for (int aux = 1; aux <= midiAuxes; ++aux)
            device->setRemoteAux (aux, aux, midiAuxes);

        device->setTarget (juce::IPAddress::local(), firstReceivePort);
        device->setDeviceAddress (connection->getTargetAddress());
        device->setDevicePort (connection->getTargetPort());
        device->addAddressPrefix ("/");
        ++made;
    }

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
        {
            device->setVariable ("ChOffset_max", juce::String (midiBank * (midiBanks - made + i)));
            device->runInit();
        }
}

void MainVORNAappComponent::registerRemotes()
{
    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), readTimeoutMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    int consoles = 0;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
        {
            connection->addLocalHandler (device);
            device->setUser (getUser());
            device->setProcessorConnection (connection.get());
            device->setVariable ("ID", juce::String (i + 1));
            consoles += device->isMidiDevice() ? 0 : 1;
        }

    connection->setNumRemoteConsoles (consoles);

    if (RemoteDeviceList::size() > 0 && ! isTechnicianModeRefreshed (false))
    {
        consoleDetectionArmed = false;
        for (auto* prefix : { "/midi", "/template", "/ZX", "/init" })
            addAddressPrefix (prefix);
    }
}

//==============================================================================
void MainVORNAappComponent::stopRemoteDevices()
{
    if (RemoteDeviceList::size() > 0)
    {
        VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (stopCallSite));

        if (getUnitVersionNumber() > tempMuteVersion && ! isTechnicianModeRefreshed (false))
            sendToUnit (makeTempMuteOffMessage());
    }

    resetConsoleLinkProgress();
    removeAddressPrefix ("/ZX");

    // Taken out under the write lock, disabled and emptied, deleted after the lock is left:
    // no reader can still find them and no destructor runs under the lock.
    auto taken = RemoteDeviceList::removeAll (readTimeoutMs);
    for (auto* device : taken)
    {
        device->setEnabled (false);
        device->dismissOldestIncoming (false);
    }

    connection->setNumRemoteConsoles (0);

    for (auto* device : taken)
        if (device->isDeletedWithList())
            delete device;

    setAutoMappingCorrect (false);
    setAutoMappingAvailable (false);
    setConsoleNameReceived (false);
    setConsoleNameReceivedBackup (false);
}

void MainVORNAappComponent::resetConsoleLinkProgress()
{
    consoleLink.consoleLastSeen = -1;
    consoleLink.consoleEnableEchoPending = false;
    consoleLinkProgress = -1;
    consoleLinkProgressCount = 0;
}

void MainVORNAappComponent::startConsoleLink (bool force)
{
    if (! getAddressPrefixes().contains ("/ZX"))
        addAddressPrefix ("/ZX");

    if (auto* presets = userMenu != nullptr ? userMenu->getPresetPage() : nullptr)
    {
        presets->requestListOfPresets();
        presets->startTimer (1, presetListRequestMs);
    }
    connection->requestListOfSnapshots();

    resetConsoleLinkProgress();
    postCommandMessage (force ? 322 : 321);
}

void MainVORNAappComponent::reinitRemoteDevices()
{
    if (isTechnicianModeRefreshed (false))
        return;

    const BoundedReadHold hold (RemoteDeviceList::getLock());
    if (! hold.entered)
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* remote = getRemoteDevice (i))
            remote->runInit();

    scheduleDelayedInit (10, 1);
}

void MainVORNAappComponent::stampConsoleMessageTime (bool primary)
{
    // The wall clock of the last message of the primary (active) or the backup console.
    (primary ? consoleLink.activeAnnouncementStamp : consoleLink.inactiveAnnouncementStamp) = juce::Time::currentTimeMillis();
}

void MainVORNAappComponent::check3DiemRouting()
{
    ScreenCalls::note ("MainVORNAappComponent::check3DiemRouting");
}

void MainVORNAappComponent::autoMapFromConsole (bool updateOnly)
{
    ScreenCalls::note ("MainVORNAappComponent::autoMapFromConsole " + juce::String (updateOnly ? "true" : "false"));
}

void MainVORNAappComponent::updateConfigButtonIcon()
{
    ScreenCalls::note ("MainVORNAappComponent::updateConfigButtonIcon");
}

void MainVORNAappComponent::showAutoMappingAvailableDialog()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCommandMessage (323);
        return;
    }

    ScreenCalls::note ("MainVORNAappComponent::showAutoMappingAvailableDialog");
}

void MainVORNAappComponent::switchToAutoMapping() {}

void MainVORNAappComponent::offerFirmwareUpdate (const juce::String& userName)
{
    constexpr int updateAvailableCode = 15;

    if (userName == connection->getUserName())
    {
        VornaLog::write ("INFO: Device update requested for " + userName);
        return;
    }

    showConfirmation (getStatusCodeText (updateAvailableCode), false, false);
}

void MainVORNAappComponent::sendConsoleInitRequest() {}

void MainVORNAappComponent::unmapBeyondConsoleSize() {}
