// The sort-and-filter menu and the filter field of the CONNECT page.

#include "ConnectScreenTestSupport.h"
#include "gui/toolkit/ColourTheme.h"

namespace
{
    // Drives the sort menu and filter field of a CONNECT page that is really on the desktop and
    // checks which rows it lists. Devices go into the connection's registry through announce, a
    // refresh brings menu and rows up to date, and a choice is then made with a synchronous
    // notification, so its direct effects can be checked on the next line. Changes to the listed
    // rows are read after one more refresh. Each block builds its own page and connection, so no
    // row or selection carries over.
    juce::StringArray itemTexts (juce::ComboBox& box)
    {
        juce::StringArray texts;
        // Index and ID are different numbers here: DEMO MODE is at index 5 in Show mode but has ID
        // 101. Joining ID and text lets one comparison cover order, IDs and wording.
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (juce::String (box.getItemId (i)) + " " + box.getItemText (i));
        return texts;
    }

    // An ID that is not in the menu gives an empty string, so a missing item fails the caller's
    // text comparison instead of reading index -1.
    juce::String itemText (juce::ComboBox& box, int id)
    {
        const int index = box.indexOfItemId (id);
        return index < 0 ? juce::String() : box.getItemText (index);
    }
}

class ConnectScreenSortTests : public juce::UnitTest
{
public:
    ConnectScreenSortTests() : juce::UnitTest ("Connect screen sorting and filtering", "gui") {}

