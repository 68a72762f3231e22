// The routing overview screen against a recording connection: clock buttons from the router
// entry and their commands, the clock text, the wizard button, the routing batch on the
// program's clock, the status-lock time-out, the refresh hold of a clock choice, and hostile
// status trees.

#include "RoutingTestSupport.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/config/RoutingNode.h"
#include "messaging/VornaTime.h"
#include "model/LockHolder.h"

namespace RoutingScreen3TestsDetail
{

    // Each interface stands for one clock state: Dante is locked, MADI has a signal but no lock,
    // Optical 1 has neither. Optical 1 also lacks SnkRtbl, so the three give three matrix rows but
    // only two columns.
    juce::String threeClocks()
    {
        return routerPort ("Dante", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\" Locked=\"1\" Signal=\"1\"", 64)
             + routerPort ("MADI", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\" Signal=\"1\"", 64)
             + routerPort ("Optical 1", "ClkSrc=\"1\" SrcRtbl=\"1\"", 8);
    }

// The fixtures here take false as their second argument, which gives the overview screen. Tests
// about time limits freeze the program's clock and move it by hand, so a limit can be checked to
// the millisecond.
class RoutingScreen3Tests : public juce::UnitTest
{
public:
    RoutingScreen3Tests() : juce::UnitTest ("Routing overview screen", "gui") {}

    void runTest() override
    {
        testClockButtons();
        testClockText();
        testClockCommands();
        testWizardButton();
        testRoutingBatch();
        testLockTimeout();
        testRefreshHold();
        testHostileStatus();
    }

private:
    void testClockButtons()
    {
        beginTest ("three clock-capable interfaces give three equal buttons; a later status with two deletes the third");
        RoutingFixture f (5000, false);
        f.setStatus (unitStatus (threeClocks(), "Master=\"MADI\""));
        // An unforced refresh has to be enough to build the buttons from the first status.
        f.refresh (false);

        expectEquals (f.screen->getNumClockButtons(), 3);
        auto* first = f.screen->getClockButton (0);
        for (int i = 0; i < 3; ++i)
        {
            auto* b = f.screen->getClockButton (i);
            // Equal widths and a bottom edge at the screen's height mean that the buttons share
            // one row along the lower border.
            expectEquals (b->getWidth(), first->getWidth());
            expectEquals (b->getBottom(), f.screen->getHeight());
        }
        expect (f.screen->getClockButton (0)->getButtonText().startsWith ("Dante"));
        expect (f.screen->getClockButton (1)->getButtonText() == "MADI\nNo Lock");
        expect (f.screen->getClockButton (2)->getButtonText() == "Optical 1\nNo Signal");
        expect (! f.screen->getClockButton (0)->getToggleState() && f.screen->getClockButton (1)->getToggleState(),
                "the Master interface's button is on, the others off");
        expect (! f.screen->getClockButton (2)->isEnabled(), "no signal: it cannot be chosen");

        // Rows count the interfaces with SrcRtbl, which all three have; columns count those with
        // SnkRtbl, which are Dante and MADI.
        expectEquals (f.screen->getGrid (0)->getRowCount(), 3);
        expectEquals (f.screen->getGrid (0)->getColumnCount(), 2);

        // This status drops Optical 1 and the Master attribute together, so one refresh has to
        // delete a button and also clear the toggle that MADI had.
        f.setStatus (unitStatus (routerPort ("Dante", "ClkSrc=\"1\" Locked=\"1\"") + routerPort ("MADI", "ClkSrc=\"1\"")));
        f.refresh (false);
        expectEquals (f.screen->getNumClockButtons(), 2);
        expect (! f.screen->getClockButton (0)->getToggleState() && ! f.screen->getClockButton (1)->getToggleState(),
                "without Master every button is off");
    }

