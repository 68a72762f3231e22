// The routing matrix cells on the overview screen against a recording connection and the
// connection's own device configuration: Alt-click connects and disconnects, overlays, the
// Shift forms, zoom levels opened, replaced and taken back, and the open cell's colour.

#include "RoutingTestSupport.h"
#include "devices/RoutingConflicts.h"
#include "devices/VORNAdeviceConfig.h"
#include "gui/config/RoutingNode.h"
#include "gui/toolkit/ColourTheme.h"

namespace RoutingNodeTestsDetail
{
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::altModifier);

    // Both ports can be source and sink, which gives a matrix of two rows and two columns with
    // Dante at 0 and MADI at 1.
    juce::String twoByTwo()
    {
        return routerPort ("Dante", "SrcRtbl=\"1\" SnkRtbl=\"1\"", 64) + routerPort ("MADI", "SrcRtbl=\"1\" SnkRtbl=\"1\"", 64);
    }

    // The routing part of a sent command: everything up to the overlay flag.
    juce::String routingPart (const juce::StringArray& args)
    {
        juce::StringArray head;
        // The seven arguments are sink, first sink channel, source, first source channel, channel
        // count, a float and the overlay flag. A shorter message gives a shorter text and fails
        // the comparison instead of being read past its end.
        for (int i = 0; i < juce::jmin (7, args.size()); ++i)
            head.add (args[i]);
        return head.joinIntoString (" ");
    }

class RoutingNodeTests : public juce::UnitTest
{
public:
    RoutingNodeTests() : juce::UnitTest ("Routing matrix cell", "gui") {}

    void runTest() override
    {
        testConnectAndDisconnect();
        testOverlay();
        testShiftForms();
        testZoomLevels();
        testOpenLevelOutlivesItsCell();
    }

private:
    // Level 0 of Dante and MADI (64 channels each) on a unit of type 5000 (resolution 1).
    struct Matrix
    {
        // The status has to be in place before the refresh, because the matrix is built from the
        // ports it lists.
        Matrix()
        {
            f.setStatus (unitStatus (twoByTwo()));
            f.refresh (true);
        }

        RoutingGrid2& level (int n) { return *f.screen->getGrid (n); }
        // Rows are sources and columns are sinks, so cell (1, 0) routes MADI to Dante. The cell
        // must exist, as the pointer is not checked, and it should be fetched again after a
        // rebuild.
        RoutingNode& cell (int row, int column, int n = 0) { return *level (n).getCell (row, column); }
        VORNAdeviceConfig& config() { return *f.connection.getDeviceConfig(); }

        void click (RoutingNode& node, juce::ModifierKeys modifiers = {}) { RoutingFixture::click (node, node, modifiers); }

        RoutingFixture f { 5000, false };
    };

