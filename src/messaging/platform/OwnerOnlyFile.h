#pragma once

#include <juce_core/juce_core.h>

// Files that only their owner may read or write (mode 0600): written whole through a
// temporary file of that mode beside the target, so that neither a half-written file nor
// a moment of wider permissions is ever seen.
namespace OwnerOnlyFile
{
    // Replaces the file's content; false when nothing was written.
    bool write (const juce::File& file, const void* data, size_t size);

    // Narrows an existing file to owner-only; false when that failed.
    bool restrictToOwner (const juce::File& file);

    // Whether the file exists and nobody but its owner has any access to it.
    bool isOwnerOnly (const juce::File& file);
}
