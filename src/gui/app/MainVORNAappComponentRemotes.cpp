// The start of the external-control remotes (commands 321 and 322): in Admin mode with
// technician mode the remotes mirror the connection's processors, in Remote mode they
// translate a mixing console, up to Admin mode they are MIDI controllers. Existing remotes
// are rebuilt only when something they were given has changed, or when forced. Also the
// stop of the remotes and the console link's start and re-init.

#include "MainVORNAappComponent.h"

#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/VornaAlertWindow.h"
#include "client/OscMsgSenderAdvanced.h"
#include "devices/VORNAdeviceConfig.h"
#include "model/RscUser.h"
#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/DataFolders.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UserChannelMessages.h"
#include "messaging/VornaLog.h"
#include "remote/ConsoleSocketNames.h"
#include "remote/RscMIDIRemoteDevice.h"
#include "remote/platform/MidiPorts.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // readTimeoutMs is the total wait and readStepMs the length of one try, so the read lock gets
    // up to 2000 / 100 = 20 tries. writeTimeoutMs limits one attempt at the write lock.
    constexpr juce::uint32 readTimeoutMs = 2000, writeTimeoutMs = 100, readStepMs = 100;
    constexpr int stopCallSite = 1509;
    constexpr int presetListRequestMs = 1000;
    // Compared with a strict greater-than, so a unit reporting exactly 50600 is not sent the temp
    // mute message.
    constexpr int tempMuteVersion = 50600;
    // Used for the channel offsets of the MIDI remotes: remote number n (from 0) starts at channel
    // offset 8 * n, and the 18 banks give the upper end of the range.
    constexpr int midiBank = 8, midiBanks = 18, midiAuxes = 32;

    const juce::String multipleInstancesText ("Remote Mode will NOT work with multiple instances. Please restart :app.");
    const juce::String brokenTranslatorText ("Broken Translator-File");
    const juce::String translatorNotFoundText ("ERROR: Translator-File not found: ");
    const juce::String midiOutputMissingText ("MIDI-Output not found for device ");

    // The console link's texts.
    const juce::String noRoutingText ("No channels routed to 3Zizo! ");
    const juce::String multipleRoutingsText ("Multiple inputs routed to 3D or non-linear routing. ");
    const juce::String nonLinearText ("<EXT CTRL>Non-linear routing: ");
    const juce::String autoMappingTitle ("AUTO MAPPING AVAILABLE");
    const juce::String autoMappingText ("Your DiGiCo has sent direct out / merge input socket names that can be used for "
                                        "AUTO Mapping.\nCurrently, Manual Mapping is selected in CONFIG > EXT CTRL.");
    const juce::String missingMappingText (
        "Missing Channel or Aux Mapping. Channel direct outs need to be routed to a socket name VORNA 1, VORNA 2, etc. "
        "\nAnd it will map all auxes with merge inputs using socket name VORNA 1, VORNA 2, etc.");
    const juce::String cascadeNameText ("VORNA processor device name contains cascade suffix \"(...)\" but Merge Input "
                                        "socket name does not: ");
    const juce::String cascadeSocketText ("Merge Input socket name contains cascade suffix \"(...)\" but VORNA "
                                          "processor device name does not: ");
    const juce::String noCascadeMatchText ("No VORNA processor with match cascade suffix found: ");
    const juce::String configIconBase ("vorna_plendor_buttons_settings");
    // Property key on the config button that holds the name of the icon it shows now. It lets
    // updateConfigButtonIcon skip work when the icon stays the same.
    constexpr const char* lastDrawablePrefix = "LastDrawablePrefix";

    // Counts a console reports (or "/Vq/control/initRequest" asks for) drive loops here.
    constexpr int maxConsoleAuxes = 192, maxConsoleChannels = 384, maxConsoleGroups = 192;
    // At either of these counts a mapping pass stops feeding single init requests to a link and
    // schedules one complete init instead.
    constexpr int maxInitRequests = 1000, busyLinkJobs = 1000;
    // Console inputs share one number range: channels run up to groupOffset, groups follow from
    // groupOffset + 1. This is the last number a loop over both has to visit.
    constexpr int socketInputs = RscOSCRemoteDevice::groupOffset + maxConsoleGroups;
    constexpr juce::uint32 listWriteMs = 5000, listReadMs = 5000;
    // A marker that appears only in the log line about switching to active; no decision depends on
    // it.
    constexpr int mappingPassTag = 14142;

    // A negative count becomes 0, so loops from 1 to the count simply do not run; a count that is
    // too large is cut to the limit.
    int clampCount (int value, int limit) { return juce::jlimit (0, limit, value); }

    // Unmapped is a marker at the upper end of the number range, not 0. A number counts as a link
    // from 1 up to just below it, so 0 and negative values are unlinked too.
    bool isLinked (int value) { return value >= 1 && value < RscOSCRemoteDevice::unmapped; }

    // The init requests carry the aux and the input in the address itself, so the message needs no
    // arguments.
    oscpkt::Message makeEmpty (const juce::String& address) { return oscpkt::Message (address.toStdString()); }

    oscpkt::Message makeDeactivate (const juce::String& address)
    {
        oscpkt::Message m (address.toStdString());
        m.pushInt32 (0);
        return m;
    }

    // The clamped sizes of one console. They are read once per use, so a loop does not see its
    // limit change when the console reports new counts meanwhile.
    struct ConsoleSizes
    {
        int auxes = 0, channels = 0, groups = 0;
    };

    // Every count passes through clampCount because it comes from the console and sets the length
    // of loops here.
    ConsoleSizes readSizes (const RscOSCRemoteDevice& link)
    {
        return { clampCount (link.getNumAuxes(), maxConsoleAuxes), clampCount (link.getNumChannels(), maxConsoleChannels),
                 clampCount (link.getNumGroups(), maxConsoleGroups) };
    }

    // Turns the shared input number back into a channel or group address. For aux 2, input 7 gives
    // /init/aux/2/ch/7, and groupOffset + 3 gives /init/aux/2/grp/3.
    juce::String initAddress (int aux, int consoleInput)
    {
        return consoleInput <= RscOSCRemoteDevice::groupOffset
                 ? "/init/aux/" + juce::String (aux) + "/ch/" + juce::String (consoleInput)
                 : "/init/aux/" + juce::String (aux) + "/grp/" + juce::String (consoleInput - RscOSCRemoteDevice::groupOffset);
    }

    // The init requests of one aux: channel 1 and every linked channel, every linked group.
    void addInitRequestsForAux (const RscOSCRemoteDevice& link, int aux, const ConsoleSizes& sizes,
                                juce::StringArray& requests)
    {
        // Channel 1 is asked for even when it is not linked, so an aux yields at least one request
        // as long as the console has a channel.
        for (int k = 1; k <= sizes.channels; ++k)
            if (k == 1 || link.findLocalInputForConsoleChannel (k) < RscOSCRemoteDevice::unmapped)
                requests.add (initAddress (aux, k));

        // Groups have no such exception: an unlinked group 1 is left out.
        for (int k = 1; k <= sizes.groups; ++k)
            if (link.findLocalInputForConsoleGroup (k) < RscOSCRemoteDevice::unmapped)
                requests.add (initAddress (aux, RscOSCRemoteDevice::groupOffset + k));
    }

    // The read side for the whole start, tried in steps of 100 ms for at most 2000 ms.
    struct BoundedReadHold
    {
        // The loop ends at the first successful try. The caller must test entered afterwards,
        // since a full run of failed tries leaves the lock untaken.
        explicit BoundedReadHold (const RscReadWriteLock& l) : lock (l)
        {
            for (juce::uint32 waited = 0; ! entered && waited < readTimeoutMs; waited += readStepMs)
                entered = lock.tryEnterReadWithTimeout (readStepMs);
        }
        // Leaves the lock only if it was entered, so a timed-out hold does not release a read side
        // it never had.
        ~BoundedReadHold()
        {
            if (entered)
                lock.exitRead();
        }
        // A reference, so the lock must outlive the hold.
        const RscReadWriteLock& lock;
        bool entered = false;
    };

    // Accepts the setting as a full file name, as a name without extension, or as the middle part
    // of a template name, ignoring case. A setting "Desk" finds Desk.VORNAremote as well as
    // OSC_Desk_template.VORNAremote. The first hit in sorted order wins; without a hit the result
    // is an empty File, which callers must test for.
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

