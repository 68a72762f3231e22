/*
 * Keeps the one settings object behind an atomic pointer, which getAppSettings() reads without
 * locking once it is set. createAppSettings() opens the file, falling back to the backup copy when
 * the main file yields no keys, publishes the new object and then applies the stored skin. The
 * skin loaders have to be set before the settings are first used, or that creation applies no
 * skin. copyAppSettingsToBackup() refreshes the copy that a later opening restores from.
 */
#include "AppSettings.h"

#include "DataFolders.h"

#include <atomic>

namespace
{
    struct SkinLoaders
    {
        std::function<void (const juce::File&)> loadFile;
        std::function<void (const juce::String&)> loadByName;
    };

    // The process-wide settings. Objects replaced by createAppSettings are kept until
    // exit: a thread may still be inside one of their calls. The holder is never destroyed:
    // the current file is saved by saveAppSettingsAtShutdown while the framework still runs,
    // and a settings file deleted at exit would touch the framework's timer lock and string
    // pool after they are gone (and could write stale keys).
    struct AppSettingsHolder
    {
        juce::CriticalSection lock;
        std::atomic<juce::PropertiesFile*> current { nullptr };
        juce::OwnedArray<juce::PropertiesFile> retired;
        juce::File backupFile;
        SkinLoaders skinLoaders;
    };

    AppSettingsHolder& getHolder()
    {
        static auto& holder = *new AppSettingsHolder();
        return holder;
    }

    bool samePath (const juce::File& a, const juce::File& b)
    {
        return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
    }

    void restoreFromBackup (const juce::File& mainFile, const juce::File& backupFile)
    {
        if (! samePath (mainFile, backupFile))
            copyFileReplacing (backupFile, mainFile);
    }

    void applyStoredSkin (juce::PropertiesFile& settings, const SkinLoaders& loaders)
    {
        if (! settings.containsKey (AppSettingsKeys::skin))
            return;

        const auto skin = settings.getValue (AppSettingsKeys::skin);
        // A matching file takes precedence, and the first in sorted order is used. The name loader
        // is tried when no file matches, not when the file loader is missing.
        const auto files = findDataFilesSorted (skin);

        if (! files.isEmpty())
        {
            if (loaders.loadFile != nullptr)
                loaders.loadFile (files.getFirst());
        }
        else if (loaders.loadByName != nullptr)
        {
            loaders.loadByName (skin);
        }
    }

    float readStepDb (const char* key, double defaultValue)
    {
        // A stored step of 0 or below is raised to 0.1, so a gain step can't vanish or reverse its
        // direction.
        return juce::jmax (0.1f, (float) getAppSettings()->getDoubleValue (key, defaultValue));
    }
}

juce::PropertiesFile::Options getAppSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "VORNAapp";
    options.filenameSuffix = ".ppf";
    options.folderName = juce::String (DataFolders::appDataFolderName) + "/" + AppSettingsFiles::mainFolder;
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = true;
    options.millisecondsBeforeSaving = 100;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File getAppSettingsFile()
{
    return getAppDataFolder().getChildFile (AppSettingsFiles::mainFolder).getChildFile (AppSettingsFiles::fileName);
}

juce::File getAppSettingsBackupFile()
{
    return getAppDataFolder().getChildFile (AppSettingsFiles::backupFolder).getChildFile (AppSettingsFiles::fileName);
}

bool copyFileReplacing (const juce::File& source, const juce::File& target)
{
    if (! source.existsAsFile() || ! target.getParentDirectory().createDirectory())
        return false;

    // The temporary file is deleted when this object goes out of scope, so a failed copy leaves
    // nothing beside the target.
    juce::TemporaryFile temporary (target);
    return source.copyFileTo (temporary.getFile()) && temporary.overwriteTargetFileWithTemporary();
}

std::unique_ptr<juce::PropertiesFile> openPropertiesFileWithBackup (const juce::File& mainFile,
                                                                    const juce::File& backupFile,
                                                                    const juce::PropertiesFile::Options& options)
{
    if (! mainFile.existsAsFile() && backupFile.existsAsFile())
        restoreFromBackup (mainFile, backupFile);

    auto file = std::make_unique<juce::PropertiesFile> (mainFile, options);

    // A main file that exists but can't be read as settings shows up as one without keys, which
    // the check above doesn't notice. The object has already read it by now, so the restored file
    // needs a reload().
    if (file->getAllProperties().size() == 0 && backupFile.existsAsFile())
    {
        restoreFromBackup (mainFile, backupFile);
        file->reload();
    }

    return file;
}

void createAppSettings()
{
    auto& holder = getHolder();
    const juce::ScopedLock sl (holder.lock);

    // Pending changes of the object being replaced go to disk before the file is read again.
    if (auto* previous = holder.current.load())
        previous->saveIfNeeded();

    const auto mainFile = getAppSettingsFile();
    holder.backupFile = getAppSettingsBackupFile();

    auto settings = openPropertiesFileWithBackup (mainFile, holder.backupFile, getAppSettingsOptions());

    // Published before the skin is applied: a loader that calls getAppSettings() then gets this
    // object instead of starting another creation.
    if (auto* previous = holder.current.exchange (settings.get()))
        holder.retired.add (previous);

    // After release() the holder alone is responsible for the object, through its current pointer,
    // until a later call retires it.
    applyStoredSkin (*settings.release(), holder.skinLoaders);
}

juce::PropertiesFile* getAppSettings()
{
    auto& holder = getHolder();

    if (auto* settings = holder.current.load())
        return settings;

    const juce::ScopedLock sl (holder.lock);

    // Another thread may have created the object while this one waited for the lock, hence the
    // second test. createAppSettings() takes the same lock again, which a juce::CriticalSection
    // allows the thread that owns it.
    if (holder.current.load() == nullptr)
        createAppSettings();

    return holder.current.load();
}

bool hasAppSettings()
{
    return getHolder().current.load() != nullptr;
}

bool copyAppSettingsToBackup()
{
    auto& holder = getHolder();
    juce::File settingsFile, backupFile;

    {
        // The lock covers just the reading of the two paths, so the file copy doesn't hold up
        // other threads.
        const juce::ScopedLock sl (holder.lock);
        auto* settings = holder.current.load();
        if (settings == nullptr)
            return false;

        settingsFile = settings->getFile();
        backupFile = holder.backupFile;
    }

    if (settingsFile.getFullPathName().isEmpty() || samePath (settingsFile, backupFile) || ! settingsFile.existsAsFile())
        return false;

    // Pending changes are not saved first, so the backup receives what was last written to disk.
    return copyFileReplacing (settingsFile, backupFile);
}

void saveAppSettingsAtShutdown()
{
    // Reads the pointer directly, as getAppSettings() would create a settings object at exit
    // merely to save it.
    if (auto* settings = getHolder().current.load())
        settings->saveIfNeeded();
}

float getChannelGainStepDb()
{
    return readStepDb (AppSettingsKeys::channelGainStepDb, 0.5);
}

float getGroupGainStepDb()
{
    // The channel step is the default: with 1.0 stored for channels and nothing for groups, groups
    // also step by 1.0 dB, while a stored group step wins.
    return readStepDb (AppSettingsKeys::groupGainStepDb, getChannelGainStepDb());
}

void setAppSettingsSkinLoaders (std::function<void (const juce::File&)> loadSchemeFile,
                                std::function<void (const juce::String&)> loadSchemeByName)
{
    auto& holder = getHolder();
    const juce::ScopedLock sl (holder.lock);
    holder.skinLoaders = { std::move (loadSchemeFile), std::move (loadSchemeByName) };
}
