// The read-only accessors of the window's status tree (root "VORNA:gorvel"): entries of
// the first "Status" child, found by their "Name", and the property list of the first
// "Settings" child. Locked accessors take the process-wide status lock for reading; the
// unlocked ones run on the message thread, where every change of the tree is made.

#include "OscGUIElement.h"

#include "messaging/RscLockGuards.h"
#include "messaging/VornaLog.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    // The boundary belongs to the second generation: 1.5 counts as second, 1.4 as first.
    constexpr float secondGenerationHardware = 1.5f;

    // A locked accessor's entry: logs the time-out line of its call site when it fails.
    struct StatusReadGuard
    {
        // Waits for the lock up to the time limit, so construction can end without holding it.
        // Test ok() before touching the tree. The caller passes its own line number, because
        // __LINE__ in here would name this constructor for every failure.
        StatusReadGuard (int callerLine)
            : guard (OscGUIElement::getStatusLock(), OscGUIElement::statusLockTimeoutMs)
        {
            if (! guard.isEntered())
                VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscGUIElement", callerLine));
        }

        bool ok() const noexcept { return guard.isEntered(); }

        // Keeps the read lock until the surrounding scope ends. Pointers found in the tree are
        // good only that long, so accessors copy out texts, numbers or property sets before they
        // return.
        ReadLockTryGuard guard;
    };

    // Accepts a null tree, which lets the finders below run before any status has been received.
    const juce::XmlElement* firstChild (const juce::XmlElement* tree, const char* tag)
    {
        return tree != nullptr ? tree->getChildByName (tag) : nullptr;
    }

    // Used where an answer should come only from a tree that has both sections; a partly filled
    // one is treated as no status.
    bool hasStatusAndSettings (const juce::XmlElement* tree)
    {
        return firstChild (tree, "Status") != nullptr && firstChild (tree, "Settings") != nullptr;
    }
}

RscReadWriteLock& OscGUIElement::getStatusLock() noexcept
{
    // A function-local static is created on first use and initialised once even with several
    // threads, so all elements share this single lock.
    static RscReadWriteLock lock;
    return lock;
}

// Returns the first entry whose name matches exactly, or null when the tree, the section or the
// entry is missing. It takes no lock itself: the caller holds the read lock or runs on the message
// thread, and the pointer belongs to the tree.
juce::XmlElement* OscGUIElement::findStatusEntry (const juce::XmlElement* tree, const juce::String& name)
{
    if (auto* status = firstChild (tree, "Status"))
        for (auto* entry : status->getChildIterator())
            if (entry->getStringAttribute ("Name") == name)
                return entry;

    return nullptr;
}

// Settings entries carry a lower-case "name" attribute, while Status entries use "Name". XML
// attribute names are case-sensitive, so the two finders cannot be swapped.
juce::XmlElement* OscGUIElement::findSettingsEntry (const juce::XmlElement* tree, const juce::String& key)
{
    if (auto* settings = firstChild (tree, "Settings"))
        for (auto* entry : settings->getChildIterator())
            if (entry->getStringAttribute ("name") == key)
                return entry;

    return nullptr;
}

juce::PropertySet OscGUIElement::readPropertyList (const juce::XmlElement* list)
{
    // Passing false makes the keys case-sensitive. When a name occurs twice the later value
    // replaces the earlier one, whereas findSettingsEntry() returns the first.
    juce::PropertySet set (false);

    if (list != nullptr)
        for (auto* entry : list->getChildIterator())
            if (entry->hasAttribute ("name"))
                set.setValue (entry->getStringAttribute ("name"), entry->getStringAttribute ("val"));

    return set;
}

juce::StringArray OscGUIElement::getTextLines (const juce::XmlElement& element)
{
    juce::StringArray lines;

    // Trimming serves only to test for blank lines; the line is added with its leading whitespace
    // intact, so callers trim before they parse a number.
    for (auto& line : juce::StringArray::fromLines (element.getAllSubText()))
        if (line.trimCharactersAtStart (" \t\n\v\f\r").isNotEmpty())
            lines.add (line);

    return lines;
}