// The window as the listener of the remotes it makes. It may be told on a translator's
// thread while the translator holds its variable lock, and after the window went: the
// window clears it before it goes.
struct MainVORNAappComponent::RemoteListener : RscOSCRemoteDevice::Listener
{
    explicit RemoteListener (MainVORNAappComponent& w) : window (&w) {}

    void remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                              const juce::String& newValue, RscOSCRemoteDevice* device) override
    {
        // The lock is held through the whole call into the window, not just for the pointer test.
        // A detach on another thread therefore waits until a running notification is finished, and
        // the window cannot go away in the middle of one.
        const juce::ScopedLock sl (lock);
        if (window != nullptr)
            window->remoteDeviceChanged (kind, key, oldValue, newValue, device);
    }

    void detach()
    {
        // Once this returns, later notifications find a null window and do nothing. It may block
        // for as long as a notification is running on another thread.
        const juce::ScopedLock sl (lock);
        window = nullptr;
    }

    juce::CriticalSection lock;
    MainVORNAappComponent* window;
};

// The remotes were given a raw pointer to the listener, so the listener object is kept and just
// its link to the window is cut.
void MainVORNAappComponent::detachRemoteListener()
{
    if (remoteListener != nullptr)
        remoteListener->detach();
}

//==============================================================================
void MainVORNAappComponent::startRemoteDevices (bool force)
{
    // Made on the first start and reused afterwards, so the remotes of later starts report to the
    // same listener object.
    if (remoteListener == nullptr)
        remoteListener = std::make_shared<RemoteListener> (*this);

    // The hold lasts until this method returns. The road methods below ask for the write lock
    // while this thread still has the read side, so the lock has to allow that step up.
    const BoundedReadHold hold (RemoteDeviceList::getLock());
    if (! hold.entered)
    {
        VORNA_LOG_TIMEOUT ("CRITICAL: ");
        return;
    }

    // Both values are read once here, so the choice of road rests on one consistent pair.
    const int mode = connection->getTechnicianMode();
    const bool technician = isTechnicianModeRefreshed (false);

    // The technician test has to come first, because Admin mode also meets the last condition and
    // would otherwise end up on the MIDI road. A mode that meets none of the three conditions
    // leaves the list as it is.
    if (mode == adminMode && technician)
        startRemotesOnTechnicianRoad (force);
    else if (mode > 89)
        startRemotesOnConsoleRoad (force);
    else if (mode <= adminMode)
        startRemotesOnMidiRoad();

    // Runs even when no remote was rebuilt, so handlers, user, IDs and the console count are
    // refreshed on each start that got the lock.
    registerRemotes();
}

// Switches the remotes off and empties their queues while they are still in the list, then hands
// over to stopRemoteDevices for the removal. The callSite number only tells the log which caller
// asked for the stop.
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

    // Called with an empty list as well, because it also resets the link progress, the /ZX prefix
    // and the auto mapping flags.
    stopRemoteDevices();
}

