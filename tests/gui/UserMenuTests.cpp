// The CONFIG screen's menu: which tabs a connection, a user mode and a device type show,
// the forced returns to CONNECT, the tab bar's layout (also with no tab), the ROUTING page's
// class by the unit's version, what a tab click sends, and the text viewer.

#include "ConfigScreenTestSupport.h"
#include "gui/status/StatusScreen.h"
#include "RoutingTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/RoutingScreen2.h"
#include "gui/config/SystemSettings.h"
#include "gui/config/UserMenu.h"
#include "gui/connect/ConnectScreen.h"

namespace UserMenuTestsDetail
{
    // A menu of 1000 by 900 on the base's user and connection, brought up to date once. A test
    // that changes the connection afterwards has to call updateFromState (true) itself before it
    // looks at the tabs.
    struct MenuFixture : ConfigFixture
    {
        MenuFixture()
        {
            host.addAndMakeVisible (menu);
            menu.setBounds (0, 0, 1000, 900);
            menu.updateFromState (true);
        }

        // The names of the visible tabs, in tab order.
        juce::String visibleTabs()
        {
            // Collects component names, not button texts, so the preset tab counts as PRESET in
            // mode 20 too, where its button reads LOCAL SHOWS.
            juce::StringArray names;
            for (int i = 0; i < UserMenu::numTabs; ++i)
                if (menu.getTab ((UserMenu::Tab) i).isVisible())
                    names.add (menu.getTab ((UserMenu::Tab) i).getName());
            return names.joinIntoString (",");
        }

        // Opens a page as its tab's click does, with every tab allowed.
        void open (int page)
        {
            // Sets type, mode and connection itself so that the wanted tab is available; a test
            // that needs other values has to set them after this call.
            connection.setDeviceType (1000);
            connection.setTechnicianMode (45);
            connection.setConnectionState (true, true, {});
            menu.updateFromState (true);
            // Pages and tabs are paired explicitly because the page numbers have gaps: EXT CTRL is
            // page 7 and there is no entry for 6. A page without an entry opens nothing.
            const std::pair<int, UserMenu::Tab> tabs[] = { { 0, UserMenu::connectTab }, { 1, UserMenu::channelsTab },
                                                           { 2, UserMenu::presetTab },  { 3, UserMenu::systemTab },
                                                           { 4, UserMenu::routingTab }, { 5, UserMenu::infoTab },
                                                           { 7, UserMenu::extCtrlTab } };
            for (auto& t : tabs)
                if (t.first == page)
                {
                    // A real click has switched the button on before its listener hears of it, so
                    // the state is set first, silently, and the handler is then called directly.
                    // The page has changed when the call returns.
                    menu.getTab (t.second).setToggleState (true, juce::dontSendNotification);
                    menu.handleButtonClick (&menu.getTab (t.second));
                }
        }

        // Declared in the derived struct, so it is destroyed before the user and the connection it
        // points at.
        UserMenu menu { &user, &connection };
    };

// Each case builds its own fixture, so the cases do not depend on each other's page, mode or tabs.
class UserMenuTests : public juce::UnitTest
{
public:
    UserMenuTests() : juce::UnitTest ("UserMenu", "gui") {}

    void runTest() override
    {
        testVisibility();
        testLayout();
        testRoutingClass();
        testClickMessages();
        testTextViewer();
        testTranslatorLock();
    }