// The list is copied into a set while the lock is held, so the result stays usable after its
// release. A lock time-out, a missing entry and a missing child all give an empty set.
juce::PropertySet OscGUIElement::readEntryPropertyList (const juce::String& entry, const juce::String& child,
                                                          int line)
{
    const StatusReadGuard guard (line);
    if (! guard.ok())
        return juce::PropertySet (false);

    auto* found = findStatusEntry (statusXml, entry);
    return readPropertyList (found != nullptr ? found->getChildByName (child) : nullptr);
}

//==============================================================================
juce::String OscGUIElement::getUnitErrorCode()
{
    // The fallback is the error code in the connection's own record of the current user. It serves
    // when the tree is busy as well as when it holds no code.
    auto knownValue = [this]
    {
        auto* connection = sender.get();
        return connection != nullptr ? connection->copyCurrentKnownUser().getValue ("ErrorCode") : juce::String();
    };

    juce::String code;
    {
        // This block ends before the fallback is called, so the status lock is no longer held
        // while the connection is asked for its record.
        const StatusReadGuard guard (__LINE__);
        if (! guard.ok())
            return knownValue();

        if (hasStatusAndSettings (statusXml))
            if (auto* unit = findStatusEntry (statusXml, "VORNAgorvel"))
                code = unit->getStringAttribute ("ErrorCode");
    }

    return code.isNotEmpty() ? code : knownValue();
}

juce::StringArray OscGUIElement::getUnitSoftwareVersionParts()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return {};

    auto* unit = findStatusEntry (statusXml, "VORNAgorvel");
    if (unit == nullptr || ! unit->hasAttribute ("SoftwareVersion"))
        return {};

    // Anything after the first space is cut before splitting: "4.3.12 beta" becomes "4.3.12" and
    // then the parts 4, 3 and 12. The number of parts is not checked here; getUnitVersionNumber()
    // asks for at least three.
    const auto version = unit->getStringAttribute ("SoftwareVersion").upToFirstOccurrenceOf (" ", false, false);
    return juce::StringArray::fromTokens (version, ".", "");
}

// Zero means the tree was busy, while 200 stands for a missing unit entry or attribute. The two
// cases can therefore be told apart.
int OscGUIElement::getDspFirmwareVersion()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return 0;

    auto* unit = findStatusEntry (statusXml, "VORNAgorvel");
    return unit != nullptr ? unit->getIntAttribute ("DSPFirmware", 200) : 200;
}

juce::String OscGUIElement::getUnitMacAddress()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return {};

    auto* unit = findStatusEntry (statusXml, "VORNAgorvel");
    return unit != nullptr ? unit->getStringAttribute ("LocalMac") : juce::String();
}

// Time-out, missing entry and missing attribute all give 1.0, which lies below the
// second-generation boundary; an unknown version therefore reads as first generation. A time-out
// is not logged here.
float OscGUIElement::getHardwareVersion()
{
    const ReadLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
    if (! guard.isEntered())
        return 1.0f;

    auto* unit = findStatusEntry (statusXml, "VORNAgorvel");
    return unit != nullptr ? (float) unit->getDoubleAttribute ("HardwareVersion", 1.0) : 1.0f;
}

// False for any other device type, so a negative answer does not imply the second generation; ask
// isSecondGenControlSurface() for that.
bool OscGUIElement::isFirstGenControlSurface()
{
    return isConnectedDeviceType (controlSurfaceType) && getHardwareVersion() < secondGenerationHardware;
}

bool OscGUIElement::isSecondGenControlSurface()
{
    return isConnectedDeviceType (controlSurfaceType) && getHardwareVersion() >= secondGenerationHardware;
}

