#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Plain texts for support: what machine the application runs on, the console translators,
// the settings as a report shows them and one line of the keyboard-shortcut overview.
// Built on the message thread.

// Line by line with "\r\n" ends: time, up-time, build date, operating system and user,
// processor and memory, paths, special folders, file-system roots, free space, displays,
// network addresses and network cards.
juce::String getSystemStatisticsText();

// Each display's areas, DPI and scale, then "Orientation: Upright".
juce::String getDisplayInfoText();

// One line per own IPv4 address: three blanks and the address.
juce::String getIpAddressList();

// One line per network card: its MAC address.
juce::String getMacAddressList();

// The file-system roots joined with ", ".
juce::String getFileSystemRootsText();

// Every console translator of the process: its console, the processor it serves, with
// dictionaries its state tree, its variables and checksum, each closed by
// "\n----------------"; empty without translators.
juce::String getRemoteDevicesDump (bool withDictionaries);

// text + "\n" + the cleaned name + ": " + the described key (" or " the second key).
juce::String appendShortcutLine (const juce::String& text, const juce::String& name, const juce::String& key,
                                 const juce::String& secondKey);

// "key : value\n" per setting in stored order; the password settings ("PW",
// "QuaselTargetPW") left out, other secrets redacted.
juce::String describeAppSettingsForReport (juce::PropertySet& settings);
