/*
 * Keeps what one window knows about its connection: the target, the user mode, the processor's
 * model and firmware, and the lists the processor reports. The constructor restores mode, password
 * and sort key from the settings; a later mode change cleans up the registry, searches again,
 * reconnects and then tells the listeners. Whether the window counts as demo, offline editor or
 * real device follows from the started flags together with the target address. The preset and
 * snapshot lists use timed locks, so a caller must expect an empty answer or a dropped change when
 * a list stays busy.
 */
#include "OscMsgSenderAdvanced.h"

#include "ConnectionSettings.h"
#include "ProtectedSettings.h"
#include "devices/DeviceConfigFactory.h"
#include "messaging/AppSettings.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VersionNumbers.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"
#include "server/ClientIdentity.h"

#include <limits>

namespace
{
    constexpr int retiredConfigLimit = 5;
    // The longest wait for a busy list, in milliseconds. After it the caller goes on without the
    // list instead of blocking its thread further.
    constexpr juce::uint32 listLockMs = 1000;

    // Snapshot entries beyond this index or count are refused: a processor keeps a few hundred.
    constexpr int maxSnapshotEntries = 10000;

    bool isSupportedMode (int mode)
    {
        for (const int m : { 10, 15, 20, 30, 40, 45, 90 })
            if (m == mode)
                return true;

        return false;
    }

    bool isSecondGenerationType (int type)
    {
        return type == 2000 || type == 3000 || type == 4000 || type == 5000 || type == 6000;
    }
}

//==============================================================================
OscMsgSenderAdvanced::OscMsgSenderAdvanced()
{
    reconnectNotBefore = now();

    auto* settings = getAppSettings();

    // With nothing stored, the member's initial 20 is used, and a value below 6 also reads as 20.
    // An unsupported value from 6 up, such as 7, gets past this check but is refused by
    // setTechnicianMode, which leaves the mode at 20.
    int storedMode = settings->getIntValue (ConnectionSettings::technicianMode, technicianMode.load());
    if (storedMode < 6)
        storedMode = 20;

    // For 20 this returns early, since the mode is already set; another supported mode runs the
    // full sequence from here. A virtual call in a constructor does not reach an override in a
    // derived class.
    setTechnicianMode (storedMode);

    password.set (ProtectedSettings::read (*settings, ConnectionSettings::password));
    deviceSortKey.set (settings->getValue (ConnectionSettings::sortKey, ConnectionSettings::defaultSortKey));
}

OscMsgSenderAdvanced::~OscMsgSenderAdvanced() = default;

//==============================================================================
juce::int64 OscMsgSenderAdvanced::now()
{
    return VornaTime::currentTimeMillis();
}

bool OscMsgSenderAdvanced::isThisMachine (const juce::IPAddress& address) const
{
    return address == juce::IPAddress::local() || ClientIdentity::isOwnAddress (address);
}

bool OscMsgSenderAdvanced::targetIsThisMachine() const
{
    return isThisMachine (getTargetAddress());
}

juce::String OscMsgSenderAdvanced::getTargetText() const
{
    return getTargetAddress().toString();
}

void OscMsgSenderAdvanced::sendToTarget (const oscpkt::Message& message)
{
    sendMessage (getTargetAddress(), getTargetPort(), message, false, true, 0, true);
}

juce::String OscMsgSenderAdvanced::readStoredPassword() const
{
    return ProtectedSettings::read (*getAppSettings(), ConnectionSettings::password, lastPassword.get());
}

//==============================================================================
juce::String OscMsgSenderAdvanced::getPassword() const
{
    return password.get();
}

int OscMsgSenderAdvanced::getAppVersionNumber()
{
    // A negative result of the conversion is reported as 0.
    return juce::jmax (0, versionStringToNumber (VornaVersion::versionText));
}

juce::String OscMsgSenderAdvanced::getDeviceSortKey() const
{
    return deviceSortKey.get();
}

