// The routing matrix: empty lists, the candidate routings of level 0 and of block levels,
// block names, interface-card header names, the preview layout and its painting.

#include "RoutingTestSupport.h"
#include "gui/config/RoutingNode.h"
#include "gui/toolkit/ColourTheme.h"

// The tests fill a 400 by 400 routing matrix with interface lists or with one routing to be split
// into blocks, then check its cells, header texts, geometry and pixels. Rows stand for sources and
// columns for sinks, and a cell's candidate routing joins the two. Interface lists give the
// level-0 matrix; for block levels the block size is set before the routing, and the channel
// limits then decide how many rows and columns there are. Each test makes its own Host, so no grid
// state passes from one test to another.
class RoutingGrid2Tests : public juce::UnitTest
{
public:
    RoutingGrid2Tests() : juce::UnitTest ("Routing matrix", "gui") {}

    void runTest() override
    {
        testEmptyLists();
        testCandidates();
        testBlockNames();
        testHeaderNames();
        testPreviewLayout();
    }

private:
    // The grid is given the address of the connection, so the connection is declared before it and
    // destroyed after it.
    struct Host
    {
        Host()
        {
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setDeviceType (5000);
            host.addAndMakeVisible (grid);
            grid.setBounds (0, 0, 400, 400);
        }

        ScopedConnectionSettings settings;
        RecordingConnection connection;
        WidgetHost host;
        RoutingGrid2 grid { nullptr, nullptr, &connection };
    };

    // Lets a test write the entries as nested braces. The last number of an entry is its
    // resolution, which reaches a candidate as MinRes.
    static juce::Array<RoutingInterfaceEntry> entries (std::initializer_list<RoutingInterfaceEntry> list) { return list; }

    void testEmptyLists()
    {
        beginTest ("no rows or no columns give no cells, but corner, strips and pads are painted");
        Host h;
        h.grid.setColumns (entries ({ { "Dante", 8, 8, 1 }, { "MADI", 64, 64, 1 } }));
        expectEquals (h.grid.getNumCells(), 0);
        expectEquals (h.grid.getNumRowHeaders(), 0);
        expectEquals (h.grid.getNumColumnHeaders(), 2);

        SnapshotFolder folder;
        const auto image = folder.snapshot (h.grid, "routing-matrix-no-rows");
        const auto pad = getBackgroundPadColour();
        // In a 400 pixel matrix the pads start at 120 + 8 = 128 and repeat every 30 + 3.2 = 33.2
        // pixels. Adding half a pad, 15, gives the centres: the first at 143, the eighth at 375
        // after rounding down.
        const float start = 0.3f * 400 + 0.02f * 400, pitch = 0.075f * 400 + 0.008f * 400;
        int padsPainted = 0;
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k)
            {
                const int x = (int) (start + k * pitch + 0.0375f * 400), y = (int) (start + r * pitch + 0.0375f * 400);
                // Both colours are made opaque first, so that only red, green and blue are
                // compared.
                if (image.getPixelAt (x, y).withAlpha ((juce::uint8) 255) == pad.withAlpha ((juce::uint8) 255))
                    ++padsPainted;
            }
        expectEquals (padsPainted, 64);
        expect (image.getPixelAt (20, 20) == pad.withAlpha ((juce::uint8) 255) || image.getPixelAt (20, 20) == pad,
                "the corner square");

