// CONFIG > INFO in the running application: on the in-process offline editor the page shows
// the offline editor's report; connected to a scripted processor at 127.0.0.2
// (tests/scripts/fake_processor.py) that sends its status as a unit sends a full update (the
// settings part, then one part per entry), the page shows that unit's coloured report, a
// changed "ProcessorLoad" follows under the refresh rules, and a log segment received while
// the page shows lands in the collected-logs folder.

#include "FakeProcessorSupport.h"
#include "client/ClientTestSupport.h"
#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/status/StatusScreen.h"
#include "gui/toolkit/ColourTheme.h"
#include "messaging/DataFolders.h"

namespace InfoPageRoadTestsDetail
{
    constexpr const char* processorAddress = "127.0.0.2";

    // The parts of a full status update of a large processor at 5.6.12.
    juce::StringArray processorStatusParts (int load)
    {
        const juce::String head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Status StatusChanged=\"0\" SettingsChanged=\"0\">";
        const juce::String unit = "<Reporter Name=\"VORNAgorvel\" SerialNumber=\"FG-0001\" SoftwareVersion=\"5.6.12\" "
                                  "LocalMac=\"00:11:22:aa:bb:cc\" LocalIP=\"127.0.0.2\" FPGAFirmware=\"12\" ProcessorLoad=\""
                                  + juce::String (load) + "\" MemoryLoad=\"41\" FilterTimeouts=\"12\" BootCounter=\"3\"/>";
        const juce::String router = "<Reporter Name=\"Router\" Master=\"Dante\" Ready=\"1\" ClockLocked=\"1\">"
                                    "<P Name=\"Dante\" ClkSrc=\"1\" Signal=\"1\" Locked=\"0\" Clock=\"48000\" Phase=\"3\"/></Reporter>";
        return { head + "<Settings><VALUE name=\"UnitName\" val=\"Stage Left\"/><VALUE name=\"NumberOfInputs\" val=\"64\"/>"
                        "<VALUE name=\"LogLevel\" val=\"2\"/></Settings></Status>",
                 head + "<Status>" + unit + "</Status></Status>",
                 head + "<Status>" + router + "</Status></Status>" };
    }

    bool setStatusParts (ScriptedProcessor& processor, const juce::StringArray& parts)
    {
        const int before = processor.received ("/test/status").size();
        oscpkt::Message m ("/test/status");
        for (auto& p : parts)
            m.pushStr (p.toStdString());
        processor.send (m);
        return waitUntil ([&] { return processor.received ("/test/status").size() > before; });
    }

    // Makes the scripted processor stream its meters to the window of its mix every 250 ms
    // and waits until it has read that.
    bool streamMeters (ScriptedProcessor& processor)
    {
        oscpkt::Message m ("/test/meters");
        m.pushInt32 (250);
        processor.send (m);
        return waitUntil ([&] { return processor.received ("/test/meters").size() == 1; });
    }

    // What a failed wait saw of the window: its connection and whether the page still shows.
    juce::String describeWindow (MainVORNAappComponent& main, StatusScreen& page)
    {
        auto& connection = main.getConnection();
        return "the window: connected " + juce::String ((int) connection.isConnected()) + " to "
               + connection.getTargetAddress().toString() + ", the INFO page showing " + juce::String ((int) page.isShowing());
    }
}

class InfoPageRoadTests : public juce::UnitTest
{
public:
    InfoPageRoadTests() : juce::UnitTest ("INFO page road", "gui") {}

