#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"

class BinauralMonitorTests : public juce::UnitTest
{
public:
    BinauralMonitorTests() : juce::UnitTest ("BinauralMonitorFilters", "engine") {}

    void runTest() override
    {
        beginTest ("initialising builds the filter catalogue at 48 kHz, once");
        {
            BinauralMonitor engine;
            expect (engine.getHrtfCatalogue() == nullptr);

            LogCapture log;
            engine.initialise (true);
            expect (log.getLines().contains ("DEBUG: Initializing HRTF list"));
            auto* catalogue = engine.getHrtfCatalogue();
            expect (catalogue != nullptr);
            expectEquals (catalogue->getSampleRateKHz(), 48);

            engine.initialise (true);
            expect (engine.getHrtfCatalogue() == catalogue, "an initialised engine is not initialised again");
        }

        beginTest ("a sample-rate change is stored and logged once");
        {
            const int before = getEngineSampleRate();
            expectEquals (before, 48000);

            LogCapture log;
            noteSampleRateChange (44100);
            noteSampleRateChange (44100);
            expectEquals (getEngineSampleRate(), 44100);
            expectEquals (log.countContaining ("INFO: Seems SR changed to 44100"), 1);

            noteSampleRateChange (before);
            expectEquals (getEngineSampleRate(), before);
        }
    }
};

static BinauralMonitorTests binauralMonitorTests;
