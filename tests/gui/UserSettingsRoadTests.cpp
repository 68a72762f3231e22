// The per-mix settings page in the running application: CONFIG > CONNECT with the window
// on mix 1 of its in-process offline editor shows the page beside the device list, and a
// name typed into it reaches the engine's mix and an independent client of the mix.

#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/UserMenu.h"
#include "gui/config/UserSettingsScreen.h"
#include "gui/connect/ConnectScreen.h"

namespace UserSettingsRoadTestsDetail
{
// The name passes through three places: the window's label, the engine in the same process and a
// client in a process of its own. The test follows it in that order and lets the client read only
// after the engine has the new name.
class UserSettingsRoadTests : public juce::UnitTest
{
public:
    UserSettingsRoadTests() : juce::UnitTest ("Mix settings page road", "gui") {}

    void runTest() override
    {
        beginTest ("CONFIG > CONNECT on mix 1 of the offline editor: the page beside the list; a typed rename reaches the engine");
        ScopedConnectionSettings settings;
        RoadApplication app;
        if (! app.open (*this, [&] { return app.holdsMix(); }, "the window holds mix 1", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        // triggerClick() only posts the click, so the page is not there yet when it returns; the
        // wait below lets the message through.
        menu.getConnectTabButton().triggerClick();

        auto* connect = menu.getConnectScreen();
        expect (connect != nullptr);
        if (connect == nullptr)
            return;

        auto& page = connect->getUserSettings();
        expect (waitUntil ([&] { return connect->isShowing() && page.isShowing(); }), "the page shows on CONNECT");
        expect (page.getX() >= connect->getRightPaneX(), "in the right half, beside the device list");
        // The text must not be empty, because two names that have not arrived yet would also be
        // equal.
        expect (waitUntil ([&] { return page.getMixNameLabel().getText() == main.getUser()->getName()
                                        && page.getMixNameLabel().getText().isNotEmpty(); }),
                "the label shows mix 1's name");

        SnapshotFolder snapshots;
        expect (snapshots.snapshot (main, "mix-settings-road-connect").isValid());

        RoadPeer peer;
        // Only the path is passed on now; the file itself is created after the rename and is the
        // client's signal to go on.
        const auto go = app.file ("renamed");
        expect (peer.start ("mix_state_peer.py", { "9367", "9110", "1", go.getFullPathName(), "120" }));
        expect (RoadPeer::isClientOfEngine ("pyMS"), "the peer is a client of the engine");

        // Typed as a user types: the label's editor, then Return.
        auto& label = page.getMixNameLabel();
        label.showEditor();
        auto* editor = label.getCurrentTextEditor();
        expect (editor != nullptr, "the name opens its editor");
        if (editor == nullptr)
            return;
        editor->setText ("Road Monitor Mix", false);
        // False means the editor's text is not discarded: closing it this way takes the new name
        // over as Return does.
        label.hideEditor (false);

        // "Road Monitor Mix" has 16 characters; the first ten, counting the space, are "Road
        // Monit". The name travels by messages, hence the wait.
        expect (waitUntil ([] { return readEngineMix ([] (RscUser& u) { return u.getName(); }) == "Road Monit"; }),
                "the engine's mix 1 takes the name cut to 10 characters");
        expectEquals (main.getUser()->getName(), juce::String ("Road Monit"));
        expect (snapshots.snapshot (main, "mix-settings-road-renamed").isValid());

        go.create();
        // The client has to finish before its result is read, and the application shuts down only
        // after that, so the engine is there while the client reads.
        expect (peer.finish(), peer.output);
        expectEquals (peer.result["name"].toString(), juce::String ("Road Monit"), "the client reads it: " + peer.output);

        app.shutdown();
    }
};

static UserSettingsRoadTests userSettingsRoadTests;
} // namespace UserSettingsRoadTestsDetail
