// The accessors of the unit's update state, USB drive, software version and unit settings
// over the window's status tree. Locked ones take the status lock for reading; unlocked ones
// run on the message thread, where every change of the tree is made.

#include "OscGUIElement.h"

#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/RscLockGuards.h"
#include "messaging/SecretRedaction.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

namespace
{
    constexpr const char* updateHostKey = "UpdateServerHost";
    // The longest age of "JQZUpdateTime" at which isFirmwareUpdateRunning() still believes a
    // reported progress. It stops an old progress value left in the settings from counting for
    // good.
    constexpr juce::int64 updateProgressFreshMs = 60 * 1000;

    struct LockedRead
    {
        // The lock may not have been obtained, so ok() has to be tested before the tree is read.
        // Passing false for logTimeout suits callers with a fallback of their own, such as
        // getUnitName().
        explicit LockedRead (int callerLine, bool logTimeout = true)
            : guard (OscGUIElement::getStatusLock(), OscGUIElement::statusLockTimeoutMs)
        {
            if (! guard.isEntered() && logTimeout)
                VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscGUIElement", callerLine));
        }

        bool ok() const noexcept { return guard.isEntered(); }

        ReadLockTryGuard guard;
    };

    const juce::XmlElement* statusChild (const juce::XmlElement* tree)
    {
        return tree != nullptr ? tree->getChildByName ("Status") : nullptr;
    }

    bool isWebAddress (const juce::String& url)
    {
        // Letter case is ignored, as it carries no meaning in a URL scheme. An empty address
        // matches neither prefix and returns false.
        return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://");
    }
}

//==============================================================================
juce::String OscGUIElement::getStatusEntryAttribute (const juce::String& entry, const juce::String& attribute) const
{
    // Takes no lock, so getUnitSystemTime() acquires it before calling. A missing entry and a
    // missing attribute both give empty text.
    auto* found = findStatusEntry (statusXml, entry);
    return found != nullptr ? found->getStringAttribute (attribute) : juce::String();
}

// Extracts the version between "package-" and the extension: "package-4.3.12.VORNAupdate2" gives
// "4.3.12". If either marker is missing, nothing remains and the result is "0.0.0", not an empty
// text.
juce::String OscGUIElement::packageVersionFromName (const juce::String& text)
{
    auto part = text;
    const int start = part.indexOfIgnoreCase ("package-");
    // 8 is the length of "package-" and has to change together with that text.
    part = start >= 0 ? part.substring (start + 8) : juce::String();
    const int end = part.indexOfIgnoreCase (".VORNAupdate2");
    part = end >= 0 ? part.substring (0, end) : juce::String();

    const auto major = part.upToFirstOccurrenceOf (".", false, false);
    const auto rest = part.fromFirstOccurrenceOf (".", false, false);
    const auto minor = rest.upToFirstOccurrenceOf (".", false, false);
    const auto patch = rest.fromFirstOccurrenceOf (".", false, false);

    // Converting to numbers normalises the parts: leading zeros and trailing letters disappear, so
    // "04.3.1b" becomes "4.3.1". Missing parts become 0.
    return juce::String (major.getIntValue()) + "." + juce::String (minor.getIntValue()) + "."
         + juce::String (patch.getIntValue());
}

// Empty only when there is no "Updates" entry. An entry that names no package gives "0.0.0", so
// ask isUsbUpdateAvailable() first, as getUsbDriveStatusText() does.
juce::String OscGUIElement::getUsbUpdatePackageVersion()
{
    if (findStatusEntry (statusXml, "Updates") == nullptr)
        return {};

    return packageVersionFromName (getStatusEntryAttribute ("Updates", "USBUpdateVORNAupdate2"));
}

juce::String OscGUIElement::getInternalUpdatePackage()
{
    return getStatusEntryAttribute ("Updates", "InternalUpdateZIP");
}

juce::String OscGUIElement::getAvailableFirmwareVersion()
{
    return getStatusEntryAttribute ("Updates", "AvailableJQZ");
}

juce::String OscGUIElement::getOtaBranch()
{
    return getStatusEntryAttribute ("Updates", "OTA_branch");
}

bool OscGUIElement::isUsbUpdateAvailable()
{
    return getStatusEntryAttribute ("Updates", "USBUpdateVORNAupdate2").isNotEmpty();
}

