/*
 * Feeds numbered packets to VornaOscMeasure and checks the line it logs about losses and order
 * once a burst has gone quiet. Time is moved by hand through VornaTime and the timer callback is
 * called directly, so no block has to sleep. One measure serves all blocks: a burst must be
 * reported before the next begins, or its packets would count towards that one.
 */
#include "TestHelpers.h"
#include "messaging/VornaOscMeasure.h"
#include "messaging/VornaTime.h"

namespace
{
    oscpkt::Message testPacket (std::int64_t position, std::int64_t burst)
    {
        oscpkt::Message m ("/Vg/x/" + std::to_string (position));
        // The measure needs both integers, position first and then burst size; a message without
        // them is ignored, as a later block checks.
        m.pushInt32 ((std::int32_t) position).pushInt32 ((std::int32_t) burst);
        return m;
    }

    // Feeds the positions, lets more than 2000 ms pass and returns the report lines.
    juce::StringArray runBurst (VornaOscMeasure& measure, std::initializer_list<oscpkt::Message> packets)
    {
        // Must exist before the callback, whose report it collects.
        LogCapture log;
        for (auto& p : packets)
            measure.addTestPacket (p);

        VornaTime::advanceForTesting (2001);
        measure.hiResTimerCallback();
        return log.getLines();
    }
}

class VornaOscMeasureTests : public juce::UnitTest
{
public:
    VornaOscMeasureTests() : juce::UnitTest ("VornaOscMeasure", "messaging") {}

    void runTest() override
    {
        VornaOscMeasure measure ("UDP /Vg");

        beginTest ("a burst that arrives whole and in order");
        {
            LogCapture log;
            // Positions count from 1, so the last packet of a burst of 10 has position 10.
            for (int i = 1; i <= 10; ++i)
                measure.addTestPacket (testPacket (i, 10));
            VornaTime::advanceForTesting (2001);
            measure.hiResTimerCallback();

            expectEquals (log.getLines().size(), 1);
            expect (log.getLines()[0].startsWith ("CRITICAL: UDP /Vg : Test with 10 messages of which we lost none. "
                                                  "Correct Order. Took "), log.getLines()[0]);
        }

        beginTest ("a lost position and an unsorted one");
        {
            // Position 5 is left out: 9 of 10 arrive, so one is lost, and the step from 4 to 6
            // also breaks the order.
            auto lines = runBurst (measure, { testPacket (1, 10), testPacket (2, 10), testPacket (3, 10), testPacket (4, 10),
                                              testPacket (6, 10), testPacket (7, 10), testPacket (8, 10), testPacket (9, 10),
                                              testPacket (10, 10) });
            expectEquals (lines.size(), 1);
            expect (lines[0].contains ("Test with 10 messages of which we lost 1. Some unsorted or lost."), lines[0]);

            // All three positions arrive, so none is lost, but 2 comes before 1. Loss and order
            // are judged separately.
            lines = runBurst (measure, { testPacket (2, 3), testPacket (1, 3), testPacket (3, 3) });
            expect (lines[0].contains ("Test with 3 messages of which we lost none. Some unsorted or lost."), lines[0]);
        }

        beginTest ("the report waits until 2000 ms after the last arrival, and comes once");
        {
            LogCapture log;
            measure.addTestPacket (testPacket (1, 2));
            measure.addTestPacket (testPacket (2, 2));
            // No time has been added since the last packet, so this call must stay silent.
            measure.hiResTimerCallback();
            expectEquals (log.getLines().size(), 0);

            VornaTime::advanceForTesting (2001);
            measure.hiResTimerCallback();
            measure.hiResTimerCallback();
            expectEquals (log.getLines().size(), 1);
        }

        beginTest ("packets with a burst size or position out of range are ignored");
        {
            // Each would size the flags at will or index outside them; none may count.
            auto lines = runBurst (measure, { testPacket (1, 2147483647), testPacket (1, 1000001), testPacket (1, 0),
                                              testPacket (1, -5), testPacket (0, 3), testPacket (4, 3),
                                              testPacket (-1, 3), oscpkt::Message ("/Vg/x/none") });
            // With every packet ignored there is no burst, and so no report even after the wait.
            expectEquals (lines.size(), 0);

            // Position 9 lies outside a burst of 3. Arriving between 1 and 2, it must neither
            // count as a message nor spoil the order.
            lines = runBurst (measure, { testPacket (1, 3), testPacket (9, 3), testPacket (2, 3), testPacket (3, 3) });
            expectEquals (lines.size(), 1);
            expect (lines[0].contains ("Test with 3 messages of which we lost none. Correct Order."), lines[0]);

            // The largest burst size accepted, at its last position; 1000001 was refused above.
            // One arrival leaves 1000000 - 1 = 999999 lost.
            lines = runBurst (measure, { testPacket (1000000, 1000000) });
            expect (lines[0].contains ("Test with 1000000 messages of which we lost 999999."), lines[0]);
        }
    }
};

// Constructing the object enters it in JUCE's list of tests, which is how a runner finds it.
static VornaOscMeasureTests vornaOscMeasureTests;
