// The CONFIG screen in the running application on its in-process offline editor: the tab
// bar, CHANNELS listing mix 1 with a dragged row whose order reaches the engine and an
// independent client of the mix, copy on mix 1 and PASTE ALL on mix 2 read back by a client
// of mix 2, and the SYSTEM page and the text viewer.

#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "WidgetTestSupport.h"
#include "gui/config/RoutingLayout.h"
#include "gui/config/SystemSettings.h"
#include "gui/config/UserMenu.h"
#include "gui/mix/InstrumentSettings.h"
#include "devices/VORNAdeviceConfig.h"
#include "messaging/AppSettings.h"

namespace ConfigRoadTestsDetail
{
    // The engine's Index and GroupID of a channel of a mix; -1 when it has no such channel.
    std::pair<int, int> engineOrder (int mix, int input)
    {
        std::pair<int, int> result { -1, -1 };
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* user = engine.getUserList().getUserForMix (mix))
                if (auto* c = user->getChannelSettingsList().getChannelByNumber (input))
                    result = { c->getIndex(), c->getGroup() };
        });
        return result;
    }

    InstrumentSettings* rowOf (RoutingLayout& page, int input)
    {
        for (int i = 0; i < page.getNumChannelRows(); ++i)
            if (auto* c = page.getChannelRow (i)->getChannelSettings(); c != nullptr && c->getInputChannel() == input)
                return page.getChannelRow (i);
        return nullptr;
    }

    // A field of the channel record [input, index, group, name] of a peer's result; -1 when
    // the peer did not report the channel.
    int peerChannel (const juce::var& result, int input, int field)
    {
        if (auto* channels = result["channels"].getArray())
            for (auto& c : *channels)
                if (auto* record = c.getArray(); record != nullptr && record->size() == 4 && (int) (*record)[0] == input)
                    return (int) (*record)[field];
        return -1;
    }

    juce::String peerGroup (const juce::var& result, int group)
    {
        if (auto* groups = result["groups"].getArray(); groups != nullptr && group < groups->size())
            return (*groups)[group].toString();
        return {};
    }

class ConfigRoadTests : public juce::UnitTest
{
public:
    ConfigRoadTests() : juce::UnitTest ("CONFIG screen road", "gui") {}

