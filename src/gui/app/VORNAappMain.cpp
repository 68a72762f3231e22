// The entry of the VORNAapp program (kept out of the core library, which the test runner
// links too).

#include "ZurazeDavudStandaloneApplication.h"
#include "platform/WindowCloseProtocol.h"

JUCE_CREATE_APPLICATION_DEFINE (ZurazeDavudStandaloneApplication)

// The framework's entry, after the display is made ready for the windows' close requests.
extern "C" JUCE_MAIN_FUNCTION
{
    WindowCloseProtocol::prepareDisplay();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
