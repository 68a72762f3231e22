// Snapshots end to end: the application's window in Show mode on its in-process offline
// editor and an independent python3-liblo client of the same engine. The client's snapshot
// appears in the page's list; the page's own snapshot reaches the engine; a snapshot deleted
// on the page is gone from the list the client then asks for.

#include "PresetTestSupport.h"
#include "RoadTestSupport.h"
#include "StageTestSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/presets/PresetScreen.h"
#include "gui/toolkit/InfoImageButton.h"
#include "messaging/DataFolders.h"
#include "messaging/UserChannelMessages.h"
#include "model/RscUserList.h"

namespace
{
    // Reads the engine directly instead of through the window, so a test can tell what the engine
    // holds from what the page shows. The names are copied inside the callback, in the engine's
    // order, and no reference to the engine leaves it.
    juce::StringArray engineSnapshotNames()
    {
        juce::StringArray names;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            auto& users = engine.getUserList();
            for (int i = 0; i < users.getNumSnapshots(); ++i)
                names.add (users.getSnapshotNameAt (i));
        });
        return names;
    }

    // A missing channel reads as 0 dB. The gains awaited below, -9 and -33, are far enough from 0
    // that a missing channel cannot pass for them.
    float engineGain (int number)
    {
        return readEngineMix ([number] (RscUser& user)
        {
            auto* c = user.getChannelSettingsList().getChannelByNumber (number);
            return c != nullptr ? c->getChannelGainDb() : 0.0f;
        });
    }

    // The name is matched together with its separators, so \"Snap\" does not find the entry of
    // \"PeerSnap\". An index holds until the list changes, which is why callers look it up anew;
    // -1 means not listed.
    int findEntry (PresetScreen& page, const juce::String& name)
    {
        for (int i = 0; i < page.getNumSnapshotEntries(); ++i)
            if (page.getSnapshotEntry (i)->getButtonText().contains ("| " + name + " |"))
                return i;
        return -1;
    }
}

class SnapshotRoadTests : public PresetTest
{
public:
    SnapshotRoadTests() : PresetTest ("Snapshot road", "gui") {}

    void runTest() override
    {
        beginTest ("Show mode on the offline editor: a peer's snapshot shows on the page, the page's reaches the engine, "
                   "a deleted one leaves the peer's list; a personal preset applied reaches the engine and the peer");
        {
            // Both settings objects are declared before the application, so they are destroyed
            // after it.
            ScopedStageSettings stageSettings;
            ScopedConnectionSettings connectionSettings;
            RoadApplication app;
            // The peer gets this path at its start. The file is created after the delete has been
            // confirmed, which is the peer's sign to go on.
            const auto goFile = app.file ("go");
            if (! app.open (*this, [&] { return app.holdsChannel (3); }, "the window holds mix 1 of the offline editor", 30))
                return;

            auto* window = app.started.app.getMainWindow();
            auto& main = *app.main;
            auto& connection = main.getConnection();

            main.setCurrentScreen (MainVORNAappComponent::configScreen);
            main.getUserMenu().setVisible (true);
            main.getUserMenu().showPage (UserMenu::presetPage);
            auto* page = main.getUserMenu().getPresetPage();
            // A failed expect does not end a JUCE test, so the null page needs its own return
            // below. The message lists the visibility of window, menu and page to show which of
            // them is missing.
            expect (page != nullptr && waitUntil ([&] { return page->isShowing(); }),
                    "the page shows: window " + juce::String ((int) window->isShowing()) + juce::String ((int) window->isOnDesktop())
                        + juce::String ((int) window->isMinimised()) + " main " + juce::String ((int) main.isVisible())
                        + juce::String ((int) main.isShowing()) + " menu "
                        + juce::String ((int) main.getUserMenu().isShowing()) + " page "
                        + juce::String (page != nullptr ? (int) page->isVisible() : -1));
            if (page == nullptr)
                return;

            RoadPeer peer;
            expect (peer.start ("snapshot_peer.py", { "9351", "9110", goFile.getFullPathName(), "300", "PeerSnap" }));

            // Asks for the list at most twice a second, as the page's own poll would.
            juce::uint32 lastRequest = 0;
            // Serves as the body of a polled wait: the request is held to one in 500 ms, while
            // refreshState runs on every pass to bring replies that have arrived onto the page.
            // The unsigned difference stays right when the millisecond counter wraps.
            const auto refresh = [&]
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (now - lastRequest > 500)
                {
                    lastRequest = now;
                    page->requestListOfSnapshots();
                }
                main.getUserMenu().refreshState (false);
            };
            const bool listed = waitUntil ([&] { refresh(); return findEntry (*page, "PeerSnap") >= 0; });
            // The message gives the engine's names, the window's count and the page's count, so a
            // failure shows how far the snapshot got.
            expect (listed, "the peer's snapshot is listed after a refresh: engine " + engineSnapshotNames().joinIntoString (",")
                                + ", window " + juce::String (connection.getNumSnapshots()) + ", entries "
                                + juce::String (page->getNumSnapshotEntries()));
            if (! listed)
                return;

            // triggerClick posts the click and returns, so its effect has to be waited for. The
            // engine then holds two snapshots, the peer's and this one.
            page->findButton ("Create")->triggerClick();
            expect (waitUntil ([&] { return engineSnapshotNames().size() == 2; }), "the page's take reaches the engine");
            // The new snapshot comes after the peer's, hence index 1. If the wait above failed,
            // StringArray gives an empty string for the index and the next check fails too.
            const auto pageSnapshot = engineSnapshotNames()[1];
            expect (pageSnapshot.startsWith ("Snap"), pageSnapshot);
            expect (waitUntil ([&] { refresh(); return ! page->isSnapshotCommandPending() && findEntry (*page, pageSnapshot) >= 0; }),
                    "the page lists its own snapshot");

            page->getSnapshotEntry (findEntry (*page, "PeerSnap"))->triggerClick();
            // Choosing an entry enables the delete button on a refresh of the page, so no new list
            // is requested here.
            expect (waitUntil ([&] { main.getUserMenu().refreshState (false); return page->findButton ("DeleteSnapshot")->isEnabled(); }),
                    "the chosen snapshot can be deleted");
            page->findButton ("DeleteSnapshot")->triggerClick();
            expect (waitUntil ([&] { return page->getOpenDialog() != nullptr; }), "the delete asks");
            // The dialog's button is found by its text among the direct children, and the click is
            // again posted.
            if (auto* dialog = page->getOpenDialog())
                for (auto* child : dialog->getChildren())
                    if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getButtonText() == "DELETE")
                        b->triggerClick();
            // The whole list is compared, so deleting the wrong snapshot fails as surely as
            // deleting none.
            const bool deleted = waitUntil ([&] { return engineSnapshotNames() == juce::StringArray { pageSnapshot }; });
            expect (deleted, "the engine holds " + pageSnapshot + " alone: " + engineSnapshotNames().joinIntoString (","));
            expect (waitUntil ([&] { refresh(); return findEntry (*page, "PeerSnap") < 0 && page->getNumSnapshotEntries() == 1; }),
                    "the page lists what the engine holds");

