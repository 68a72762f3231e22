// The INFO page's service dialogs in the started application on its in-process offline
// editor: the stereo panning law picked from CONFIG > INFO > Set for mix 1 and set with its
// SET button is the law a python3-liblo client of mix 1 then reads from the engine;
// "CMD + SHIFT + C" on the faders screen opens IP CONNECT over the window, and one real
// click (xdotool on the test's display) on CONNECT connects to the typed address.

#include "IpConnectTestSupport.h"
#include "StatusDialogTestSupport.h"
#include "client/ClientTestSupport.h"
#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/app/ShortcutKeys.h"
#include "gui/status/SettingsMenuCommand.h"

namespace ServiceDialogsRoadTestsDetail
{
    // The id of the menu item (in any submenu) with the text; 0 when there is none.
    int findMenuItem (const juce::PopupMenu& menu, const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().text == text)
                return it.getItem().itemID;
        return 0;
    }
}

class ServiceDialogsRoadTests : public juce::UnitTest
{
public:
    ServiceDialogsRoadTests() : juce::UnitTest ("Service dialogs road", "gui") {}

    void runTest() override
    {
        using namespace ServiceDialogsRoadTestsDetail;

        beginTest ("CONFIG > INFO > Set > Set Stereo Panning Law for mix 1: a client of mix 1 reads the new law");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, [&] { return app.holdsMix(); }, "the window holds mix 1", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        expect (waitUntil ([&] { menu.refreshState (true); return menu.isShowing() && menu.getInfoTabButton().isVisible(); }),
                "CONFIG shows its INFO tab");
        menu.getInfoTabButton().triggerClick();
        auto* page = menu.getStatusScreen();
        expect (page != nullptr);
        if (page == nullptr)
            return;
        expect (waitUntil ([&] { return page->isShowing(); }), "the INFO page shows");

        // The engine's status names its panning laws; the menu then offers the dialog.
        int item = 0;
        expect (waitUntil ([&]
        {
            main.sendStatusUpdateRequest();
            item = findMenuItem (page->buildSettingsMenu(), "Set Stereo Panning Law");
            return item != 0;
        }), "the Set menu offers the stereo panning law");
        expectEquals (item, (int) SettingsMenuCommand::StereoPanningLaw);

        const auto before = readEngineMix ([] (RscUser& mix) { return mix.getStereoType(); });
        StatusScreen::handleSettingsMenuCommand (item, page);
        auto* dialog = page->getServiceDialog();
        expect (dialog != nullptr && dialog->getName() == "SET STEREO PANNING LAW");
        if (dialog == nullptr)
            return;

        // Another law than the mix's: its key is the one whose text the choice shows.
        const auto options = page->getStereoTypeOptions();
        auto* box = dialog->getComboBoxComponent ("Stereo Type");
        int chosen = -1;
        for (int i = 0; i < options.size() && chosen < 0; ++i)
            if (options.getAllKeys()[i] != before)
                chosen = i;
        expect (chosen >= 0, "the engine offers two laws at least");
        if (chosen < 0)
            return;
        const auto key = options.getAllKeys()[chosen];
        box->setText (options.getAllValues()[chosen], juce::sendNotificationSync);
        SnapshotFolder snapshots;
        expect (snapshots.snapshot (*main.getTopLevelComponent(), "road-stereo-panning-law").isValid());
        expectEquals (findLayoutFaults (*dialog), juce::String(), "the window's fonts fit the dialog");
        auto* set = findDialogButton (*dialog, "SET");
        expect (set != nullptr && set->isEnabled() && set->isShowing(), "SET is offered");
        if (set == nullptr)
            return;
        set->triggerClick();
        expect (waitUntil ([&] { return page->getServiceDialog() == nullptr; }));
        expect (waitUntil ([&] { return readEngineMix ([] (RscUser& mix) { return mix.getStereoType(); }) == key; }),
                "the engine's mix 1 takes " + key + " (was " + before + ")");

        RoadPeer peer;
        const auto go = app.file ("law");
        expect (peer.start ("mix_state_peer.py", { "9371", "9110", "1", go.getFullPathName(), "120" }));
        expect (RoadPeer::isClientOfEngine ("pyMS"), "the peer is a client of the engine");
        go.create();
        expect (peer.finish(), peer.output);
        expectEquals (peer.result["stereoType"].toString(), key, peer.output);

        beginTest ("CMD + SHIFT + C: the new IP CONNECT over the window, one click on CONNECT connects");
        // The display's first synthetic pointer events can be lost before the window's toolkit
        // sees them: the pointer moves (harmlessly, nothing is clicked) until the window saw it.
        const auto mouse = [] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(); };
        expect (waitUntil ([&]
        {
            runTestCommand ({ "xdotool", "mousemove", "3", "700", "mousemove", "4", "700" });
            return mouse() == juce::Point<int> (4, 700);
        }), "the window sees the pointer: " + mouse().toString());
        // The shortcut works from any screen, not only from the INFO page that holds the dialog.
        main.setCurrentScreen (MainVORNAappComponent::fadersScreen);
        expect (waitUntil ([&] { return ! menu.isShowing(); }), "CONFIG is left for the faders");
        expect (main.keyPressed (ShortcutKeys::forDescription ("CMD + SHIFT + C"), &main));
        auto* ipConnect = findIpConnectDialog (main);
        expect (ipConnect != nullptr, "IP CONNECT opens");
        if (ipConnect == nullptr)
            return;
        expect (ipConnect->getTextEditor ("IP Address to connect to:") != nullptr, "the new dialog, not the least one");
        // Right after opening the dialog hides the interface scan's lower choices and fits
        // itself to what it shows: the button is clicked where it is then.
        expect (waitUntil ([&] { return ! ipConnect->getComboBoxComponent ("IPs on Network:")->isVisible(); }),
                "only the interface choice shows");
        ipConnect->getTextEditor ("IP Address to connect to:")->setText ("127.0.0.9", true);
        expect (waitUntil ([&] { return ipConnect->getTextEditor ("VALIDSTRING:")->getText().endsWith ("Ping ERROR"); }),
                "127.0.0.9 is an address: " + ipConnect->getTextEditor ("VALIDSTRING:")->getText());
        expect (snapshots.snapshot (*main.getTopLevelComponent(), "road-ip-connect").isValid());
        expectEquals (findLayoutFaults (*ipConnect), juce::String(), "the typed address shows whole, each label above its field");

