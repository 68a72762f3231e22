// The ROUTING page in the running application: on the in-process offline editor CONFIG has
// no ROUTING tab; connected to a scripted processor at 127.0.0.2:9110
// (tests/scripts/fake_processor.py) whose status carries a router entry and settings, the
// page follows the processor's version, an Alt-click on a
// matrix cell reaches the processor as a routing command in a batch, and a clock choice
// keeps the window's clock-error message away for 5 s.

#include "FakeProcessorSupport.h"
#include "RoadTestSupport.h"
#include "RoutingTestSupport.h"
#include "gui/config/RoutingNode.h"
#include "gui/config/UserMenu.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaTime.h"

namespace RoutingRoadTestsDetail
{
    constexpr const char* processorAddress = "127.0.0.2";

    juce::String processorStatus (const juce::String& version, bool clockLocked)
    {
        return unitStatus (routerPort ("Dante", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\" Locked=\"1\" Signal=\"1\"", 64)
                               + routerPort ("MADI", "ClkSrc=\"1\" SrcRtbl=\"1\" SnkRtbl=\"1\" Locked=\"1\" Signal=\"1\"", 64),
                           juce::String ("Master=\"Dante\" ClockValue=\"48000\" ClockLocked=\"") + (clockLocked ? "1" : "0") + "\"",
                           "<VALUE name=\"MADI\" val=\"1\"/><VALUE name=\"ClockSource\" val=\"6\"/>", version);
    }

class RoutingRoadTests : public juce::UnitTest
{
public:
    RoutingRoadTests() : juce::UnitTest ("Routing page road", "gui") {}

