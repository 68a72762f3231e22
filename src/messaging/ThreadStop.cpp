/*
 * Ends a thread by request, and returns only once it has ended.
 */
#include "ThreadStop.h"

bool stopThreadWithoutKilling (juce::Thread& thread, int patienceMs)
{
    // The flag is set before the wake-up; in the other order the thread could wake, see no request
    // and sleep again.
    thread.signalThreadShouldExit();
    thread.notify();

    if (thread.waitForThreadToExit (patienceMs))
        return true;

    thread.waitForThreadToExit (-1);
    return false;
}
