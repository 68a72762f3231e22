#include "MillisecondClock.h"

juce::uint32 VornaPlatform::getMillisecondCounter() noexcept
{
   #if JUCE_LINUX
    // The framework's counter on Linux: the monotonic clock's microseconds, in ms.
    return (juce::uint32) (juce::Time::getHighResolutionTicks() / 1000);
   #else
    return juce::Time::getMillisecondCounter();
   #endif
}