        // The opposite case: one row and no columns. The row header exists although there is no
        // cell beside it.
        h.grid.setColumns ({});
        h.grid.setRows (entries ({ { "Dante", 8, 8, 1 } }));
        expectEquals (h.grid.getNumCells(), 0);
        expectEquals (h.grid.getNumRowHeaders(), 1);
    }

    void testCandidates()
    {
        beginTest ("a level-0 pair of 8-channel interfaces gives a 64-channel candidate with both limits 8");
        Host h;
        h.grid.setRows (entries ({ { "Dante", 8, 8, 1 }, { "XJQ1", 32, 32, 8 } }));
        h.grid.setColumns (entries ({ { "MADI", 8, 8, 1 }, { "3Zizo", 0, 128, 1 } }));
        auto r = h.grid.getCell (0, 0)->getRouting();
        expectEquals (r.nCh, 64);
        expectEquals (r.sourceChannelLimit, 8);
        expectEquals (r.sinkChannelLimit, 8);
        expectEquals (h.grid.getCell (0, 1)->getRouting().nCh, 128);
        // XJQ1 has resolution 8 and MADI has 1; the candidate takes the coarser 8.
        expectEquals (h.grid.getCell (1, 0)->getRouting().MinRes, 8);
        expectEquals (h.grid.getCell (1, 1)->getComponentID(), juce::String ("11"));

        beginTest ("equal lists change nothing; the resolution takes no part");
        // The address is kept to show that the cell object itself survives. The next call changes
        // only Dante's resolution, from 1 to 4, and a rebuild of the cells would make this
        // comparison fail.
        auto* before = h.grid.getCell (0, 0);
        h.grid.setRows (entries ({ { "Dante", 8, 8, 4 }, { "XJQ1", 32, 32, 8 } }));
        expect (h.grid.getCell (0, 0) == before);

        beginTest ("source limit 8, sink limit 64, blocks of 8 give one row and eight columns");
        Host b;
        // The arguments are the sink and its first channel, then the source and its first channel,
        // then the channel count. Here MADI is the sink and so supplies the columns.
        RoutingObject routing ("MADI", 1, "Dante", 1, 64, 0.0f, 1);
        routing.sourceChannelLimit = 8;
        routing.sinkChannelLimit = 64;
        b.grid.setBlockSizeAndLevel (8, 1);
        b.grid.setRouting (routing);
        // A source limit of 8 holds one block of 8, and a sink limit of 64 holds eight.
        expectEquals (b.grid.getRowCount(), 1);
        expectEquals (b.grid.getColumnCount(), 8);
        expectEquals (b.grid.getNumCells(), 8);
        auto cell = b.grid.getCell (0, 7)->getRouting();
        // The eighth column starts at sink channel 1 + 7 * 8 = 57 and covers 57 to 64.
        expectEquals (cell.SnkCh, 57);
        expectEquals (cell.nCh, 8);
    }

    void testBlockNames()
    {
        beginTest ("block names: Dante Ch. 1-8, one channel without a range, the range cut at the limit");
        Host h;
        RoutingObject routing ("MADI", 17, "Dante", 1, 8, 0.0f, 1);
        // The block of 8 would read 1-8, but the source ends at 6, so the row reads 1-6. The sink
        // block 17-24 lies within its limit of 64 and stays whole.
        routing.sourceChannelLimit = 6;
        routing.sinkChannelLimit = 64;
        h.grid.setBlockSizeAndLevel (8, 1);
        h.grid.setRouting (routing);
        expectEquals (h.grid.getRowHeader (0)->getButtonText(), juce::String ("Dante Ch. 1-6"));
        expectEquals (h.grid.getColumnHeader (0)->getButtonText(), juce::String ("MADI Ch. 17-24"));

        Host one;
        RoutingObject single ("MADI", 17, "Dante", 1, 2, 0.0f, 1);
        single.sourceChannelLimit = single.sinkChannelLimit = 64;
        // With blocks of one channel a range would repeat the same number, so the header shows a
        // single one; the second row is source channel 2.
        one.grid.setBlockSizeAndLevel (1, 2);
        one.grid.setRouting (single);
        expectEquals (one.grid.getColumnHeader (0)->getButtonText(), juce::String ("MADI Ch. 17"));
        expectEquals (one.grid.getRowHeader (1)->getButtonText(), juce::String ("Dante Ch. 2"));
    }

    void testHeaderNames()
    {
        beginTest ("XJQ card 2 of an Optocore type reads XJQ2-OPTO; five characters or no type keep the name");
        // The suffix is a short upper-case form of the card type, so "Optocore 2.1" and "dante
        // brooklyn" lose their tails. XJQ10 shows that the length counts too: it starts like a
        // card name but has five characters.
        const struct { const char* name; const char* type; const char* shown; } table[] = {
            { "XJQ2", "Optocore 2.1", "XJQ2-OPTO" }, { "XJQ1", "dante brooklyn", "XJQ1-DANTE" }, { "XJQ3", "madi", "XJQ3-MADI" },
            { "XJQ2", "avb", "XJQ2-AVB" },         { "XJQ2", "", "XJQ2" },                       { "XJQ10", "Optocore", "XJQ10" },
            { "Dante", "Optocore", "Dante" },
        };
        for (auto& row : table)
            expectEquals (RoutingGrid2::getHeaderName (row.name, row.type), juce::String (row.shown), row.name);

        Host h;
        // The same naming, this time with the card type found in the unit's status: the port with
        // ID 2 supplies the type for XJQ2.
        auto status = makeStatusTree ("<VORNA:gorvel><Status><E Name=\"XJQInterface\"><XjqPort ID=\"2\" Ready=\"1\" "
                                      "CardTypeString=\"Optocore\"/></E></Status><Settings/></VORNA:gorvel>");
        h.grid.setStatusXml (status.get());
        h.grid.setRows (entries ({ { "XJQ2", 32, 32, 1 } }));
        h.grid.setColumns (entries ({ { "XJQ10", 32, 32, 1 } }));
        h.grid.updateFromState (false);
        expectEquals (h.grid.getRowHeader (0)->getButtonText(), juce::String ("XJQ2-OPTO"));
        expectEquals (h.grid.getColumnHeader (0)->getButtonText(), juce::String ("XJQ10"));
        // The grid was given a plain pointer, and the status tree, declared after the host, is
        // destroyed before it. Clearing the pointer keeps the grid from holding a dead tree.
        h.grid.setStatusXml (nullptr);
    }

    void testPreviewLayout()
    {
        beginTest ("a matrix of 100 pixels or less has zero-size headers and labels and eight cells across");
        Host h;
        RoutingObject routing ("MADI", 1, "Dante", 1, 64, 0.0f, 1);
        routing.sourceChannelLimit = routing.sinkChannelLimit = 64;
        h.grid.setBlockSizeAndLevel (8, 1);
        h.grid.setRouting (routing);
        h.grid.setBounds (0, 0, 100, 100);
        expect (h.grid.isPreview());
        expect (h.grid.getRowHeader (0)->getWidth() == 0 && h.grid.getLabel (0)->getWidth() == 0);
        // Eight equal cells across 100 pixels would put the last one at 87.5, so a start between
        // 80 and 100 shows that the headers take no room.
        expect (h.grid.getCell (0, 7)->getX() > 80 && h.grid.getCell (0, 7)->getX() < 100, "eight cells across");
        expect (h.grid.getCell (7, 0)->getY() > 80 && h.grid.getCell (7, 0)->getY() < 100, "eight cells down");

        // Leaves the preview and lays the grid out twice, which must still give two labels. At 300
        // pixels a row header is 0.3 * 300 = 90 wide.
        h.grid.setBounds (0, 0, 500, 500);
        h.grid.setBounds (0, 0, 300, 300);
        expectEquals (h.grid.getNumLabels(), 2);
        expect (! h.grid.isPreview() && h.grid.getRowHeader (0)->getWidth() == 90);
    }
};

static RoutingGrid2Tests routingGrid2Tests;
