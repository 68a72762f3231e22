// The port routing grids of the older units' routing page: bits from the unit's settings,
// the port layout and labels by sample-rate mode and model, port clicks and their commands,
// the hold-off after a click, and the cell that cannot be opened.

#include "RoutingTestSupport.h"
#include "messaging/VornaTime.h"

namespace RoutingGridTestsDetail
{

    // The tests feed a routing page with status text made of VALUE elements, refresh it, and read
    // or click its two grids. The interface grid has a cell for each pair of source row and sink
    // column, and clicking one opens the channel grid with the ports of that pair. A connection is
    // stored as a sink port number with its source port as value, and is shown as bit source
    // position * 8 + sink position of the pair's cell. New status shows up after a refresh, so the
    // tests set the status first, refresh, and only then open a pair.
    juce::String setting (const juce::String& name, const juce::String& value)
    {
        return "<VALUE name=\"" + name + "\" val=\"" + value + "\"/>";
    }

    // The extra settings are joined on as ready-made text, so callers build them with setting().
    juce::String portSettings (int srMode, bool madi, const juce::String& more = {})
    {
        return setting ("SRMode", juce::String (srMode)) + setting ("MADI", madi ? "1" : "0") + setting ("NumberOfUsers", "16")
             + setting ("NumberOfInputs", "64") + more;
    }

    // The flag is switched by replacing text, so this depends on unitStatus writing
    // SettingsChanged="0" in exactly that form; otherwise the status would pass through unchanged.
    juce::String olderStatus (const juce::String& settings)
    {
        return unitStatus ({}, {}, settings, "4.3.2").replace ("SettingsChanged=\"0\"", "SettingsChanged=\"1\"");
    }

class RoutingGridTests : public juce::UnitTest
{
public:
    RoutingGridTests() : juce::UnitTest ("Port routing grids", "gui") {}

    void runTest() override
    {
        testBitsFromSettings();
        testLayoutAndLabels();
        testPortClicks();
        testClosedCells();
        testPlaces();
    }

private:
    struct Older
    {
        explicit Older (int type = 1000) : f (type, true) {}

        // The cast is not checked at run time: the fixture has to have built a RoutingScreen2 for
        // the unit type given.
        RoutingScreen2& screen() { return *static_cast<RoutingScreen2*> (f.screen.get()); }
        RoutingGrid& interfaces() { return screen().getInterfaceGrid(); }
        RoutingGrid& channels() { return screen().getChannelGrid(); }

        // Works as a toggle: a click on another pair switches the channel grid to it, while a
        // click on the pair already open closes the grid.
        void open (int row, int column)
        {
            auto* cell = interfaces().getCell (row, column);
            RoutingFixture::click (*cell, interfaces());
        }

        RoutingFixture f;
    };

    void testBitsFromSettings()
    {
        beginTest ("ConnectSinkToSource-9 with val 24 sets source position 1 at sink position 0 in (MADI, Dante) only");
        Older o;
        // Source port 24 is the second MADI port, position 1 of interface 3, and sink port 9 is
        // the first Dante port, position 0 of interface 2. The two other settings must leave no
        // bit: sink 1 has source 0, which means unconnected, and 35 is no sink port.
        o.f.setStatus (olderStatus (portSettings (1, true, setting ("ConnectSinkToSource-9", "24")
                                                               + setting ("ConnectSinkToSource-1", "0")
                                                               + setting ("ConnectSinkToSource-35", "9"))));
        o.f.refresh (true);

        RoutingGrid::Bits expected;
        expected.set (1 * 8 + 0);
        expect (o.interfaces().getCellBits (3, 2) == expected, o.interfaces().getCellBits (3, 2).to_string());
        // Bits p * 8 are the eight possible sources of sink position 0, so this shows that no
        // other interface claims Dante port 9.
        for (int r : { 0, 1, 2, 4 })
            for (int p = 0; p < 8; ++p)
                expect (! o.interfaces().getCellBits (r, 2).test ((size_t) (p * 8)), "row " + juce::String (r));
        for (int r = 0; r < 5; ++r)
            expect (o.interfaces().getCellBits (r, 1).none(), "a sink with source 0 has no bit");
        expect (o.interfaces().getCell (3, 2)->getConnections() == expected, "the cell draws its miniature");

        // The sum over all 5 by 6 cells also catches a stray bit from the setting for port 35,
        // wherever it might land.
        int anyBits = 0;
        for (int r = 0; r < 5; ++r)
            for (int k = 0; k < 6; ++k)
                anyBits += (int) o.interfaces().getCellBits (r, k).count();
        expectEquals (anyBits, 1);
    }