void OscMsgSenderAdvanced::setDeviceSortKey (const juce::String& key)
{
    if (key == deviceSortKey.get())
        return;

    // The lock covers both the new key and the sorting, so a thread that holds it does not meet
    // the new key with records in the old order. On a timeout the key, the setting and the order
    // all stay as they were.
    const RscLockTryGuard guard (knownUsersLock, listLockMs);
    if (! guard.isEntered())
    {
        VornaLog::timeout ("INFO: ", "OscMsgSenderAdvanced", __LINE__);
        return;
    }

    deviceSortKey.set (key);
    getAppSettings()->setValue (ConnectionSettings::sortKey, key);
    sortKnownUsers (key);
}

//==============================================================================
void OscMsgSenderAdvanced::setTechnicianMode (int mode)
{
    // An unsupported mode is logged and changes nothing, and the current mode returns early, so
    // the sequence below runs for a real change. The new mode is stored before the other steps, so
    // whatever they call already reads it.
    if (! isSupportedMode (mode))
    {
        VornaLog::write ("ERROR: Unsupported TecMode requested: " + juce::String (mode));
        return;
    }

    if (mode == technicianMode.load())
        return;

    technicianMode = mode;

    auto* settings = getAppSettings();
    // The supported modes all lie within 10 to 1000, so the limit leaves them unchanged.
    settings->setValue (ConnectionSettings::technicianMode, juce::jlimit (10, 1000, mode));
    settings->saveIfNeeded();

    // Applies to 10, 15, 20 and 30; the modes 40, 45 and 90 keep their secondary devices.
    if (mode < 40)
        clearSecondaryDevices();

    // The known mixes stay, so that the mix buttons do not vanish until the units announce
    // again; what a mode may show is filtered where the mixes are shown. Their units are
    // asked again for the mode's answers.
    cleanUpKnownUsers (false, true);
    searchKnownAddressesAgain();
    clearPresetList();
    reconnect (true);
    // Comes last, so that listeners find the mode stored and the old presets gone.
    notifyConnectionChange (ConnectionChangeKind::USERMODECHANGED);
}

bool OscMsgSenderAdvanced::isConsoleSyncActive()
{
    // Of the supported modes, 45 and 90 pass the first test. The direction is asked for last, so
    // its setting is not read or created until the other two conditions hold.
    return getTechnicianMode() > 40 && hasRemoteConsoles() && getDigiSyncDirection() > 0;
}

int OscMsgSenderAdvanced::getDigiSyncDirection()
{
    int direction = digiSyncDirection.load();

    // A negative value marks a direction that has not been read yet. The first call takes it from
    // the settings, and later calls use the cached number as long as it is 0 or above.
    if (direction < 0)
    {
        auto* settings = getAppSettings();
        if (! settings->containsKey (ConnectionSettings::digiSyncDirection))
            settings->setValue (ConnectionSettings::digiSyncDirection, juce::String());

        direction = settings->getIntValue (ConnectionSettings::digiSyncDirection, 0);
        digiSyncDirection = direction;
    }

    return direction;
}

//==============================================================================
bool OscMsgSenderAdvanced::setUnitVersion (int major, int minor, int patch)
{
    // Returns whether compression is now in use. Firmware counts as new from major version 5:
    // 4.9.9 is old, 5.0.0 is new.
    unitVersion.set ({ major, minor, patch });

    auto* settings = getAppSettings();
    const bool newFirmware = major > 4;

    // The identifier form follows the firmware generation.
    if (settings->getBoolValue (AppSettingsKeys::shortUuid, false) != newFirmware)
    {
        // A new identifier is made just when the generation differs from the stored one; another
        // version of the same generation keeps the identifier.
        settings->setValue (AppSettingsKeys::shortUuid, newFirmware);
        createUuid();
    }

    // A stored choice wins over the firmware's default.
    const bool compress = settings->getBoolValue (ConnectionSettings::useCompression, newFirmware);
    setUseCompression (compress);
    return compress;
}

