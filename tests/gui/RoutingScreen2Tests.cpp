// The routing screen of the older units: its clock buttons by model and MADI settings,
// their state from the router entry and their command, the clock text with the power-supply
// warning, the layout, the refresh hold, and hostile status trees.

#include "RoutingTestSupport.h"

namespace RoutingScreen2TestsDetail
{

    // The value is written as 1 or 0 in both cases, so switching MADI off is an explicit setting
    // and not an absent one.
    juce::String settingsOf (bool madi)
    {
        return "<VALUE name=\"MADI\" val=\"" + juce::String (madi ? 1 : 0) + "\"/>";
    }

    // Without the bidirectional flag the result is empty, so the status then holds no MADI entry
    // at all instead of one with zeros. The second MADI button is expected only where this entry
    // and the MADI setting are both present.
    juce::String madiEntry (bool bidirectional)
    {
        return bidirectional ? "<E Name=\"MADI\" Ready=\"1\" Direction2=\"1\" Bidirectional2=\"1\"/>" : juce::String();
    }

    // The readings are passed as text so that the hostile cases can put "x" and "y" where a number
    // belongs. The middle reading stays at 12, which leaves the first and third as the only ones a
    // test varies.
    juce::String psuEntry (const char* v1, const char* v3)
    {
        return juce::String ("<E Name=\"PSU\" Ready=\"1\"><M ID=\"1\" Type=\"Voltage\" Measured=\"") + v1
             + "\"/><M ID=\"2\" Type=\"Voltage\" Measured=\"12\"/><M ID=\"3\" Type=\"Voltage\" Measured=\"" + v3 + "\"/></E>";
    }

    // Fixes the version at 4.3.2 and puts the extra entries after the MADI one. A test that needs
    // another version has to call unitStatus itself, as testClockCommand does.
    juce::String status (const juce::String& routerChildren, bool madi, bool bidirectional, const juce::String& extra = {},
                         const juce::String& routerAttributes = {})
    {
        return unitStatus (routerChildren, routerAttributes, settingsOf (madi), "4.3.2", madiEntry (bidirectional) + extra);
    }

// A test that needs a status sets it first and then calls refresh itself, and its checks read what
// that refresh made of the screen. The model number goes in when the fixture is built, so another
// model needs another fixture.
class RoutingScreen2Tests : public juce::UnitTest
{
public:
    RoutingScreen2Tests() : juce::UnitTest ("Routing screen for older units", "gui") {}

    void runTest() override
    {
        testClockButtonSets();
        testClockButtonState();
        testClockCommand();
        testClockText();
        testLayout();
        testHostileStatus();
    }

private:
    // The cast is unchecked, so it holds only for a fixture whose screen really is a
    // RoutingScreen2. Every fixture in this class is built with true as its second argument for
    // that reason.
    static RoutingScreen2& older (RoutingFixture& f) { return *static_cast<RoutingScreen2*> (f.screen.get()); }

    // Joins the buttons in screen order as text=ID, for example "Dante=6, Word Cl.=5", so one
    // string comparison covers names, IDs, order and number at once.
    static juce::String describeButtons (RoutingFixture& f)
    {
        juce::StringArray parts;
        for (int i = 0; i < f.screen->getNumClockButtons(); ++i)
        {
            auto* b = f.screen->getClockButton (i);
            // A button's state stands on a second line; cutting at the line break keeps it out, so
            // "Dante\nLOCKED" would still be listed as Dante.
            parts.add (b->getButtonText().upToFirstOccurrenceOf ("\n", false, false) + "=" + b->getComponentID());
        }
        return parts.joinIntoString (", ");
    }

