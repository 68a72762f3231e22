#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading skin files (".VORNAskin"): property files in the framework's format, as XML
// (root "PROPERTIES", one "VALUE" element with "name" and "val" per key) or in its binary
// ("PROP") and compressed binary ("CPRP") forms. Skins come from users and downloads, so
// they are read without the framework's property-file class (which writes files back and
// inflates without bound): sizes are bounded, XML is checked before it is parsed, and the
// file itself is never written.
namespace SkinFiles
{
    // The most bytes a skin may hold on disk and after inflating.
    constexpr size_t maxSkinBytes = 1024 * 1024;

    // The keys and values of a property file's bytes, keys compared without regard to
    // case; null when the bytes are not a property file in one of the three forms.
    std::unique_ptr<juce::PropertySet> readProperties (const void* data, size_t size);

    // The same for a file; null for a missing, unreadable or oversized file.
    std::unique_ptr<juce::PropertySet> readPropertiesFile (const juce::File& file);
}