    void runTest() override
    {
        using namespace InfoPageRoadTestsDetail;

        beginTest ("CONFIG > INFO: the offline editor's report, then a scripted processor's coloured report, a changed "
                   "load under the refresh rules, a log segment into the collected-logs folder");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, {}, "the window runs on the offline editor", 40))
            return;

        auto& main = *app.main;
        auto* page = app.openInfoPage (*this);
        if (page == nullptr)
            return;

        const auto reportText = [page] { return page->getReportText().getText(); };
        expect (waitUntil ([&] { return page->isShowing() && reportText().startsWith ("OFFLINE EDITOR:"); }),
                "the offline editor's report: " + reportText());

        const int unitPort = findFreeUdpPort (9660);
        ScriptedProcessor processor (findFreeUdpPort (9670), processorAddress, 900, unitPort);
        expect (processor.started, "the scripted processor listens: " + processor.log.getFile().loadFileAsString());
        expect (setStatusParts (processor, processorStatusParts (23)));
        // The window judges the processor's liveness on real time (10 s without a message drop
        // the connection, and CONFIG falls back to CONNECT); it only answers the window, which
        // sends nothing while this test holds the message thread (the snapshot below takes tens
        // of seconds on a loaded machine). So it streams its meters, as a unit does.
        expect (streamMeters (processor), "the scripted processor streams its meters");

        main.getConnection().connectToDevice (juce::IPAddress (processorAddress), unitPort, 1, {});
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            return reportText().contains ("CPU: 23%");
        }), "the processor's report: " + reportText());

        const auto text = reportText();
        expect (text.contains ("Stage Left") && text.contains ("FG-0001"), text);
        expect (text.contains ("Dante: NOT LOCKED @ 48000 Hz"), "the clock source's error line without its tag: " + text);
        expect (! text.contains ("<ERROR>") && ! text.contains ("<WARN>"), "the tags are coloured, not shown");
        expect (StatusScreen::getReportSummaryText().contains ("NOT LOCKED <ERROR>"));

        // The error line in the error colour, the warned filter timeouts in the warning colour.
        SnapshotFolder shots;
        const auto snapshot = shots.snapshot (*page, "info-page-road");
        const auto error = getErrorColour(), warning = getWarningColour();
        const auto errorPixels = countPixels (snapshot, snapshot.getBounds(),
                                              [error] (juce::Colour c) { return closeTo (c, error, 40); });
        const auto warningPixels = countPixels (snapshot, snapshot.getBounds(),
                                                [warning] (juce::Colour c) { return closeTo (c, warning, 40); });
        expect (errorPixels > 20 && warningPixels > 20,
                "coloured lines: " + juce::String (errorPixels) + " error, " + juce::String (warningPixels) + " warning pixels");

        // A changed load: shown at the first refresh 15 s after the last rendering.
        expect (setStatusParts (processor, processorStatusParts (77)));
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            page->updateFromState (false);
            return reportText().contains ("CPU: 77%");
        }), "the changed load: " + reportText() + "\n" + describeWindow (main, *page));

        // A preset-log segment (one file of the unit's presets folder) while the page shows.
        const auto folder = getCollectedLogsFolder();
        oscpkt::Message segment ("/test/sendLog");
        segment.pushStr ("Unit.VORNAshow").pushStr ("the unit's log line");
        processor.send (segment);
        expect (waitUntil ([&]
        {
            return folder.findChildFiles (juce::File::findFiles, true, "Unit.VORNAshow").size() == 1;
        }), "the segment is written into the collected-logs folder; " + describeWindow (main, *page));
        const auto written = folder.findChildFiles (juce::File::findFiles, true, "Unit.VORNAshow");
        if (! written.isEmpty())
            expectEquals (written[0].loadFileAsString(), juce::String ("the unit's log line"));

        app.shutdown();
    }
};

static InfoPageRoadTests infoPageRoadTests;

// CONFIG > INFO in the running application connected to another application of 5.5.5 at
// 127.0.0.2 (the scripted processor playing one, with its port 9111): the real "Set" menu's
// "Exclusive Solo", chosen through the open pop-up, reaches that application's 9111 and is
// followed by a status request; the application's next "AppSettings" ticks the item when the
// menu is opened again. The other application holds 127.0.0.2:9111 before the application
// starts, so the window, whose first port 9111 is taken then, receives on the next free one
// (as beside any program of this computer that holds 9111).
class InfoPageAppSettingsRoadTests : public juce::UnitTest
{
public:
    InfoPageAppSettingsRoadTests() : juce::UnitTest ("INFO page road: another application", "gui") {}