// Returns the remote at this index, reused if there is one and otherwise newly made and added.
// Both callers hold the write lock and go through the indices upwards from 0, so a new remote
// lands at the index asked for.
RscOSCRemoteDevice* MainVORNAappComponent::takeOrCreateRemote (int index, const juce::IPAddress& processorAddress)
{
    auto* device = getRemoteDevice (index);
    if (device == nullptr)
    {
        device = new RscOSCRemoteDevice();
        // Marks the remote as owned by the list: stopRemoteDevices deletes just those devices that
        // carry this mark.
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

    // Set after the comparison above, which needs the old address to notice that the processor has
    // changed.
    device->setDeviceAddress (processorAddress);
    // The ID is one-based: the remote at index 0 gets "1". registerRemotes writes the same value
    // again.
    device->setVariable ("ID", juce::String (index + 1));
    const int port = connection->getSecondaryDevicePort (index);
    // A secondary port of 0 means none is set for this index, and the main connection's port is
    // used.
    device->setDevicePort (port != 0 ? port : connection->getTargetPort());
    return device;
}

// All remotes made here point at the one main target. Unlike the console road, this one loads no
// translator file.
void MainVORNAappComponent::startRemotesOnTechnicianRoad (bool force)
{
    // With any count other than one the list is cleared first. The size test further down is then
    // still true and asks for the rebuild.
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

    // If the write lock cannot be had in time, the method gives up without changing a remote; a
    // later start makes the comparison again.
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

// Keeps one remote per controlled device, each with its own processor address, and gives each the
// translator file and the console as target. Remotes that already match are left running, which
// keeps what their translators have learned.
void MainVORNAappComponent::startRemotesOnConsoleRoad (bool force)
{
    if (getNumMainComponents() > 1)
    {
        showConfirmation (multipleInstancesText, true, false);
        connection->setTechnicianMode (adminMode);
    }

    const int count = getNumRemoteControlledDevices();

    // A different number of devices is not patched up: the old remotes are all stopped, and the
    // size test below then leads to a rebuild.
    if (RemoteDeviceList::size() != count)
        stopAndClearRemotes (3102);

    const auto console = juce::IPAddress (getActiveDigiIP());
    const int consolePort = getDigiPort();

    // Used both for the comparison and for the rebuild. If the two worked out the address
    // differently, the remotes would look changed on every start.
    auto deviceAddressFor = [this] (int j)
    {
        // A default-constructed address stands for "no secondary device at this index"; the main
        // target then takes its place.
        const juce::IPAddress secondary (connection->getSecondaryDeviceAddress (j));
        return secondary != juce::IPAddress() ? secondary : connection->getTargetAddress();
    };

    // One differing remote is enough to rebuild the whole list, since the translator text and the
    // console target are shared by all of them.
    bool rebuild = RemoteDeviceList::size() != count || force;
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
            rebuild = rebuild || device->getDeviceAddress() != deviceAddressFor (i)
                   || device->getConsoleAddress() != console || device->getConsolePort() != consolePort;

    if (rebuild)
    {
        // A scoped guard: it ends with this block, so the temp mute message below goes out without
        // the write lock. If the lock is not entered, the remotes stay as they were.
        const WriteLockTryGuard guard (RemoteDeviceList::getLock(), writeTimeoutMs);
        if (guard.isEntered())
        {
            VornaLog::write ("ERROR: Remote starting with " + juce::String (count) + " devices.");

            const auto setting = getOscTemplate();
            const auto file = findTranslatorFile (setting);
            const bool usable = file != juce::File() && file.existsAsFile();
            // Read once before the loop, so every remote gets the same text even if the file
            // changes on disk meanwhile.
            const auto text = usable ? file.loadFileAsString() : juce::String();

            for (int j = 0; j < count; ++j)
            {
                auto* device = takeOrCreateRemote (j, deviceAddressFor (j));

                // A missing or broken translator does not stop the start: the remote still gets
                // its connections and target below. The dictionary file is set only after the text
                // has loaded.
                if (! usable)
                    VornaLog::write (translatorNotFoundText + setting);
                else if (! device->loadFromXmlText (text))
                    showConfirmation (brokenTranslatorText, true, false);
                else
                    device->setDictionaryFile (file);

                device->setProcessorConnection (connection.get());
                device->setConnection (connection.get());
                // Stores the console address and port that the next start compares against.
                device->setTarget (console, consolePort);
            }
        }
    }

    // Sent on every pass with at least one device, whether or not the remotes were rebuilt.
    if (count > 0 && getUnitVersionNumber() > tempMuteVersion)
        sendToUnit (makeTempMuteOffMessage());
}

// Makes one remote for each MIDI input that has a translator file in the settings. There is no
// comparison with existing remotes: this road stops everything and builds anew each time, which is
// why it takes no force flag.
void MainVORNAappComponent::startRemotesOnMidiRoad()
{
    stopAndClearRemotes (3103);

    const WriteLockTryGuard guard (RemoteDeviceList::getLock(), writeTimeoutMs);
    if (! guard.isEntered())
        return;

    auto* settings = getAppSettings();
    // The position in this list is also the index handed to selectMidiDevice, so skipped inputs
    // must not shift it.
    const auto inputs = MidiPorts::getInputNames();
    int made = 0;

    for (int i = 0; i < inputs.size(); ++i)
    {
        // One setting per input name: either "OFF", which is also the default, or the absolute
        // path of a translator file.
        const auto key = "MIDI:" + inputs[i];
        const auto value = settings->getValue (key, "OFF");
        // A relative value is replaced by an empty path, because a juce::File must be built from
        // an absolute one. The empty file does not exist, so such an input is skipped below.
        const juce::File file (juce::File::isAbsolutePath (value) ? value : juce::String());

        if (value.equalsIgnoreCase ("OFF") || ! file.existsAsFile())
            continue;

        // With beta features off, the setting is removed as well as ignored. The input stays off
        // later until a file is chosen for it again.
        if (! areBetaFeaturesEnabled())
        {
            settings->removeValue (key);
            continue;
        }

        auto* device = new RscMIDIRemoteDevice (this, {}, {}, {});
        device->setDeletedWithList (true);

        // A missing output leads to a message but not to a skip: the remote is still added to the
        // list.
        if (! device->selectMidiDevice (i))
            showConfirmation (midiOutputMissingText + inputs[i], false, false);

        if (connection->getTargetAddress() != juce::IPAddress())
            device->setClientAddress (connection->getTargetAddress());

        device->setIdentity (connection->getUuid());
        device->setAppIdentity (connection->getUuid());
        device->addListener (remoteListener.get());
        RemoteDeviceList::add (device, writeTimeoutMs);
        // Its own sender part is its console: what its rules send that way leaves as MIDI.
        device->setConnection (static_cast<OscMsgSender*> (device));

        // The offset counts the remotes made so far, not the position of the input: the third
        // remote gets 8 * 2 = 16 even if inputs before it were switched off. The offsets are set
        // before the translator is loaded.
        device->setVariable ("ChOffset", juce::String (midiBank * made));
        device->setVariable ("ChOffset_min", juce::String (midiBank * made));
        device->loadFromXmlText (file.loadFileAsString());

        // Links the auxes one to one, 1 to 1 up to 32 to 32, as there is no console whose socket
        // names could supply a mapping.
        for (int aux = 1; aux <= midiAuxes; ++aux)
            device->setRemoteAux (aux, aux, midiAuxes);

        // The target is this machine itself; the processor address and port are set separately in
        // the next two lines.
        device->setTarget (juce::IPAddress::local(), firstReceivePort);
        device->setDeviceAddress (connection->getTargetAddress());
        device->setDevicePort (connection->getTargetPort());
        // OSC addresses begin with a slash, so this prefix fits all of them.
        device->addAddressPrefix ("/");
        ++made;
    }

    // A second pass, because the upper offset depends on the final number of remotes. With two
    // made, the first gets 8 * (18 - 2 + 0) = 128 and the second 8 * (18 - 2 + 1) = 136, so the
    // remotes stay 8 channels apart at the top end too.
    for (int i = 0; i < RemoteDeviceList::size(); ++i)
        if (auto* device = getRemoteDevice (i))
        {
            device->setVariable ("ChOffset_max", juce::String (midiBank * (midiBanks - made + i)));
            // The init comes last so that the translator's init rules find ChOffset_max already
            // set.
            device->runInit();
        }
}

// Ties the remotes in the list to the connection, whichever road made them, and tells the
// connection how many of them are consoles.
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
            // MIDI remotes are registered like the others but not counted as consoles.
            consoles += device->isMidiDevice() ? 0 : 1;
        }

    connection->setNumRemoteConsoles (consoles);

    // In technician mode, or with an empty list, the console detection and the address prefixes
    // are left alone.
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
    // The log line and the temp mute message need a remote to stop; the clean-up after them runs
    // for an empty list too.
    if (RemoteDeviceList::size() > 0)
    {
        VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (stopCallSite));

        if (getUnitVersionNumber() > tempMuteVersion && ! isTechnicianModeRefreshed (false))
            sendToUnit (makeTempMuteOffMessage());
    }

    resetConsoleLinkProgress();
    // startConsoleLink and registerRemotes add this prefix again when a link comes up.
    removeAddressPrefix ("/ZX");

    // Taken out under the write lock, disabled and emptied, deleted after the lock is left:
    // no reader can still find them and no destructor runs under the lock.
    auto taken = RemoteDeviceList::removeAll (readTimeoutMs);
    for (auto* device : taken)
    {
        // Done again here for callers that come straight to this method without
        // stopAndClearRemotes. The remotes must be quiet before they are deleted below.
        device->setEnabled (false);
        device->dismissOldestIncoming (false);
    }

    // Set to 0 before the deletion, so the connection no longer counts remotes that are about to
    // go.
    connection->setNumRemoteConsoles (0);

    // A device without the ownership mark is only taken off the list; its owner still has to
    // delete it.
    for (auto* device : taken)
        if (device->isDeletedWithList())
            delete device;

    // These flags describe the console that was just dropped. Left set, they would make the next
    // link look as if its console had already named itself or offered a mapping.
    setAutoMappingCorrect (false);
    setAutoMappingAvailable (false);
    setConsoleNameReceived (false);
    setConsoleNameReceivedBackup (false);
}