    void testVisibility()
    {
        beginTest ("tab visibility and the forced returns over connection, mode, type, demo and page");
        {
            // One row gives the state to apply, the page open before it, the page expected after
            // it and the names of the visible tabs in order.
            struct Case
            {
                bool connected;
                int mode, type;
                bool demo;
                int page, expectedPage;
                const char* tabs;
            };

            // In the row with mode 20 and page 3, SYSTEM is opened first and then hidden by the
            // mode, so the menu goes back to page 0; with page 2 the PRESET tab stays and so does
            // the page. A disconnected type 1000 shows no tab and still returns to page 0. For
            // type 6000 in mode 40, demo raises three tabs to all seven.
            const Case cases[] = {
                { false, 40, 1000, false, 5, 0, "" },
                { false, 40, 100, false, 0, 0, "CONNECT" },
                { true, 10, 1000, false, 1, 0, "CONNECT,EXT CTRL" },
                { true, 10, 1000, false, 2, 0, "CONNECT,EXT CTRL" },
                { true, 10, 1000, false, 3, 0, "CONNECT,EXT CTRL" },
                { true, 10, 1000, false, 4, 0, "CONNECT,EXT CTRL" },
                { true, 10, 1000, false, 5, 0, "CONNECT,EXT CTRL" },
                { true, 10, 1000, false, 7, 7, "CONNECT,EXT CTRL" },
                { true, 20, 1000, false, 3, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 20, 1000, false, 2, 2, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 20, 1000, false, 4, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 20, 1000, false, 5, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 20, 1000, false, 7, 7, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 30, 1000, false, 3, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 30, 1000, false, 4, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 30, 1000, false, 5, 0, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 30, 1000, false, 7, 7, "CONNECT,CHANNELS,PRESET,EXT CTRL" },
                { true, 40, 1000, false, 3, 3, "CONNECT,CHANNELS,PRESET,SYSTEM,ROUTING,INFO,EXT CTRL" },
                { true, 40, 2000, false, 0, 0, "CONNECT,CHANNELS,PRESET,SYSTEM,INFO,EXT CTRL" },
                { true, 40, 6000, false, 0, 0, "CONNECT,ROUTING,INFO" },
                { true, 45, 6000, false, 0, 0, "CONNECT,CHANNELS,ROUTING,INFO" },
                { true, 40, 6000, true, 0, 0, "CONNECT,CHANNELS,PRESET,SYSTEM,ROUTING,INFO,EXT CTRL" },
                { true, 40, 200, false, 0, 0, "CONNECT,INFO" },
            };

            for (auto& c : cases)
            {
                MenuFixture f;
                // The page is opened while every tab is allowed and the state is narrowed
                // afterwards. The other way round the page could not be reached, and the forced
                // return would go untested.
                f.open (c.page);
                expectEquals (f.menu.getCurrentPage(), c.page, "the page opens");

                f.connection.setLocalEngineStartedForTesting (false, c.demo);
                if (c.demo)
                    f.connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
                f.connection.setDeviceType (c.type);
                f.connection.setTechnicianMode (c.mode);
                f.connection.setConnectionState (c.connected, true, {});
                f.menu.updateFromState (true);

                const juce::String what = juce::String (c.connected ? "connected" : "disconnected") + " mode "
                                          + juce::String (c.mode) + " type " + juce::String (c.type)
                                          + (c.demo ? " demo" : "") + " page " + juce::String (c.page);
                // The expectations come after a single update, so hiding the tab and leaving its
                // page have to happen in the same call.
                expectEquals (f.menu.getCurrentPage(), c.expectedPage, what);
                expectEquals (f.visibleTabs(), juce::String (c.tabs), what);
                f.connection.setLocalEngineStartedForTesting (false, false);
            }
        }

        beginTest ("mode 20 shows the PRESET tab as LOCAL SHOWS; showPage of a hidden tab changes no page");
        {
            MenuFixture f;
            f.connection.setTechnicianMode (20);
            f.menu.updateFromState (true);
            expectEquals (f.menu.getPresetTabButton().getButtonText(), juce::String ("LOCAL SHOWS"));
            // The request is refused, not kept: the page remains CONNECT until showPage is called
            // again in mode 40, where INFO is visible.
            f.menu.showPage (UserMenu::infoPage);
            expectEquals (f.menu.getCurrentPage(), (int) UserMenu::connectPage, "INFO is hidden in mode 20");
            f.connection.setTechnicianMode (40);
            f.menu.updateFromState (true);
            expectEquals (f.menu.getPresetTabButton().getButtonText(), juce::String ("PRESET"));
            f.menu.showPage (UserMenu::infoPage);
            expectEquals (f.menu.getCurrentPage(), (int) UserMenu::infoPage);
            expect (f.menu.getStatusScreen()->isVisible());
        }
    }