void OscMsgSenderAdvanced::getUnitVersion (int& major, int& minor, int& patch) const
{
    // One copy is taken, so the three numbers belong to the same announcement. Without a full
    // version all three read 0.
    const auto v = unitVersion.get();
    const bool known = v.size() >= 3;
    major = known ? v[0] : 0;
    minor = known ? v[1] : 0;
    patch = known ? v[2] : 0;
}

int OscMsgSenderAdvanced::getUnitVersionMajor() const
{
    const auto v = unitVersion.get();
    return v.isEmpty() ? 0 : v[0];
}

int OscMsgSenderAdvanced::getUnitVersionMinor() const
{
    const auto v = unitVersion.get();
    return v.size() < 2 ? 0 : v[1];
}

int OscMsgSenderAdvanced::getDeviceFirmwareVersionNumber() const
{
    const auto v = unitVersion.get();
    // Two decimal places each for minor and patch: 4.12.3 gives 40000 + 1200 + 3 = 41203. A part
    // above 99 runs into the next one, so 1.0.150 gives 10150, the same as 1.1.50.
    if (v.size() < 3)
        return 0;

    // The numbers come from the processor's announcement: 64 bits, held to the int range.
    const auto number = (juce::int64) v[0] * 10000 + (juce::int64) v[1] * 100 + v[2];
    // A major version of 300000 would give 3000000000, which does not fit an int; it is held at
    // 2147483647 instead of wrapping round.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(),
                               number);
}

juce::String OscMsgSenderAdvanced::getDeviceFirmwareVersionString() const
{
    const auto v = unitVersion.get();
    if (v.size() < 3)
        return "0.0.0";

    return juce::String (v[0]) + "." + juce::String (v[1]) + "." + juce::String (v[2]);
}

//==============================================================================
int OscMsgSenderAdvanced::getDeviceType() const
{
    // Demo mode hides the stored type without changing it, so the stored type shows again once the
    // demo conditions end.
    return isDemoMode() ? 1000 : deviceType.load();
}

void OscMsgSenderAdvanced::setDeviceType (int type)
{
    const juce::ScopedLock sl (deviceConfigLock);

    // The type alone is not enough to return early: it starts at 200 with no configuration made,
    // so a first call with 200 must still create one.
    if (type == deviceType.load() && deviceConfig != nullptr && deviceConfig->getDeviceType() == type)
        return;

    deviceType = type;
    std::shared_ptr<VORNAdeviceConfig> created (createDeviceConfig (type).release());

    // Code may still hold the configuration it replaces: it is retired, not deleted.
    if (deviceConfig != nullptr)
    {
        // The move leaves deviceConfig empty until the assignment at the end. getDeviceConfig
        // takes the same lock and so cannot run in that gap and create a second one.
        retiredDeviceConfigs.push_back (std::move (deviceConfig));

        while ((int) retiredDeviceConfigs.size() > retiredConfigLimit)
            retiredDeviceConfigs.pop_front();
    }

    deviceConfig = std::move (created);
}

std::shared_ptr<VORNAdeviceConfig> OscMsgSenderAdvanced::getDeviceConfig()
{
    const juce::ScopedLock sl (deviceConfigLock);

    // Made on first use; the stored device type is not touched.
    if (deviceConfig == nullptr)
        deviceConfig.reset (createDeviceConfig (200).release());

    return deviceConfig;
}

int OscMsgSenderAdvanced::getNumRetiredDeviceConfigs() const
{
    const juce::ScopedLock sl (deviceConfigLock);
    return (int) retiredDeviceConfigs.size();
}

bool OscMsgSenderAdvanced::isSecondGenerationDevice() const
{
    return ! isDemoMode() && isSecondGenerationType (deviceType.load());
}

bool OscMsgSenderAdvanced::isDemoMode() const
{
    // The flag alone is not enough: once the target is another machine this turns false although
    // the demo was started. If both flags are set, the offline editor wins.
    return demoStarted.load() && ! offlineEditorStarted.load() && targetIsThisMachine();
}

