#pragma once

#include "TestHelpers.h"
#include "messaging/AppSettings.h"
#include "messaging/MaintenancePasswordStore.h"

#include <cstdlib>

// Points HOME at a fresh folder for a scope, so that the application-data folder and the
// settings files start out missing; the previous HOME comes back at the end.
class ScopedHomeFolder
{
public:
    ScopedHomeFolder() : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        setenv ("HOME", temp.get().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHomeFolder()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
    }

    const juce::File& get() const noexcept { return temp.get(); }

private:
    ScopedTempFolder temp;
    juce::String previous;
};

// Reads a property file with python's XML parser, independent of our own reader: the root
// tag, then one "name=value" line per VALUE element. Empty when python cannot parse it.
inline juce::StringArray readPropertiesWithPython (const juce::File& file)
{
    const juce::String script =
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.parse(sys.argv[1]).getroot()\n"
        "print(r.tag)\n"
        "for v in r:\n"
        "    print(v.tag + ':' + v.get('name') + '=' + v.get('val'))\n";

    TestChildProcess python;
    if (! python.start (juce::StringArray { "python3", "-c", script, file.getFullPathName() }))
        return {};

    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (generousWaitMs);
    if (python.getExitCode() != 0)
        return {};

    return juce::StringArray::fromLines (output.trimEnd());
}

// Runs a test on fresh settings in a fresh home; the runner's own settings come back
// at the end, unchanged.
struct ScopedFreshAppSettings
{
    ScopedFreshAppSettings()  { createAppSettings(); }
    ~ScopedFreshAppSettings()
    {
        getAppSettings()->setNeedsToBeSaved (false);
        home.reset();
        createAppSettings();
    }

    void store (const juce::String& key, const juce::var& value)
    {
        getAppSettings()->setValue (key, value);
        getAppSettings()->saveIfNeeded();
    }

    std::unique_ptr<ScopedHomeFolder> home = std::make_unique<ScopedHomeFolder>();
};

// Points the process-wide maintenance password store at a file of its own for a scope,
// without a password at first; the default file comes back at the end.
struct ScopedMaintenancePasswordStore
{
    ScopedMaintenancePasswordStore()
    {
        MaintenancePasswordStore::getInstance().useFile (temp.get().getChildFile (MaintenancePasswordStore::fileName));
    }

    ~ScopedMaintenancePasswordStore()
    {
        MaintenancePasswordStore::getInstance().useFile (MaintenancePasswordStore::getDefaultFile());
    }

    juce::File getFile() const { return MaintenancePasswordStore::getInstance().getFile(); }

    ScopedTempFolder temp;
};
