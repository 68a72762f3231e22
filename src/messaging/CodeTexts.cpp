/*
 * Turns numeric codes into readable texts and, for clock sources, names back into indexes. The
 * lookups scan small constant tables and choose their own fallback for an unlisted code: a fixed
 * text, the number itself or an empty string, so callers need no null check. Clock source names
 * also depend on the device type. Computer names are shortened here as well, with a substitute for
 * a host that is merely called localhost.
 */
#include "CodeTexts.h"

#include "platform/HostName.h"

namespace
{
    struct CodeText
    {
        int code;
        const char* text;
    };

    // The array size is deduced, so rows can be added freely; nullptr means not listed and leaves
    // the fallback to the caller.
    template <size_t N>
    const char* findText (const CodeText (&table)[N], int code)
    {
        for (auto& entry : table)
            if (entry.code == code)
                return entry.text;

        return nullptr;
    }

    // Code 6 has no row because getStatusCodeText() assembles its text with the help page.
    constexpr CodeText statusTexts[] = {
        { 0, "No Clock Lock" },
        { 1, "Dante Subscription Error" },
        { 2, "Lostrepane not connected" },
        { 3, "OTA Update is running" },
        { 4, "Duplicate VORNA device names on network." },
        { 5, "VORNA:app not connected" },
        { 7, "Dante Firmware needs to be updated" },
        { 8, "XJQ Firmware needs to be updated" },
        { 9, "XJQ card does not respond" },
        { 10, "XJQ card does not deliver a clock" },
        { 11, "Network errors or overload" },
        { 12, "XJQ card needs you to powercycle" },
        { 13, "There is more than one device in Remote Mode" },
        { 14, "Dante is missing a license" },
        { 15, "JQZ update available" },
        { 16, "VORNA:tirne+ update available" },
        { 17, "IP or Subnet conflict/mismatch" },
        { 18, "Unexpected SRC active" },
    };

    struct DeviceTypeText
    {
        int code;
        const char* word;
        const char* name;
    };

    // Rows are matched by code, not by position. Codes 200 and 6000 equal
    // ClientModes::applicationType and ClientModes::controlSurfaceType, so they have to change
    // together.
    constexpr DeviceTypeText deviceTypes[] = {
        { 0, "UNKNOWN", "UNKNOWN" },
        { 10, "hombri", "VORNA:hombri" },
        { 50, "hombri19", "VORNA:hombri 19" },
        { 100, "quasel", "VORNA:quasel" },
        { 200, "app", "VORNA:app" },
        { 400, "sulm", "VORNA:sulm" },
        { 1000, "gorvel", "VORNA:gorvel" },
        { 2000, "XJQ", "XJQ-VORNA" },
        { 3000, "wemberast", "VORNA:wemberast" },
        { 4000, "wemberastEngineB", "VORNA:wemberast:EngineB" },
        { 5000, "tirne", "VORNA:tirne" },
        { 6000, "lostrepane", "VORNA:lostrepane" },
    };

    constexpr const char* invalidDeviceType = "CINVALD";

    const DeviceTypeText* findDeviceType (int code)
    {
        for (auto& entry : deviceTypes)
            if (entry.code == code)
                return &entry;

        return nullptr;
    }

    struct ModeText
    {
        int mode;
        const char* longForm;
        const char* shortForm;
    };

    // Apart from 0, the numbers are the user modes of ClientModes; a mode added there without a
    // row here is shown as its bare number.
    constexpr ModeText technicianModes[] = {
        { 0, "Undefined", "Undefined" },
        { 10, "Musician", "Musician" },
        { 20, "Personal", "PMM" },
        { 30, "Show", "Show" },
        { 40, "Admin", "Admin" },
        { 45, "Maintenance", "QC" },
        { 90, "Remote", "Remote" },
    };

    constexpr const char* firstGenerationClockSources[] = {
        "MASTER", "Optical 1", "Optical 2", "Optical 3", "Optical 4", "Word Cl.", "Dante", "MADI", "MADI2",
    };

    constexpr const char* invalidClockSource = "INVALID";
    // Has to stay the last position of the array above (nine names, 0 to 8): it guards the array
    // access and ends the search in getClockSourceIndex().
    constexpr int lastClockSourceIndex = 8;
    constexpr int noClockSourceIndex = 255;