    void testLayoutAndLabels()
    {
        beginTest ("at SRMode 2 the Optical rows read Ch. 1-8 (1&2) and Ch. 9-16 (3&4); the Dante pair shows 4 x 4");
        Older o;
        o.f.setStatus (olderStatus (portSettings (2, false)));
        o.f.refresh (true);
        o.open (1, 2);
        expect (o.channels().isVisible());
        expectEquals (o.channels().getRowHeader (0)->getButtonText(), juce::String ("Ch. 1-8 (1&2)"));
        expectEquals (o.channels().getRowHeader (1)->getButtonText(), juce::String ("Ch. 9-16 (3&4)"));
        expectEquals (o.channels().getColumnHeader (0)->getButtonText(), juce::String ("Ch. 1-8"));
        expectEquals (o.channels().getLabel (1)->getText(), juce::String ("FROM:\nOptical"));
        expectEquals (o.channels().getLabel (0)->getText(), juce::String ("TO:\nDante"));

        // Opens Dante to Dante directly from the pair before it, without closing that one first.
        o.open (2, 2);
        int visible = 0;
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
                visible += o.channels().getCell (r, k)->isVisible() ? 1 : 0;
        expectEquals (visible, 16);
        // The ID is the source port, a dash and the sink port. Dante starts at port 9, so position
        // 3 is port 12 on both sides.
        expectEquals (o.channels().getCell (3, 3)->getComponentID(), juce::String ("12-12"));

        beginTest ("on a unit of type 400 the Optical row of the channel grid shows 3 rows at SRMode below 2");
        Older small (400);
        small.f.setStatus (olderStatus (portSettings (1, false)));
        small.f.refresh (true);
        small.open (1, 0);
        int rows = 0;
        for (int r = 0; r < 8; ++r)
            rows += small.channels().getRowHeader (r)->isVisible() ? 1 : 0;
        expectEquals (rows, 3);
        expect (! small.interfaces().getCell (3, 2)->isVisible(), "the model shows only Optical and Dante to 3Zizo");

        // Takes the first screen, where the Dante pair is still open, and not the small unit's.
        auto snapshot = SnapshotFolder().snapshot (*o.f.screen, "routing-older-open-pair");
        expect (snapshot.isValid());
    }

    void testPortClicks()
    {
        beginTest ("a connected port cell click sends (s, 0), an unconnected one (s, p); a forced refresh within 2 s keeps it");
        // Time stands still unless the test advances it, so the 2 s hold-off can be checked to the
        // millisecond without waiting.
        ScopedFrozenClock clock;
        Older o;
        o.f.setStatus (olderStatus (portSettings (1, true, setting ("ConnectSinkToSource-9", "24"))));
        o.f.refresh (true);
        o.open (3, 2);
        auto& grid = o.channels();
        auto* connected = grid.getCell (1, 0);
        expect (connected->getToggleState(), "MADI port 24 feeds Dante port 9");
        expectEquals (connected->getComponentID(), juce::String ("24-9"));

        // Sink 9 is connected to source 24 here, so the click disconnects it by sending source 0.
        // The click on the next row then connects source 23 + 2 = 25 to the same sink.
        RoutingFixture::click (*connected, grid);
        expect (! connected->getToggleState());
        auto* other = grid.getCell (2, 0);
        RoutingFixture::click (*other, grid);

        const auto sent = o.f.sentArguments (RoutingAddresses::connect);
        expect (sent.size() == 2);
        expectEquals (sent[0][0] + " " + sent[0][1], juce::String ("i:9 i:0"));
        expectEquals (sent[1][0] + " " + sent[1][1], juce::String ("i:9 i:25"));
        expect (o.f.sentTypeTags (RoutingAddresses::connect)[1].startsWith ("ii"));
        // The grid changes its own bits at once, with no new status from the unit: bit 16 is set
        // and bit 8 is clear.
        expect (grid.getBits().test (2 * 8) && ! grid.getBits().test (1 * 8));
        expect (o.interfaces().getCell (3, 2)->getConnections().test (2 * 8), "the open cell's miniature follows");

        // The status still says source 24, so without the hold-off this forced refresh would undo
        // both clicks.
        clock.advance (1999);
        o.f.refresh (true);
        expect (other->getToggleState() && ! connected->getToggleState(), "the clicked state stays");

        // Now 2001 ms have passed since the clicks, and the unchanged status wins again.
        clock.advance (2);
        o.f.refresh (true);
        expect (connected->getToggleState() && ! other->getToggleState(), "the unit's settings hold again");
    }

