// The entry of the VORNAapp program (kept out of the core library, which the test runner
// links too).

#include "ZurazeDavudStandaloneApplication.h"

START_JUCE_APPLICATION (ZurazeDavudStandaloneApplication)