    void runTest() override
    {
        using namespace InfoPageRoadTestsDetail;

        beginTest ("Set > Exclusive Solo on another application: SetProperty to its 9111, a status request, the tick from its "
                   "next AppSettings");
        ScopedConnectionSettings settings;
        const int unitPort = findFreeUdpPort (9680);
        ScriptedProcessor other (findFreeUdpPort (9690), processorAddress, 900, unitPort, 9111);
        expect (other.started, "the other application listens: " + other.log.getFile().loadFileAsString());
        if (! other.started)
            return;

        RoadApplication app;
        if (! app.open (*this, {}, "the window runs on the offline editor", 40))
            return;

        auto& main = *app.main;
        auto& connection = main.getConnection();
        auto& menu = main.getUserMenu();
        auto* page = menu.getStatusScreen();
        expect (page != nullptr);
        if (page == nullptr)
            return;

        connection.connectToDevice (juce::IPAddress (processorAddress), unitPort, 1, {});
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        // A status request and a refresh twice a second, as the window's own timers would: one at
        // every poll flooded the window with answers, under which a loaded machine let the page's
        // hand-over of the tree time out again and again. On a loaded machine the window can also
        // lose the other application for a while and find the offline editor's engine instead
        // (seen as type 3000): the user's connection to the other application is then made again.
        juce::uint32 lastRequest = 0;
        expect (waitUntil ([&]
        {
            if (const auto now = juce::Time::getMillisecondCounter(); lastRequest == 0 || now - lastRequest >= 500)
            {
                lastRequest = now;
                if (connection.getTargetAddress().toString() != processorAddress)
                    connection.connectToDevice (juce::IPAddress (processorAddress), unitPort, 1, {});
                main.sendStatusUpdateRequest();
                menu.refreshState (true);
            }
            return connection.isConnected() && connection.getDeviceType() == 200 && page->getUnitVersionNumber() == 50505
                   && page->getRemoteAppSettings().containsKey ("ExclusiveSolo") && menu.getInfoTabButton().isVisible();
        }), "the window follows the other application and shows INFO: type " + juce::String (connection.getDeviceType())
            + ", version " + juce::String (page->getUnitVersionNumber()));
        menu.getInfoTabButton().triggerClick();
        expect (waitUntil ([&] { return page->isShowing(); }), "CONFIG > INFO shows the page");

        // Opens the menu by its button and gives the item once the pop-up shows it.
        const auto openAndFind = [&] (const juce::String& text) -> juce::AccessibilityHandler*
        {
            page->getSetButton().triggerClick();
            juce::AccessibilityHandler* item = nullptr;
            waitUntil ([&] { return (item = findOpenMenuItem (text)) != nullptr; });
            return item;
        };

        auto* item = openAndFind ("Exclusive Solo");
        expect (item != nullptr, "Set opens the settings menu with Exclusive Solo");
        if (item == nullptr)
            return;
        expect (! item->getCurrentState().isChecked(), "not ticked while the application reports 0");
        SnapshotFolder shots;
        expect (shots.snapshot (*item->getComponent().getTopLevelComponent(), "info-set-menu").isValid());

        const int requestsBefore = other.received ("/VORNAgorvel/Hardware/StatusUpdate").size();
        const auto chosenAt = juce::Time::currentTimeMillis();
        expect (item->getActions().invoke (juce::AccessibilityActionType::press), "the item is chosen");

        expect (waitUntil ([&] { return other.received ("/VORNAapp/control/SetProperty", "app").size() == 1; }),
                "SetProperty reaches the application's 9111");
        const auto sent = other.received ("/VORNAapp/control/SetProperty", "app");
        if (sent.size() == 1)
        {
            expectEquals (sent[0]["args"][0].toString(), juce::String ("ExclusiveSolo"));
            expectEquals (sent[0]["args"][1].toString(), juce::String ("1"));
        }

        // The status request comes after it.
        expect (waitUntil ([&]
        {
            bool setSeen = false;
            for (auto& m : other.receivedAll())
            {
                setSeen = setSeen || (m["at"].toString() == "app" && m["path"].toString() == "/VORNAapp/control/SetProperty");
                if (setSeen && m["at"].toString() == "processor" && m["path"].toString() == "/VORNAgorvel/Hardware/StatusUpdate")
                    return true;
            }
            return false;
        }), "then /VORNAgorvel/Hardware/StatusUpdate");
        expect (other.received ("/VORNAgorvel/Hardware/StatusUpdate").size() > requestsBefore);
        // Held off for 2 s from the choice on (however long the waits above took).
        expect (page->getMenuHoldOffTime() >= chosenAt + 2000, "the menu is held off");

        expect (waitUntil ([&] { return page->getRemoteAppSettings().getBoolValue ("ExclusiveSolo", false); }),
                "the application's next AppSettings report 1");
        item = openAndFind ("Exclusive Solo");
        expect (item != nullptr && item->getCurrentState().isChecked(), "the reopened menu ticks Exclusive Solo");
        juce::PopupMenu::dismissAllActiveMenus();

        app.shutdown();
    }

    // The item of an open pop-up menu with this text (its accessibility handler: what a
    // screen reader reads and presses).
    static juce::AccessibilityHandler* findOpenMenuItem (const juce::String& text)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent (i); window != nullptr && window->isShowing())
                for (auto* child : window->getChildren())
                    if (auto* handler = child->getAccessibilityHandler();
                        handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
                        return handler;
        return nullptr;
    }
};

static InfoPageAppSettingsRoadTests infoPageAppSettingsRoadTests;
