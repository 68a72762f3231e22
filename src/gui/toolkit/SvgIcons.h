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
}
