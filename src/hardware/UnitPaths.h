#pragma once

#include <juce_core/juce_core.h>

// The files of a processor unit's own file system that the hardware layer reads and writes
// ("/home/root/...", "/tmp/...", "/proc", "/sys/..."). They all hang off one root, "/" on a
// unit; tests put a folder of their own there, so that no test touches the real ones.
namespace UnitPaths
{
    constexpr const char* dataFolder = "/home/root/VORNAworks/";
    constexpr const char* presetsFolder = "/home/root/VORNAworks/Presets";
    constexpr const char* presetsBackupFolder = "/home/root/VORNAworks/PresetsBackup/";
    constexpr const char* presetTrashFolder = "/tmp/Presets";
    constexpr const char* updateServerScript = "/home/root/VORNAgorvel/startUpdateFTPserver.sh";
    constexpr const char* downloadsFolder = "/home/root/downloads";
    constexpr const char* updateInfoDownload = "/tmp/Update_tmp.ppf";
    constexpr const char* updateInfo = "/tmp/Update.ppf";
    constexpr const char* processorStat = "/proc/stat";
    constexpr const char* memoryInfo = "/proc/meminfo";
    constexpr const char* switchTemperature = "/sys/class/hwmon/hwmon0/temp1_input";
    constexpr const char* coreTemperatureOffset = "/sys/bus/iio/devices/iio:device0/in_temp0_offset";
    constexpr const char* coreTemperatureRaw = "/sys/bus/iio/devices/iio:device0/in_temp0_raw";
    constexpr const char* coreTemperatureScale = "/sys/bus/iio/devices/iio:device0/in_temp0_scale";

    // The root; "/" unless a test replaced it.
    juce::File getRoot();

    // Puts the root at the folder; a default-constructed file gives "/" back.
    void setRootForTesting (const juce::File& root);

    // The unit's path (absolute, "/"-separated) under the root.
    juce::File get (const juce::String& unitPath);
}