// Gives a copy of all settings taken at one moment, so several values read from the same set
// belong together. After a time-out the set is empty and lookups return their defaults, just as if
// the settings were missing.
juce::PropertySet OscGUIElement::getUnitSettings()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return juce::PropertySet (false);

    return readPropertyList (firstChild (statusXml, "Settings"));
}

// The default also applies when the entry exists but has no "val" attribute. An attribute that is
// present but empty is returned as empty text.
juce::String OscGUIElement::getUnitSettingText (const juce::String& key, const juce::String& defaultValue) const
{
    auto* entry = findSettingsEntry (statusXml, key);
    return entry != nullptr ? entry->getStringAttribute ("val", defaultValue) : defaultValue;
}

int OscGUIElement::getUnitSettingInt (const juce::String& key, int defaultValue) const
{
    // The default travels as text and is parsed back, so only missing values receive it. A value
    // that is present but not numeric, such as "auto", gives 0 and not the default.
    return getUnitSettingText (key, juce::String (defaultValue)).getIntValue();
}

// Zero stands for an incomplete tree and a missing setting as well as for a stored 0.
int OscGUIElement::getNumberOfInputsFromStatus() const
{
    if (! hasStatusAndSettings (statusXml))
        return 0;

    auto* entry = findSettingsEntry (statusXml, "NumberOfInputs");
    return entry != nullptr ? entry->getIntAttribute ("val") : 0;
}

int OscGUIElement::getNumberOfUsers() const
{
    if (! hasStatusAndSettings (statusXml))
        return 0;

    auto* entry = findSettingsEntry (statusXml, "NumberOfUsers");
    return entry != nullptr ? entry->getIntAttribute ("val") : 0;
}

// Empty text covers a busy tree, a missing setting and a missing value alike;
// getUnitSerialNumber() answers the same way.
juce::String OscGUIElement::getMachineId()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return {};

    auto* entry = findSettingsEntry (statusXml, "MachineID");
    return entry != nullptr ? entry->getStringAttribute ("val") : juce::String();
}

juce::String OscGUIElement::getUnitSerialNumber()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return {};

    auto* entry = findSettingsEntry (statusXml, "SerialNumber");
    return entry != nullptr ? entry->getStringAttribute ("val") : juce::String();
}

// A missing time gives the epoch, 0 ms, and not the current time. isFirmwareUpdateRunning() relies
// on this: the age then far exceeds its limit and the update does not count as running.
juce::Time OscGUIElement::getJqzUpdateTime()
{
    const auto text = getUnitSettings().getValue ("JQZUpdateTime");
    return text.isNotEmpty() ? juce::Time::fromISO8601 (text) : juce::Time();
}

bool OscGUIElement::isProtectMixNamesInPersonalMode()
{
    return getUnitSettings().getBoolValue ("ProtectMixNamesInPersonalMode", false);
}

// Takes no lock. readUsbLines() and isUsbPartitionMounted() call it inside their own guard and
// finish with the pointer before that guard ends.
juce::XmlElement* OscGUIElement::findUsbChild (const char* tag) const
{
    auto* usb = findStatusEntry (statusXml, "USBStatus");
    return usb != nullptr ? usb->getChildByName (tag) : nullptr;
}

// False means the lock or the element was not available, and the caller's lines are left
// untouched. True can still come with no lines when the element holds only blanks, so test for
// that before using lines[0].
bool OscGUIElement::readUsbLines (const char* tag, int line, juce::StringArray& lines)
{
    const StatusReadGuard guard (line);
    if (! guard.ok())
        return false;

    auto* child = findUsbChild (tag);
    if (child == nullptr)
        return false;

    lines = getTextLines (*child);
    return true;
}

// The first line is read as a number: above 0 means running, and isUsbFormatFinished() takes 0 or
// less. Without a "format" element or any line both return false, so one is not simply the
// opposite of the other.
bool OscGUIElement::isUsbFormatRunning()
{
    juce::StringArray lines;
    return readUsbLines ("format", __LINE__, lines) && ! lines.isEmpty() && lines[0].trim().getIntValue() > 0;
}

