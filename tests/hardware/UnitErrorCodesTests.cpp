/*
 * Switches codes in the process-wide error registry and checks its three outputs: the hexadecimal
 * summary, the log lines and the active time. The tests go through a scope object that remembers
 * the codes it touched and switches them off when it ends, since a code left on would show up in
 * the next test's summary. The last test bypasses that object's setter and drives the registry
 * from four threads.
 */
#include "TestHelpers.h"
#include "hardware/UnitErrorCodes.h"
#include "messaging/CodeTexts.h"
#include "messaging/VornaTime.h"

#include <thread>

// Switches codes for one test and clears every code it touched at the end, so that the
// process-wide registry is as it was.
struct ScopedErrorCodes
{
    ~ScopedErrorCodes()
    {
        // Codes that a test has already switched off are cleared again without effect, because a
        // repeat changes and logs nothing.
        for (auto code : touched)
            setErrorCodeActive (code, false);
    }

    void set (int code, bool active)
    {
        // Noted even when the code is being switched off, and just once per code, so the
        // destructor visits it a single time.
        touched.addIfNotAlreadyThere (code);
        setErrorCodeActive (code, active);
    }

    // Open to the tests: the threaded one fills it directly, because its threads do not go through
    // set().
    juce::Array<int> touched;
};

class UnitErrorCodesTests : public juce::UnitTest
{
public:
    UnitErrorCodesTests() : juce::UnitTest ("UnitErrorCodes", "hardware") {}

    void runTest() override
    {
        beginTest ("the hexadecimal text holds bit n for code n");
        {
            struct Case { juce::Array<int> codes; const char* hex; };
            // Codes 0 and 5 give 1 + 32 = 33, which is 21 in hexadecimal. Code 40 gives a 1 and
            // ten zeros, which needs more than 32 bits.
            const Case cases[] = {
                { {}, "0" },
                { { 0, 5 }, "21" },
                { { 13 }, "2000" },
                { { 40 }, "10000000000" },
            };

            for (const auto& c : cases)
            {
                // Made anew in each pass, so one case's codes are off before the next case reads
                // the summary.
                ScopedErrorCodes codes;
                for (auto code : c.codes)
                    codes.set (code, true);
                expectEquals (getActiveErrorCodesHex(), juce::String (c.hex));
            }

            expectEquals (getActiveErrorCodesHex(), juce::String ("0"));
        }

        beginTest ("a change is logged once with the code's text, a repeat logs nothing and keeps the time");
        {
            ScopedErrorCodes codes;
            LogCapture log;
            codes.set (13, true);
            expectEquals (log.getLines().size(), 1);
            expectEquals (log.getLines()[0], "CRITICAL: ErrorCode changed. Code \"" + getStatusCodeText (13)
                                                 + "\" (ID 13) changed from OK to ERROR");

            // Moves the test clock by 1.5 seconds without waiting. If the repeated switch below
            // restarted the time, the active time would read close to 0 instead of at least 1500.
            VornaTime::advanceForTesting (1500);
            codes.set (13, true);
            expectEquals (log.getLines().size(), 1);
            expect (getErrorCodeActiveMs (13) >= 1500);

            codes.set (13, false);
            expectEquals (log.getLines().size(), 2);
            const auto cleared = log.getLines()[1];
            expect (cleared.startsWith ("CRITICAL: ErrorCode changed. Code \"" + getStatusCodeText (13)
                                        + "\" (ID 13) changed from ERROR to OK. Error state was active for "));
            expect (cleared.endsWith ("ms."));
            const auto ms = cleared.fromLastOccurrenceOf ("active for ", false, false).upToFirstOccurrenceOf ("ms.", false, false);
            // The lower bound is the advanced time; the upper one leaves room for a slow machine
            // but catches a time that was not measured from the switch.
            expect (ms.getIntValue() >= 1500 && ms.getIntValue() < 60000, cleared);

            codes.set (13, false);
            expectEquals (log.getLines().size(), 2);
        }

        beginTest ("inactive, negative and unknown codes have no active time and negative codes never switch");
        {
            ScopedErrorCodes codes;
            LogCapture log;
            codes.set (-1, true);
            expect (! isErrorCodeActive (-1));
            expectEquals (log.getLines().size(), 0);
            expectEquals ((int) getErrorCodeActiveMs (-1), 0);
            expectEquals ((int) getErrorCodeActiveMs (3), 0);
            expectEquals ((int) getErrorCodeActiveMs (1000), 0);

            codes.set (40, true);
            codes.set (40, false);
            expect (! isErrorCodeActive (40));
            expectEquals ((int) getErrorCodeActiveMs (40), 0);
            expect (log.getLines()[0].contains ("\"Unknown Error: 40\" (ID 40)"));
        }

        beginTest ("codes switched from several threads at once all end up set");
        {
            ScopedErrorCodes codes;
            // Noted before the threads start, as the plain array has no lock of its own.
            for (int code = 20; code < 36; ++code)
                codes.touched.add (code);

            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back ([t]
                {
                    // Each thread owns four codes, thread 0 has 20 to 23 and thread 3 has 32 to
                    // 35, and flips them. Even rounds set and odd ones clear; round 199 is odd, so
                    // the extra condition makes the last round set them.
                    for (int round = 0; round < 200; ++round)
                        for (int code = 20 + t * 4; code < 24 + t * 4; ++code)
                            setErrorCodeActive (code, round % 2 == 0 || round == 199);
                });

            for (auto& t : threads)
                t.join();

            // Bits 20 to 35 are sixteen ones above twenty zeros: ffff followed by five hexadecimal
            // zeros. An update lost between threads would leave a gap.
            expectEquals (getActiveErrorCodesHex(), juce::String ("ffff00000"));
        }
    }
};

static UnitErrorCodesTests unitErrorCodesTests;
