/*
 * Resolves a path with the system's realpath, which allocates the result itself, so the text is
 * copied before being freed.
 */
#include "CanonicalPath.h"

#include <climits>
#include <cstdlib>

namespace VornaPlatform
{
    juce::String getCanonicalPath (const juce::File& file)
    {
        char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return {};

        const auto path = juce::String::fromUTF8 (resolved);
        std::free (resolved);
        return path;
    }
}
