// The road of a stage drag end to end: the application's window connected to its in-process
// offline editor, the stage view of the window's mix 1 and an independent python3-liblo
// client of mix 1. The drags reach the engine and the other client; the other client's
// change reaches the icon.

#include "StageTestSupport.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/MainVORNAappComponent.h"
#include "gui/app/StandaloneFilterWindow.h"
#include "gui/app/ZurazeDavudStandaloneApplication.h"
#include "model/RscUserList.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    struct EngineChannel
    {
        bool found = false, visible = false;
        int mode = 0;
        float azimuth = 0.0f, elevation = 0.0f;
    };

    EngineChannel readEngineChannel (int number)
    {
        EngineChannel result;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* user = engine.getUserList().getUserForMix (1))
                if (auto* c = user->getChannelSettingsList().getChannelByNumber (number))
                    result = { true, c->isVisible(), c->getChannelMode(), c->getAzimuth(), c->getElevation() };
        });
        return result;
    }

    // Where the icon's image centre goes for a stage point.
    juce::Point<int> pixelOf (Instrument& icon, juce::Point<float> point)
    {
        const auto kept = icon.getPosition();
        icon.setStagePosition (point);
        const auto centre = icon.getImageCentre();
        icon.setTopLeftPosition (kept);
        return centre;
    }
}

class StageRoadTests : public juce::UnitTest
{
public:
    StageRoadTests() : juce::UnitTest ("Stage road", "gui") {}

    void runTest() override
    {
        beginTest ("a drag reaches the engine and the mix's other client; the other client's azimuth reaches the icon");
        {
            BinauralMonitor::allowNewInstanceForTesting();
            ScopedStageSettings stageSettings;
            LogCapture log;
            ScopedTempFolder temp;
            const auto goFile = temp.get().getChildFile ("go");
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
            expect (waitUntil ([&] { return connection.isOfflineEditor() && connection.getSelectedOutput() == 1
                                            && main.getUser() != nullptr; }, 10000));

            juce::ChildProcess peer;
            expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/stage_peer.py", "9342",
                                                    "9110", "3", goFile.getFullPathName(), "20" }));
            expect (waitUntil ([&]
                    {
                        bool known = false;
                        BinauralMonitor::withExistingInstance ([&known] (BinauralMonitor& engine)
                        {
                            known = engine.getDeviceList() != nullptr && engine.getDeviceList()->hasDevice ("pySG");
                        });
                        return known;
                    }, 10000), "the peer is a client of the engine");

            // Channel 3 of mix 1 named, shown and three-dimensional, through the window's copy.
            expect (waitUntil ([&] { return main.getUser() != nullptr
                                            && main.getUser()->getChannelSettingsList().getChannelByNumber (3) != nullptr; },
                               10000), "the window holds the mix's channels");
            auto* mix = main.getUser();
            auto* channel = mix != nullptr ? mix->getChannelSettingsList().getChannelByNumber (3) : nullptr;
            expect (channel != nullptr, mix != nullptr ? mix->getName() + " " + juce::String (mix->getChannelSettingsList().size()) : "no mix");
            if (channel == nullptr)
                return;
            channel->setChannelName ("Vocal");
            channel->setVisible (true);
            channel->setChannelMode (3);
            channel->setIcon ("inst_singer");
            main.sendMessagesToUnit ({ channel->makeNameMessage (1, false), channel->makeVisibilityMessage (1),
                                       channel->makeModeMessage (1), channel->makeIconMessage (1) });
            expect (waitUntil ([&] { auto e = readEngineChannel (3); return e.visible && e.mode == 3; }, 10000),
                    "the engine shows channel 3");
            expect (waitUntil ([&] { return channel->isVisible() && channel->getChannelMode() == 3; }, 10000));

            StageLayout stage (mix, &connection);
            main.addAndMakeVisible (stage);
            stage.setBounds (0, 0, 1000, 600);
            stage.toFront (false);
            stage.updateFromState (true);
            auto* icon = stage.findInstrument (3);
            expect (icon != nullptr, "an icon for channel 3");
            if (icon == nullptr)
                return;

            // STAGE2: 45 degrees to the right, 30 up.
            stage.setViewMode (1);
            dragIconTo (*icon, { pixelOf (*icon, { 30.0f / 90.0f, -45.0f / 180.0f }) });
            const float heightDragged = channel->getElevation();
            expectWithinAbsoluteError (heightDragged, 30.0f, 2.0f);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

            // STAGE1: onto the stereo line.
            stage.setViewMode (0);
            icon = stage.findInstrument (3);
            dragIconTo (*icon, { pixelOf (*icon, { 0.2f, -0.4f }) });
            expectEquals (channel->getChannelMode(), 2);
            const float azimuthDragged = channel->getAzimuth();

            expect (waitUntil ([&]
                    {
                        const auto e = readEngineChannel (3);
                        return e.mode == 2 && std::abs (e.azimuth - azimuthDragged) < 0.5f;
                    }, 10000), "the engine applies the drag");

            // The other client's change comes back through the window's copy.
            goFile.create();
            expect (waitUntil ([&] { return std::abs (channel->getAzimuth() - 90.0f) < 0.5f; }, 10000),
                    "the window applies the mix state with azimuth 90");
            VornaTime::advanceForTesting (200);
            stage.updateFromState (true);
            icon = stage.findInstrument (3);
            expect (icon != nullptr);
            if (icon != nullptr)
            {
                icon->updateFromState (true);
                const auto expected = pixelOf (*icon, { 0.0f, -0.38f });
                expect (icon->getImageCentre().getDistanceFrom (expected) <= 1,
                        icon->getImageCentre().toString() + " vs " + expected.toString());
            }

            expect (waitUntil ([&] { return ! peer.isRunning(); }, 30000));
            const auto lines = juce::StringArray::fromLines (peer.readAllProcessOutput().trim());
            const auto result = juce::JSON::parse (lines[lines.size() - 1]);
            expect ((bool) result["switched"] && (bool) result["sent"], lines.joinIntoString ("\n"));
            const auto relayed = result["relayed"];
            const auto last = [&relayed] (const char* name) -> juce::var
            {
                auto* list = relayed[name].getArray();
                return list != nullptr && ! list->isEmpty() ? list->getLast() : juce::var();
            };
            expect (! last ("azi").isVoid() && ! last ("ele").isVoid() && ! last ("modeVisible").isVoid(),
                    lines.joinIntoString ("\n"));
            expectWithinAbsoluteError ((float) (double) last ("azi"), azimuthDragged, 0.5f, "\"/azi/Relayed\" as the model shows");
            expectEquals ((int) last ("modeVisible"), 2, "\"/modeVisible/Relayed\"");
            bool heightSeen = false;
            if (auto* list = relayed["ele"].getArray())
                for (auto& v : *list)
                    heightSeen = heightSeen || std::abs ((float) (double) v - std::round (heightDragged / 2.5f) * 2.5f) < 0.01f;
            expect (heightSeen, "\"/ele/Relayed\" with the dragged elevation");

            main.removeChildComponent (&stage);
            app.shutdown();
            BinauralMonitor::allowNewInstanceForTesting();
            BinauralMonitor::setUnitTestRun ({});
            VornaTime::resetTestOffset();
        }
    }
};

static StageRoadTests stageRoadTests;