    void testClockButtonSets()
    {
        beginTest ("clock buttons by model and MADI settings");
        // IDs don't follow the position: Dante with 6 stands before Word Cl. with 5. The row for
        // 400 has both MADI flags and ends in MADI=7, MADI2=8, while the third row has the setting
        // alone and stops at MADI=7.
        const struct { int type; bool madi, bidirectional; const char* buttons; } table[] = {
            { 1000, false, false, "Optical 1=1, Optical 2=2, Optical 3=3, Optical 4=4, Dante=6, Word Cl.=5" },
            { 400, true, true, "Optical 1=1, Optical 2=2, Optical 3=3, Dante=6, MADI=7, MADI2=8" },
            { 1000, true, false, "Optical 1=1, Optical 2=2, Optical 3=3, Optical 4=4, Dante=6, Word Cl.=5, MADI=7" },
            { 2000, false, false, "Optical 1=1, Optical 2=2, Optical 3=3, Dante=6" },
        };
        for (auto& row : table)
        {
            RoutingFixture f (row.type, true);
            f.setStatus (status ({}, row.madi, row.bidirectional));
            f.refresh (true);
            expectEquals (describeButtons (f), juce::String (row.buttons), juce::String (row.type));
        }

        beginTest ("switching MADI on at the unit adds the MADI button on the next refresh");
        RoutingFixture f (1000, true);
        f.setStatus (status ({}, false, false));
        f.refresh (true);
        expectEquals (f.screen->getNumClockButtons(), 6);
        f.setStatus (status ({}, true, false));
        // The refresh is not forced here, so the screen has to notice the changed setting by
        // itself and go from six buttons to seven.
        f.refresh (false);
        expectEquals (f.screen->getNumClockButtons(), 7);

        beginTest ("a status without settings hides both grids");
        // The fixture is the one used just above, so its grids have already been through a status
        // with settings; the missing Settings element has to hide them again.
        f.setStatus ("<VORNA:gorvel><Status/></VORNA:gorvel>");
        f.refresh (true);
        expect (! older (f).getInterfaceGrid().isVisible() && ! older (f).getChannelGrid().isVisible());
    }

    void testClockButtonState()
    {
        beginTest ("a Router child with ID 6 and Locked 1 shows LOCKED on a second line in FF72267D");
        RoutingFixture f (1000, true);
        // The children are matched by ID and not by position: ID 6 belongs to the button at index
        // 4. ID 1 has a signal but no lock and is muted, which gives "No Lock / MUTED"; ID 2 has
        // neither and gives "No Signal". Optical 3 has no child, so its text stays a single line.
        f.setStatus (status ("<Status ID=\"6\" Locked=\"1\"/><Status ID=\"1\" Signal=\"1\" Muted=\"1\"/><Status ID=\"2\"/>",
                             false, false));
        f.refresh (true);
        auto* dante = f.screen->getClockButton (4);
        expectEquals (dante->getButtonText(), juce::String ("Dante\nLOCKED"));
        expect (dante->findColour (juce::TextButton::textColourOffId) == juce::Colour (0xff72267d));
        expectEquals (f.screen->getClockButton (0)->getButtonText(), juce::String ("Optical 1\nNo Lock / MUTED"));
        expectEquals (f.screen->getClockButton (1)->getButtonText(), juce::String ("Optical 2\nNo Signal"));
        expectEquals (f.screen->getClockButton (2)->getButtonText(), juce::String ("Optical 3"));

        auto snapshot = SnapshotFolder().snapshot (*f.screen, "routing-older-clock-buttons");
        expect (snapshot.isValid());
    }

    void testClockCommand()
    {
        beginTest ("Optical 2 sends ClockSource with the int32 2, whatever the version; the hold only when sent");
        // The same integer is expected for both versions, unlike the overview screen, which sends
        // the interface's name to a newer unit.
        for (auto* version : { "4.3.2", "5.6.12" })
        {
            RoutingFixture f (1000, true);
            f.setStatus (unitStatus ({}, {}, settingsOf (false), version));
            f.refresh (true);
            f.clickScreenButton (*f.screen->getClockButton (1));
            // The command is waited for because it need not be recorded by the time the click
            // returns; reading the arguments earlier could index an empty list.
            expect (waitUntil ([&] { return f.connection.count (RoutingAddresses::clock) == 1; }));
            expectEquals (f.sentArguments (RoutingAddresses::clock)[0][0], juce::String ("i:2"));
            expect (OscGUIElement::isRefreshHeldForStatusUpdate());
            // The hold is read through the class and not through one screen, so one left on here
            // could carry over into the next version's fixture and into the last check, which
            // expects none.
            f.screen->holdRefreshForStatusUpdate (false);
        }

        RoutingFixture f (1000, true);
        // With an empty address the command has no destination. A hold set all the same would wait
        // for a status that no command had asked for.
        f.connection.setTarget ({}, 9110);
        f.setStatus (status ({}, false, false));
        f.refresh (true);
        f.clickScreenButton (*f.screen->getClockButton (1));
        expect (! OscGUIElement::isRefreshHeldForStatusUpdate());
    }

