#pragma once

#include <juce_core/juce_core.h>

// Two process figures for log lines and the screen saver.

// The working set in MiB; measured at most every 500 ms, the last value in between.
float getWorkingSetMegabytes();

// The same, for a caller that has just read the program clock (VornaTime) as now.
float getWorkingSetMegabytes (juce::uint32 now);

// True when the last noted user interaction lies more than two minutes back.
bool isUserIdle();

// The time of the user's last interaction (program clock, ms); the GUI toolkit notes it.
void setLastUserActivityTime (juce::uint32 counterMs) noexcept;
juce::uint32 getLastUserActivityTime() noexcept;