    void testLayout()
    {
        beginTest ("the tab bar: 96 pixels, five tabs of 200 in 1000, EXT CTRL at the right edge, none without a tab");
        {
            SnapshotFolder snapshots;
            MenuFixture f;
            f.connection.setDeviceType (6000);
            f.connection.setTechnicianMode (45);
            f.menu.updateFromState (true);
            // The menu's own bounds stay the same when tabs come and go, so JUCE has no reason to
            // call resized(); the test calls it to lay out the new number of tabs.
            f.menu.resized();
            expectEquals (f.visibleTabs(), juce::String ("CONNECT,CHANNELS,ROUTING,INFO"), "PRESET only from 5.5.0");

            f.connection.setDeviceType (1000);
            f.connection.setTechnicianMode (30);
            f.menu.updateFromState (true);
            f.menu.resized();
            expectEquals (f.menu.getTabBarHeight(), 96);
            expectEquals (f.visibleTabs(), juce::String ("CONNECT,CHANNELS,PRESET,EXT CTRL"));
            // Four tabs share 1000 pixels, 250 each, so the second starts at 250 and the fourth,
            // EXT CTRL, at 3 * 250 = 750. The page below gets the remaining height, 900 - 96 =
            // 804.
            expect (f.menu.getTab (UserMenu::channelsTab).getBounds() == juce::Rectangle<int> (250, 0, 250, 96), f.menu.getTab (UserMenu::channelsTab).getBounds().toString());
            expectEquals (f.menu.getTab (UserMenu::extCtrlTab).getX(), 750, "EXT CTRL at the right edge");
            expect (f.menu.getConnectScreen()->getBounds() == juce::Rectangle<int> (0, 96, 1000, 804), f.menu.getConnectScreen()->getBounds().toString());
            expect (snapshots.snapshot (f.menu, "user-menu-four-tabs").isValid());

            // Five: CONNECT, CHANNELS, PRESET, ROUTING and INFO of a control surface from 5.5.0 in mode 45.
            f.connection.setDeviceType (6000);
            f.connection.setTechnicianMode (45);
            // The version is what adds PRESET: the same type and mode gave four tabs at the start
            // of this test. Five tabs get 1000 / 5 = 200 pixels each, and INFO as the fifth starts
            // at 4 * 200 = 800.
            f.connection.setUnitVersion (5, 6, 0);
            f.menu.updateFromState (true);
            f.menu.resized();
            expectEquals (f.visibleTabs(), juce::String ("CONNECT,CHANNELS,PRESET,ROUTING,INFO"));
            {
                expectEquals (f.menu.getVisibleTabCount(), 5);
                expectEquals ((double) f.menu.getTabWidth(), 200.0);
                expect (f.menu.getTab (UserMenu::infoTab).getBounds() == juce::Rectangle<int> (800, 0, 200, 96), f.menu.getTab (UserMenu::infoTab).getBounds().toString());
                expect (snapshots.snapshot (f.menu, "user-menu-five-tabs").isValid());
            }

            // Without a connection no tab shows: nothing is placed, the pages still get their area.
            f.connection.setConnectionState (false, true, {});
            f.menu.updateFromState (true);
            f.menu.resized();
            expectEquals (f.menu.getVisibleTabCount(), 0);
            expectEquals (f.visibleTabs(), juce::String());
            // With no visible tab there is nothing to divide the width by, so the width has to be
            // 0. The bar's 96 pixels stay reserved all the same, and the page keeps its place.
            expectEquals ((double) f.menu.getTabWidth(), 0.0);
            expect (f.menu.getConnectScreen()->getBounds() == juce::Rectangle<int> (0, 96, 1000, 804), f.menu.getConnectScreen()->getBounds().toString());
            const auto image = snapshots.snapshot (f.menu, "user-menu-no-tab");
            expect (image.isValid());
        }
    }

    void testRoutingClass()
    {
        beginTest ("ROUTING: version 4.5.0 of a known generation gets RoutingScreen3, an older unit RoutingScreen2");
        {
            MenuFixture f;
            // ROUTING is the open page while the versions change, so a page of another class has
            // to appear at once, in the full page area, without another click.
            f.open (UserMenu::routingPage);
            juce::XmlElement* tree = nullptr;
            // Owns the tree; the menu only receives its address, so the tree has to live as long
            // as the menu may read it.
            std::unique_ptr<juce::XmlElement> status;

            // The order makes the page change class in both directions, from newer to older and
            // back. 4.4.99 lies just below the limit of 4.5.0, and its high last number must not
            // outweigh the 4 in the middle.
            const std::pair<const char*, bool> versions[] = { { "4.5.0", true }, { "4.4.99", false }, { "5.6.12", true } };
            for (auto& v : versions)
            {
                status = juce::parseXML (unitStatus ({}, {}, {}, v.first));
                tree = status.get();
                f.menu.setStatusXml (tree);
                f.menu.updateFromState (true);
                auto* page = f.menu.getRoutingPage();
                expect (page != nullptr);
                // For 4.5.0 the cast has to give null, and for 4.4.99 it has to succeed. The check
                // therefore tells RoutingScreen2 from any other class; it does not name the other
                // one.
                expect ((dynamic_cast<RoutingScreen2*> (page) == nullptr) == v.second, v.first);
                expect (page->isVisible(), "the new page shows");
                expect (page->getBounds() == f.menu.getPageArea(), page->getBounds().toString());
            }
            // The status is declared after the fixture and destroyed before it, so the menu has to
            // let go of the tree first.
            f.menu.setStatusXml (nullptr);
        }
    }

