#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reading property files that come from outside (downloads, users): the framework's format
// as XML (root "PROPERTIES", one "VALUE" element with "name" and "val" per key) or in its
// binary ("PROP") and compressed binary ("CPRP") forms, without the framework's property-
// file class, which writes files back and inflates without bound. Sizes are bounded, XML is
// checked before it is parsed, and the file is never written.
namespace PropertyFileReader
{
    // The keys and values of a property file's bytes; null when the bytes, or what they
    // inflate to, exceed maxBytes or are not a property file in one of the three forms.
    std::unique_ptr<juce::PropertySet> read (const void* data, size_t size, size_t maxBytes, bool ignoreCaseOfKeys);

    // The same for a file; null for a missing, unreadable or oversized file.
    std::unique_ptr<juce::PropertySet> readFile (const juce::File& file, size_t maxBytes, bool ignoreCaseOfKeys);
}
