#pragma once

#include <juce_core/juce_core.h>

// A bounded walk of a folder tree that no arrangement of links can trap: a link to a folder
// is followed only when its target lies outside the walked tree and was not walked yet.
namespace FolderScan
{
    struct Limits
    {
        int maxDepth = 32;
        int maxEntries = 100000;
    };

    // The files below the folder whose names match one of the wildcards (separated by ";"
    // or ","), in the order a depth-first walk meets them. A walk that reaches a limit stops
    // there and logs one WARNING line per folder.
    juce::Array<juce::File> findFiles (const juce::File& folder, const juce::String& wildcards, const Limits& limits = {});
}