bool OscGUIElement::isUsbFormatFinished()
{
    juce::StringArray lines;
    return readUsbLines ("format", __LINE__, lines) && ! lines.isEmpty() && lines[0].trim().getIntValue() <= 0;
}

// Needs two signs: the partition is listed by "blkid" and has its own child under "Mountpoints".
// Both are read under one guard, so they come from the same state of the tree.
bool OscGUIElement::isUsbPartitionMounted (const juce::String& partition)
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return false;

    auto* blkid = findUsbChild ("blkid");
    auto* mountpoints = findUsbChild ("Mountpoints");
    if (blkid == nullptr || mountpoints == nullptr || partition.isEmpty())
        return false;

    bool listed = false;
    // A plain text search, so "sda1" is also found in a line for "/dev/sda10". The child looked up
    // below by the whole name settles which partition is meant.
    for (auto& line : getTextLines (*blkid))
        listed = listed || line.containsIgnoreCase ("/dev/" + partition);

    return listed && mountpoints->getChildByName (partition) != nullptr;
}

bool OscGUIElement::hasUsbUpdateFiles()
{
    juce::StringArray lines;
    if (! readUsbLines ("ls", __LINE__, lines))
        return false;

    // Both files have to be listed, on whichever lines they stand; one alone is not a usable
    // update.
    bool package = false, failsafe = false;
    for (auto& line : lines)
    {
        package = package || line.containsIgnoreCase (".VORNAupdate2");
        failsafe = failsafe || line.containsIgnoreCase ("failsafe.ub");
    }

    return package && failsafe;
}

bool OscGUIElement::isUsbFirstPartitionFat()
{
    juce::StringArray lines;
    if (! readUsbLines ("blkid", __LINE__, lines))
        return false;

    for (auto& line : lines)
    {
        if (! line.containsIgnoreCase ("/dev/sda1"))
            continue;

        // Only the text after the last "TYPE" is searched, so a volume label cannot pass for the
        // format. A line with LABEL="FATBOY" TYPE="ext4" leaves ="ext4" and gives false, while
        // TYPE="vfat" gives true.
        const auto type = line.containsIgnoreCase ("TYPE") ? line.fromLastOccurrenceOf ("TYPE", false, true) : line;
        return type.containsIgnoreCase ("fat");
    }

    return false;
}

int OscGUIElement::getUsbPartitionCount()
{
    juce::StringArray lines;
    if (! readUsbLines ("blkid", __LINE__, lines))
        return 0;

    juce::StringArray partitions;
    // Considers lines for the drive sda only. The text before the colon is the key, so "/dev/sda1:
    // ..." and "/dev/sda2: ..." count as 2, and a repeated line adds nothing.
    for (auto& line : lines)
        if (line.containsIgnoreCase ("/dev/sda"))
            partitions.addIfNotAlreadyThere (line.upToFirstOccurrenceOf (":", false, false));

    return partitions.size();
}

juce::PropertySet OscGUIElement::getDanteStatus()
{
    return readEntryPropertyList ("Dante", "Dante", __LINE__);
}

juce::PropertySet OscGUIElement::getAppRemoteVars()
{
    return readEntryPropertyList ("AppRemoteVars", "Settings", __LINE__);
}

// This list lies inside an entry of the "Status" section and is separate from the root's
// "Settings" section, which getUnitSettings() reads.
juce::PropertySet OscGUIElement::getRemoteAppSettings()
{
    return readEntryPropertyList ("AppSettings", "Settings", __LINE__);
}