    void runTest() override
    {
        beginTest ("CONFIG: the tab bar, CHANNELS of mix 1 with a drag that reaches the engine and a client, SYSTEM, the viewer");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, [&] { return app.holdsChannel (1) && app.holdsChannel (2); }, "the window holds mix 1", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        SnapshotFolder snapshots;

        // The threads the started application's parts start once they are whole: the
        // clean-up of silent clients in the window's and the engine's lists, the senders.
        expect (main.getDeviceList().isTimerRunning(), "the window's list cleans up silent clients");
        bool engineCleansUp = false;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            engineCleansUp = engine.getDeviceList() != nullptr && engine.getDeviceList()->isTimerRunning();
        });
        expect (engineCleansUp, "the engine's list cleans up silent clients");
        expect (main.getConnection().isThreadRunning(), "the window's sender runs");
        expect (OscMsgSender::getInstance()->isThreadRunning(), "the process-wide sender runs");
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        expect (waitUntil ([&] { menu.refreshState (true);
                                 return menu.isShowing() && menu.getTab (UserMenu::channelsTab).isVisible()
                                        && menu.getTab (UserMenu::systemTab).isVisible(); }),
                "CONFIG shows CHANNELS and SYSTEM");
        expect (! menu.getTab (UserMenu::routingTab).isVisible(), "no ROUTING in the offline editor");
        expect (snapshots.snapshot (main, "config-road-connect").isValid());

        menu.getTab (UserMenu::channelsTab).triggerClick();
        auto* page = menu.getRoutingLayout();
        const int channels = main.getUser()->getChannelSettingsList().size();
        expect (waitUntil ([&] { return menu.getCurrentPage() == UserMenu::channelsPage && page->isShowing()
                                        && page->getNumChannelRows() == channels; }),
                "CHANNELS lists mix 1's channels");
        expect (main.getChannelListPage() == page, "the window's channel list is the menu's page");
        expect (snapshots.snapshot (main, "config-road-channels").isValid());

        // The client of mix 1 joins first and asks for the mix's state once the drag is in.
        RoadPeer peer;
        const auto go = app.file ("order");
        expect (peer.start ("mix_state_peer.py", { "9361", "9110", "1", go.getFullPathName(), "120" }));
        expect (RoadPeer::isClientOfEngine ("pyMS"), "the peer is a client of the engine");

        // Channel 1 dragged on its handle below channel 2.
        auto* one = rowOf (*page, 1);
        auto* two = rowOf (*page, 2);
        expect (one != nullptr && two != nullptr);
        if (one == nullptr || two == nullptr)
            return;
        const int group = one->getChannelSettings()->getGroup();
        const juce::Point<float> down ((float) one->getWidth() - 5.0f, (float) one->getHeight() / 2.0f);
        const juce::Point<float> to (down.x, down.y + (float) (two->getY() - one->getY()) + 5.0f);
        one->mouseDown (makeMouseEvent (*one, down, down));
        one->mouseDrag (makeMouseEvent (*one, to, down));
        // The row's move reaches the page as command 2 while it is held: the window's mix
        // takes the order before the row is let go.
        auto& list = main.getUser()->getChannelSettingsList();
        expect (waitUntil ([&] { return list.indexOfChannel (1) > list.indexOfChannel (2); }), "the page renumbers the list");
        one->mouseUp (makeMouseEvent (*one, to, down));
        expect (waitUntil ([] { return engineOrder (1, 1).first == engineOrder (1, 2).first + 1; }),
                "the engine takes the new order");
        const auto expectedOne = engineOrder (1, 1);
        expectEquals (expectedOne.second, group);

        go.create();
        expect (peer.finish(), peer.output);
        expectEquals (peerChannel (peer.result, 1, 1), expectedOne.first, "the client reads the new Index: " + peer.output);
        expectEquals (peerChannel (peer.result, 1, 2), expectedOne.second, "and the GroupID");
        expect (peerChannel (peer.result, 2, 1) < peerChannel (peer.result, 1, 1));

        // Copy on mix 1 (its first group renamed in the window's copy of the mix), PASTE ALL on
        // mix 2: a client of mix 2 reads mix 1's order and group name.
        auto* mix = main.getUser();
        mix->setGroupName (0, "Copied Group");
        app.log.clear();
        page->handleButtonClick (&page->getCopyButton());
        expectEquals (app.log.countContaining ("CONFIRMATION: Mix settings copied to clipboard."), 1);
        expect (page->hasCopiedSettings());

        auto& connection = main.getConnection();
        connection.switchUser (2, true);
        expect (waitUntil ([&] { return mix->getMixNumber() == 2 && ! connection.isUserSwitchPending()
                                        && page->getNumChannelRows() > 0; }),
                "the window shows mix 2");
        expect (engineOrder (2, 1).first != expectedOne.first || engineOrder (2, 2).first != engineOrder (1, 2).first,
                "mix 2 has an order of its own before the paste");
        page->pasteDialogFinished (1);
        expect (waitUntil ([&] { return engineOrder (2, 1) == expectedOne; }), "the engine's mix 2 takes mix 1's order");

        RoadPeer second;
        const auto secondGo = app.file ("pasted");
        // An identifier of its own: the first client's is still known to the engine.
        expect (second.start ("mix_state_peer.py", { "9363", "9110", "2", secondGo.getFullPathName(), "120", "pyM2" }));
        expect (RoadPeer::isClientOfEngine ("pyM2"), "the client of mix 2 is a client of the engine");
        secondGo.create();
        expect (second.finish(), second.output);
        expectEquals (peerChannel (second.result, 1, 1), expectedOne.first, second.output);
        expectEquals (peerGroup (second.result, 0), juce::String ("Copied Group"), second.output);

        // SYSTEM shows the offline editor's model; the viewer shows the licence text.
        menu.getTab (UserMenu::systemTab).triggerClick();
        expect (waitUntil ([&] { return menu.getCurrentPage() == UserMenu::systemPage && menu.getSystemSettings()->isShowing(); }),
                "SYSTEM shows");
        expect (waitUntil ([&] { menu.getSystemSettings()->updateFromState (true);
                                 return menu.getSystemSettings()->getTypeList().isVisible(); }),
                "the offline editor's type list");
        expect (snapshots.snapshot (main, "config-road-system").isValid());

        // Another model for the offline editor: the setting, the engine's new mixes, and an
        // independent client's connect request answered once per mix of the new model.
        auto& system = *menu.getSystemSettings();
        system.getTypeList().setSelectedId (5000, juce::sendNotificationSync);
        expect (system.isModelChanged(), "VORNA:tirne is another model");
        const int mixes = system.getWorkingConfig() != nullptr ? system.getWorkingConfig()->getTotalNumberOfUsers() : 0;
        expect (snapshots.snapshot (main, "config-road-system-tirne").isValid());
        expectEquals (system.getRestartButton().getButtonText(), juce::String ("Change Offline Editor Settings"));
        app.log.clear();
        system.handleButtonClick (&system.getRestartButton());
        expectEquals (app.log.countContaining ("because We asked the Offline Editor to change config."), 1);
        const auto stored = getAppSettings()->getXmlValue ("OfflineEditor");
        expect (stored != nullptr && stored->getIntAttribute ("TypeID") == 5000, "the model is stored");

        // The engine takes the new model on its own threads: the client connects once it has.
        expect (waitUntil ([&]
        {
            int engineMixes = 0;
            BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
            {
                if (const DeviceConfigUse config; config && config->getDeviceType() == 5000)
                    engineMixes = engine.getUserList().getNumMixes();
            });
            return engineMixes == mixes;
        }), "the engine takes VORNA:tirne");

        RoadPeer counter;
        expect (counter.start ("engine_clients.py", { "connect", "9110", "9371", juce::String (mixes) }));
        expect (counter.finish (30 * generousWaitMs), counter.output); // the peer's own waits end first
        // The output number of each announced mix: the first int of the announcement.
        juce::Array<int> announced;
        if (auto* received = counter.result["client"].getArray())
            for (auto& m : *received)
                if (auto* args = m["args"].getArray(); args != nullptr && m["path"].toString() == "/VORNAapp/control/UserInfo")
                    for (auto& a : *args)
                        if (a.isInt() || a.isInt64())
                        {
                            announced.addIfNotAlreadyThere ((int) a);
                            break;
                        }
        expectEquals (announced.size(), mixes, "one announcement per mix of VORNA:tirne: " + counter.output.substring (0, 400));

        menu.showLicenseText();
        expect (waitUntil ([&] { return menu.getTextViewer() != nullptr && menu.getTextViewer()->isShowing(); }),
                "the viewer shows");
        expect (snapshots.snapshot (main, "config-road-viewer").isValid());
        menu.getConnectTabButton().triggerClick();
        expect (waitUntil ([&] { return menu.getTextViewer() == nullptr; }));

        app.shutdown();
    }
};

static ConfigRoadTests configRoadTests;
} // namespace ConfigRoadTestsDetail