        juce::TextButton* connect = nullptr;
        for (auto* child : ipConnect->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == "CONNECT")
                connect = b;
        expect (connect != nullptr && connect->isShowing());
        if (connect == nullptr)
            return;

        // One xdotool run moves the pointer onto the button and clicks once (the display puts
        // the pointer back when that client ends).
        const auto at = connect->getScreenBounds().getCentre();
        juce::String said;
        expect (runTestCommand ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }, &said),
                "xdotool clicks: " + said);
        // The framework reads the display's events only when its connection has new data: a
        // round trip on that connection (a pointer query, a paint) between the click's arrival
        // and the next read leaves the click queued unseen. Every 2 s the pointer moves by a
        // pixel inside the button (a move to where it is makes no event), which makes the
        // window read what is queued; nothing is clicked again.
        int nudges = 0;
        expect (waitUntil ([&]
        {
            if (waitUntil ([&] { return findIpConnectDialog (main) == nullptr; }, 2000))
                return true;
            ++nudges;
            runTestCommand ({ "xdotool", "mousemove", juce::String (at.x + nudges % 2), juce::String (at.y) });
            return false;
        }), "one click closes the dialog");
        expect (waitUntil ([&] { return main.getConnection().getTargetAddress().toString() == "127.0.0.9"; }),
                "and connects to the typed address: " + main.getConnection().getTargetAddress().toString());
        expect (app.log.countContaining ("Ping to 127.0.0.9: ERROR") >= 1, "the connect attempt's line");

        app.shutdown();
    }
};

static ServiceDialogsRoadTests serviceDialogsRoadTests;
