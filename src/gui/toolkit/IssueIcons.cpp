/*
 * Maps a unit's numeric issue codes to icon names and priorities, orders lists of codes by that
 * priority, and builds the OSC message that renames a unit or the head tracker.
 */
#include "IssueIcons.h"

#include "messaging/OscPacket.h"

#include <algorithm>

juce::String getIssueIconName (int code)
{
    switch (code)
    {
        case 1:  return "vorna_error_dante_subscription";
        case 2:
        case 5:  return "vorna_error_no_mix_assigned";
        case 15: return "vorna_JQZ_update";
        // Unlisted codes, out-of-range ones too, get the general warning.
        default: return "vorna_warning";
    }
}

int getIssuePriority (int code)
{
    switch (code)
    {
        case 0: case 2: case 4: case 6: case 9: case 10: case 11: case 14: return 4;
        case 1: return 3;
        default: return 2;
    }
}

juce::Array<int> sortIssueCodes (const juce::Array<int>& codes)
{
    std::vector<int> sorted (codes.begin(), codes.end());
    // Codes 1, 2, 0 have priorities 3, 4, 4 and come out as 2, 0, 1.
    std::stable_sort (sorted.begin(), sorted.end(),
                      [] (int a, int b) { return getIssuePriority (a) > getIssuePriority (b); });
    return juce::Array<int> (sorted.data(), (int) sorted.size());
}

oscpkt::Message makeUnitNameMessage (const juce::String& name, bool forTracker)
{
    oscpkt::Message m (forTracker ? "/ZQ/SetName" : "/VORNAgorvel/Hardware/UnitName");
    m.pushStr (name.toStdString());
    return m;
}
