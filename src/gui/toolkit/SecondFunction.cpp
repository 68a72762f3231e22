// The second function of the controls: the Alt key, or the latch of the "2nd/alt" button
// for touch screens without a keyboard.

#include "OscGUIElement.h"

#include <atomic>

namespace
{
    std::atomic<bool> altLatch { false };
}

bool OscGUIElement::isSecondFunctionActive()
{
    return juce::ModifierKeys::currentModifiers.isAltDown() || altLatch.load();
}

void OscGUIElement::setAltLatch (bool on) noexcept
{
    altLatch = on;
}

bool OscGUIElement::isAltLatchSet() noexcept
{
    return altLatch.load();
}