// Shared by stop and start, so that a new link begins from the same values however the last one
// ended.
void MainVORNAappComponent::resetConsoleLinkProgress()
{
    consoleLink.consoleLastSeen = -1;
    consoleLink.consoleEnableEchoPending = false;
    consoleLinkProgress = -1;
    consoleLinkProgressCount = 0;
}

void MainVORNAappComponent::startConsoleLink (bool force)
{
    // startRemoteDevices may have added the prefix through registerRemotes already; the test
    // avoids a second entry.
    if (! getAddressPrefixes().contains ("/ZX"))
        addAddressPrefix ("/ZX");

    // The user menu and its preset page may both be absent. The snapshots are requested either
    // way.
    if (auto* presets = userMenu != nullptr ? userMenu->getPresetPage() : nullptr)
    {
        presets->requestListOfPresets();
        presets->startTimer (1, presetListRequestMs);
    }
    connection->requestListOfSnapshots();

    resetConsoleLinkProgress();
    // The start itself runs later from the message loop, as command 322 when forced and 321
    // otherwise. The remotes therefore do not exist yet when this method returns.
    postCommandMessage (force ? 322 : 321);
}

// Runs the init of the existing remotes again without rebuilding them; in technician mode it does
// nothing.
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

// Looks at the routings into the sink "3Zizo" and shows at most one message: none routed, too many
// routed, or the first one that is not linear.
void MainVORNAappComponent::check3DiemRouting()
{
    if (isOfflineEditor())
        return;

    auto config = connection->getDeviceConfig();
    if (config == nullptr)
        return;

    // Routings from "Silence" and those to sink channels beyond the number of inputs do not count
    // as routed.
    const int inputs = config->getNumberOfInputs();
    juce::Array<RoutingObject> left;
    for (auto& routing : config->getRoutingsToSink ("3Zizo", false))
        if (routing.getSrc() != "Silence" && routing.SnkCh <= inputs)
            left.add (routing);

    // Device type 3000 may have two routings into the sink, other types one.
    const int allowed = config->getDeviceType() == 3000 ? 2 : 1;
    juce::String text;

    // With an acceptable count, each routing must start at source channel 1 and land on sink
    // channel 1, 33 or 65. Source 1 to sink 33 passes; source 1 to sink 2 and source 9 to sink 33
    // are reported.
    if (left.isEmpty())
        text = noRoutingText;
    else if (left.size() > allowed)
        text = multipleRoutingsText;
    else
        for (auto& routing : left)
            if (! (routing.SrcCh == 1 && (routing.SnkCh == 1 || routing.SnkCh == 33 || routing.SnkCh == 65)))
            {
                text = nonLinearText + routing.toShortString();
                break;
            }

    if (text.isNotEmpty())
        showConfirmation (text, true, false);
}

//==============================================================================
void MainVORNAappComponent::remoteDeviceChanged (int kind, const juce::String& key, const juce::String& oldValue,
                                                 const juce::String& newValue, RscOSCRemoteDevice* link)
{
    // For a template with "lite" in its name no unmappings are recorded, so sendDeactivations has
    // nothing to send for them.
    const bool lite = getOscTemplate().containsIgnoreCase ("lite");

    // Here the key is the local input and the values are console channels. If input 5 goes from
    // channel 12 to unmapped, 12 and 5 are recorded; if it is linked to 12 again before the next
    // pass, both entries are erased.
    if (kind == RscOSCRemoteDevice::inputMapping)
    {
        const int value = newValue.getIntValue();
        // Notifications can arrive on a translator's thread while a mapping pass collects the
        // records, so both sides take this lock.
        const juce::ScopedLock sl (unmappedLock);
        if ((value <= 0 || value == RscOSCRemoteDevice::unmapped) && getUser() != nullptr && ! lite)
        {
            unmappedConsoleChannels.insert (oldValue.getIntValue());
            unmappedLocalInputs.insert (key.getIntValue());
        }
        else
        {
            unmappedConsoleChannels.erase (value);
            unmappedLocalInputs.erase (key.getIntValue());
        }
        return;
    }

    // Here the key is the mix and the values are console auxes. If mix 3 leaves aux 7, the map
    // gets 7 -> 3, so that the pass later knows which mix has to hide its channels.
    if (kind == RscOSCRemoteDevice::outputMapping)
    {
        if (lite)
            return;

        const int value = newValue.getIntValue();
        const juce::ScopedLock sl (unmappedLock);
        if (value <= 0 || value == RscOSCRemoteDevice::unmapped)
            unmappedConsoleAuxes[oldValue.getIntValue()] = key.getIntValue();
        else
            unmappedConsoleAuxes.erase (value);
        return;
    }

    if (kind != RscOSCRemoteDevice::localVariable)
        return;

    // The position in the list without waiting: the caller may hold its variable lock.
    int n = -1;
    // The position is needed for the log text only. If the lock is busy, n stays -1 and the
    // handling goes on.
    if (RemoteDeviceList::getLock().tryEnterRead())
    {
        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (getRemoteDevice (i) == link)
                n = i;
        RemoteDeviceList::getLock().exitRead();
    }

    const auto line = " RemoteDevice #" + juce::String (n) + " changed: " + describeRemoteChangeKind (kind) + " " + key
                    + " from " + oldValue + " to " + newValue;
    const int mappingMode = getDigiMappingMode();
    bool mapped = false;

    // The new name is tested before the old one, so a change from one VORNA socket to another
    // counts as mapped, not as unmapped. Unmapped changes go on to the common end below with
    // mapped still false.
    if (key.startsWith ("AuxMerge") && isVornaMergeSocketName (newValue))
    {
        VornaLog::write ("INFO: AUX mapped." + line);
        mapped = true;
    }
    else if (key.startsWith ("AuxMerge") && isVornaMergeSocketName (oldValue))
        VornaLog::write ("INFO: AUX unmapped." + line);
    else if (key.startsWith ("InputDirectOut") && isVornaSocketName (newValue))
    {
        VornaLog::write ("INFO: INPUT mapped." + line);
        mapped = true;
    }
    else if (key.startsWith ("InputDirectOut") && isVornaSocketName (oldValue))
        VornaLog::write ("INFO: INPUT unmapped." + line);
    else if (key.startsWith ("InputStereo") && mappingMode == 2)
        VornaLog::write ("INFO: INPUTSTEREO changed." + line);
    else if (! (key.equalsIgnoreCase ("nCh") || key.equalsIgnoreCase ("nGroups") || key.equalsIgnoreCase ("nAuxes")))
        return;

    // The rest runs on the message thread, where the timers and the other links are.
    juce::Component::SafePointer<MainVORNAappComponent> self (this);
    // Captures copies and a SafePointer, not this: the call may run after the window has been
    // deleted and then returns at once.
    auto finish = [self, mappingMode, mapped]
    {
        if (self == nullptr)
            return;
        // In mode 2 the changes lead to a remap after 500 ms. In mode 1 a newly mapped socket
        // brings up the offer to switch to it.
        if (mappingMode == 2)
            self->scheduleDelayedRemap (500);
        else if (mappingMode == 1 && mapped)
            self->showAutoMappingAvailableDialog();
        self->setAutoMappingAvailable (true);
    };

    // A caller on another thread just queues the work and goes on, so it does not wait for the
    // message thread while holding its own locks.
    if (juce::MessageManager::existsAndIsCurrentThread())
        finish();
    else
        juce::MessageManager::callAsync (finish);
}