    constexpr CodeText mappingModes[] = {
        { 0, "UNDEFINED" },
        { 1, "Manual Mapping" },
        { 2, "Auto Mapping" },
    };

    constexpr CodeText presetSources[] = {
        { 2, "USB" },
        { 3, "THIS APP" },
        { 4, "USER PRESET" },
        { 5, "PRESET" },
        { 6, "BACKUP" },
        { 7, "USER SHOW" },
    };
}

juce::String getStatusCodeText (int code)
{
    if (code == 6)
        return juce::String ("Dante VLAN IDs higher than 1 are not supported")
             + " (more info " + CodeTexts::vlanHelpPage + ")";

    if (auto* text = findText (statusTexts, code))
        return text;

    return "Unknown Error: " + juce::String (code);
}

juce::String getDeviceTypeWord (int deviceType)
{
    auto* entry = findDeviceType (deviceType);
    return entry != nullptr ? entry->word : invalidDeviceType;
}

juce::String getDeviceTypeName (int deviceType, bool plus)
{
    if (deviceType == 5000 && plus)
        return "VORNA:tirne+";

    auto* entry = findDeviceType (deviceType);
    return entry != nullptr ? entry->name : invalidDeviceType;
}

juce::String technicianModeToString (int mode, bool longForm)
{
    for (auto& entry : technicianModes)
        if (entry.mode == mode)
            return longForm ? entry.longForm : entry.shortForm;

    return juce::String (mode);
}

juce::String getClockSourceName (int index, int deviceType)
{
    // The same index differs by device type: 6 is "Dante" for these two but "XJQ Host" for type
    // 2000.
    if (deviceType == 400 || deviceType == 1000)
        return juce::isPositiveAndNotGreaterThan (index, lastClockSourceIndex) ? firstGenerationClockSources[index]
                                                                               : invalidClockSource;

    if (deviceType == 2000)
    {
        if (index == 0)
            return "MASTER";
        if (index == 6)
            return "XJQ Host";
    }

    return invalidClockSource;
}

int getClockSourceIndex (const juce::String& name, int deviceType)
{
    // Searches through getClockSourceName(), so both directions share one set of names. "dante"
    // gives 6 for type 400, but 255 for type 2000, which has no such source.
    for (int i = 0; i <= lastClockSourceIndex; ++i)
        if (getClockSourceName (i, deviceType).equalsIgnoreCase (name))
            return i;

    return noClockSourceIndex;
}

juce::String getClockRateText (float rate)
{
    // Values of 0 and below stand for states instead of rates, and the order of the tests matters.
    // The limits lie halfway between whole numbers, so -3 fails the first two tests and gives "Out
    // of range!", while -5 passes none and is printed as "-5.0".
    if (rate > 0.0f)
        return juce::String (rate, 1) + " Hz";
    if (rate > -2.5f)
        return "INVALID: [Out of range and drifting!]";
    if (rate > -3.5f)
        return "INVALID: [Out of range!]";
    if (rate > -4.5f)
        return "INVALID: [Drifting!]";

    return juce::String (rate, 1);
}

juce::String getMappingModeName (int mode)
{
    auto* text = findText (mappingModes, mode);
    return text != nullptr ? text : "ERROR";
}

juce::String getPresetSourceName (int source, bool withBrackets)
{
    auto* text = findText (presetSources, source);
    const juce::String name (text != nullptr ? text : "");

    // An unlisted source stays an empty string instead of becoming a pair of empty brackets. The
    // leading space lets the result be appended straight to another text.
    if (withBrackets && name.isNotEmpty())
        return " (" + name + ")";

    return name;
}

juce::String shortenComputerName (const juce::String& hostName)
{
    auto name = hostName;

    // Matches longer forms such as "localhost.localdomain" too. The substitute is often long
    // itself, so it still goes through the shortening below.
    if (name.contains ("localhost"))
        name = juce::SystemStats::getDeviceDescription() + " " + juce::SystemStats::getOperatingSystemName();

    // Names of up to 12 characters pass unchanged, blanks included. Longer ones lose their blanks
    // and are then cut to 11: "Studio Mac 01" has 13 characters and becomes "StudioMac01".
    if (name.length() > 12)
        name = name.removeCharacters (" ").substring (0, 11);

    return name;
}

juce::String getShortComputerName()
{
    return shortenComputerName (VornaPlatform::getHostName());
}