    void testConnectAndDisconnect()
    {
        beginTest ("Alt on a free cell sends one connect, opens the batch and shows the routed colour");
        Matrix m;
        auto& cell = m.cell (1, 0); // MADI to Dante
        expect (cell.getStateColour() == juce::Colours::transparentBlack && ! cell.getToggleState(), "free and off");

        m.click (cell, alt);
        const auto sent = m.f.sentArguments (RoutingAddresses::connect);
        expect (sent.size() == 1);
        // The sink comes first in the message: Dante from channel 1 receives MADI from channel 1,
        // over all 64 channels.
        expectEquals (routingPart (sent[0]), juce::String ("s:Dante i:1 s:MADI i:1 i:64 f:0.0 F"));
        // Only the start of the type tags is compared, so further arguments may follow the overlay
        // flag.
        expect (m.f.sentTypeTags (RoutingAddresses::connect)[0].startsWith ("sisiifF"));
        expectEquals (m.f.sentArguments (RoutingAddresses::batch).size(), (size_t) 1);
        expect (m.f.screen->isRoutingBatchOpen());
        expect (cell.getStateColour() == getButtonOnBackgroundColour() && cell.getToggleState());

        beginTest ("Alt on a routed cell sends one disconnect per covered routing, with the source Silence");
        // The two routings go straight into the configuration: sinks 1 to 4 and 5 to 8 both take
        // MADI 1 to 4. They lie over the 64-channel routing left by the first click.
        m.config().connectSinkToSource (RoutingObject ("Dante", 1, "MADI", 1, 4, 0.0f, 1), false, true);
        m.config().connectSinkToSource (RoutingObject ("Dante", 5, "MADI", 1, 4, 0.0f, 1), false, true);
        auto& other = m.cell (1, 0);
        m.f.connection.clearSent();
        m.click (other, alt);
        juce::StringArray parts;
        for (auto& args : m.f.sentArguments (RoutingAddresses::connect))
            parts.add (routingPart (args));
        // At least two, since what is left of the earlier 64-channel routing may need a disconnect
        // of its own.
        expect (parts.size() >= 2, parts.joinIntoString (" / "));
        for (auto& p : parts)
            expect (p.contains ("s:Silence"), p);
        // Each disconnect keeps the first sink channel and the length of the routing it removes,
        // here 1 and 5 with four channels each.
        expect (parts.contains ("s:Dante i:1 s:Silence i:1 i:4 f:0.0 F") && parts.contains ("s:Dante i:5 s:Silence i:1 i:4 f:0.0 F"),
                parts.joinIntoString (" / "));
        expectEquals ((int) findRoutingConflict (m.config().getMainRoutings(), other.getRouting(), 1), 0);
        expect (other.getStateColour() == juce::Colours::transparentBlack, "free again");

        beginTest ("a right-button click routes instead of zooming");
        m.f.connection.clearSent();
        m.click (m.cell (0, 1), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        expectEquals ((int) m.f.sentArguments (RoutingAddresses::connect).size(), 1);
        // Still a single grid, so the click was not also taken as a request to zoom.
        expectEquals (m.f.screen->getNumGrids(), 1);
    }

    void testOverlay()
    {
        beginTest ("a cell that meets only an overlay routing is yellow; Alt disconnects the overlay");
        Matrix m;
        RoutingObject overlay ("MADI", 1, "Dante", 1, 8, 0.0f, 1);
        // The flag must be set before the routing is handed to the configuration on the next line.
        overlay.Overlay = true;
        m.config().connectSinkToSource (overlay, false, true);
        m.f.refresh (true);

        auto& cell = m.cell (0, 1); // Dante to MADI
        expect (cell.getStateColour() == juce::Colour (0xffffff00), cell.getStateColour().toString());

        m.click (cell, alt);
        const auto sent = m.f.sentArguments (RoutingAddresses::connect);
        // The disconnect takes the overlay's own length of 8, not the 64 channels of the cell, and
        // carries T so that it applies to the overlay.
        expect (sent.size() == 1 && routingPart (sent[0]) == "s:MADI i:1 s:Silence i:1 i:8 f:0.0 T",
                sent.empty() ? "" : routingPart (sent[0]));
    }

    // A zoom level of one routing of the given size and resolution, shown as level 1.
    RoutingNode& blockCell (Matrix& m, int channels, int resolution)
    {
        RoutingObject routing ("MADI", 1, "Dante", 1, channels, 0.0f, resolution);
        routing.sourceChannelLimit = routing.sinkChannelLimit = 64;
        auto* grid = m.f.screen->addGrid (1);
        // The block size equals the length of the routing, so one cell at (0, 0) covers it all.
        // Size and routing are set before the update that builds the cell.
        grid->setBlockSizeAndLevel (channels, 1);
        grid->setRouting (routing);
        grid->updateFromState (true);
        return *grid->getCell (0, 0);
    }

    void testShiftForms()
    {
        beginTest ("Alt and Shift on a free 8-channel cell (resolution 1) route sink k + 1 from source 8 - k");
        {
            Matrix m;
            auto& cell = blockCell (m, 8, 1);
            m.click (cell, alt.withFlags (juce::ModifierKeys::shiftModifier));
            juce::StringArray parts;
            for (auto& args : m.f.sentArguments (RoutingAddresses::connect))
                parts.add (routingPart (args));
            juce::StringArray expected;
            // Worked through: k = 0 routes sink 1 from source 8, and k = 7 routes sink 8 from
            // source 1. Every channel needs its own command because the sources run backwards.
            for (int k = 0; k < 8; ++k)
                expected.add ("s:MADI i:" + juce::String (k + 1) + " s:Dante i:" + juce::String (8 - k) + " i:1 f:0.0 F");
            expectEquals (parts.joinIntoString (" / "), expected.joinIntoString (" / "));
        }

        beginTest ("reversed blocks of a resolution above 1 stay inside the source run");
        {
            Matrix m;
            auto& cell = blockCell (m, 16, 8);
            m.click (cell, alt.withFlags (juce::ModifierKeys::shiftModifier));
            juce::StringArray parts;
            for (auto& args : m.f.sentArguments (RoutingAddresses::connect))
                parts.add (routingPart (args));
            // Sixteen channels at resolution 8 make two blocks. The blocks swap places but keep
            // their inner order: sinks 1 to 8 take 9 to 16, and sinks 9 to 16 take 1 to 8.
            // Starting a block at source 16 would run on to 23.
            expectEquals (parts.joinIntoString (" / "),
                          juce::String ("s:MADI i:1 s:Dante i:9 i:8 f:0.0 F / s:MADI i:9 s:Dante i:1 i:8 f:0.0 F"));
        }

        beginTest ("Alt, Shift and Ctrl route every sink from source 1 and open the batch twice");
        {
            Matrix m;
            auto& cell = blockCell (m, 8, 1);
            m.click (cell, alt.withFlags (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::ctrlModifier));
            const auto sent = m.f.sentArguments (RoutingAddresses::connect);
            expectEquals ((int) sent.size(), 8);
            // Index 3 is the first source channel, which has to be 1 in all eight commands.
            for (auto& args : sent)
                expectEquals (args[3], juce::String ("i:1"));
            expectEquals ((int) m.f.sentArguments (RoutingAddresses::batch).size(), 2);
        }
    }

    void testZoomLevels()
    {
        beginTest ("opening a cell of matrix 0 while levels 1 and 2 show replaces them by the new level 1");
        Matrix m;
        m.click (m.cell (0, 0));
        expectEquals (m.f.screen->getNumGrids(), 2);
        // The 64 channels are divided into eight blocks of eight, so the first row covers channels
        // 1 to 8.
        expectEquals (m.level (1).getRowCount(), 8);
        expectEquals (m.level (1).getRowHeader (0)->getButtonText(), juce::String ("Dante Ch. 1-8"));

        m.click (m.cell (0, 0, 1));
        expectEquals (m.f.screen->getNumGrids(), 3);
        expectEquals (m.level (2).getLevel(), 2);

        // This cell belongs to matrix 0, so both deeper levels close and one new level 1 opens:
        // three grids become two.
        m.click (m.cell (1, 1));
        expectEquals (m.f.screen->getNumGrids(), 2);
        expectEquals (m.level (1).getRouting()->Src, juce::String ("MADI"));
        expect (m.cell (0, 0).getMatrix() == nullptr, "the replaced level is gone");

        beginTest ("the cell whose level is open is translucent purple, even while its routing is free");
        m.f.refresh (true);
        const auto purple = getVornaPurpleColour().withAlpha ((juce::uint8) 0x7f);
        // Nothing is routed here, so the colour and the on state come from the open level alone.
        expect (m.cell (1, 1).getStateColour() == purple && m.cell (1, 1).getToggleState());
        expect (m.cell (0, 0).getStateColour() == juce::Colours::transparentBlack);

        auto snapshot = SnapshotFolder().snapshot (*m.f.screen, "routing-overview-two-levels");
        expect (snapshot.isValid());

        beginTest ("a second click takes the level back into its cell, which drops it while its routing is free");
        m.click (m.cell (1, 1));
        expectEquals (m.f.screen->getNumGrids(), 1);
        // The level served only for looking: with no routing in it the cell keeps no matrix and
        // returns to its free look.
        expect (! m.cell (1, 1).isZoomLevelOpen() && m.cell (1, 1).getMatrix() == nullptr);
        expect (m.cell (1, 1).getStateColour() == juce::Colours::transparentBlack);
    }

    void testOpenLevelOutlivesItsCell()
    {
        beginTest ("an open level outlives its cell when matrix 0 is rebuilt");
        Matrix m;
        m.click (m.cell (0, 0));
        expectEquals (m.f.screen->getNumGrids(), 2);

        // The extra port stands before the other two, so matrix 0 grows to three rows while the
        // level opened from the former cell (0, 0) is still on screen.
        m.f.setStatus (unitStatus (routerPort ("Optical", "SrcRtbl=\"1\" SnkRtbl=\"1\"", 8) + twoByTwo()));
        m.f.refresh (true);
        expectEquals (m.level (0).getRowCount(), 3);
        expectEquals (m.f.screen->getNumGrids(), 2);
        // The level still shows Dante to Dante, so it depends on its own routing and not on the
        // cell now at the position it was opened from.
        expectEquals (m.level (1).getRouting()->Src, juce::String ("Dante"));
        expectEquals (m.level (1).getCell (0, 0)->getRouting().Snk, juce::String ("Dante"));
        // A full update of the level after its opening cell was replaced. There is no expectation:
        // the point is that the call completes.
        m.level (1).updateFromState (true);
    }
};

static RoutingNodeTests routingNodeTests;
} // namespace RoutingNodeTestsDetail
