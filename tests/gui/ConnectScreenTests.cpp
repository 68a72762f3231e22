// The CONNECT page: its children and layout under the application's look-and-feel and
// under another one, the title and the identification lines, and the search cadence.

#include "ConnectScreenTestSupport.h"
#include "assets/EmbeddedAssets.h"

// Checks how the CONNECT page is built, where its children lie, how often it searches and how it
// looks in a snapshot. The construction and layout blocks use a page that is never shown, while
// the search and snapshot blocks need one on the desktop. Search timing is tested without waiting:
// the test calls timerCallback itself and reads the interval that the firing has set for the next
// one. The layout figures all follow from a page of 1600 by 900 and the unit size of the
// look-and-feel in use.
class ConnectScreenTests : public juce::UnitTest
{
public:
    ConnectScreenTests() : juce::UnitTest ("Connect screen", "gui") {}

    void runTest() override
    {
        beginTest ("construction: named, hidden, its children with their IDs and tooltips, timer 1 at 1 s");
        {
            PageFixture f;
            auto& page = f.page;
            expectEquals (page.getName(), juce::String ("ConnectScreen"));
            // The fixture never calls setVisible, so this is the state the page's own constructor
            // leaves.
            expect (! page.isVisible());
            expectEquals (page.getTimerInterval (ConnectScreen::searchTimer), 1000);
            expectEquals (page.getRefreshButton().getComponentID(), juce::String ("reloadButton"));
            expectEquals (page.getUidButton().getComponentID(), juce::String ("uidButton"));
            expectEquals (page.getUpdateAppButton().getComponentID(), juce::String ("updateAppButton"));
            expectEquals (page.getIpConnectButton().getButtonText(), juce::String ("IP Connect"));
            expectEquals (page.getStopExtCtrlButton().getButtonText(), juce::String ("Stop EXT CTRL"));
            expectEquals (page.getFilterLabel().getName(), juce::String ("searchMix"));
            expect (page.getRefreshButton().getProperties()["Tooltip"].toString().startsWith ("Send a discovery broadcast"));
            expect (page.getAboutButton().getProperties()["Tooltip"].toString().startsWith ("Show VORNA software license"));
            expect (! page.getRefreshButton().getWantsKeyboardFocus() && ! page.getAboutButton().getWantsKeyboardFocus());
            expect (page.getIdentifyButton().getWantsKeyboardFocus(), "only the four named buttons refuse the focus");
            expect (page.getListViewport().getViewedComponent() == &page.getListContent());
        }

        beginTest ("every icon the page and the sensor panel name is one of our embedded drawings");
        {
            for (auto* name : { "vorna_plendor_buttons_refresh", "vorna_update_available", "vorna_wizard", "inst_demo",
                                "inst_offlineeditor", "inst_Zq", "inst_ZS", "inst_ZG", "inst_ZX", "inst_ZW", "inst_ZT",
                                "inst_ZJ", "inst_ZY", "inst_ZQ", "vorna_receive_indicator", "vorna_battery_outline",
                                "vorna_battery_charging" })
            {
                int size = 0;
                // Assets are looked up under the icon name plus "_svg", for example
                // vorna_wizard_svg. The call fills size before && reads it, and the lower limit of
                // 100 bytes rejects an empty or stub drawing.
                expect (getEmbeddedAsset ((juce::String (name) + "_svg").toRawUTF8(), size) != nullptr && size > 100, name);
            }
        }

        beginTest ("layout under the application's look-and-feel: rows, list, bottom slots, right pane, top row");
        {
            PageFixture f;
            // Declared after the fixture, this object is destroyed before the page. The page must
            // therefore drop it at the end of the block, since the fixture's destructor would do
            // so too late.
            VORNALookAndFeel lf;
            f.page.setLookAndFeel (&lf);
            f.page.setSize (1600, 900);
            auto& page = f.page;

            // The UID button is sized by a font height and not by the 80 pixel unit, so its
            // expected bounds are written in F: a square at the right edge, ending F above the
            // bottom.
            const int F = VORNALookAndFeel::getFontHeightForStyle (3, 80);
            // With a unit of 80 and a gap of 16, a row is 80 * 1.5 = 120 high, and the list is 800
            // - 32 for the scroll bar - 16 = 752 wide.
            expectEquals (page.getRowHeight(), 120);
            expectEquals (page.getGroupGap(), 16);
            expectEquals (page.getListWidth(), 752);
            expectEquals (page.getListViewport().getScrollBarThickness(), 32);
            // The top is 16 + 80 + 16 = 112. The bottom slots start at 900 - 80 = 820, so the list
            // ends at 804 and is 692 high.
            expect (page.getListViewport().getBounds() == juce::Rectangle<int> (0, 112, 800, 692));
            // Four slots of 176 and three gaps of 16 fill the list width: 704 + 48 = 752. Each
            // slot starts 192 after the one before.
            expect (page.getIpConnectButton().getBounds() == juce::Rectangle<int> (0, 820, 176, 80));
            expect (page.getStopExtCtrlButton().getBounds() == page.getIpConnectButton().getBounds());
            expect (page.getOnlineHelpButton().getBounds() == juce::Rectangle<int> (192, 820, 176, 80));
            expect (page.getAboutButton().getBounds() == juce::Rectangle<int> (384, 820, 176, 80));
            expect (page.getIdentifyButton().getBounds() == juce::Rectangle<int> (576, 820, 176, 80));
            expectEquals (page.getRightPaneX(), 816);
            // The user settings and the sensor status cover the same right pane, from 800 + 16 =
            // 816 to the page's edge.
            expect (asComponent (page.getUserSettings()).getBounds() == juce::Rectangle<int> (816, 0, 784, 900));
            expect (asComponent (page.getSensorStatus()).getBounds() == juce::Rectangle<int> (816, 0, 784, 900));
            expect (page.getUidButton().getBounds() == juce::Rectangle<int> (1600 - F, 900 - 2 * F, F, F));
            expect (page.getUpdateAppButton().getBounds() == juce::Rectangle<int> (816, 820, 160, 80));
            // The top row is laid against the list's right edge: 576 + 176 = 752. The filter lies
            // one slot to the left, then the square refresh button at 384 - 16 - 80 = 288.
            expect (page.getSortMenu().getBounds() == juce::Rectangle<int> (576, 16, 176, 80));
            expect (page.getFilterLabel().getBounds() == juce::Rectangle<int> (384, 16, 176, 80));
            expect (page.getRefreshButton().getBounds() == juce::Rectangle<int> (288, 16, 80, 80));
            f.page.setLookAndFeel (nullptr);
        }

        beginTest ("layout under another look-and-feel: unit 10, spacing 0, bottom slots 0 wide");
        {
            PageFixture f;
            f.page.setSize (1600, 900);
            auto& page = f.page;
            // Read from the look-and-feel in use, because the default scroll bar width belongs to
            // JUCE and the expected positions depend on it.
            const int scrollBar = page.getLookAndFeel().getDefaultScrollbarWidth();

            expectEquals (page.getRowHeight(), 15);
            expectEquals (page.getGroupGap(), 0);
            expectEquals (page.getListWidth(), 800 - scrollBar);
            expectEquals (page.getListViewport().getScrollBarThickness(), scrollBar);
            expect (page.getListViewport().getBounds() == juce::Rectangle<int> (0, 10, 800, 880));
            for (auto* b : { &page.getIpConnectButton(), &page.getOnlineHelpButton(), &page.getAboutButton(),
                             &page.getIdentifyButton() })
                expectEquals (b->getWidth(), 0, b->getButtonText());
            expectEquals (page.getAboutButton().getY(), 890);
            expectEquals (page.getRightPaneX(), 800);
            // At width 0 the menu and the filter collapse onto the list's right edge, which leaves
            // the refresh button directly to the left of it.
            expect (page.getSortMenu().getBounds() == juce::Rectangle<int> (800 - scrollBar, 0, 0, 10));
            expect (page.getRefreshButton().getBounds() == juce::Rectangle<int> (800 - scrollBar - 10, 0, 10, 10));
        }
        beginTest ("nothing on the network: timer 1 fires 2 s and 10 s apart in turn; the broadcasts stay 20 s apart");
        {
            // The clock is frozen and the log captured before the page exists, so its construction
            // already runs on the test's time and its log lines are seen.
            ScopedFrozenClock clock;
            LogCapture log;
            ShownPage p (20);
            expectEquals (p.page.getTimerInterval (ConnectScreen::searchTimer), 1000, "the first after 1 s");
            expectEquals (p.page.getTitleText(), juce::String ("Searching network..."));

            juce::Array<int> intervals;
            juce::Array<juce::uint32> broadcastTimes;
            // Searches logged so far form the baseline; only later ones are given a time.
            int broadcasts = log.countStartingWith ("DEBUG: Broadcasting Search for Servers.");
            juce::uint32 elapsed = 0;

            for (int firing = 0; firing < 12; ++firing)
            {
                // The interval is read before the callback, which replaces it. The clock moves on
                // by exactly that much, so the firings fall at 1, 3, 13, 15, 25 s and so on up to
                // 63 s.
                const auto interval = (juce::uint32) p.page.getTimerInterval (ConnectScreen::searchTimer);
                clock.advance (interval);
                elapsed += interval;
                p.page.timerCallback (ConnectScreen::searchTimer);
                intervals.add (p.page.getTimerInterval (ConnectScreen::searchTimer));

                const int now = log.countStartingWith ("DEBUG: Broadcasting Search for Servers.");
                if (now > broadcasts)
                    broadcastTimes.add (elapsed);
                broadcasts = now;
            }

            for (int i = 0; i < intervals.size(); ++i)
                expectEquals (intervals[i], i % 2 == 0 ? 2000 : 10000, "firing " + juce::String (i));

            // With fewer than two broadcasts the loop below would compare nothing and pass.
            expect (broadcastTimes.size() >= 2, juce::String (broadcastTimes.size()));
            for (int i = 1; i < broadcastTimes.size(); ++i)
                expect (broadcastTimes[i] - broadcastTimes[i - 1] >= 20000,
                        juce::String ((int) (broadcastTimes[i] - broadcastTimes[i - 1])) + " ms apart");
            expect (p.page.getRefreshButton().getToggleState(), "a search marks the refresh button");
        }

        beginTest ("a known device without a selectable mix: 10 s and 30 s apart in turn");
        {
            ShownPage p (20);
            p.announce (makeAnnouncement ("A", "Unit", "ZG0001", "127.0.0.21", 1, 1000));
            juce::Array<int> intervals;
            // The firings follow each other without moving any clock, so the change between 10 s
            // and 30 s goes by firing and needs no time to pass.
            for (int firing = 0; firing < 4; ++firing)
            {
                p.page.timerCallback (ConnectScreen::searchTimer);
                intervals.add (p.page.getTimerInterval (ConnectScreen::searchTimer));
            }
            expect (intervals == juce::Array<int> ({ 10000, 30000, 10000, 30000 }));
        }

        beginTest ("a snapshot of the page in Admin mode with a device, its mixes and the fixed rows");
        {
            ShownPage p (40);
            // Serial and address stay the same while the output number changes, so these are three
            // mixes of one device.
            for (int output = 1; output <= 3; ++output)
            {
                auto a = makeAnnouncement ("Mix " + juce::String (output), "Stage Left", "ZG0042", "127.0.0.31", output, 1000);
                a.setValue ("Icon", "inst_guitar");
                p.announce (a);
            }
            p.refresh();
            SnapshotFolder folder;
            const auto image = folder.snapshot (p.page, "connect-admin");
            // Near matches count as orange and the limit is a minimum, so the test does not hang
            // on an exact number of pixels.
            const auto orange = countPixels (image, image.getBounds(), [] (juce::Colour c) {
                return closeTo (c, juce::Colour (0xffffa500), 8);
            });
            expect (orange > 1000, "the DEMO MODE row is drawn in orange");
        }
    }

    // The implicit upcast lets getBounds be called on juce::Component, whatever the derived panel
    // class declares itself.
    static juce::Component& asComponent (juce::Component& c) { return c; }
};

static ConnectScreenTests connectScreenTests;