bool OscGUIElement::isInternalUpdateZipPresent()
{
    return getInternalUpdatePackage().isNotEmpty();
}

bool OscGUIElement::isFirmwareUpdateAvailable()
{
    auto* updates = findStatusEntry (statusXml, "Updates");
    if (updates == nullptr)
        return false;

    // Either sign is enough: the unit's own flag, or a named firmware version even when the flag
    // is absent or false.
    return updates->getBoolAttribute ("UpdateAvailable", false) || getAvailableFirmwareVersion().isNotEmpty();
}

bool OscGUIElement::isRemoteUpdateAvailable()
{
    const auto settings = getRemoteAppSettings();
    return settings.containsKey ("UpdateAvailable") && settings.getBoolValue ("UpdateAvailable", false);
}

float OscGUIElement::getFirmwareUpdateProgress()
{
    // One copy serves both the test and the reading, so the value cannot vanish in between. -1
    // means no progress was reported or the tree was busy.
    const auto settings = getUnitSettings();
    return settings.containsKey ("JQZUpdateProgress") ? (float) settings.getDoubleValue ("JQZUpdateProgress") : -1.0f;
}

// Checks the download first, since it needs no time stamp. An installation counts only with
// progress above 0 and a recent enough time stamp, so the unknown value -1 fails both progress
// tests.
bool OscGUIElement::isFirmwareUpdateRunning()
{
    if (getFirmwareDownloadProgress() > 0.0f)
        return true;

    if (getFirmwareUpdateProgress() <= 0.0f)
        return false;

    const auto started = getJqzUpdateTime().toMilliseconds();
    const auto now = VornaTime::currentTimeMillis();
    // An age of exactly 60 seconds still counts. A time stamp ahead of this clock gives a negative
    // age and counts as well.
    return now - started <= updateProgressFreshMs;
}

juce::String OscGUIElement::getUpdateServerHost()
{
    // Empty until set: without a host no update address is built and nothing is fetched.
    return getAppSettings()->getValue (updateHostKey);
}

// With fromUpdateServer set, the address is built from the configured host; otherwise the unit's
// "OTA_URL" goes first and the built address is the fallback. The result can be empty, so test it
// before starting a transfer.
juce::String OscGUIElement::getFirmwareUpdateUrl (bool fromUpdateServer)
{
    if (statusChild (statusXml) == nullptr)
        return {};

    const auto host = getUpdateServerHost();
    // Dots in the version turn into underscores: version 4.3.12 asks for a file named
    // JQZ_2ndGen_4_3_12.zip.
    const auto built = host.isEmpty() ? juce::String()
                                      : "https://" + host + "/OTA/JQZ_2ndGen_"
                                            + getAvailableFirmwareVersion().replace (".", "_") + ".zip";

    if (fromUpdateServer)
        return built;

    auto* updates = findStatusEntry (statusXml, "Updates");
    if (updates == nullptr)
        return {};

    // Only the unit's own web sources are taken: another scheme would make the upload read
    // a local file and send it to the processor.
    const auto url = updates->getStringAttribute ("OTA_URL");
    return updates->hasAttribute ("OTA_URL") && isWebAddress (url) ? url : built;
}

//==============================================================================
int OscGUIElement::countUsbDrives (const juce::XmlElement* blkid, const juce::XmlElement* lsusb)
{
    int count = 0;

    if (blkid != nullptr)
    {
        juce::StringArray devices;
        // Cutting at the colon and removing the digits reduces partitions to their drive:
        // "/dev/sda1" and "/dev/sda2" both become "/dev/sda" and count once.
        for (auto& line : getTextLines (*blkid))
            devices.addIfNotAlreadyThere (line.upToFirstOccurrenceOf (":", false, false).removeCharacters ("0123456789"));

        count = devices.size();
    }

    // Consulted only when "blkid" names no device, which lets an attached drive without a listed
    // partition still be counted. Here each matching line counts as one drive.
    if (count == 0 && lsusb != nullptr)
        for (auto& line : getTextLines (*lsusb))
            if (line.containsIgnoreCase ("usb-storage"))
                ++count;

    return count;
}

// -1 means the unit reports no USB status at all. 0 means no drive was found, and also stands for
// a busy tree or a missing "Status" section. Positive values are the number of drives.
int OscGUIElement::getUsbDriveState()
{
    const LockedRead guard (__LINE__);
    if (! guard.ok() || statusChild (statusXml) == nullptr)
        return 0;

    auto* usb = findStatusEntry (statusXml, "USBStatus");
    if (usb == nullptr)
        return -1;

    return countUsbDrives (usb->getChildByName ("blkid"), usb->getChildByName ("lsusb"));
}

