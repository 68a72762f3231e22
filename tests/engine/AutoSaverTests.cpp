#include "TestHelpers.h"
#include "engine/AutoSaver.h"

class AutoSaverTests : public juce::UnitTest
{
public:
    AutoSaverTests() : juce::UnitTest ("AutoSaver", "engine") {}

    void runTest() override
    {
        beginTest ("Without an engine every tick reports that the autosave is not available");
        {
            LogCapture log;
            AutoSaver saver (nullptr, 20);
            saver.start (20);
            expect (log.getLines().contains ("INFO: Autosaves will start now @ 20 ms."));
            expect (waitUntil ([&log] { return log.countStartingWith ("ERROR: Autosave failed. Not available right now.") >= 2; }));
            expect (log.countStartingWith ("DEBUG: Autosave now.") >= 2);
            saver.stop();
        }

        beginTest ("Stopping ends the wait at once");
        {
            // Several rounds: the wait that the stop ends must never count as a tick, whichever
            // thread runs first after the wake-up.
            LogCapture log;
            constexpr int interval = 30000;
            for (int round = 0; round < 10; ++round)
            {
                AutoSaver saver (nullptr, interval);
                saver.start (interval);
                // Gives the thread time to begin its wait; a stop that comes first on a slow
                // machine makes the round weaker, never failing.
                juce::Thread::sleep (50);

                const auto started = juce::Time::getMillisecondCounter();
                saver.stop();
                expect (juce::Time::getMillisecondCounter() - started < (juce::uint32) interval, "the stop ends the wait");
                expect (! saver.isThreadRunning());
            }

            expectEquals (log.countStartingWith ("ERROR: Stopping AutoSave timed out. Used force."), 0);
            expectEquals (log.countStartingWith ("ERROR: Autosave failed."), 0, "no tick before the interval");
        }
    }
};

static AutoSaverTests autoSaverTests;