bool OscMsgSenderAdvanced::isOfflineEditor() const
{
    return offlineEditorStarted.load() && targetIsThisMachine();
}

juce::String OscMsgSenderAdvanced::getSelectedMixName() const
{
    return userName.get();
}

bool OscMsgSenderAdvanced::isMixChosenByUser() const
{
    return selectedOutput.load() > 0 && mixChosenByUser.load();
}

void OscMsgSenderAdvanced::setMixChosenByUser (bool chosen)
{
    // Exchange reads and writes in one step, so when two threads clear the flag together, one of
    // them sees the change and the listeners are told once. Setting the flag notifies nobody.
    if (mixChosenByUser.exchange (chosen) == chosen)
        return;

    if (! chosen)
        notifyConnectionChange (ConnectionChangeKind::USERCHANGED);
}

void OscMsgSenderAdvanced::setTarget (const juce::IPAddress& address, int port)
{
    targetAddress.set (address);
    targetPort = port;
}

juce::IPAddress OscMsgSenderAdvanced::getTargetAddress() const
{
    return targetAddress.get();
}

bool OscMsgSenderAdvanced::hasConnectionTarget() const
{
    // A default-constructed address means that no target is set. With an address, a mix name or an
    // output above 0 is needed too, except for a device of type 100 outside demo mode.
    if (getTargetAddress() == juce::IPAddress())
        return false;

    return userName.get().isNotEmpty() || selectedOutput.load() > 0 || (! isDemoMode() && deviceType.load() == 100);
}

bool OscMsgSenderAdvanced::isLockToMix() const
{
    return getAppSettings()->getBoolValue (ConnectionSettings::lockToMix, false);
}

void OscMsgSenderAdvanced::setLocalEngineStartedForTesting (bool offlineEditor, bool demo) noexcept
{
    offlineEditorStarted = offlineEditor;
    demoStarted = demo;
}

//==============================================================================
void OscMsgSenderAdvanced::addToPresetList (const juce::String& name)
{
    const RscLockTryGuard guard (presetNamesLock, listLockMs);
    if (! guard.isEntered())
    {
        VornaLog::timeout ("INFO: ", "OscMsgSenderAdvanced", __LINE__);
        return;
    }

    // Checked under the same lock as the insertion, so two threads cannot both add the name. Case
    // counts: "Lead" and "lead" are two entries.
    if (presetNames.contains (name))
        return;

    // The first position whose name sorts after the new one.
    int low = 0, high = presetNames.size();
    // Relies on the list being sorted already. Adding "B" to "A", "C": mid 1 is "C", so high
    // becomes 1; mid 0 is "A", so low becomes 1, and "B" goes in at index 1.
    while (low < high)
    {
        const int mid = low + (high - low) / 2;
        if (name.compare (presetNames[mid]) < 0)
            high = mid;
        else
            low = mid + 1;
    }

    presetNames.insert (low, name);
}

juce::StringArray OscMsgSenderAdvanced::getPresetList() const
{
    const RscLockTryGuard guard (presetNamesLock, listLockMs);
    // The copy is made while the lock is held. A timeout looks the same to the caller as an empty
    // list.
    return guard.isEntered() ? presetNames : juce::StringArray();
}

void OscMsgSenderAdvanced::clearPresetList()
{
    const RscLockTryGuard guard (presetNamesLock, listLockMs);
    if (guard.isEntered())
        presetNames.clear();
}

bool OscMsgSenderAdvanced::isPresetListed (const juce::String& name) const
{
    const RscLockTryGuard guard (presetNamesLock, listLockMs);
    if (! guard.isEntered())
        return false;

    // A listed "12 Ballad" is found by its full name or by "12", the part before the first space,
    // but not by "Ballad".
    for (auto& listed : presetNames)
        if (listed == name || listed.upToFirstOccurrenceOf (" ", false, false) == name)
            return true;

    return false;
}

juce::String OscMsgSenderAdvanced::getActivePreset() const
{
    return activePreset.get();
}

