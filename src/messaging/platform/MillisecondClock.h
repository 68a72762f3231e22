#pragma once

#include <juce_core/juce_core.h>

namespace VornaPlatform
{
    // The value juce::Time::getMillisecondCounter() gives, read without the store of a
    // shared last value that the framework's counter makes on every call, which bounces
    // that value's cache line between the threads that read the clock.
    juce::uint32 getMillisecondCounter() noexcept;
}