    void runTest() override
    {
        beginTest ("the menu by mode: Show mode without 99 and 100; Admin mode rebuilds it with them, singular");
        {
            ShownPage p (30);
            auto& menu = p.page.getSortMenu();
            p.refresh();
            expect (itemTexts (menu) == juce::StringArray ({ "1 Name", "2 IP", "3 Type", "4 Serial", "5 Version",
                                                             "101 Showing DEMO MODE" }),
                    itemTexts (menu).joinIntoString ("|"));
            expectEquals (menu.getSelectedId(), 1, "the default key GorvelName selects Name");

            // The mode changes on the living page, so the refresh has to rebuild the same menu
            // object; the reference taken above stays in use.
            p.connection.setTechnicianMode (40);
            p.refresh();
            expectEquals (itemText (menu, 99), juce::String ("Showing :app"));
            expectEquals (itemText (menu, 100), juce::String ("Showing :lostrepane"));
            const auto tip = menu.getProperties()["Tooltip"].toString();
            expect (tip.startsWith ("Choose how discovered VORNA devices") && tip.contains ("Select whether :lostrepane"), tip);
        }

        beginTest ("\"Type\" stores GorvelType, empties the rows and lists by type at the next refresh; again: nothing");
        {
            ShownPage p (40);
            p.announce (makeAnnouncement ("A", "Zulu", "ZG0001", "127.0.0.71", 1, 1000));
            p.announce (makeAnnouncement ("B", "Alpha", "ZS0002", "127.0.0.72", 1, 400));
            // C is the device that proves the order: by name, serial or address it would come
            // second or last, and only its type, set by hand to VORNA:app, brings it to the top.
            auto second = makeAnnouncement ("C", "Mike", "ZJ0003", "127.0.0.73", 1, 200);
            second.setValue ("GorvelType", "VORNA:app");
            p.announce (second);
            p.refresh();
            // Without this check the later count of 0 could pass on a list that had never been
            // filled.
            expect (p.page.getNumRows() > 0);

            auto& menu = p.page.getSortMenu();
            menu.setSelectedId (3, juce::sendNotificationSync);
            expectEquals (p.connection.getDeviceSortKey(), juce::String ("GorvelType"));
            expectEquals (getAppSettings()->getValue ("Sort"), juce::String ("GorvelType"));
            expectEquals (p.page.getNumRows(), 0, "the rows go at once");

            p.refresh();
            // The fixed rows have an empty Serial, so testing it leaves only the three device rows
            // to compare.
            juce::StringArray types;
            for (int i = 0; i < p.page.getNumRows(); ++i)
                if (p.page.getRow (i)->getValue ("Serial").isNotEmpty())
                    types.add (p.page.getRow (i)->getValue ("GorvelType"));
            expect (types == juce::StringArray ({ "VORNA:app", "VORNA:gorvel", "VORNA:gorvel" }), types.joinIntoString ("|"));

            const int rows = p.page.getNumRows();
            // The listener is called directly because a ComboBox does not notify when the selected
            // ID is set again. The row count must hold, where a real key change would have emptied
            // the list.
            p.page.comboBoxChanged (&menu);
            expectEquals (p.page.getNumRows(), rows, "the same key again changes nothing");
        }

        beginTest ("item 101 reading Showing DEMO MODE turns the setting off, relabels it, re-selects the key, the row goes");
        {
            ShownPage p (20);
            ScopedAppSettings keep ({ "DemoModeAvailable" });
            getAppSettings()->setValue ("DemoModeAvailable", true);
            p.refresh();
            expect (p.page.findRow ("DEMO MODE") != nullptr);

            auto& menu = p.page.getSortMenu();
            expectEquals (itemText (menu, 101), juce::String ("Showing DEMO MODE"));
            menu.setSelectedId (101, juce::sendNotificationSync);
            // The fallback is true, so a missing entry would fail; only a stored false passes.
            expect (! getAppSettings()->getBoolValue ("DemoModeAvailable", true));
            expectEquals (itemText (menu, 101), juce::String ("Hiding DEMO MODE"));
            // Item 101 is a switch and not a sort key, so the selection must return to 1. Were 101
            // left selected, choosing it again would be no change and would send no notification.
            expectEquals (menu.getSelectedId(), 1);
            p.refresh();
            expect (p.page.findRow ("DEMO MODE") == nullptr);
        }

        beginTest ("hiding :apps relabels in the plural and draws the arrow in the warning colour");
        {
            ShownPage p (40);
            ScopedAppSettings keep ({ "ShowAppsInConnectScreen", "ShowLostrepaneInConnectScreen" });
            auto app = makeAnnouncement ("Local", "Desk", "ZJ0009", "127.0.0.74", 1, 200);
            app.setValue ("GorvelType", "VORNA:app");
            p.announce (app);
            p.refresh();
            expect (p.page.findRow ("Local | Mix:1") != nullptr, p.rowNames().joinIntoString ("|"));

            auto& menu = p.page.getSortMenu();
            menu.setSelectedId (99, juce::sendNotificationSync);
            expectEquals (itemText (menu, 99), juce::String ("Hiding :apps"));
            // Hiding one kind also rewords the other: item 100 still says Showing, but now in the
            // plural.
            expectEquals (itemText (menu, 100), juce::String ("Showing :lostrepanes"));
            expect (menu.findColour (juce::ComboBox::arrowColourId) == getWarningColour());
            p.refresh();
            expect (p.page.findRow ("Local | Mix:1") == nullptr);
        }

        beginTest ("the filter: empty, or the text between stars; matching nothing leaves only the fixed rows");
        {
            ShownPage p (40);
            p.announce (makeAnnouncement ("Anna", "Left", "ZG0001", "127.0.0.71", 1, 1000));
            p.announce (makeAnnouncement ("Ben", "Right", "ZG0002", "127.0.0.72", 1, 1000));
            auto& field = p.page.getFilterLabel();
            expectEquals (p.page.getFilterPattern(), juce::String());

            // The lower-case text matches the device name Right, which is not part of the row text
            // "Ben | Mix:1". The filter therefore ignores case and looks at more than what the row
            // shows.
            field.setText ("right", juce::sendNotificationSync);
            expectEquals (p.page.getFilterPattern(), juce::String ("*right*"));
            p.refresh();
            expect (p.page.findRow ("Ben | Mix:1") != nullptr && p.page.findRow ("Anna | Mix:1") == nullptr,
                    p.rowNames().joinIntoString ("|"));

            field.setText ("127.0.0.7?", juce::sendNotificationSync);
            p.refresh();
            expect (p.page.findRow ("Ben | Mix:1") != nullptr && p.page.findRow ("Anna | Mix:1") != nullptr,
                    "a typed ? is a wildcard");

            field.setText ("nothing like it", juce::sendNotificationSync);
            p.refresh();
            expect (p.rowNames() == juce::StringArray ({ "DEMO MODE", "OFFLINE EDITOR", "QUICK START WIZARD" }),
                    p.rowNames().joinIntoString ("|"));
            // The list has just shrunk from device rows to fixed ones, so a Serial left behind
            // would make a fixed row look like a device.
            for (int i = 0; i < p.page.getNumRows(); ++i)
                expect (p.page.getRow (i)->getValue ("Serial").isEmpty(), "a fixed row keeps nothing of a device row");
        }
    }
};

// The JUCE UnitTest constructor enters the object in the global test list, so this static instance
// is what lets a runner find the class.
static ConnectScreenSortTests connectScreenSortTests;