void OscMsgSenderAdvanced::setActivePreset (const juce::String& name)
{
    activePreset.set (name);
}

//==============================================================================
void OscMsgSenderAdvanced::setSnapshotEntry (int index, int count, const juce::PropertySet& entry)
{
    // Accepts indexes 0 to 9999. The check comes before the lock and the filling loop, so a huge
    // index from a message cannot make the list grow without bound.
    if (! juce::isPositiveAndBelow (index, maxSnapshotEntries) || count > maxSnapshotEntries)
    {
        VornaLog::write ("WARNING: Snapshot entry " + juce::String (index) + " of " + juce::String (count)
                         + " refused.");
        return;
    }

    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    if (! guard.isEntered())
        return;

    // Entries may arrive out of order, so gaps are filled with empty sets: index 3 on a list of
    // one adds three, and the last of them receives the entry.
    while ((int) snapshots.size() <= index)
        snapshots.push_back (std::make_shared<juce::PropertySet>());

    // The set is rewritten in place, so a record handed out earlier by getSnapshot shows the new
    // values.
    auto& set = *snapshots[(size_t) index];
    set.clear();
    set.addAllPropertiesFrom (entry);

    // Drops what lies beyond the reported count, which includes the entry just written if its
    // index is not below the count. A count of 0 or less empties the list.
    while ((int) snapshots.size() > juce::jmax (0, count))
        snapshots.pop_back();
}

OscMsgSenderAdvanced::Record OscMsgSenderAdvanced::getSnapshotById (int id) const
{
    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    if (! guard.isEntered())
        return {};

    // A set without an "Id", such as a gap filler, reads -1 and so does not match an id of 0 or
    // above.
    for (auto& s : snapshots)
        if (s->getIntValue ("Id", -1) == id)
            return s;

    return {};
}

OscMsgSenderAdvanced::Record OscMsgSenderAdvanced::getSnapshot (int index) const
{
    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    // The index is checked under the lock, because the list may have shrunk since the caller asked
    // for its size. Callers must test the result for null.
    if (! guard.isEntered() || ! juce::isPositiveAndBelow (index, (int) snapshots.size()))
        return {};

    return snapshots[(size_t) index];
}

int OscMsgSenderAdvanced::getNumSnapshots() const
{
    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    return guard.isEntered() ? (int) snapshots.size() : 0;
}

void OscMsgSenderAdvanced::removeSnapshot (int index)
{
    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    // Later entries move down by one, so indexes taken before the call no longer fit. Whoever
    // holds the removed record keeps it alive.
    if (guard.isEntered() && juce::isPositiveAndBelow (index, (int) snapshots.size()))
        snapshots.erase (snapshots.begin() + index);
}

void OscMsgSenderAdvanced::clearSnapshots()
{
    const RscLockTryGuard guard (snapshotsLock, listLockMs);
    if (guard.isEntered())
        snapshots.clear();
}

//==============================================================================
void OscMsgSenderAdvanced::addTrackerName (const juce::String& name)
{
    // This lock waits without a time limit, so hold it just for the list access itself.
    const juce::ScopedLock sl (trackerNamesLock);
    trackerNames.addIfNotAlreadyThere (name);
}

void OscMsgSenderAdvanced::addActiveTrackerName (const juce::String& name)
{
    const juce::ScopedLock sl (trackerNamesLock);
    activeTrackerNames.addIfNotAlreadyThere (name);
}

juce::StringArray OscMsgSenderAdvanced::getTrackerNames() const
{
    const juce::ScopedLock sl (trackerNamesLock);
    return trackerNames;
}

juce::StringArray OscMsgSenderAdvanced::getActiveTrackerNames() const
{
    const juce::ScopedLock sl (trackerNamesLock);
    return activeTrackerNames;
}

void OscMsgSenderAdvanced::clearTrackerLists()
{
    // One lock covers both lists, so no name can be added between the two clears.
    const juce::ScopedLock sl (trackerNamesLock);
    trackerNames.clear();
    activeTrackerNames.clear();
}