// 0 asks for the console channels, 1 for the local inputs, and any other number for the console
// auxes.
int MainVORNAappComponent::getNumUnmapped (int set) const
{
    const juce::ScopedLock sl (unmappedLock);
    return set == 0 ? (int) unmappedConsoleChannels.size()
         : set == 1 ? (int) unmappedLocalInputs.size() : (int) unmappedConsoleAuxes.size();
}

//==============================================================================
void MainVORNAappComponent::autoMapFromConsole (bool updateOnly)
{
    // Held to the end of the pass, including the call of sendDeactivations, which asks for the
    // read side of the same lock on this thread.
    const WriteLockTryGuard guard (RemoteDeviceList::getLock(), listWriteMs);
    if (! guard.isEntered())
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    // A pass needs state 7 or higher, or updateOnly, and at least one remote, since the first one
    // supplies the console's sizes below.
    if (! ((autoDiGiCoMapState >= 7 || updateOnly) && RemoteDeviceList::size() > 0))
        return;

    auto* first = getRemoteDevice (0);
    const auto templateName = getOscTemplate();
    const bool notLite = ! templateName.containsIgnoreCase ("lite");

    // Setup to active once the console has sent its first aux and input.
    if (getDigiMappingMode() == 2 && getDigiSyncDirection() == 1 && first->getVariable ("Aux1Received", {}).isNotEmpty()
        && first->getVariable ("Input1Received", {}).isNotEmpty() && ! isTimerRunning (11))
    {
        VornaLog::write ("CRITICAL: Switching to active now! " + juce::String (mappingPassTag));
        setDigiSyncDirection (4);
        scheduleDelayedInit (100, 1);
    }
    else if (getDigiSyncDirection() != 4)
    {
        VornaLog::write ("CRITICAL: Remaining in SETUP for now! updatebutnothingelse:" + juce::String (updateOnly ? 1 : 0)
                         + " autoDiGiCoMapState:" + juce::String (autoDiGiCoMapState));
    }

    // Without a device config both totals are 0, and the range checks below then turn each socket
    // number into unmapped.
    auto config = connection->getDeviceConfig();
    const int totalInputs = config != nullptr ? config->getTotalNumberOfInputs() : 0;
    const int totalUsers = config != nullptr ? config->getTotalNumberOfUsers() : 0;
    juce::StringArray warnings;

    // A state above 7 does no mapping and goes back to 0. So a pass at 7 that changed something
    // moves on to 8, and the next call ends the sequence.
    if (autoDiGiCoMapState == 7 || updateOnly)
    {
        // The first remote's sizes decide which inputs and auxes exist for all links. The sizes
        // read per link below only limit that link's init requests.
        const auto firstSizes = readSizes (*first);
        // The aux loop runs to the default count, not to the reported one, so that auxes the
        // console does not have are visited and unlinked.
        const int defaultAuxes = clampCount (first->getDefaultNumAuxes(), maxConsoleAuxes);
        const bool cascade = connection->userNameEndsWithBracket();
        const auto userName = connection->getUserName();
        bool changed = false;

        for (int index = 0; index < RemoteDeviceList::size(); ++index)
        {
            auto* link = getRemoteDevice (index);
            if (link == nullptr)
                continue;

            const auto sizes = readSizes (*link);
            // Kept per link, because each link's messages go to its own processor at the end of
            // the loop.
            std::vector<oscpkt::Message> processorMessages;
            juce::StringArray initRequests;

            for (int n = 1; n <= socketInputs; ++n)
            {
                juce::String name;
                if (! link->tryGetVariable ("InputDirectOut" + juce::String (n), {}, name))
                    continue; // a timed-out read is no socket name

                // An unknown name says nothing about the routing, so the present mapping is left
                // as it is.
                if (name == ConsoleSocketNames::unknownName)
                {
                    VornaLog::write ("DEBUG: DIGICO_MERGEINPUT_DIRECTOUT_UNKNOWN");
                    continue;
                }

                int local = ConsoleSocketNames::getDirectOutNumber (name);
                // A name that is no VORNA socket, or a number outside the processor's inputs,
                // means "not linked". With 64 inputs, socket number 65 ends up here.
                if (! isVornaSocketName (name) || local < 1 || local > totalInputs)
                    local = RscOSCRemoteDevice::unmapped;
                // Channels are compared directly, groups after taking off the offset. With 4
                // groups reported, input groupOffset + 5 is unmapped even if its socket name fits.
                if (n <= RscOSCRemoteDevice::groupOffset ? n > firstSizes.channels
                                                         : n - RscOSCRemoteDevice::groupOffset > firstSizes.groups)
                    local = RscOSCRemoteDevice::unmapped;

                if (local == RscOSCRemoteDevice::unmapped && link->findLocalInputForConsoleChannel (n) >= RscOSCRemoteDevice::unmapped
                    && (n <= RscOSCRemoteDevice::groupOffset
                        || link->findLocalInputForConsoleGroup (n - RscOSCRemoteDevice::groupOffset) >= RscOSCRemoteDevice::unmapped))
                    continue; // nothing to take away

                // The channel settings are looked up only for a real local input and a present
                // user; otherwise a null pointer is passed on.
                auto* channel = getUser() != nullptr && local != RscOSCRemoteDevice::unmapped
                                  ? getUser()->getChannelSettingsList().getChannelByNumber (local) : nullptr;

                // On false, nothing is logged, no init is requested and the pass does not count as
                // changed.
                if (! link->mapConsoleInput (local, n, totalInputs, processorMessages, notLite, notLite, channel))
                    continue;

                changed = true;
                VornaLog::write ("DEBUG: SDinput:" + juce::String (n) + " >>>>> DIRECTOUT:" + juce::String (local));
                // The input that changed is requested for aux 1 and for each linked aux, not for
                // the auxes without a mix.
                for (int a = 1; a <= sizes.auxes; ++a)
                    if (a == 1 || link->getLocalAuxForRemote (a) < RscOSCRemoteDevice::unmapped)
                        initRequests.add (initAddress (a, n));
            }

            for (int j = 1; j <= defaultAuxes; ++j)
            {
                juce::String name;
                if (! link->tryGetVariable ("AuxMerge" + juce::String (j), {}, name) || name == ConsoleSocketNames::unknownName)
                    continue;

                const int number = ConsoleSocketNames::getMergeInputNumber (name);
                // The socket name and this processor's name must both have a bracket suffix or
                // both lack it. Several links can report the same name, so duplicates are dropped.
                if (name.isNotEmpty() && number > 0 && name.contains ("(") != cascade)
                    warnings.addIfNotAlreadyThere ((cascade ? cascadeNameText : cascadeSocketText) + name);

                const bool bracketed = name.contains ("(") && name.contains (")");
                if (bracketed)
                {
                    const auto unit = getUnitName();
                    // Builds the name the matching processor should have: the unit's name up to
                    // its last bracket plus the bracket part of the socket. Unit "Desk (1)" and
                    // socket "VORNA 3 (2)" give "Desk (2)".
                    const auto expected = (unit.containsIgnoreCase ("(") ? unit.upToLastOccurrenceOf ("(", false, true) : unit)
                                        + name.fromLastOccurrenceOf ("(", true, true).upToLastOccurrenceOf (")", true, true);
                    if (! connection->findKnownUserByName (expected))
                        warnings.addIfNotAlreadyThere (noCascadeMatchText + name + ". It would need to be named " + expected);
                }

                const auto served = connection->getSecondaryDeviceNameByIp (link->getDeviceAddress());
                const auto ownSuffix = ConsoleSocketNames::getCascadeSuffix (name);
                // If no secondary device is known at the link's address, the main connection's
                // name supplies the suffix.
                const auto servedSuffix = ConsoleSocketNames::getCascadeSuffix (served.isNotEmpty() ? served : userName);
                const bool suffixMatch = ownSuffix.isNotEmpty() && servedSuffix.isNotEmpty()
                                      && ownSuffix.equalsIgnoreCase (servedSuffix);

                // Two merge inputs belong to one mix: 1 and 2 give mix 1, 3 and 4 give mix 2. A
                // number of 0 gives 0, which the range check below turns into unmapped.
                int mix = (number + 1) / 2;
                // With suffixes, a link takes just the auxes whose suffix matches its own
                // processor. Without them, the first link takes the auxes and the others take
                // none.
                if (cascade || bracketed)
                {
                    if (! suffixMatch)
                        mix = RscOSCRemoteDevice::unmapped;
                }
                else if (index > 0)
                    mix = RscOSCRemoteDevice::unmapped;

                if (mix < 1 || mix > totalUsers || j > firstSizes.auxes)
                    mix = RscOSCRemoteDevice::unmapped;

                const int old = link->getLocalAuxForRemote (j);
                if (mix == old)
                    continue;

                VornaLog::write ("DEBUG: SDaux:" + juce::String (j) + " >>>>> mergeInput:" + juce::String (mix));
                changed = true;

                // The new mix is linked before the old one is released. If aux 5 moves from mix 2
                // to mix 3, mix 3 gets the aux, its name and its init requests, then mix 2 is
                // unlinked and named "Mix 2" again.
                if (isLinked (mix))
                {
                    processorMessages.push_back (link->setRemoteAuxAndCreateMessage (mix, j, totalUsers));
                    processorMessages.push_back (makeUserNameMessage (mix, link->getVariable ("AuxName" + juce::String (j), {}), false));
                    addInitRequestsForAux (*link, j, sizes, initRequests);
                }

                if (isLinked (old))
                {
                    link->setRemoteAux (old, RscOSCRemoteDevice::unmapped, totalUsers);
                    processorMessages.push_back (makeRemoteAuxMessage (old, RscOSCRemoteDevice::unmapped));
                    processorMessages.push_back (makeUserNameMessage (old, "Mix " + juce::String (old), false));
                }
            }

            // Requests are fed to the link as if they had come in. With too many of them, a long
            // job queue or timer 21 running, one init after a second replaces them.
            if (! initRequests.isEmpty())
            {
                if (initRequests.size() >= maxInitRequests || link->getNumQueuedJobs() >= busyLinkJobs || isTimerRunning (21))
                {
                    VornaLog::write ("DEBUG: Using INIT instead.");
                    scheduleDelayedInit (1000, 1);
                }
                else
                    for (auto& request : initRequests)
                        link->handleIncomingMessage ("local", makeEmpty (request), request, false);
            }

            sendMessagesToAddress (processorMessages, link->getDeviceAddress(), link->getDevicePort());
        }

        // An unchanged pass or an update ends the sequence with 0; a changed one counts on.
        autoDiGiCoMapState = (! changed || updateOnly) ? 0 : autoDiGiCoMapState + 1;
    }
    else
    {
        autoDiGiCoMapState = 0;
    }

    if (first->countMappedInputs() == 0 || (first->countMappedOutputs() == 0 && ! templateName.contains ("lite")))
        warnings.addIfNotAlreadyThere (missingMappingText);

    // Shown after the loop over all links, so a warning collected from several of them appears
    // once.
    for (auto& warning : warnings)
        showConfirmation ("<EXT CTRL> " + warning, false, false);

    sendDeactivations();
}

