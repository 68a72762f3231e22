// The INFO page's maintenance commands in the running application, on its in-process offline
// editor: "Verbose Logging" reaches the engine and the menu follows the engine's next status;
// the name set in "Set :app Name" (the offline editor's own name) is the name of the engine's
// next announcement to an independent python3-liblo client (tests/scripts/app_peer.py).

#include "AppSettingScopes.h"
#include "PostedMessagesSupport.h"
#include "client/ClientTestSupport.h"
#include "RoadTestSupport.h"
#include "messaging/AppSettings.h"
#include "messaging/TimedFileLogger.h"

namespace MaintenanceRoadTestsDetail
{
    constexpr int verboseLoggingId = 22;
    constexpr int appNameId = 8;
    constexpr const char* nameField = "SHOWSETDEVICENAME::Name";

    // The application's log file as the started program has it (the runner logs elsewhere):
    // the engine's log level is that logger's.
    struct ScopedFileLogger
    {
        explicit ScopedFileLogger (const juce::File& file) : logger (file, "maintenance road")
        {
            juce::Logger::setCurrentLogger (&logger);
        }
        ~ScopedFileLogger() { juce::Logger::setCurrentLogger (previous); }

        juce::Logger* const previous = juce::Logger::getCurrentLogger();
        TimedFileLogger logger;
    };

    // The item's tick in the menu as it opens now; false when the menu has no such item.
    bool isTicked (StatusScreen& page, int id, juce::String& text)
    {
        const auto menu = page.buildSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
            if (it.getItem().itemID == id && ! it.getItem().isSectionHeader)
            {
                text = it.getItem().text;
                return it.getItem().isTicked;
            }
        text.clear();
        return false;
    }

    int getEngineLogLevel()
    {
        auto* logger = getTimedFileLogger();
        return logger != nullptr ? logger->getLogLevel() : -1;
    }

    juce::TextButton* findButton (juce::Component* dialog, const juce::String& text)
    {
        if (dialog != nullptr)
            for (auto* child : dialog->getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
                    return b;
        return nullptr;
    }
}

class MaintenanceRoadTests : public juce::UnitTest
{
public:
    MaintenanceRoadTests() : juce::UnitTest ("INFO page maintenance road", "gui") {}

    void runTest() override
    {
        using namespace MaintenanceRoadTestsDetail;

        beginTest ("offline editor, CONFIG > INFO: Verbose Logging reaches the engine and the menu ticks it after the "
                   "next status; a new device name is the name of the engine's next announcement");
        ScopedConnectionSettings settings;
        const ScopedAppSettings keptName ({ "AppName" });
        RoadApplication app;
        if (! app.open (*this, {}, "the window runs on the offline editor", 40))
            return;

        auto& main = *app.main;
        auto* page = app.openInfoPage (*this);
        if (page == nullptr)
            return;

        // The engine's status decides the tick.
        const auto statusTick = [&]
        {
            juce::String text;
            const bool ticked = isTicked (*page, verboseLoggingId, text);
            return std::make_pair (text == "Verbose Logging", ticked);
        };
        expect (statusTick().first, "the menu offers Verbose Logging");

        {
            const ScopedFileLogger fileLogger (app.file ("VORNAapp.log"));
            // Twice, so that one of the turns ticks the item whatever level the engine started at.
            const int startLevel = getEngineLogLevel();
            bool sawTicked = false;
            for (int turn = 0; turn < 2; ++turn)
            {
                const bool wasTicked = statusTick().second;
                const int expectedLevel = wasTicked ? 2 : 4;
                StatusScreen::handleSettingsMenuCommand (verboseLoggingId, page);
                expect (waitUntil ([&] { return getEngineLogLevel() == expectedLevel; }),
                        "the engine's log level becomes " + juce::String (expectedLevel) + ", is "
                            + juce::String (getEngineLogLevel()));
                expect (waitUntil ([&] { main.sendStatusUpdateRequest(); return statusTick().second == ! wasTicked; }),
                        "after the engine's next status the reopened menu " + juce::String (wasTicked ? "no longer ticks" : "ticks")
                            + " Verbose Logging");
                sawTicked = sawTicked || ! wasTicked;
            }
            expect (sawTicked, "the menu ticked Verbose Logging once, from level " + juce::String (startLevel));
        }

        // Set :app Name: typed and set as the user does.
        StatusScreen::handleSettingsMenuCommand (appNameId, page);
        auto* dialog = page->getServiceDialog();
        auto* field = dialog != nullptr ? dialog->getTextEditor (nameField) : nullptr;
        expect (field != nullptr && dialog->getName() == "SET DEVICE NAME", "the name dialog opens");
        if (field == nullptr)
            return;
        field->setText ("Road Renamed", true);
        expect (deliverPostedMessages());
        auto* set = findButton (dialog, "SET");
        expect (set != nullptr);
        if (set == nullptr)
            return;
        set->triggerClick();
        expect (waitUntil ([&] { return page->getServiceDialog() == nullptr; }), "SET ends the dialog");
        expectEquals (getAppSettings()->getValue ("AppName"), juce::String ("Road Renamed"), "the application's name setting");

        RoadPeer peer;
        expect (peer.start ("app_peer.py", { "9303", "9110", "3" }));
        expect (peer.finish(), "the peer ends: " + peer.output);
        const auto* names = peer.result["names"].getArray();
        expect (names != nullptr && names->contains ("Road Renamed"), "the announcements' names: " + peer.output);

        app.shutdown();
    }
};

static MaintenanceRoadTests maintenanceRoadTests;