// -1 means the count is unknown because a section or the "Devices" element is missing; 0 means the
// element is there and reports no remote clients or lacks the attribute.
int OscGUIElement::getNumberOfRemoteClients() const
{
    if (! hasStatusAndSettings (statusXml))
        return -1;

    auto* binMon = findStatusEntry (statusXml, "BinMon");
    auto* devices = binMon != nullptr ? binMon->getChildByName ("Devices") : nullptr;
    return devices != nullptr ? devices->getIntAttribute ("Remote", 0) : -1;
}

float OscGUIElement::parseDownloadProgress (const juce::String& statusText)
{
    if (statusText.containsIgnoreCase ("finished"))
        return 100.0f;

    // Text up to the last "s." is dropped first, so figures before it do not mix with the
    // percentage. From "12s. 45.3%" there remains "45.3%", which yields 45.3.
    auto t = statusText.containsIgnoreCase ("s.") ? statusText.fromLastOccurrenceOf ("s.", false, true) : statusText;
    t = t.retainCharacters ("0123456789.%");

    if (! t.containsChar ('%'))
        return -1.0f;

    // Cutting at the last sign and then after the one before it isolates the latest figure: "10%
    // 20%" shrinks to "10%20%", then "10%20", then "20".
    t = t.upToLastOccurrenceOf ("%", false, false);
    if (t.containsChar ('%'))
        t = t.fromLastOccurrenceOf ("%", false, false);

    // Six characters are enough for "100.00".
    return (float) t.getLastCharacters (6).getDoubleValue();
}

// -1 covers a busy tree, a missing entry or attribute, and a status without a percentage. 0 is a
// real reading, so compare against it with care.
float OscGUIElement::getFirmwareDownloadProgress()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return -1.0f;

    auto* download = findStatusEntry (statusXml, "UpdateDownload");
    if (download == nullptr || ! download->hasAttribute ("Status"))
        return -1.0f;

    return parseDownloadProgress (download->getStringAttribute ("Status"));
}

bool OscGUIElement::isClockLocked()
{
    const ReadLockTryGuard guard (getStatusLock(), statusLockTimeoutMs);
    if (! guard.isEntered())
    {
        VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscGUIElement", __LINE__));
        // A busy tree raises no clock alarm.
        return true;
    }

    auto* router = findStatusEntry (statusXml, "Router");
    if (router == nullptr)
        return false;

    const auto locked = router->getBoolAttribute ("ClockLocked", false);
    // The mute flag counts only when the unit reports it. Locked without the flag gives true;
    // locked and muted gives false.
    return router->hasAttribute ("ClockMuted") ? locked && ! router->getBoolAttribute ("ClockMuted") : locked;
}

bool OscGUIElement::isClockStatusShown()
{
    // isStatusOfflineEditor() takes and releases the status lock on its own, so it is asked before
    // the guard below is created and the lock is not entered twice.
    if (isConnectedToLocalOfflineEditor() || isStatusOfflineEditor())
        return false;

    auto* connection = sender.get();
    // Personal mode itself is excluded; only modes above it see the clock status.
    if (connection == nullptr || connection->getTechnicianMode() <= personalMode)
        return false;

    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return false;

    return findStatusEntry (statusXml, "Router") != nullptr;
}

juce::String OscGUIElement::getLastLocalPreset()
{
    return getRemoteAppSettings().getValue ("LastLocalPreset");
}

bool OscGUIElement::isStatusOfflineEditor()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return false;

    auto* binMon = findStatusEntry (statusXml, "BinMon");
    return binMon != nullptr && binMon->getIntAttribute ("IsOfflineEditor") != 0;
}

int OscGUIElement::getUnitLogLevel()
{
    const StatusReadGuard guard (__LINE__);
    if (! guard.ok())
        return 0;

    auto* entry = findSettingsEntry (statusXml, "LogLevel");
    if (entry == nullptr)
        return 0;

    // Three cases: a stored level is returned as it is, an entry without a value gives 2, and a
    // missing entry or a busy tree gives 0 above.
    return entry->hasAttribute ("val") ? entry->getIntAttribute ("val") : 2;
}