// Steps 14 to 16 of a mapping pass: what the listener recorded as unmapped.
void MainVORNAappComponent::sendDeactivations()
{
    std::set<int> channels, inputs;
    std::map<int, int> auxes;
    {
        // The records are swapped out under the lock and sent after it is left. Unmappings
        // reported while the messages go out land in the emptied sets and wait for the next pass.
        const juce::ScopedLock sl (unmappedLock);
        std::swap (channels, unmappedConsoleChannels);
        std::swap (inputs, unmappedLocalInputs);
        std::swap (auxes, unmappedConsoleAuxes);
    }

    if (channels.empty() && inputs.empty() && auxes.empty())
        return;

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), listReadMs);
    if (! guard.isEntered() || RemoteDeviceList::size() == 0)
        return;

    auto* first = getRemoteDevice (0);
    // The deactivations are handed to the first remote as incoming messages, so its translator
    // decides what leaves for the console.
    auto deactivate = [first] (const juce::String& address)
    {
        first->handleIncomingMessage ("REMOTE", makeDeactivate (address), address, false);
    };

    for (int v : channels)
    {
        // The number was parsed from a notification's text, so a negative one or one beyond the
        // last group is dropped here.
        if (! juce::isPositiveAndNotGreaterThan (v, socketInputs))
            continue;
        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* link = getRemoteDevice (i))
                for (int a = 1; a <= readSizes (*link).auxes; ++a)
                    deactivate (v <= RscOSCRemoteDevice::groupOffset
                                  ? "/ZX/deactivate/" + juce::String (a) + "/ch/" + juce::String (v)
                                  : "/ZX/deactivate/" + juce::String (a) + "/grp/" + juce::String (v - RscOSCRemoteDevice::groupOffset));
    }

    // The local inputs that lost their console channel go back to default settings; without a user
    // this step is left out.
    if (auto* user = getUser())
    {
        std::vector<oscpkt::Message> messages;
        for (int input : inputs)
            if (auto* channel = user->getChannelSettingsList().getChannelByNumber (input))
                for (auto& m : channel->resetToDefault())
                    messages.push_back (m);
        sendMessagesToUnit (messages);
    }

    for (auto& [aux, mix] : auxes)
    {
        // The map's keys are parsed text as well and are limited in the same way before addresses
        // are built from them.
        if (! juce::isPositiveAndNotGreaterThan (aux, maxConsoleAuxes))
            continue;

        for (int i = 0; i < RemoteDeviceList::size(); ++i)
            if (auto* link = getRemoteDevice (i))
            {
                const auto sizes = readSizes (*link);
                for (int k = 1; k <= sizes.channels; ++k)
                    deactivate ("/ZX/deactivate/" + juce::String (aux) + "/ch/" + juce::String (k));
                for (int k = 1; k <= sizes.groups; ++k)
                    deactivate ("/ZX/deactivate/" + juce::String (aux) + "/grp/" + juce::String (k));

                // The mix that was linked to that aux hides its channels.
                std::vector<oscpkt::Message> hide;
                if (auto* user = getUser(); user != nullptr && isLinked (mix))
                    for (int c = 0; c < user->getChannelSettingsList().size(); ++c)
                        if (auto* channel = user->getChannelSettingsList().getChannel (c))
                            hide.push_back (makeChannelVisibleMessage (mix, channel->getInputChannel(), false));
                sendMessagesToUnit (hide);
            }
    }
}