    void testClosedCells()
    {
        beginTest ("cell (0, 0) cannot be opened, neither by a click nor through the headers; MADI rows follow the setting");
        Older o;
        o.f.setStatus (olderStatus (portSettings (1, false)));
        o.f.refresh (true);
        expect (! o.interfaces().getCell (0, 0)->isEnabled());
        expect (! o.interfaces().getCell (3, 0)->isEnabled() && o.interfaces().getRowHeader (3)->getAlpha() == 0.0f);

        // A row header click keeps the open column and changes the row. Row 0 would lead to the
        // closed cell (0, 0), so Optical stays open; row 2 leads to (2, 0) and opens Dante.
        o.open (1, 0);
        RoutingFixture::click (*o.interfaces().getRowHeader (0), o.interfaces());
        expectEquals (o.channels().getLabel (1)->getText(), juce::String ("FROM:\nOptical"));
        RoutingFixture::click (*o.interfaces().getRowHeader (2), o.interfaces());
        expectEquals (o.channels().getLabel (1)->getText(), juce::String ("FROM:\nDante"));

        beginTest ("a second click on the open cell closes the channel grid");
        // Relies on the block above having left (2, 0) open; from any other state this click would
        // open the pair.
        o.open (2, 0);
        expect (! o.channels().isVisible());
        expectEquals (o.channels().getLabel (1)->getText(), juce::String());
    }

    void testPlaces()
    {
        beginTest ("port places: every source and sink port of the table, none outside it");
        // An interface of -1 means that the port has no place on that side, and its position is
        // then not compared. Interface 0 is split over two ranges: port 5 is position 0, but
        // position 4 is port 19. Ports 17 and 39 are sinks only, 31 and 38 sources only, and 0, 40
        // and -7 are neither.
        const struct { int port; int source, sourcePos, sink, sinkPos; } table[] = {
            { 1, 1, 0, 1, 0 },  { 4, 1, 3, 1, 3 },  { 5, 0, 0, 0, 0 },   { 9, 2, 0, 2, 0 },   { 16, 2, 7, 2, 7 },
            { 17, -1, 0, 4, 0 }, { 19, 0, 4, 0, 4 }, { 22, 0, 7, 0, 7 }, { 23, 3, 0, 3, 0 },  { 31, 4, 0, -1, 0 },
            { 38, 4, 7, -1, 0 }, { 39, -1, 0, 5, 0 }, { 0, -1, 0, -1, 0 }, { 40, -1, 0, -1, 0 }, { -7, -1, 0, -1, 0 },
        };
        for (auto& row : table)
        {
            const auto from = RoutingGrid::getSourcePlace (row.port);
            const auto to = RoutingGrid::getSinkPlace (row.port);
            expect (from.interface == row.source && (row.source < 0 || from.position == row.sourcePos), juce::String (row.port));
            expect (to.interface == row.sink && (row.sink < 0 || to.position == row.sinkPos), juce::String (row.port));
        }
    }
};

// Constructing this object registers the tests with JUCE, and being inside the namespace makes no
// difference to that.
static RoutingGridTests routingGridTests;
} // namespace RoutingGridTestsDetail
