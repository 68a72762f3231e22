// CONFIG > EXT CTRL in the running application on its in-process offline editor: the page
// with its skin row and console section, a template file made while it runs listed after the
// next rebuild, a device type and the mode Setup chosen through the rows' own combo boxes
// (user mode 90 and a console translator made from the template), and "CMD + ALT + R"
// filling that translator's queue with the deactivations of Enable Mapped Channels.

#include "PropertyRowSupport.h"
#include "RoadTestSupport.h"
#include "SnapshotSupport.h"
#include "gui/config/UserMenu.h"
#include "messaging/DataFolders.h"
#include "messaging/VornaThreadPool.h"
#include "remote/RscOSCRemoteDevice.h"

namespace ExtCtrlRoadTestsDetail
{
    // Keeps a translator's worker busy until released, so that what is queued stays queued.
    struct HoldingJob : VornaPoolJob
    {
        explicit HoldingJob (juce::WaitableEvent& e) : VornaPoolJob ("Hold"), release (e) {}
        JobStatus runJob() override
        {
            // Released when the test has counted (or ends); the bound only keeps a broken test
            // from holding the worker for good. The 110,592 deliveries it holds back may take
            // longer than a minute on a loaded machine under the sanitizers.
            started.signal();
            release.wait (10 * generousWaitMs);
            return jobHasFinished;
        }
        juce::WaitableEvent& release;
        juce::WaitableEvent started;
    };

class ExtCtrlRoadTests : public juce::UnitTest
{
public:
    ExtCtrlRoadTests() : juce::UnitTest ("EXT CTRL road", "gui") {}

    void runTest() override
    {
        beginTest ("CONFIG > EXT CTRL: the page, a new template after the rebuild, Setup makes a translator, CMD + ALT + R fills it");
        ScopedConnectionSettings settings;
        const auto desk = getAppDataFolder().getChildFile ("OSC_RoadDesk_template.VORNAremote");
        const auto later = getAppDataFolder().getChildFile ("OSC_LaterDesk_template.VORNAremote");
        desk.replaceWithText ("<OSCRemoteDevice MinPauseBetweenMessages=\"0\"><Dictionaries>"
                              "<Word Source=\"/ZX/deactivate/*/ch/*\" Target=\"/x\" SendToGorvel=\"0\" SendToConsole=\"0\" SendToApp=\"0\"/>"
                              "</Dictionaries></OSCRemoteDevice>");
        struct Cleanup { juce::File a, b; ~Cleanup() { a.deleteFile(); b.deleteFile(); } } cleanup { desk, later };

        RoadApplication app;
        if (! app.open (*this, [&] { return app.holdsChannel (1); }, "the window holds mix 1", 40))
            return;

        auto& main = *app.main;
        auto& menu = main.getUserMenu();
        SnapshotFolder snapshots;
        main.setCurrentScreen (MainVORNAappComponent::configScreen);
        expect (waitUntil ([&] { menu.refreshState (true);
                                 return menu.isShowing() && menu.getTab (UserMenu::extCtrlTab).isVisible(); }),
                "CONFIG shows EXT CTRL");

        menu.getTab (UserMenu::extCtrlTab).triggerClick();
        expect (waitUntil ([&] { return menu.getCurrentPage() == UserMenu::extCtrlPage && menu.getExtCtrlPanel().isShowing(); }),
                "the EXT CTRL page shows");
        expect (menu.findExtCtrlRow ("Skin (Restart :app to apply)") != nullptr, "the skin row");
        auto sections = menu.getExtCtrlPanel().getSectionNames();
        expect (sections[0] == UserMenu::extCtrlSkinSection && sections[1].startsWith ("EXTERNAL DEVICES | "),
                sections.joinIntoString ("|"));
        expect (choicesOf (menu.findExtCtrlRow ("Device Type")).contains ("RoadDesk"));
        expect (menu.getReInitButton().isShowing() && menu.getReInitButton().getButtonText() == "Online Setup Guide");
        expect (snapshots.snapshot (main, "ext-ctrl-road-page").isValid());

        // A template file made while the page is open appears after the next rebuild.
        later.replaceWithText ("<OSCRemoteDevice/>");
        expect (! choicesOf (menu.findExtCtrlRow ("Device Type")).contains ("LaterDesk"));
        menu.getTab (UserMenu::extCtrlTab).triggerClick();
        expect (waitUntil ([&] { return choicesOf (menu.findExtCtrlRow ("Device Type")).contains ("LaterDesk"); }),
                "the new template is listed");

        // The device type and the mode Setup, chosen in the rows: user mode 90 and a translator.
        auto& connection = main.getConnection();
        expect (chooseItem (menu.findExtCtrlRow ("Device Type"), "RoadDesk"));
        expect (waitUntil ([&] { return connection.getOscTemplate() == desk.getFileName(); }), connection.getOscTemplate());
        expect (waitUntil ([&] { return menu.findExtCtrlRow ("Mode") != nullptr; }));
        expect (chooseItem (menu.findExtCtrlRow ("Mode"), "Setup"));
        expect (waitUntil ([&] { return connection.getTechnicianMode() == 90 && RemoteDeviceList::size() >= 1; }),
                "Setup switches to mode 90 and the window starts a translator from the template");
        expect (waitUntil ([&] { return menu.findExtCtrlRow ("Device Type (Switch Mode to OFF to edit)") != nullptr; }),
                "the device type is locked while the link is in Setup");
        expect (snapshots.snapshot (main, "ext-ctrl-road-setup").isValid());

        // CMD + ALT + R with the translator's worker held: every deactivation waits in its queue.
        juce::WaitableEvent release;
        auto* holding = new HoldingJob (release);
        RscOSCRemoteDevice* translator = nullptr;
        {
            const ReadLockTryGuard guard (RemoteDeviceList::getLock(), 2000);
            translator = guard.isEntered() ? getRemoteDevice (0) : nullptr;
            if (translator != nullptr)
                translator->getPool().addJob (holding, true);
        }
        expect (translator != nullptr);
        if (translator == nullptr)
        {
            delete holding;
            return;
        }
        struct Release { juce::WaitableEvent& e; ~Release() { e.signal(); } } releaseAtEnd { release };
        expect (holding->started.wait (generousWaitMs), "the worker is held");

        const int before = translator->getNumQueuedJobs();
        expect (main.keyPressed (juce::KeyPress::createFromDescription ("CMD + ALT + R"), &main));
        const int queued = translator->getNumQueuedJobs() - before;
        expect (queued >= 192 * 384 + 192 * 192, "one deactivation per unmapped pair of the default console: " + juce::String (queued));
        release.signal();
        expect (waitUntil ([&] { return translator->getNumQueuedJobs() == 0; }), "the translator works through them");

        // OFF ends Remote mode.
        expect (chooseItem (menu.findExtCtrlRow ("Mode"), "OFF"));
        expect (waitUntil ([&] { return connection.getTechnicianMode() == 40; }));
        app.shutdown();
    }
};

static ExtCtrlRoadTests extCtrlRoadTests;
}
