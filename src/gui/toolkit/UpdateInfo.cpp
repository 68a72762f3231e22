/*
 * Keeps the list of newest versions in two property files: the stored download and, for keys it
 * lacks, a fallback written from the built-in text. getUpdateInfo opens both on demand, and the
 * query functions go through it, so the first of them to run creates the files. For a download,
 * isUsableUpdateInfo is the test and storeUpdateInfo the replacement. closeUpdateInfo drops both
 * objects, and a later query opens them anew.
 */
#include "UpdateInfo.h"

#include "messaging/AppSettings.h"
#include "messaging/CodeTexts.h"
#include "messaging/VersionNumbers.h"

#include <mutex>

namespace
{
    // Changes made close together are written once, after this pause, unless saveIfNeeded is
    // called earlier.
    constexpr int saveDelayMs = 3000;

    // The maker's list as of 2023-09-28.
    const char* const builtInList = R"(<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <!-- first generation -->
  <VALUE name="JQZ_VORNA:sulm" val="5.6.4"/>
  <!-- second generation -->
  <VALUE name="JQZ_VORNA:gorvel" val="5.6.10"/>
  <VALUE name="JQZ_VORNA:lostrepane" val="5.6.10"/>
  <VALUE name="JQZ_VORNA:tirne" val="5.6.10"/>
  <VALUE name="JQZ_XJQ-VORNA" val="5.6.10"/>
  <VALUE name="JQZ_VORNA:wemberast" val="5.6.9"/>
  <!-- preview generation -->
  <VALUE name="JQZ_preview_VORNA:lostrepane" val="5.6.10"/>
  <VALUE name="JQZ_preview_VORNA:tirne" val="5.6.10"/>
  <VALUE name="JQZ_preview_XJQ-VORNA" val="5.6.10"/>
  <VALUE name="JQZ_preview_VORNA:wemberast" val="5.6.9"/>
  <!-- application -->
  <VALUE name="VORNAapp_Mac" val="5.6.10"/>
  <VALUE name="VORNAapp_Windows" val="5.6.10"/>
  <VALUE name="VORNAapp_iOS" val="5.6.10"/>
  <VALUE name="VORNAapp_Android" val="5.6.10"/>
  <VALUE name="LostrepaneUltimoSoftware" val="4.2.8.2"/>
  <VALUE name="LostrepaneUltimoModelSoftware" val="20.24.02"/>
</PROPERTIES>
)";

    struct UpdateInfoPair
    {
        // Guards the opening and closing of the pair, not the use of the pointer that
        // getUpdateInfo returns.
        std::mutex lock;
        // The stored set refers to the fallback without owning it, so the fallback has to live as
        // long as that link.
        std::unique_ptr<juce::PropertiesFile> stored, fallback;
    };

    UpdateInfoPair& getPair()
    {
        static UpdateInfoPair pair;
        return pair;
    }

    juce::PropertiesFile::Options makeOptions (bool saving)
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = false;
        // With -1 no timed save is started; doNotSave also keeps the fallback from being written
        // by its property file.
        options.millisecondsBeforeSaving = saving ? saveDelayMs : -1;
        options.doNotSave = ! saving;
        return options;
    }
}

juce::File getUpdateInfoFile()
{
    return getAppSettingsFile().getSiblingFile (UpdateInfoFiles::stored);
}

juce::PropertiesFile* getUpdateInfo()
{
    auto& pair = getPair();
    const std::lock_guard<std::mutex> sl (pair.lock);

    if (pair.stored == nullptr)
    {
        const auto storedFile = getUpdateInfoFile();
        if (! storedFile.existsAsFile())
            storedFile.create();

        const auto fallbackFile = storedFile.getSiblingFile (UpdateInfoFiles::fallback);
        // Written anew before it is opened, so the entries come from this program's built-in list
        // and not from a file left by an earlier run.
        fallbackFile.deleteFile();
        fallbackFile.replaceWithText (builtInList);

        pair.stored = std::make_unique<juce::PropertiesFile> (storedFile, makeOptions (true));
        pair.fallback = std::make_unique<juce::PropertiesFile> (fallbackFile, makeOptions (false));
        pair.stored->setFallbackPropertySet (pair.fallback.get());
    }

    return pair.stored.get();
}

void storeUpdateInfo (juce::PropertySet& downloaded)
{
    auto* info = getUpdateInfo();
    // Clearing first drops keys that the new list no longer has; lookups for them then reach the
    // fallback. The passed set must not be the stored one itself, as it would be emptied here.
    // "LastOnline" is not added: it has to be among the passed keys.
    info->clear();

    const auto& all = downloaded.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
        info->setValue (all.getAllKeys()[i], all.getAllValues()[i]);

    info->saveIfNeeded();
}

bool hasUpdateInfoFromWeb()
{
    // containsKey looks at the stored set alone, whereas getValue also consults the fallback.
    return getUpdateInfo()->containsKey (UpdateInfoKeys::lastOnline);
}

juce::String getLatestUltimoSoftware()
{
    return getUpdateInfo()->getValue (UpdateInfoKeys::ultimoSoftware);
}

juce::String getLatestUltimoModelSoftware()
{
    return getUpdateInfo()->getValue (UpdateInfoKeys::ultimoModelSoftware);
}

bool isNewerFirmwareAvailable (int deviceType, const juce::String& installedVersion, const juce::String& keyPrefix)
{
    // With the prefix "preview_" and a type named "VORNA:tirne" the key is
    // "JQZ_preview_VORNA:tirne", which the built-in list answers with 5.6.10.
    const auto key = UpdateInfoKeys::firmwarePrefix + keyPrefix + getDeviceTypeName (deviceType, false);
    const int available = versionStringToNumber (getUpdateInfo()->getValue (key));
    // A listed version that converts to zero or less never counts as newer, whatever is installed.
    return available > 0 && available > versionStringToNumber (installedVersion);
}

void closeUpdateInfo()
{
    // Works on the pair directly: getUpdateInfo takes the same non-recursive lock and would block
    // here. Pointers obtained from it earlier are invalid after this call.
    auto& pair = getPair();
    const std::lock_guard<std::mutex> sl (pair.lock);

    if (pair.stored != nullptr)
    {
        pair.stored->saveIfNeeded();
        // The link is cut before either object goes, so the stored set is not left pointing at a
        // deleted fallback.
        pair.stored->setFallbackPropertySet (nullptr);
    }

    pair.stored.reset();
    pair.fallback.reset();
}

bool isUsableUpdateInfo (juce::PropertySet& downloaded)
{
    for (auto& key : downloaded.getAllProperties().getAllKeys())
        if (key.startsWith (UpdateInfoKeys::firmwarePrefix) || key.startsWith (UpdateInfoKeys::applicationPrefix))
            return true;

    return false;
}

juce::URL getUpdateSourceUrl()
{
    const auto host = getAppSettings()->getValue (UpdateInfoKeys::updateServerHost).trim();
    if (host.isEmpty())
        return {};

    // Without a scheme the host gets https. Slashes at the end are trimmed because the source path
    // begins with its own.
    const auto base = host.contains ("://") ? host : "https://" + host;
    return juce::URL (base.trimCharactersAtEnd ("/") + UpdateInfoFiles::sourcePath);
}

const char* getBuiltInUpdateInfoText()
{
    return builtInList;
}
