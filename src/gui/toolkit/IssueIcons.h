#pragma once

#include <juce_core/juce_core.h>

// The icon and priority of a unit's issue code (status codes 0-18), for the issue buttons
// of the connect screen and the error button of an information tile.
juce::String getIssueIconName (int issueCode);
int getIssuePriority (int issueCode);

// The codes by priority, highest first; equal priorities keep their order.
juce::Array<int> sortIssueCodes (const juce::Array<int>& codes);

// "/ZQ/SetName" for the head tracker, else "/VORNAgorvel/Hardware/UnitName", with the name.
namespace oscpkt { class Message; }
oscpkt::Message makeUnitNameMessage (const juce::String& name, bool forTracker);