    void testClickMessages()
    {
        beginTest ("a tab click sends KeepMePosted (T, receive port, version) and then StatusUpdate (T, receive port)");
        {
            MenuFixture f;
            // Building the fixture may already have sent messages; only those of the click are to
            // be searched.
            f.connection.clearSent();
            f.menu.getTab (UserMenu::channelsTab).setToggleState (true, juce::dontSendNotification);
            f.menu.handleButtonClick (&f.menu.getTab (UserMenu::channelsTab));
            expectEquals (f.menu.getCurrentPage(), (int) UserMenu::channelsPage);
            expect (f.menu.getRoutingLayout()->isVisible(), "the CHANNELS page shows");

            juce::StringArray order;
            // Each message becomes one line of address, arguments and destination, so one text
            // comparison covers all three, and a failure prints the whole sequence.
            for (auto& s : f.connection.getSent())
                order.add (juce::String (s.message.addressPattern()) + " " + argumentsText (s.message, true) + " "
                           + s.target.toString() + ":" + juce::String (s.port));
            const auto keep = order.indexOf ("/VORNAgorvel/Hardware/KeepMePosted T,9555,"
                                             + juce::String (OscMsgSenderAdvanced::getAppVersionNumber()) + " 127.0.0.2:9110");
            const auto status = order.indexOf ("/VORNAgorvel/Hardware/StatusUpdate T,9555 127.0.0.2:9110");
            // Requiring keep >= 0 matters: if KeepMePosted were missing, indexOf would give -1,
            // and a StatusUpdate in first place, at 0, would pass as the line after it.
            expect (keep >= 0 && status == keep + 1, order.joinIntoString ("\n"));
        }
    }

    void testTextViewer()
    {
        beginTest ("the text viewer shows LICENSE_txt read-only with no tab selected, and goes when a tab is clicked");
        {
            MenuFixture f;
            f.menu.showLicenseText();
            expect (f.menu.isLicenseTextShown());
            // The text is asked for first and the page changes with this command; handing it over
            // directly does the refresh now, without waiting for the message loop.
            f.menu.handleCommandMessage (UserMenu::forcedRefreshCommand);
            auto* viewer = f.menu.getTextViewer();
            expect (viewer != nullptr);
            // A failed expect does not end the test, so the pointer is checked again before it is
            // used.
            if (viewer != nullptr)
            {
                expect (viewer->isReadOnly());
                expect (viewer->getDocument().getAllContent().contains ("Upstream-Name: lato"));
                // The viewer starts 16 pixels below the top of the page area; under a bar of 96
                // pixels that is y = 112.
                expectEquals (viewer->getY(), f.menu.getConnectScreen()->getY() + 16);
            }
            expect (! f.menu.getConnectTabButton().getToggleState() && ! f.menu.getInfoTabButton().getToggleState());

            // Disconnected, the viewer stays and the CONNECT tab shows.
            f.connection.setConnectionState (false, true, {});
            // Unlike the pages in testVisibility, the text page survives the loss of the
            // connection. CONNECT shows meanwhile, and a click on it is what closes the viewer
            // below.
            f.menu.updateFromState (true);
            expectEquals (f.menu.getCurrentPage(), (int) UserMenu::textViewPage);
            expect (f.menu.getConnectTabButton().isVisible());
            f.connection.setConnectionState (true, true, {});

            f.menu.getConnectTabButton().setToggleState (true, juce::dontSendNotification);
            f.menu.handleButtonClick (&f.menu.getConnectTabButton());
            expect (f.menu.getTextViewer() == nullptr, "leaving page 8 deletes the viewer");

            // The last viewer was deleted by the click, so this text needs a new one, which the
            // refresh command creates.
            f.menu.showText ("A long result");
            f.menu.handleCommandMessage (UserMenu::forcedRefreshCommand);
            expectEquals (f.menu.getShownText(), juce::String ("A long result"));
            if (auto* v = f.menu.getTextViewer())
                expectEquals (v->getDocument().getAllContent(), juce::String ("A long result"));

            // The viewer still holds the previous text here, so an empty document proves that a
            // missing resource clears it instead of leaving the old content.
            f.menu.showTextResource ("NoSuchText_txt");
            f.menu.handleCommandMessage (UserMenu::forcedRefreshCommand);
            expect (f.menu.getTextViewer() != nullptr && f.menu.getTextViewer()->getDocument().getAllContent().isEmpty(),
                    "a missing resource gives an empty viewer");
        }
    }

    void testTranslatorLock()
    {
        beginTest ("EXT CTRL with a translator whose checksum is 0: the translator list's lock is released");
        {
            MenuFixture f;
            RecordingRemote remote;
            // The list is shared by the whole process and receives the address of a local object.
            // It has to be added before the page opens, so that the page finds it, and removed
            // before the test returns.
            expect (RemoteDeviceList::add (&remote));
            f.open (UserMenu::extCtrlPage);
            f.connection.setTechnicianMode (40);
            f.menu.updateFromState (true);
            expectEquals (f.menu.getCurrentPage(), (int) UserMenu::extCtrlPage);
            // A reader left over from the page's update would be counted here, and it would also
            // keep the removal below from getting the lock.
            expectEquals (RemoteDeviceList::getLock().getNumReaders(), 0);
            expect (RemoteDeviceList::remove (&remote, 100), "a writer gets the lock at once");
        }
    }
};

static UserMenuTests userMenuTests;
} // namespace UserMenuTestsDetail