//==============================================================================
void MainVORNAappComponent::showAutoMappingAvailableDialog()
{
    // Dialogs belong to the message thread. From another thread the call is turned into command
    // 323 and returns at once.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postCommandMessage (323);
        return;
    }

    // The offer is made once: after it has been shown, autoMappingOffered blocks it. It is also
    // held back when auto mapping is already on, without a connection, or behind another open
    // dialog.
    if (autoMappingOffered || getDigiMappingMode() == 2 || isGuiTestModeActive() || ! connection->isConnected()
        || hasOpenDialog())
        return;

    auto d = std::make_unique<VornaAlertWindow> (autoMappingTitle, autoMappingText, juce::MessageBoxIconType::NoIcon, this);
    d->addButton ("Online Help", 7);
    d->addButton ("Manual Mapping", 0);
    d->addButton ("AUTO Mapping", 6);
    showHeldDialog (serviceDialog, std::move (d));
    // Set only after the dialog is shown, so a call stopped by the tests above does not use up the
    // offer.
    autoMappingOffered = true;
}

void MainVORNAappComponent::switchToAutoMapping()
{
    if (getDigiMappingMode() == 2)
        return;

    showConfirmation ("Switching to " + getMappingModeName (2), false, true);
    // Set before the link is restarted and the remap is scheduled, since both come after it and
    // have to work with the new mode.
    setDigiMappingMode (2);

    if (connection->getTechnicianMode() == remoteMode)
    {
        if (RemoteDeviceList::size() > 0)
            VornaLog::write ("INFO: STOPPING REMOTE: " + juce::String (__LINE__));
        stopRemoteDevices();
        // No force is needed: the stop before it emptied the list, so the size no longer matches
        // the device count and the remotes are built anew.
        startConsoleLink (false);
    }

    scheduleDelayedRemap (500);
}

