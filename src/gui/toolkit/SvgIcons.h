#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The icon cache behind OscGUIElement::getSvgIcon: the element base takes a share in its
// constructor and gives it back in its destructor; the last share empties the cache.
namespace SvgIcons
{
    void acquireCache();
    void releaseCache();

    // Whether an icon is cached under its key (the name without "_svg"), and how many are.
    bool isCached (const juce::String& key);
    int getNumCached();

    // Whether the name (as getSvgIcon takes it) is one of the embedded icons, or the
    // highlighted form of one.
    bool isEmbeddedIcon (const juce::String& name);

    // The cache keeps at most this many icons; further ones are made for the call alone.
    constexpr int maxCachedIcons = 2048;
}
