#pragma once

#include <juce_core/juce_core.h>

// Copies the file tree, or only the named sub-folder, from another processor unit at that
// address (the second engine of the large model copies from the first). Failures are
// logged per step and not reported to the caller.
//
// Only the processor units run it; the application's hardware layer has no file sync and
// logs that once.
void syncFilesFromOtherUnit (const juce::String& address, const juce::String& subFolder);