bool OscGUIElement::isUsbDriveReady()
{
    // Requires exactly one drive, as the two further checks look only at its first partition under
    // the name sda1. Each call takes the lock separately, so the tree may change between them.
    return getUsbDriveState() == 1 && isUsbFirstPartitionFat() && isUsbPartitionMounted ("sda1");
}

// The order of the cases decides the message: a running format hides everything else, and the
// ready state comes before the error texts. The markers in angle brackets are part of the returned
// text, so whoever displays it has to handle them.
juce::String OscGUIElement::getUsbDriveStatusText()
{
    if (isUsbFormatRunning())
        return "FAT32 Format in progress. This can take up to a minute. DO NOT SWITCH POWER OFF!<WARN>";

    const int drives = getUsbDriveState();
    // Only 0 ends here. The state -1 passes through all later tests and leaves the final text
    // empty.
    if (drives == 0)
        return "No drive detected.";

    if (isUsbDriveReady())
    {
        juce::String text = isUsbFormatFinished() ? "Format successful. " : "";
        text << "Compatible drive detected. ";
        if (hasUsbUpdateFiles())
            text << "JQZ update available on drive. ";
        if (isUsbUpdateAvailable())
            text << "<INFO>USB UPDATE AVAILABLE: " << getUsbUpdatePackageVersion() << "\n";
        return text;
    }

    // Each state is read once and kept, so the two tests below judge the same values.
    const bool sda1 = isUsbPartitionMounted ("sda1"), sdb1 = isUsbPartitionMounted ("sdb1");
    // A lone drive mounted as sdb1 cannot become ready, because the readiness checks look at sda1;
    // replugging is the way out offered to the user.
    if (drives == 1 && ! sda1 && sdb1)
        return "Initialization error. Please unplug and replug drive.<ERROR>";

    if (drives == 1 && ! sda1 && ! sdb1)
        return "Initialization...";

    // A single drive that gets this far has sda1 mounted. The messages are appended and not
    // exclusive: two drives, with two partitions on sda, produce both "Multiple" texts.
    juce::String text;
    if (drives == 1 && ! isUsbFirstPartitionFat())
        text << "Partition is not formatted as FAT.<ERROR> ";
    if (drives >= 2)
        text << "Multiple drives detected. Please remove all but one.<ERROR> ";
    if (getUsbPartitionCount() > 1)
        text << "Multiple partitions detected. Please repartition and remove all but one.<ERROR> ";
    return text;
}

//==============================================================================
int OscGUIElement::getUnitVersionNumber() const
{
    // Reading the tree changes nothing of the element; the version check may update the
    // connection, which is shared state of its own.
    const auto parts = const_cast<OscGUIElement*> (this)->getUnitSoftwareVersionParts();

    int major = 0, minor = 0, patch = 0;
    // Fewer than three parts count as no version at all; the zeros remain and the stored version
    // can step in below.
    if (parts.size() >= 3)
    {
        major = parts[0].getIntValue();
        minor = parts[1].getIntValue();
        patch = parts[2].getIntValue();
    }

    if (auto* connection = sender.get())
    {
        int storedMajor = 0, storedMinor = 0, storedPatch = 0;
        connection->getUnitVersion (storedMajor, storedMinor, storedPatch);

        // The tree has nothing to add when it gave no major version or the same version as the
        // connection holds. With an unreadable tree and 4.3.12 stored, the stored parts are used
        // and the result is 40312.
        if (major < 1 || (major == storedMajor && minor == storedMinor && patch == storedPatch))
        {
            if (storedMajor > 0)
            {
                major = storedMajor;
                minor = storedMinor;
                patch = storedPatch;
            }
        }
        else
        {
            VornaLog::write ("CRITICAL: " + getDeviceTypeName (connection->getDeviceType()) + " version is "
                             + juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch));
            // Handing the version to the connection gives later calls something to compare with
            // and to fall back on when the tree cannot be read.
            connection->setUnitVersion (major, minor, patch);
        }
    }

    // Version 4.3.12 becomes 4 * 10000 + 3 * 100 + 12 = 40312. Such numbers compare in version
    // order as long as minor and patch stay below 100; an unknown version gives 0.
    return major * 10000 + minor * 100 + patch;
}

