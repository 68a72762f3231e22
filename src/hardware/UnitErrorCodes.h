#pragma once

#include <juce_core/juce_core.h>

// The process-wide registry of active unit error codes and the time each became active.
// Any thread may switch codes; every change is logged with the code's text. Negative codes
// are never active.

// Records the state of one code and logs the change, if any.
void setErrorCodeActive (int code, bool active);

// Milliseconds for which the code has been active; 0 when it is not active.
juce::uint32 getErrorCodeActiveMs (int code);

bool isErrorCodeActive (int code);

// The active codes as one hexadecimal number without prefix, bit n for code n ("0": none).
juce::String getActiveErrorCodesHex();