    void testClockText()
    {
        beginTest ("the clock text is \"CLOCK SOURCE: \" + source + \" | \" + state");
        RoutingFixture f (5000, false);
        // The device configuration and the router entry both name Dante, so the source in the text
        // is the same whichever of them is read.
        f.connection.getDeviceConfig()->setClockSource ("Dante", false);
        f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\" ClockValue=\"48000\""));
        f.refresh (false);
        expect (f.screen->getClockText().startsWith ("CLOCK SOURCE: Dante | "), f.screen->getClockText());
        // The state part is compared with the screen's own getter, so this check fixes how the
        // text is put together and not the wording of the state.
        expect (f.screen->getClockText() == "CLOCK SOURCE: Dante | " + f.screen->getClockStatusText());

        // The status stays the same; the mode alone changes the form from "Dante | " to
        // "Dante@48000 Hz. ", and an unforced refresh must pick that up.
        f.connection.setTechnicianMode (45);
        f.refresh (false);
        expect (f.screen->getClockText().startsWith ("CLOCK SOURCE: Dante@48000 Hz. "), f.screen->getClockText());
    }

    void testClockCommands()
    {
        beginTest ("a clock click sends the name as a string; a unit of 40499 gets one int32");
        {
            RoutingFixture f (5000, false);
            f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\""));
            f.refresh (false);
            // Taken before the click, so the stored time may equal it but can't lie before it; a
            // time left from an earlier choice would normally be smaller.
            const auto before = VornaTime::currentTimeMillis();
            f.clickScreenButton (*f.screen->getClockButton (1));
            pumpUntilSent (f, RoutingAddresses::clock, 1);

            const auto args = f.sentArguments (RoutingAddresses::clock);
            // The message argument is built even when the check passes or the list is empty, hence
            // the test for empty before args[0] is read.
            expect (args.size() == 1 && args[0][0] == "s:MADI", args.empty() ? "" : args[0].joinIntoString (" "));
            expect (RoutingScreen3::getLastClockSelectionTime() >= before, "the choice's time is kept");
            expect (OscGUIElement::isRefreshHeldForStatusUpdate(), "the hold waits for the next status merge");
            // Releases the hold by hand, since no status is merged here to end it and the next
            // block's refresh could otherwise be held back.
            f.screen->holdRefreshForStatusUpdate (false);
        }
        {
            RoutingFixture f (5000, false);
            // Version 4.4.99 is the 40499 of the title: 4 * 10000 + 4 * 100 + 99. For it the
            // command must carry an integer in place of the name.
            f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\"", {}, "4.4.99"));
            f.refresh (false);
            f.clickScreenButton (*f.screen->getClockButton (1));
            pumpUntilSent (f, RoutingAddresses::clock, 1);
            const auto args = f.sentArguments (RoutingAddresses::clock);
            expect (args.size() == 1 && args[0][0] == "i:0" && f.sentTypeTags (RoutingAddresses::clock)[0].startsWith ("i"));
            f.screen->holdRefreshForStatusUpdate (false);
        }
    }

    void testWizardButton()
    {
        beginTest ("the wizard button shows on type 5000 only (1000 in demo mode), with the clock buttons");
        for (int type : { 5000, 3000, 1000 })
        {
            RoutingFixture f (type, false);
            // Checked before a status is set, so even type 5000 must hide the button while there
            // are no clock buttons.
            expect (! f.screen->getWizardButton().isVisible(), "hidden without clock buttons");
            f.setStatus (unitStatus (threeClocks()));
            f.refresh (false);
            expect (f.screen->getWizardButton().isVisible() == (type == 5000), juce::String (type));
        }
    }

    // Waits for at least the given number of messages, so a surplus does not make it hang; callers
    // check the exact number themselves. A time-out is reported but does not end the test, so
    // callers must still check the list's size before they index it.
    void pumpUntilSent (RoutingFixture& f, const juce::String& address, int count)
    {
        expect (waitUntil ([&] { return f.connection.count (address) >= count; }), "sent " + address);
    }

    void testRoutingBatch()
    {
        beginTest ("two routing clicks 1.5 s apart send true twice and false once, 2 s after the second; no matrix refresh meanwhile");
        // Declared before the fixture, so the screen is destroyed first and the clock stays frozen
        // for its whole life.
        ScopedFrozenClock clock;
        RoutingFixture f (5000, false);
        // The card type ends up in the row header of XJQ2: "Dante card" gives XJQ2-DANTE and
        // "Optocore" gives XJQ2-OPTO. The header thus shows which status the matrix was last built
        // from.
        const auto card = [] (const char* type)
        {
            return juce::String ("<E Name=\"XJQInterface\"><XjqPort ID=\"2\" Ready=\"1\" CardTypeString=\"") + type
                 + "\"/></E>";
        };
        const auto router = routerPort ("XJQ2", "SrcRtbl=\"1\" SnkRtbl=\"1\"", 8) + routerPort ("Dante", "SrcRtbl=\"1\" SnkRtbl=\"1\"");
        f.setStatus (unitStatus (router, {}, {}, "5.6.12", card ("Dante card")));
        f.refresh (true);
        auto* grid = f.screen->getGrid (0);
        expectEquals (grid->getRowHeader (0)->getButtonText(), juce::String ("XJQ2-DANTE"));

        // The batch opens at 0 ms and is begun again at 1500 ms, which moves its end from 2000 to
        // 3500 ms. The timer call at 1500 must not close it. Each begin sends a true, so the
        // second click sends one although the batch is already open.
        f.screen->beginRoutingBatch();
        clock.advance (1500);
        f.screen->timerCallback (RoutingScreen3::batchTimer);
        f.screen->beginRoutingBatch();

        // A forced refresh while the batch is open leaves the matrices alone.
        f.setStatus (unitStatus (router, {}, {}, "5.6.12", card ("Optocore")));
        // Even a forced refresh must leave the old header in place, since rebuilding a matrix in
        // an open batch would replace what the user is working on.
        f.refresh (true);
        expectEquals (grid->getRowHeader (0)->getButtonText(), juce::String ("XJQ2-DANTE"));

        // This is 3499 ms, long past 2000 ms from the first click, so a batch that counted from
        // there would already be closed. One more millisecond reaches the limit, and the batch
        // closes at exactly 2000 ms after the second click.
        clock.advance (1999);
        f.screen->timerCallback (RoutingScreen3::batchTimer);
        expect (f.screen->isRoutingBatchOpen());
        clock.advance (1);
        f.screen->timerCallback (RoutingScreen3::batchTimer);
        expect (! f.screen->isRoutingBatchOpen());

        // The result is not checked here: if a message is missing or one too many arrives, the
        // joined flags below differ from "T T F" and show what was sent.
        waitUntil ([&] { return f.connection.count (RoutingAddresses::batch) >= 3; });
        juce::StringArray flags;
        for (auto& args : f.sentArguments (RoutingAddresses::batch))
            flags.add (args[0]);
        expectEquals (flags.joinIntoString (" "), juce::String ("T T F"));

        // Once the batch is closed, the status held back earlier reaches the matrix without being
        // set again.
        f.refresh (true);
        expectEquals (grid->getRowHeader (0)->getButtonText(), juce::String ("XJQ2-OPTO"));
    }

    void testLockTimeout()
    {
        beginTest ("a status-lock holder beyond 2000 ms gives the time-out line and changes nothing");
        RoutingFixture f (5000, false);
        f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\""));
        // The log capture stands outside the inner block, so the lines can still be counted after
        // the lock is released.
        LogCapture log;
        {
            // The lock is held for the whole refresh, which must give up waiting and return
            // instead of blocking for good.
            LockHolder holder (OscGUIElement::getStatusLock());
            f.refresh (true);
        }
        expectEquals (log.countStartingWith ("INFO: Timeout: RoutingScreen3:"), 1);
        // The screen had not been refreshed before, so zero buttons and zero grids show that
        // nothing of the waiting status was taken over, not even in part.
        expectEquals (f.screen->getNumClockButtons(), 0);
        expectEquals (f.screen->getNumGrids(), 0);
    }

    void testRefreshHold()
    {
        beginTest ("a clock command that cannot be sent sets no refresh hold; an unanswered one is released after 5 s");
        ScopedFrozenClock clock;
        {
            RoutingFixture f (5000, false);
            // With this target the click must send nothing; the zero count below confirms that the
            // missing hold goes with a missing command.
            f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 12000);
            f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\""));
            f.refresh (false);
            f.clickScreenButton (*f.screen->getClockButton (1));
            expect (! OscGUIElement::isRefreshHeldForStatusUpdate(), "nothing was sent, so nothing is awaited");
            expectEquals (f.connection.count (RoutingAddresses::clock), 0);
        }
        {
            RoutingFixture f (5000, false);
            f.setStatus (unitStatus (threeClocks(), "Master=\"Dante\""));
            f.refresh (false);
            f.clickScreenButton (*f.screen->getClockButton (1));
            expect (OscGUIElement::isRefreshHeldForStatusUpdate());

            LogCapture log;
            // The limit itself still counts as held: at 5000 ms the hold stays, and at 5001 ms it
            // is released.
            clock.advance (5000);
            f.screen->updateElement (true);
            expect (OscGUIElement::isRefreshHeldForStatusUpdate(), "held up to the limit");
            clock.advance (1);
            f.screen->updateElement (true);
            // The second update after the release makes sure that the warning is written once and
            // not on every later update.
            f.screen->updateElement (true);
            expect (! OscGUIElement::isRefreshHeldForStatusUpdate(), "released after the limit");
            expectEquals (log.countStartingWith ("WARNING: No status update merged within 5000 ms"), 1);
        }
    }

    void testHostileStatus()
    {
        beginTest ("hostile status trees build and paint, with bounded rebuilds");
        juce::String thousand;
        // The channel count is the loop index, so the names IF0 to IF999 come with 0 to 999
        // channels, zero included.
        for (int i = 0; i < 1000; ++i)
            thousand << routerPort ("IF" + juce::String (i), "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\"", i);

        // The tree with a thousand interfaces has to stay last, because the check after the loop
        // counts the buttons it leaves.
        const juce::String cases[] = {
            "<VORNA:gorvel/>",
            "<VORNA:gorvel><Status/></VORNA:gorvel>",
            unitStatus ("<Status/><Status Name=\"\"/><Other ClkSrc=\"1\"/>"),
            unitStatus (routerPort ("Dante", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\"", 0)),
            unitStatus (routerPort ("Dante", "ClkSrc=\"yes\" SrcRtbl=\"1\" SnkRtbl=\"1\"", -5)),
            unitStatus (routerPort ("MADI", "SrcRtbl=\"1\" SnkRtbl=\"1\"", 100000)),
            unitStatus (routerPort ("XJQ9", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\" ID=\"99999\"", 1025)),
            unitStatus ("<Status ClkSrc=\"1\" ID=\"-3\"/>"),
            unitStatus (thousand, "Master=\"IF3\""),
        };

        RoutingFixture f (3000, false);
        for (auto& text : cases)
        {
            f.setStatus (text);
            // Each tree is refreshed twice, forced and then unforced, so the ordinary path also
            // runs over a screen already built from the same bad data.
            f.refresh (true);
            f.refresh (false);
            auto image = f.screen->createComponentSnapshot (f.screen->getLocalBounds());
            expect (image.isValid());
            // A tree may leave the screen without a matrix, so the limits are checked only where
            // there is one.
            if (auto* grid = f.screen->getGrid (0))
            {
                // The thousand interfaces must be cut to maxInterfaces in both directions, and
                // counts such as 100000 or 1025 channels must not pass the channel limit in any
                // cell.
                expect (grid->getRowCount() <= RoutingGrid2::maxInterfaces && grid->getColumnCount() <= RoutingGrid2::maxInterfaces);
                for (int i = 0; i < grid->getNumCells(); ++i)
                    expect (grid->getCell (i)->getRouting().nCh <= RoutingObject::defaultChannelLimit);
            }
        }
        // The limit on interfaces applies to the matrix only. The clock buttons are not cut, so
        // all 1000 children with ClkSrc must still have one.
        expect (f.screen->getNumClockButtons() == 1000, "every clock-capable child keeps its button");
    }
};

// Constructing this object registers the tests with JUCE's runner, so it must exist even though
// nothing here refers to it.
static RoutingScreen3Tests routingScreen3Tests;
} // namespace RoutingScreen3TestsDetail