// Bit 0 is the lowest bit of the last hex digit. The test works on single digits of the text, so
// the code may be longer than an int can hold; bits beyond its length count as not set.
bool OscGUIElement::hasErrorCodeBit (int bit)
{
    if (bit < 0)
        return false;

    // Drops separators and the x of a "0x" prefix; the prefix's zero stays as a leading digit and
    // sets no bit.
    const auto code = getUnitErrorCode().trim().retainCharacters ("0123456789abcdefABCDEF");
    const int digit = bit / 4;
    if (digit >= code.length())
        return false;

    // For the code "1A", bit 4 selects digit 1 from the right, which is 1, and tests its value 1:
    // set. Bit 0 selects A, binary 1010, whose lowest bit is clear.
    const auto nibble = juce::CharacterFunctions::getHexDigitValue (code[code.length() - 1 - digit]);
    return nibble >= 0 && (nibble & (1 << (bit % 4))) != 0;
}

//==============================================================================
juce::String OscGUIElement::getDigitalBoostText()
{
    return "+" + juce::String (getUnitSettingInt ("DigitalBoost", 0)) + "dB";
}

// These getters read without a lock, and the second argument is the answer for a missing setting.
// The headphone gain stays text, so its default is text too.
int OscGUIElement::getAutoLockDevicesToMix() { return getUnitSettingInt ("AutoLockDevicesToMix", 2); }
int OscGUIElement::getIgmpQuerier()          { return getUnitSettingInt ("IGMP_QUERIER", 0); }
int OscGUIElement::getIgmpSnooping()         { return getUnitSettingInt ("IGMP_SNOOPING", 0); }
int OscGUIElement::getDanteVlanId()          { return getUnitSettingInt ("VLAN_ID_DANTE", 1); }
int OscGUIElement::getControlVlanId()        { return getUnitSettingInt ("VLAN_ID_CONTROL", 1); }
juce::String OscGUIElement::getHeadphoneGain() { return getUnitSettingText ("HeadPhoneGain", "-12"); }

// The missing text is returned after a time-out as well as for an absent entry or value, so
// callers cannot tell these cases apart. The time-out is logged with the line passed in.
juce::String OscGUIElement::readLockedSetting (const juce::String& key, const juce::String& missing, int line)
{
    const LockedRead guard (line);
    if (! guard.ok())
        return missing;

    auto* entry = findSettingsEntry (statusXml, key);
    return entry != nullptr ? entry->getStringAttribute ("val", missing) : missing;
}

// The text is read as a number, so any value other than 0 switches the option on, while a word
// such as "true" reads as 0 and leaves it off.
bool OscGUIElement::isAllowMulticasts()           { return readLockedSetting ("AllowMulticasts", "0", __LINE__).getIntValue() != 0; }
bool OscGUIElement::isAutoUpdateInterfaceCards()  { return readLockedSetting ("AutoUpdateXJQCards", "0", __LINE__).getIntValue() != 0; }
int OscGUIElement::getAutoUpdateControlSurfaces() { return readLockedSetting ("AutoUpdateLostrepanes", "0", __LINE__).getIntValue(); }
int OscGUIElement::getSampleRateMode()            { return readLockedSetting ("SRMode", "0", __LINE__).getIntValue(); }

bool OscGUIElement::isMadiEnabled()
{
    const LockedRead guard (__LINE__);
    if (! guard.ok())
        return false;

    auto* entry = findSettingsEntry (statusXml, "MADI");
    // Unlike the numeric settings above, this is read as a boolean attribute, which accepts "true"
    // as well as "1".
    return entry != nullptr && entry->getBoolAttribute ("val", false);
}

float OscGUIElement::getMicBoost()
{
    auto* entry = findSettingsEntry (statusXml, "MicBoost");
    return entry != nullptr ? (float) entry->getDoubleAttribute ("val", 0.0) : 0.0f;
}

// In demo mode the equaliser counts as enabled whatever the unit's setting says; otherwise a
// missing setting means disabled.
bool OscGUIElement::isEqEnabled()
{
    auto* entry = findSettingsEntry (statusXml, "EQenabled");
    if (entry != nullptr && entry->getBoolAttribute ("val", false))
        return true;

    auto* connection = sender.get();
    return connection != nullptr && connection->isDemoMode();
}