// Unlinks what lies above the sizes a console reports. With 56 channels reported, 57 to 384 are
// checked; groups and auxes are treated alike, up to 192.
void MainVORNAappComponent::unmapBeyondConsoleSize()
{
    auto config = connection->getDeviceConfig();
    const int totalInputs = config != nullptr ? config->getTotalNumberOfInputs() : 0;
    const int totalUsers = config != nullptr ? config->getTotalNumberOfUsers() : 0;
    const bool notLite = ! getOscTemplate().containsIgnoreCase ("lite");

    const BoundedReadHold hold (RemoteDeviceList::getLock());
    if (! hold.entered)
    {
        VORNA_LOG_TIMEOUT ("INFO: ");
        return;
    }

    std::vector<oscpkt::Message> messages;
    auto settingsOf = [this] (int input)
    {
        // Gives a null pointer when there is no user; mapConsoleInput is then called without
        // channel settings.
        return getUser() != nullptr ? getUser()->getChannelSettingsList().getChannelByNumber (input) : nullptr;
    };

    for (int i = 0; i < RemoteDeviceList::size(); ++i)
    {
        auto* link = getRemoteDevice (i);
        if (link == nullptr)
            continue;

        const auto sizes = readSizes (*link);
        for (int j = sizes.channels + 1; j <= maxConsoleChannels; ++j)
        {
            const int input = link->findLocalInputForConsoleChannel (j);
            if (input >= RscOSCRemoteDevice::unmapped)
                continue;
            VornaLog::write ("CRITICAL: Unmapping channel " + juce::String (j) + " as Console only has "
                             + juce::String (sizes.channels) + " inputs.");
            link->mapConsoleInput (RscOSCRemoteDevice::unmapped, j, totalInputs, messages, notLite, notLite, settingsOf (input));
        }

        for (int j = sizes.groups + 1; j <= maxConsoleGroups; ++j)
        {
            const int input = link->findLocalInputForConsoleGroup (j);
            if (input >= RscOSCRemoteDevice::unmapped)
                continue;
            VornaLog::write ("CRITICAL: Unmapping group " + juce::String (j) + " as Console only has "
                             + juce::String (sizes.groups) + " groups.");
            // Groups are looked up by their own number but unmapped by the shared input number,
            // hence the offset.
            link->mapConsoleInput (RscOSCRemoteDevice::unmapped, RscOSCRemoteDevice::groupOffset + j, totalInputs, messages,
                                   notLite, notLite, settingsOf (input));
        }

        for (int j = sizes.auxes + 1; j <= maxConsoleAuxes; ++j)
        {
            const int mix = link->getLocalAuxForRemote (j);
            if (mix >= RscOSCRemoteDevice::unmapped)
                continue;
            VornaLog::write ("CRITICAL: Unmapping mix " + juce::String (j) + " as Console only has "
                             + juce::String (sizes.auxes) + " inputs.");
            messages.push_back (link->setRemoteAuxAndCreateMessage (mix, RscOSCRemoteDevice::unmapped, totalUsers));
        }
    }

    // The messages of all links are collected first and go to the unit in one call.
    sendMessagesToUnit (messages);
}

//==============================================================================
void MainVORNAappComponent::sendConsoleInitRequest()
{
    consoleLink.consoleLastSeen = -1;

    const ReadLockTryGuard guard (RemoteDeviceList::getLock(), listReadMs);
    if (! guard.isEntered() || RemoteDeviceList::size() == 0)
        return;

    auto* first = getRemoteDevice (0);
    if (first == nullptr)
        return;

    auto sizes = readSizes (*first);
    const auto& limits = consoleLink.consoleInitLimits;
    // The larger of the reported size and the requested limit counts. With 24 auxes reported, a
    // limit of 32 gives 32, and a limit of 500 is clamped to 192.
    sizes.auxes = juce::jmax (sizes.auxes, clampCount (limits.auxes, maxConsoleAuxes));
    sizes.channels = juce::jmax (sizes.channels, clampCount (limits.channels, maxConsoleChannels));
    sizes.groups = juce::jmax (sizes.groups, clampCount (limits.groups, maxConsoleGroups));

    // The starting aux moves up by one with each completed call and returns to 1 once past the
    // end. With 3 auxes, calls cover 1 to 3, 2 to 3, 3, and then 1 to 3 again.
    if (consoleInitStartAux > sizes.auxes || consoleInitStartAux < 1)
        consoleInitStartAux = 1;

    const int direction = getDigiSyncDirection();
    for (int i = consoleInitStartAux; i <= sizes.auxes; ++i)
    {
        VornaLog::write ("INFO: Console Init Request. SyncMode: " + juce::String (direction) + " nMaxAux: "
                         + juce::String (sizes.auxes) + " nMaxCh: " + juce::String (sizes.channels) + " nMaxGrp:"
                         + juce::String (sizes.groups) + " Working on AUX " + juce::String (i));

        for (int l = 0; l < RemoteDeviceList::size(); ++l)
        {
            // Aux 1 is requested from each link even if unlinked; higher auxes only where the link
            // has a mix for them.
            auto* link = getRemoteDevice (l);
            if (link == nullptr || ! (i == 1 || link->getLocalAuxForRemote (i) < RscOSCRemoteDevice::unmapped))
                continue;

            juce::StringArray requests;
            addInitRequestsForAux (*link, i, sizes, requests);
            for (auto& request : requests)
                link->handleIncomingMessage ("local", makeEmpty (request), request, false);
        }
    }

    ++consoleInitStartAux;
}

//==============================================================================
void MainVORNAappComponent::updateConfigButtonIcon()
{
    // Counts the calls, including those that leave the button unchanged.
    ++configIconUpdates;
    if (configButton == nullptr)
        return;

    juce::String suffix;
    // Technician mode takes precedence over the connection's mode and shows the same suffix as the
    // DiGiCo_2023 template.
    if (isTechnicianMode())
        suffix = "D";
    else
        switch (connection->getTechnicianMode())
        {
            case personalMode: suffix = "P"; break;
            case showMode: suffix = "S"; break;
            case musicianMode: suffix = "M"; break;
            case remoteMode:
            {
                const auto templateSetting = getAppSettings()->getValue ("OscTemplate");
                suffix = templateSetting.contains ("DiGiCo_2023") ? "D" : templateSetting.contains ("DiGiCo Lite") ? "DL" : "OSC";
                break;
            }
            // Modes without a suffix use the plain base name.
            default: break;
        }

    const auto name = configIconBase + suffix;
    auto& properties = configButton->getProperties();
    if (properties[lastDrawablePrefix].toString() == name)
        return;

    const bool maintenance = connection->getTechnicianMode() == maintenanceMode;
    // Copies are recoloured, so the drawables handed out by getSvgIcon keep their own colours.
    auto off = getSvgIcon (name + "_svg", true)->createCopy();
    auto on = getSvgIcon (name + "_on_svg", true)->createCopy();
    off->replaceColour (getButtonTextOffColour(), maintenance ? getWarningColour() : getMainMenuTextColour());
    on->replaceColour (getButtonTextOnColour(), maintenance ? getWarningColour() : getMainMenuColour());
    configButton->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    // Stored after the images are set, so the name on record belongs to an icon the button really
    // has.
    properties.set (lastDrawablePrefix, name);
}

// Empty without a button, and also before the first icon has been set.
juce::String MainVORNAappComponent::getConfigButtonIconName() const
{
    return configButton != nullptr ? configButton->getProperties()[lastDrawablePrefix].toString() : juce::String();
}

//==============================================================================
void MainVORNAappComponent::offerFirmwareUpdate (const juce::String& userName)
{
    constexpr int updateAvailableCode = 15;

    // An update reported for another device is only announced with the status text; just the
    // connected one goes on to the update itself.
    if (userName != connection->getUserName())
    {
        showConfirmation (getStatusCodeText (updateAvailableCode), false, false);
        return;
    }

    // Without a user menu or its status screen the call ends without a message.
    if (userMenu != nullptr)
        if (auto* status = userMenu->getStatusScreen())
            status->startJqzUpdate();
}
