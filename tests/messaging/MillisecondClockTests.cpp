/*
 * Compares three millisecond clocks by bracketing: the clock under test is read between two
 * readings of a reference, so it must lie between them however slowly the thread runs. The first
 * block holds the platform clock against JUCE's counter, the second holds the engine's clock
 * against the platform clock, with and without a test offset.
 */
#include "TestHelpers.h"
#include "messaging/VornaTime.h"
#include "messaging/platform/MillisecondClock.h"

class MillisecondClockTests : public juce::UnitTest
{
public:
    MillisecondClockTests() : juce::UnitTest ("Millisecond clock", "messaging") {}

    void runTest() override
    {
        beginTest ("The platform clock reads what the framework's millisecond counter reads");
        {
            // Read between two readings of the framework's counter, it lies between them;
            // many rounds cross several millisecond steps.
            const auto began = juce::Time::getMillisecondCounter();
            int rounds = 0;

            // Runs for about 20 ms; the limit on the rounds ends the loop even if the counter
            // stands still. The unsigned difference stays right when the counter wraps.
            while (juce::Time::getMillisecondCounter() - began < 20 && rounds < 10000000)
            {
                const auto before = juce::Time::getMillisecondCounter();
                const auto ours = VornaPlatform::getMillisecondCounter();
                const auto after = juce::Time::getMillisecondCounter();

                if (! (before <= ours && ours <= after))
                {
                    expect (false, juce::String (before) + " " + juce::String (ours) + " " + juce::String (after));
                    break;
                }

                ++rounds;
            }

            expect (rounds > 0);
        }

        beginTest ("The engine's clock is the platform clock plus the test offset");
        {
            // An offset left by an earlier test would break the first comparison.
            VornaTime::resetTestOffset();
            const auto before = VornaPlatform::getMillisecondCounter();
            const auto ours = VornaTime::getMillisecondCounter();
            const auto after = VornaPlatform::getMillisecondCounter();
            expect (before <= ours && ours <= after);

            // Read between two readings of the platform clock, however long this thread is away.
            VornaTime::advanceForTesting (5000);
            const auto platformBefore = VornaPlatform::getMillisecondCounter();
            // Taking the offset off again makes the readings comparable: platform 70000 gives
            // engine 75000, which is 70000 here.
            const auto shifted = VornaTime::getMillisecondCounter() - 5000;
            const auto platformAfter = VornaPlatform::getMillisecondCounter();
            expect (platformBefore <= shifted && shifted <= platformAfter,
                    juce::String (platformBefore) + " " + juce::String (shifted) + " " + juce::String (platformAfter));
            // The offset is shared by the process, so it must not reach later tests.
            VornaTime::resetTestOffset();
        }
    }
};

static MillisecondClockTests millisecondClockTests;