juce::String OscGUIElement::getUnitName()
{
    auto* connection = sender.get();
    // Fetched before the lock is taken, so the connection is not asked while the status tree is
    // locked. It is the answer for a busy tree and for a missing setting, but a stored empty name
    // is returned as empty.
    const auto connectionName = connection != nullptr ? connection->getUserName() : juce::String();

    const LockedRead guard (__LINE__, false);
    if (! guard.ok())
        return connectionName;

    auto* entry = findSettingsEntry (statusXml, "UnitName");
    return entry != nullptr ? entry->getStringAttribute ("val") : connectionName;
}

// -1 means not connected and 0 means the name carries no number. A name such as "Studio (3)" gives
// 3.
int OscGUIElement::getUnitNameNumber()
{
    auto* connection = sender.get();
    if (connection == nullptr || ! connection->isConnected())
        return -1;

    const auto name = getUnitName().trimEnd();
    if (! name.endsWith (")"))
        return 0;

    const auto inside = name.fromFirstOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false).trim();
    // Only a pure number counts: "(3a)" gives 0, although getIntValue() alone would read 3 from
    // it.
    return inside.containsOnly ("0123456789") && inside.isNotEmpty() ? inside.getIntValue() : 0;
}

bool OscGUIElement::isMadiBidirectional()
{
    const LockedRead guard (__LINE__);
    if (! guard.ok())
        return false;

    // Two different things share the name MADI: the setting that switches it on, and the status
    // entry that reports its state. Both are read under one lock, and the setting and all three
    // status flags must be true.
    auto* setting = findSettingsEntry (statusXml, "MADI");
    auto* madi = findStatusEntry (statusXml, "MADI");
    return setting != nullptr && setting->getBoolAttribute ("val", false) && madi != nullptr
        && madi->getBoolAttribute ("Ready") && madi->getBoolAttribute ("Direction2")
        && madi->getBoolAttribute ("Bidirectional2");
}

float OscGUIElement::getMasterPotiVolumeDb()
{
    if (statusXml == nullptr || statusXml->getChildByName ("Settings") == nullptr)
        return 0.0f;

    auto* poti = findStatusEntry (statusXml, "MasterPoti");
    if (poti == nullptr)
        return 0.0f;

    // The unit's own dB figure takes precedence when present, even if a "Volume" is given too.
    if (poti->hasAttribute ("VolumedB"))
        return (float) poti->getDoubleAttribute ("VolumedB");

    // Maps a position from 0 to 1 linearly onto -80 to 0 dB: 0.75 gives 0.75 * 80 - 80 = -20 dB.
    // Without either attribute the result is -80.
    return (float) poti->getDoubleAttribute ("Volume") * 80.0f - 80.0f;
}

juce::String OscGUIElement::getUnitSystemTime()
{
    const LockedRead guard (__LINE__);
    if (! guard.ok())
        return {};

    return getStatusEntryAttribute ("VORNAgorvel", "SystemTime");
}

// A time-out returns an empty list at once, while a tree that was read but lacks the options is
// also written to the log. Callers see an empty list in both cases.
juce::StringPairArray OscGUIElement::readTypeOptions (const char* entryName, int line)
{
    // Passing true makes the names compare without regard to case, so an option whose name differs
    // only in case replaces the value of the earlier one.
    juce::StringPairArray options (true);

    const LockedRead guard (line);
    if (! guard.ok())
        return options;

    auto* entry = findStatusEntry (statusXml, entryName);
    auto* list = entry != nullptr ? entry->getChildByName ("Options") : nullptr;
    if (list == nullptr)
    {
        // The tree is logged for diagnosis, with its secrets hidden.
        if (auto* status = statusChild (statusXml))
            VornaLog::write ("CRITICAL: " + SecretRedaction::toRedactedDocument (*status));
        return options;
    }

    for (auto* item : list->getChildIterator())
        if (item->hasAttribute ("name"))
            options.set (item->getStringAttribute ("name"), item->getStringAttribute ("val"));

    return options;
}

juce::StringPairArray OscGUIElement::getBinauralTypeOptions() { return readTypeOptions ("BinauralTypes", __LINE__); }
juce::StringPairArray OscGUIElement::getStereoTypeOptions()   { return readTypeOptions ("StereoTypes", __LINE__); }
