#pragma once

#include <juce_core/juce_core.h>

// Stops a thread without killing it. The framework's stopThread cancels a thread that
// outlasts its time-out; a cancelled thread unwinds through code that may not unwind (the
// process then aborts with "terminate called without an active exception") and leaves
// its locks held. Here the thread is asked to exit and woken; when it has not ended within
// `patienceMs`, the caller is told (false) and the wait goes on until it ends, which the
// threads stopped this way guarantee: each pass is bounded by its own lock time-outs.
bool stopThreadWithoutKilling (juce::Thread& thread, int patienceMs);