            goFile.create();
            expect (peer.finish(), "the snapshot peer ends");
            expect ((bool) peer.result["switched"] && (bool) peer.result["taken"], peer.output);
            // Repeated names are merged, so the comparison is about which snapshots the peer saw
            // and not how often. A result without a list leaves this empty and fails the
            // comparison.
            juce::StringArray names;
            if (auto* list = peer.result["names"].getArray())
                for (auto& n : *list)
                    names.addIfNotAlreadyThere (n.toString());
            expectSame (names, { pageSnapshot }, "the peer's list after the delete");

            // A personal preset saved from the mix and applied after a change: the engine and
            // another client of the mix read the saved gain again.
            const auto presetFile = getPresetsFolder().getChildFile ("RoadMix.wup");
            const auto presetGo = app.file ("go2");
            // This peer starts before the gain moves and gets its go file once the preset has
            // reached the engine.
            RoadPeer mixPeer;
            expect (mixPeer.start ("preset_peer.py", { "9352", "9110", presetGo.getFullPathName(), "300" }));
            auto* channel = main.getUser()->getChannelSettingsList().getChannelByNumber (3);
            expect (channel != nullptr);
            if (channel == nullptr)
                return;
            // Changes the window's own mix and sends the same gain to the engine, so that both
            // agree before a preset is saved or loaded. Returns whether the engine took the value
            // within 0.05 dB.
            const auto setGain = [&] (float dB)
            {
                channel->setChannelGainDb (dB);
                main.sendMessagesToUnit ({ makeChannelGaindBMessage (1, 3, dB) });
                return waitUntil ([&] { return std::abs (engineGain (3) - dB) < 0.05f; });
            };
            expect (setGain (-9.0f), "the engine takes -9 dB");
            page->savePersonalPreset ("RoadMix.wup (USER PRESET)", false);
            expect (presetFile.existsAsFile());
            // Moves the gain well away from the saved one, so that a later -9 must come from the
            // preset.
            expect (setGain (-33.0f), "the engine takes -33 dB");
            page->loadPreset ("RoadMix.wup (USER PRESET)", {}, false);
            const bool applied = waitUntil ([&] { return std::abs (engineGain (3) + 9.0f) < 0.05f; });
            expect (applied, "the applied preset reaches the engine: " + juce::String (engineGain (3)));

            presetGo.create();
            expect (mixPeer.finish(), "the mix peer ends");
            const auto& seen = mixPeer.result;
            // A missing gain is reported here together with the peer's output, since it would
            // otherwise just read as 0 below.
            expect (! seen["gain3"].isVoid(), mixPeer.output);
            expectWithinAbsoluteError ((float) (double) seen["gain3"], -9.0f, 0.05f, "the peer's gain of input 3");
            presetFile.deleteFile();

            // The engine keeps its state for the next application of the run: the built-in
            // default show puts it back as the other road tests expect it.
            page->loadPreset ("default", {}, false);
            // Channel 3 has to be visible and the snapshot list empty in the same pass. A missing
            // user or channel counts as not ready, and the wait goes on.
            expect (waitUntil ([&]
                    {
                        bool visible = false;
                        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
                        {
                            if (auto* user = engine.getUserList().getUserForMix (1))
                                if (auto* c = user->getChannelSettingsList().getChannelByNumber (3))
                                    visible = c->isVisible() && engine.getUserList().getNumSnapshots() == 0;
                        });
                        return visible;
                    }), "the default show is back");
        }
    }
};

static SnapshotRoadTests snapshotRoadTests;
