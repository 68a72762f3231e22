/*
 * Checks how a number element moves its index on turns and pushes: step size, range limits,
 * preferred values and lists of allowed values. A turn is first converted by getStep into a signed
 * step; the range then stops it, or a list or an outlying preferred value lets it wrap. A push
 * walks through the remembered preferred values and the range ends. The elements have no
 * controller, and a new one is made wherever an earlier range or list would interfere.
 */
#include "PanelTestSupport.h"
#include "panel/ControllerWithIndex.h"

class ControllerWithIndexTests : public juce::UnitTest
{
public:
    ControllerWithIndexTests() : juce::UnitTest ("Index and number elements", "panel") {}

    // Turns once and returns the new index. The by-value parameter gives rotate a variable to work
    // on, so callers can pass literals.
    static int turned (ControllerWithLimitedNumber& e, float delta)
    {
        e.rotate (delta);
        return e.getIndex();
    }

    void runTest() override
    {
        ScopedPanelSettings settings;
        RecordingConnection connection;

        beginTest ("steps: acceleration thresholds and the sign");
        {
            ControllerWithLimitedNumber e (1, &connection, nullptr);
            struct Case { float delta; bool accelerated; int step; };
            // The size of the delta decides: below 3 gives 1, from 3 up to and including 4 gives
            // 10, above 4 gives 20. The sign is applied afterwards, and 0 counts as a turn down.
            // Without acceleration the step is 1 either way.
            const Case cases[] = { { 1.0f, true, 1 },    { 2.9f, true, 1 },   { 3.0f, true, 10 }, { 3.5f, true, 10 },
                                   { 4.0f, true, 10 },   { 4.1f, true, 20 },  { -5.0f, true, -20 }, { 0.0f, true, -1 },
                                   { 3.5f, false, 1 },   { -5.0f, false, -1 } };
            for (auto& c : cases)
            {
                e.setAcceleration (c.accelerated);
                expectEquals (e.getStep (c.delta), c.step, juce::String (c.delta));
            }

            e.setAcceleration (true);
            e.setIndex (100);
            // From 100, +10 gives 110 and -20 gives 90; with acceleration off the same deltas move
            // by one, to 91 and back to 90.
            expectEquals (turned (e, 3.5f), 110);
            expectEquals (turned (e, -5.0f), 90);
            e.setAcceleration (false);
            expectEquals (turned (e, 3.5f), 91);
            expectEquals (turned (e, -5.0f), 90);
        }

        beginTest ("range ends, preferred values beyond them, allowed lists that wrap");
        {
            ControllerWithLimitedNumber e (1, &connection, nullptr);
            e.setIndex (255);
            expectEquals (turned (e, 1.0f), 255, "a plain range stops at its top");
            e.setIndex (0);
            expectEquals (turned (e, -1.0f), 0, "and at its bottom");

            // 300 lies above the plain range's top of 255, and its presence alone turns the stop
            // at 255 into a wrap to 0.
            e.setPreferred (300);
            e.setIndex (255);
            expectEquals (turned (e, 1.0f), 0, "a preferred value beyond the top sends the index round");

            ControllerWithLimitedNumber list (1, &connection, nullptr);
            // Added in falling order, yet turns go through them in rising order. A value already
            // in the list is refused with false.
            for (int v : { 192, 172, 10 })
                list.addAllowed (v);
            expect (! list.addAllowed (10));
            list.setIndex (10);
            expectEquals (turned (list, 1.0f), 172);
            expectEquals (turned (list, 1.0f), 192);
            expectEquals (turned (list, 1.0f), 10);
            // 50 lies between 10 and 172, but a turn does not look for the nearest neighbour: it
            // enters the list at one of its ends.
            list.setIndex (50);
            expectEquals (turned (list, 1.0f), 10, "from outside the list up: the first");
            list.setIndex (50);
            expectEquals (turned (list, -1.0f), 192, "down: the last");

            ControllerWithLimitedNumber mask (1, &connection, nullptr);
            mask.setNetmaskValues();
            mask.setIndex (0);
            juce::Array<int> seen;
            // The octets with only leading one bits, 128 to 255, are eight values; the ninth turn
            // is back at 0.
            for (int i = 0; i < 9; ++i)
                seen.add (turned (mask, 1.0f));
            expect (seen == juce::Array<int> { 128, 192, 224, 240, 248, 252, 254, 255, 0 });

            ControllerWithLimitedNumber vlan (1, &connection, nullptr);
            vlan.setRange (16, 31);
            vlan.setPreferred (16);
            vlan.setIndex (20);
            vlan.setIndex (40);
            expectEquals (vlan.getIndex(), 31);
            vlan.setIndex (16);
            expectEquals (vlan.getIndex(), 16);

            ControllerWithLimitedNumber octet (1, &connection, nullptr);
            octet.setRange (1, 254);
            octet.setPreferred (0);
            octet.setIndex (1);
            // 0 is below the range's minimum of 1 and would be limited if it were not the
            // preferred value.
            octet.setIndex (0);
            expectEquals (octet.getIndex(), 0, "a preferred value is always accepted");
            octet.setIndex (5);
            expectEquals (octet.getIndex(), 5);

            ControllerWithLimitedNumber p (1, &connection, nullptr);
            // setPreferred returns the value it replaces, with -1 for none, and keeps it as the
            // previous one.
            expectEquals (p.setPreferred (172), -1);
            expectEquals (p.setPreferred (10), 172);
            expect (p.getPreferred() == 10 && p.getPreviousPreferred() == 172);
        }

        beginTest ("push cycle: preferred, previous preferred, maximum, minimum");
        {
            ControllerWithLimitedNumber e (1, &connection, nullptr);
            int mode = 0;
            e.pushDown (mode);
            expectEquals (e.getIndex(), 0, "nothing without a preferred value");

            e.setRange (1, 254);
            // The second call makes 172 the preferred value and 10 the previous one. From 50 the
            // pushes give 172, 10, 254, 1 and then 172 again.
            e.setPreferred (10);
            e.setPreferred (172);
            e.setIndex (50);
            juce::Array<int> seen;
            for (int i = 0; i < 5; ++i)
            {
                e.pushDown (mode);
                seen.add (e.getIndex());
            }
            expect (seen == juce::Array<int> { 172, 10, 254, 1, 172 });

            // The next push would have gone on to 10; one allowed value is enough to keep it at
            // 172.
            e.addAllowed (5);
            e.pushDown (mode);
            expectEquals (e.getIndex(), 172, "an allowed list stops the cycle");

            e.updateDisplayText();
            expect (e.getLine3Text() == "172" && e.getLine3Alignment() == ControllerText::right);
        }
    }
};

static ControllerWithIndexTests controllerWithIndexTests;
