/*
 * Maps unit paths below a replaceable root, kept as a text under a spin lock; an empty text stands
 * for "/".
 */
#include "UnitPaths.h"

namespace
{
    juce::SpinLock rootLock;
    juce::String rootPath;

    juce::String readRootPath()
    {
        const juce::SpinLock::ScopedLockType sl (rootLock);
        return rootPath;
    }
}

juce::File UnitPaths::getRoot()
{
    const auto path = readRootPath();
    return juce::File (path.isNotEmpty() ? path : juce::String ("/"));
}

void UnitPaths::setRootForTesting (const juce::File& root)
{
    const juce::SpinLock::ScopedLockType sl (rootLock);
    rootPath = root.getFullPathName();
}

juce::File UnitPaths::get (const juce::String& unitPath)
{
    const auto path = readRootPath();
    if (path.isEmpty())
        return juce::File (unitPath);

    // The leading slashes must go, because getChildFile takes an absolute path as it is and would
    // leave the root: with root "/x", "/proc/stat" becomes "/x/proc/stat".
    return juce::File (path).getChildFile (unitPath.trimCharactersAtStart ("/"));
}
