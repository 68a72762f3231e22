// The CHANNELS rows against an independent client: the application's window connected to
// its in-process offline editor, and a python3-liblo client of the same mix that renames
// channel 3 and gives it a colour. The rows built from the window's model show both.

#include "WidgetTestSupport.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "gui/config/RoutingLayout.h"
#include "gui/mix/InstrumentSettings.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"

namespace
{
    // The name and colour of a channel of the engine's mix 1.
    juce::String engineChannel (int number)
    {
        juce::String text;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* user = engine.getUserList().getUserForMix (1))
                if (auto* c = user->getChannelSettingsList().getChannelByNumber (number))
                    text = c->getChannelName() + " " + c->getColour();
        });
        return text;
    }

    bool engineShows (int number)
    {
        bool visible = false;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* user = engine.getUserList().getUserForMix (1))
                if (auto* c = user->getChannelSettingsList().getChannelByNumber (number))
                    visible = c->isVisible();
        });
        return visible;
    }
}

class ChannelEditorRoadTests : public juce::UnitTest
{
public:
    ChannelEditorRoadTests() : juce::UnitTest ("Channel editor road", "gui") {}

    void runTest() override
    {
        beginTest ("another client renames channel 3 and colours it: the CHANNELS row shows that name and colour");
        {
            BinauralMonitor::allowNewInstanceForTesting();
            LogCapture log;
            ZurazeDavudStandaloneApplication app;
            app.setStandaloneServices (false);
            app.initialise ({});

            auto* window = app.getMainWindow();
            expect (window != nullptr && window->getContent() != nullptr);
            if (window == nullptr || window->getContent() == nullptr)
                return;

            auto& main = *window->getContent();
            auto& connection = main.getConnection();
            connection.startOfflineEditor();
            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }, 30000));
            // The window's mix may be replaced while it binds: its channel is looked up each time.
            const auto windowChannel = [&]() -> RscUsersChannelSettings*
            {
                auto* user = main.getUser();
                return user != nullptr && main.isUserConnected() ? user->getChannelSettingsList().getChannelByNumber (3)
                                                                 : nullptr;
            };
            expect (waitUntil ([&] { return connection.isOfflineEditor() && connection.getSelectedOutput() == 1
                                            && windowChannel() != nullptr; },
                               10000), "the window holds mix 1's channels");
            if (windowChannel() == nullptr)
                return;

            windowChannel()->setVisible (true);
            main.sendMessagesToUnit ({ windowChannel()->makeVisibilityMessage (1) });
            expect (waitUntil ([] { return engineShows (3); }, 10000), "the engine shows channel 3");

            juce::ChildProcess peer;
            expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/channel_editor_peer.py", "9344",
                                                    "9110", "3", "Kick In", "ffcc2200" }));
            expect (waitUntil ([&] { return ! peer.isRunning(); }, 30000));
            const auto lines = juce::StringArray::fromLines (peer.readAllProcessOutput().trim());
            const auto result = juce::JSON::parse (lines[lines.size() - 1]);
            expect ((bool) result["switched"] && (bool) result["sent"], lines.joinIntoString ("\n"));

            expect (waitUntil ([] { return engineChannel (3) == "Kick In ffcc2200"; }, 10000),
                    "the engine applies the other client's rename: " + engineChannel (3));

            // The window takes the other client's rename with its next user information.
            const auto follows = [&]
            {
                auto* c = windowChannel();
                return c != nullptr && c->getChannelName() == "Kick In" && c->getColour() == "ffcc2200" && c->isVisible();
            };
            for (int attempt = 0; attempt < 10 && ! follows(); ++attempt)
            {
                main.requestUserInfoUpdate();
                waitUntil (follows, 2000);
            }
            auto* channel = windowChannel();
            expect (follows(), "the window's model follows the other client: "
                                   + (channel != nullptr ? channel->getChannelName() + " " + channel->getColour() : "none"));

            RoutingLayout page (main.getUser(), &connection);
            main.addAndMakeVisible (page);
            page.setBounds (0, 0, 1200, 800);
            page.toFront (false);
            page.updateFromState (true);

            InstrumentSettings* row = nullptr;
            for (int i = 0; i < page.getNumChannelRows(); ++i)
                if (auto* c = page.getChannelRow (i)->getChannelSettings(); c != nullptr && c->getInputChannel() == 3)
                    row = page.getChannelRow (i);
            expect (row != nullptr, "a row for channel 3");
            if (row != nullptr)
            {
                expectEquals (row->nameLabel->getText(), juce::String ("Kick In"));
                const auto image = row->createComponentSnapshot (row->getLocalBounds());
                const auto probe = image.getPixelAt (row->getDragHandleX() - 4, row->getHeight() / 2);
                expect (closeTo (probe, juce::Colour (0xffcc2200), 6), probe.toDisplayString (true));
            }

            main.removeChildComponent (&page);
            app.shutdown();
            BinauralMonitor::allowNewInstanceForTesting();
            BinauralMonitor::setUnitTestRun ({});
            VornaTime::resetTestOffset();
        }
    }
};

static ChannelEditorRoadTests channelEditorRoadTests;
