#include "TestHelpers.h"
#include "messaging/ProcessFigures.h"
#include "messaging/VornaTime.h"
#include "messaging/platform/ProcessMemory.h"

class ProcessFiguresTests : public juce::UnitTest
{
public:
    ProcessFiguresTests() : juce::UnitTest ("Process figures", "messaging") {}

    void runTest() override
    {
        beginTest ("working set: measured, then cached for 500 ms");
        {
            // Touching 64 MiB takes as long as the machine makes it: only the test moves time.
            VornaTime::freezeForTesting (true);
            VornaTime::advanceForTesting (1000);
            const auto first = getWorkingSetMegabytes();
            expect (first > 1.0f && first < 65536.0f, juce::String (first));
            expectWithinAbsoluteError (first, (float) VornaPlatform::getWorkingSetBytes() / 1048576.0f, 64.0f);

            // Grow the resident set; the cached value stays until the cache runs out.
            juce::HeapBlock<char> block (64 * 1048576, true);
            for (size_t i = 0; i < 64 * 1048576; i += 4096)
                block[i] = 1;

            expectEquals (getWorkingSetMegabytes(), first);
            VornaTime::advanceForTesting (501);
            expect (getWorkingSetMegabytes() > first + 32.0f, "measured again");

            int touched = 0;
            for (size_t i = 0; i < 64 * 1048576; i += 4096)
                touched += block[i];
            expectEquals (touched, 64 * 256);
            VornaTime::freezeForTesting (false);
        }
    }
};

static ProcessFiguresTests processFiguresTests;