    void runTest() override
    {
        beginTest ("CONFIG > ROUTING shows the page of the processor's version; an Alt-click reaches the processor; a clock choice keeps the clock error away for 5 s");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, {}, "the window runs on the offline editor", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        expect (waitUntil ([&] { menu.refreshState (true); return menu.isShowing() && menu.getInfoTabButton().isVisible(); }),
                "CONFIG shows on the offline editor");
        expect (! menu.getRoutingTabButton().isVisible(), "the offline editor has no ROUTING page");

        // The running engine holds port 9110 on every address: the processor takes another.
        const int unitPort = findFreeUdpPort (9650);
        ScriptedProcessor processor (findFreeUdpPort (9640), processorAddress, 900, unitPort);
        expect (processor.started, "the scripted processor listens: " + processor.log.getFile().loadFileAsString());
        expect (processor.setStatus (processorStatus ("5.6.12", true)));

        auto& connection = main.getConnection();
        connection.connectToDevice (juce::IPAddress (processorAddress), unitPort, 1, {});

        // Connected to the processor, CONFIG shows ROUTING.
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            main.updateFromState (true);
            menu.refreshState (true);
            return menu.getRoutingTabButton().isVisible();
        }), "the ROUTING tab shows for the processor");
        const int keepsBefore = processor.received ("/VORNAgorvel/Hardware/KeepMePosted").size();
        const int updatesBefore = processor.received ("/VORNAgorvel/Hardware/StatusUpdate").size();
        menu.getRoutingTabButton().triggerClick();
        expect (waitUntil ([&] { return menu.getCurrentPage() == UserMenu::routingPage && menu.getRoutingPage() != nullptr
                                        && menu.getRoutingPage()->isShowing(); }), "the ROUTING page shows");

        // The click asks the processor to keep the window posted and for a status.
        const auto argsOf = [] (const juce::var& m)
        {
            juce::StringArray parts;
            if (auto* args = m["args"].getArray())
                for (auto& a : *args)
                    parts.add (a.isBool() ? ((bool) a ? "T" : "F") : a.toString());
            return parts.joinIntoString (",");
        };
        // The window's own status requests of the waits above may reach the processor after
        // the click's, under load: the click's are looked for among all that came after it.
        const auto receivePort = juce::String (connection.getReceivePort());
        const auto sentSince = [&] (const char* path, int before, const juce::String& start)
        {
            juce::StringArray forms;
            bool found = false;
            const auto all = processor.received (path);
            for (int i = before; i < all.size(); ++i)
            {
                forms.add (argsOf (all[i]));
                found = found || forms[forms.size() - 1].startsWith (start);
            }
            return std::make_pair (found, forms.joinIntoString (" | "));
        };
        const auto keepStart = "T," + receivePort + "," + juce::String (OscMsgSenderAdvanced::getAppVersionNumber());
        const auto updateStart = "T," + receivePort;
        const bool asked = waitUntil ([&] { return sentSince ("/VORNAgorvel/Hardware/KeepMePosted", keepsBefore, keepStart).first
                                                   && sentSince ("/VORNAgorvel/Hardware/StatusUpdate", updatesBefore, updateStart).first; });
        expect (asked,
                "KeepMePosted (" + keepStart + ") and StatusUpdate (" + updateStart + ") reach the processor: "
                    + sentSince ("/VORNAgorvel/Hardware/KeepMePosted", keepsBefore, keepStart).second + "; "
                    + sentSince ("/VORNAgorvel/Hardware/StatusUpdate", updatesBefore, updateStart).second);

        // The processor's status merged: the overview screen with its matrix of two interfaces.
        RoutingScreen3* page = nullptr;
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            main.updateFromState (true);
            menu.refreshState (true);
            page = menu.getRoutingPage();
            return page != nullptr && dynamic_cast<RoutingScreen2*> (page) == nullptr && page->getNumGrids() > 0
                   && page->getGrid (0)->getNumCells() == 4 && page->getNumClockButtons() == 2;
        }), "RoutingScreen3 with the processor's interfaces");
        if (page == nullptr || page->getNumGrids() == 0 || page->getGrid (0)->getNumCells() != 4)
            return;

        auto snapshot = SnapshotFolder().snapshot (main, "routing-road-overview");
        expect (snapshot.isValid());

        auto* cell = page->getGrid (0)->getCell (0, 1);
        RoutingFixture::click (*cell, *cell, juce::ModifierKeys (juce::ModifierKeys::altModifier));
        expect (waitUntil ([&] { return processor.received ("/VORNAgorvel/Hardware/ConnectSinkToSource").size() == 1
                                        && processor.received ("/VORNAgorvel/Hardware/RouteEnableBatchMode").size() >= 1; }),
                "the routing command reaches the processor");
        const auto command = processor.received ("/VORNAgorvel/Hardware/ConnectSinkToSource").getFirst();
        expect (command["types"].toString().startsWith ("sisiifF"), command["types"].toString());
        expectEquals (command["args"][0].toString() + " " + command["args"][2].toString(), juce::String ("MADI Dante"));
        expect (waitUntil ([&] { return processor.received ("/VORNAgorvel/Hardware/RouteEnableBatchMode").size() == 2; }),
                "the batch closes 2 s after the click");

        // A clock choice, then the unit loses its clock within 5 s: no clock-error message.
        // The click notes its time; while the loss is read, the choice's time is kept ahead of
        // the clock, so that every read of the window (its own timers' too, which run between
        // two of the test's reads for as long as a loaded machine takes) lies within 5 s of it.
        auto* madi = page->getClockButton (1);
        const auto beforeClick = VornaTime::currentTimeMillis();
        RoutingFixture::click (*madi, *page);
        expect (OscGUIElement::getLastClockSelectionTime() >= beforeClick, "the click notes the choice's time");
        expect (waitUntil ([&] { return processor.received ("/VORNAgorvel/Hardware/ClockSource").size() == 1; }));
        expect (processor.setStatus (processorStatus ("5.6.12", false)));
        const auto readWithinChoice = [&]
        {
            OscGUIElement::setLastClockSelectionTime (VornaTime::currentTimeMillis() + generousWaitMs);
            main.sendStatusUpdateRequest();
            main.updateFromState (true);
        };
        expect (waitUntil ([&] { readWithinChoice(); return ! main.isClockLocked(); }), "the window reads the lost clock");
        readWithinChoice();
        expectEquals (app.log.countContaining ("CLOCK ERROR:"), 0);

        // Later than 5 s after the choice the same loss is reported.
        expect (processor.setStatus (processorStatus ("5.6.12", true)));
        expect (waitUntil ([&] { main.sendStatusUpdateRequest();
            main.updateFromState (true); return main.isClockLocked(); }));
        OscGUIElement::setLastClockSelectionTime (VornaTime::currentTimeMillis() - 5001);
        expect (processor.setStatus (processorStatus ("5.6.12", false)));
        expect (waitUntil ([&] { main.sendStatusUpdateRequest();
            main.updateFromState (true); return app.log.countContaining ("CLOCK ERROR:") >= 1; }),
                "the clock error is shown");

        // An older processor gets the screen of the older units. A connection the watchdog
        // renewed meanwhile (a loaded machine answers its pings late) shows the CONNECT page,
        // so the wait goes back to ROUTING as a user would.
        expect (processor.setStatus (processorStatus ("4.3.2", true)));
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            main.updateFromState (true);
            menu.refreshState (true);
            if (menu.getCurrentPage() != UserMenu::routingPage && menu.getRoutingTabButton().isVisible())
                menu.getRoutingTabButton().triggerClick();
            return dynamic_cast<RoutingScreen2*> (menu.getRoutingPage()) != nullptr;
        }), "RoutingScreen2 for version 4.3.2; the page " + juce::String (menu.getCurrentPage()) + ", connected "
                + juce::String ((int) connection.isConnected()) + ", the unit's version "
                + juce::String (menu.getRoutingPage() != nullptr ? menu.getRoutingPage()->getUnitVersionNumber() : -1));

        connection.setTarget ({}, 0);
        app.shutdown();
    }
};

static RoutingRoadTests routingRoadTests;
} // namespace RoutingRoadTestsDetail
