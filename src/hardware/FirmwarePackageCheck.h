#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The check of a firmware update package before anything of it goes to a processor: the
// file must be one complete zip archive with at least one entry. Its end record is found,
// the directory lies where the end record says, every entry's local header matches its
// directory record, no two entries share bytes, and every entry unpacks (stored or
// deflated) to exactly its stated size and CRC-32. How the entries are named and what they
// hold is the processor firmware's matter.
//
// The check streams through the file, so it needs no memory for the package itself; it is
// bounded by the size limits below and stops when asked to.
struct FirmwarePackageCheckResult
{
    bool valid = false;
    juce::String reason; // why it is not a package, a sentence ending in ". "; empty when valid
    int numEntries = 0;
    juce::int64 unpackedBytes = 0;
};

namespace FirmwarePackageCheck
{
    // The largest package taken (2 GiB).
    constexpr juce::int64 maxPackageBytes = (juce::int64) 2 * 1024 * 1024 * 1024;

    // The most all entries together may unpack to, and the most entries.
    constexpr juce::int64 maxUnpackedBytes = (juce::int64) 16 * 1024 * 1024 * 1024;
    constexpr juce::int64 maxEntries = 100000;

    // The directory is read into memory: at most this large.
    constexpr juce::int64 maxDirectoryBytes = 64 * 1024 * 1024;

    // Checks the stream's whole content (it must know its length and be able to seek).
    FirmwarePackageCheckResult check (juce::InputStream& in, const std::function<bool()>& shouldStop = {});

    FirmwarePackageCheckResult checkFile (const juce::File& file, const std::function<bool()>& shouldStop = {});
}
