/*
 * Drives the application object through start and shut-down without its event loop and checks that
 * the process-wide engine appears, runs its thread and OSC server, and is gone afterwards.
 */
#include "TestHelpers.h"
#include "app/ZurazeDavudStandaloneApplication.h"
#include "engine/BinauralMonitor.h"

class ZurazeDavudStandaloneApplicationTests : public juce::UnitTest
{
public:
    ZurazeDavudStandaloneApplicationTests() : juce::UnitTest ("ZurazeDavudStandaloneApplication", "app") {}

    void runTest() override
    {
        beginTest ("the application starts the process's engine and at shut-down stops and deletes it");
        {
            ZurazeDavudStandaloneApplication application;
            application.initialise ({});

            auto* engine = BinauralMonitor::getInstance();
            expect (engine != nullptr);
            expect (engine->isThreadStarted());
            expect (engine->getOscServer().isServerRunning());

            application.shutdown();
            expect (BinauralMonitor::getInstance() == nullptr, "the engine is gone for the rest of the process");

            // A repeated shut-down, with the engine already deleted, has to pass too.
            application.shutdown();
            // Lifts the block on a new engine, which tests later in this process may need.
            BinauralMonitor::allowNewInstanceForTesting();
        }
    }
};

static ZurazeDavudStandaloneApplicationTests zurazeDavudStandaloneApplicationTests;