    void testClockText()
    {
        beginTest ("the clock text reads CLOCK SOURCE: 48 until a Router entry arrives, then the rate");
        RoutingFixture f (1000, true);
        // Settings are present but a Router entry is not, so the text has no rate to show and
        // keeps its starting form.
        f.setStatus ("<VORNA:gorvel><Status/><Settings/></VORNA:gorvel>");
        f.refresh (true);
        expectEquals (older (f).getClockLine(), juce::String ("CLOCK SOURCE: 48"));
        // The rate is given in Hz and shown in kHz, so 96000 becomes "(96kHz)"; GlobalMute adds
        // the last word.
        f.setStatus (status ({}, false, false, {}, "ClockValue=\"96000\" GlobalMute=\"1\""));
        f.refresh (true);
        expectEquals (older (f).getClockLine(), juce::String ("CLOCK SOURCE: (96kHz) MUTED"));

        beginTest ("a failing power-supply check (V1 4.0, V3 15.5) adds the warning");
        f.setStatus (status ({}, false, false, psuEntry ("4.0", "15.5"), "ClockValue=\"48000\""));
        f.refresh (true);
        expectEquals (older (f).getClockLine(),
                      juce::String ("CLOCK SOURCE: (48kHz) Symbol errors might occur, check PSU voltage!"));
        auto snapshot = SnapshotFolder().snapshot (*f.screen, "routing-older-psu-warning");
        expect (snapshot.isValid());
        // Only the first voltage changes, from 4.0 to 5.2, while the others stay at 12 and 15.5.
        // The warning must therefore go because of that reading, and must not stick from the
        // refresh before.
        f.setStatus (status ({}, false, false, psuEntry ("5.2", "15.5"), "ClockValue=\"48000\""));
        f.refresh (true);
        expectEquals (older (f).getClockLine(), juce::String ("CLOCK SOURCE: (48kHz)"));
    }

    void testLayout()
    {
        beginTest ("a window of 1000 x 500 gives grids 353 wide and 360 high at y 40; the channel grid starts at 500");
        RoutingFixture f (1000, true);
        // No status is set, so the bounds alone decide the layout. The channel grid starts at half
        // the width, 1000 / 2 = 500, and 40 + 360 = 400 leaves 100 below the grids.
        f.screen->setBounds (0, 0, 1000, 500);
        expectEquals (older (f).getInterfaceGrid().getBounds().toString(), juce::String ("0 40 353 360"));
        expectEquals (older (f).getChannelGrid().getBounds().toString(), juce::String ("500 40 353 360"));
    }

    void testHostileStatus()
    {
        beginTest ("hostile settings and router entries build and paint");
        // The trees cover a bare root, negative and huge counts, sink numbers and values out of
        // range, the largest int32, and text where an ID, a flag or a voltage should be a number.
        const juce::String cases[] = {
            "<VORNA:gorvel/>",
            "<VORNA:gorvel SettingsChanged=\"1\"><Settings><VALUE name=\"NumberOfUsers\" val=\"-40\"/>"
            "<VALUE name=\"NumberOfInputs\" val=\"99999999\"/><VALUE name=\"ConnectSinkToSource-9\" val=\"-3\"/>"
            "<VALUE name=\"ConnectSinkToSource-31\" val=\"38\"/><VALUE name=\"ConnectSinkToSource-39\" val=\"1000\"/>"
            "<VALUE name=\"SRMode\" val=\"-9\"/></Settings></VORNA:gorvel>",
            "<VORNA:gorvel SettingsChanged=\"1\"><Settings><VALUE name=\"NumberOfUsers\" val=\"2147483647\"/>"
            "<VALUE name=\"NumberOfInputs\" val=\"1024\"/></Settings></VORNA:gorvel>",
            status ("<Status ID=\"abc\" Locked=\"x\"/><Status/><Status ID=\"99999\"/>", true, true, psuEntry ("x", "y"),
                    "ClockValue=\"-1\""),
        };
        // One fixture serves all the cases, so each tree also meets the grids and selections the
        // one before it left behind.
        RoutingFixture f (1000, true);
        for (auto& text : cases)
        {
            f.setStatus (text);
            f.refresh (true);
            older (f).getInterfaceGrid().updateFromState (true);
            // The block counts must stay within 8 even when the settings ask for 99999999 inputs
            // or 2147483647 users.
            expect (older (f).getInterfaceGrid().getMixBlocks() <= 8 && older (f).getInterfaceGrid().getInputBlocks() <= 8);
            // Every cell is dereferenced without a check, so the grid must keep at least 5 rows of
            // 6 cells for each tree, the bare root included. The clicks come before the snapshot
            // so that painting also covers the state they leave.
            for (int r = 0; r < 5; ++r)
                for (int k = 0; k < 6; ++k)
                    RoutingFixture::click (*older (f).getInterfaceGrid().getCell (r, k), older (f).getInterfaceGrid());
            expect (f.screen->createComponentSnapshot (f.screen->getLocalBounds()).isValid());
        }
    }
};

// The juce::UnitTest constructor enters the object in the list the runner works through; without
// this instance the tests would not run.
static RoutingScreen2Tests routingScreen2Tests;
} // namespace RoutingScreen2TestsDetail
