// The dot-matrix button of the older routing grids, drawn to PNG: the idle square, dots of
// set connection bits, the cleared column and the disabled look.

#include "WidgetTestSupport.h"
#include "client/ClientTestSupport.h"
#include "gui/config/InterfaceNode.h"

// Draws one button into snapshots and judges it by the colour of single pixels. The same node goes
// through all cases in order, so each starts from the bits and the enabled state the previous one
// left, and a case moved or removed can change what later ones see.
class InterfaceNodeTests : public juce::UnitTest
{
public:
    InterfaceNodeTests() : juce::UnitTest ("Interface routing button", "gui") {}

    void runTest() override
    {
        WidgetHost host;
        SnapshotFolder folder;
        constexpr int side = 90;
        const juce::Colour dot (0xff72267d), idle (0xff9e9e9e), dark (0xff2f2f2f);

        // The centre of the dot of row r, column k.
        const auto dotCentre = [] (int r, int k)
        {
            // With a side of 90 the pitch is 10, the margin 6.3 and the diameter 9. The dot of row
            // 0, column 0 is centred at 10.8, which becomes pixel 10, and that of column 7 at
            // pixel 80.
            const float pitch = side / 9.0f, margin = 0.07f * side, d = side / 10.0f;
            return juce::Point<int> ((int) (k * pitch + margin + d / 2), (int) (r * pitch + margin + d / 2));
        };
        const auto dotsIn = [&] (const juce::Image& image)
        {
            int n = 0;
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    if (image.getPixelAt (dotCentre (r, k).x, dotCentre (r, k).y) == dot)
                        ++n;
            return n;
        };

        beginTest ("a new button is an idle grey square without dots");
        InterfaceNode node (false, 8, 8, nullptr, nullptr, nullptr, 0.0f);
        host.addAndMakeVisible (node);
        node.setBounds (0, 0, side, side);
        auto image = folder.snapshot (node, "interface-node-new");
        expect (image.getPixelAt (side / 2, side / 2) == idle, image.getPixelAt (side / 2, side / 2).toString());
        expectEquals (dotsIn (image), 0);

        beginTest ("bits 0 and 9 of 8 x 8 draw two dots on the diagonal, in the first two rows");
        InterfaceNode::Connections bits;
        bits.set (0);
        // The bit index is row * 8 + column, so 9 is row 1, column 1.
        bits.set (9);
        node.setConnections (8, 8, bits);
        image = folder.snapshot (node, "interface-node-two-dots");
        expectEquals (dotsIn (image), 2);
        // The count alone would accept two dots in the wrong places, so both positions are
        // checked.
        expect (image.getPixelAt (dotCentre (0, 0).x, dotCentre (0, 0).y) == dot);
        expect (image.getPixelAt (dotCentre (1, 1).x, dotCentre (1, 1).y) == dot);

        beginTest ("clearColumn (3) clears bits 3, 11, ... 59 and nothing else");
        InterfaceNode::Connections all;
        all.set();
        node.setConnections (8, 8, all);
        node.clearColumn (3);
        InterfaceNode::Connections expected;
        expected.set();
        for (int r = 0; r < 8; ++r)
            expected.reset ((size_t) (r * 8 + 3));
        expect (node.getConnections() == expected, node.getConnections().to_string());
        // Columns outside 0 to 7 must change nothing. Without a range check, column 8 would reach
        // bit 8, which is column 0 of the next row.
        for (int k : { -1, 8, 100 })
            node.clearColumn (k);
        expect (node.getConnections() == expected);

        beginTest ("a disabled button, or one whose grid is disabled, is dark grey without dots");
        node.setEnabled (false);
        image = folder.snapshot (node, "interface-node-disabled");
        expect (image.getPixelAt (side / 2, side / 2) == dark);
        // Every column but 3 still has its bits set, so a count of 0 shows that the disabled look
        // leaves the dots out.
        expectEquals (dotsIn (image), 0);
        node.setEnabled (true);
        // The node itself is enabled again by now. A JUCE component also counts as disabled while
        // its parent is, and the look must follow that.
        host.setEnabled (false);
        image = folder.snapshot (node, "interface-node-parent-disabled");
        expect (image.getPixelAt (side / 2, side / 2) == dark);
        host.setEnabled (true);

        beginTest ("an interface button that is on while its channel grid is hidden stays idle grey");
        // The bits are emptied so that no dot can colour the pixels read below.
        node.setConnections (8, 8, {});
        node.setToggleState (true, juce::dontSendNotification);
        node.channelGridShown = false;
        image = folder.snapshot (node, "interface-node-on-hidden");
        expect (image.getPixelAt (side / 2, side / 2) == idle);
        node.channelGridShown = true;
        image = folder.snapshot (node, "interface-node-on-shown");
        expect (image.getPixelAt (1, side / 2) == dot && image.getPixelAt (side / 2, side / 2) == juce::Colours::white,
                "framed: purple edge, white inside");

        beginTest ("more rows and columns than the bits hold are drawn as 8 x 8");
        // The request is cut to the 8 x 8 that the bit set covers, and does not fail.
        node.setConnections (40, 40, all);
        expectEquals (node.getMatrixRows(), 8);
        expectEquals (node.getMatrixColumns(), 8);
    }
};

static InterfaceNodeTests interfaceNodeTests;
