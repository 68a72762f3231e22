#include "TestHelpers.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/AppSettings.h"
#include "messaging/ProcessFigures.h"
#include "messaging/VornaTime.h"

namespace
{
    struct CountingElement : OscGUIElement
    {
        using OscGUIElement::OscGUIElement;
        void testModeStep() override { ++steps; }
        std::atomic<int> steps { 0 };
    };
}

class OscGUIElementTests : public juce::UnitTest
{
public:
    OscGUIElementTests() : juce::UnitTest ("Element base", "gui") {}

    void runTest() override
    {
        beginTest ("automatic interface test: every live element, only while connected");
        {
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            connection.setConnectionState (true, true, {});
            OscMsgSenderAdvanced offline;
            offline.holdPassesForTesting (true);

            CountingElement a (nullptr, nullptr, &connection), b (nullptr, nullptr, &offline);
            startGuiTestMode (10);
            expect (OscGUIElement::isGuiTestModeActive());
            expect (a.isTimerRunning() && b.isTimerRunning());
            expectEquals (a.getTestModeInterval(), 10);

            expect (waitUntil ([&] { return a.steps.load() >= 3; }, 3000));
            expectEquals (b.steps.load(), 0, "no steps without a connection");

            stopGuiTestMode();
            expect (! OscGUIElement::isGuiTestModeActive());
            expect (! a.isTimerRunning() && ! b.isTimerRunning());

            a.startTestMode (10);
            expect (OscGUIElement::isGuiTestModeActive() && a.isTimerRunning() && ! b.isTimerRunning());
            a.stopTestTimer();
            expect (! OscGUIElement::isGuiTestModeActive() && ! a.isTimerRunning());
        }

        beginTest ("beta features and the offline editor");
        {
            auto* settings = getAppSettings();
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            OscGUIElement alone, bound (nullptr, nullptr, &connection);

            expect (! alone.areBetaFeaturesEnabled() && ! bound.areBetaFeaturesEnabled());
            connection.setTechnicianMode (45);
            expect (bound.areBetaFeaturesEnabled(), "Maintenance mode");
            connection.setTechnicianMode (40);
            expect (! bound.areBetaFeaturesEnabled());

            settings->setValue ("BetaFeatures", true);
            expect (alone.areBetaFeaturesEnabled() && bound.areBetaFeaturesEnabled());
            settings->removeValue ("BetaFeatures");

            expect (! bound.isOfflineEditor() && ! alone.isOfflineEditor());
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setLocalEngineStartedForTesting (true, false);
            expect (bound.isOfflineEditor());
            expectEquals (bound.getUnitVersionNumber(), 0);
            settings->removeValue ("TechnicianMode");
        }

        beginTest ("the channel tone: beta features, a connection, and a unit that has it");
        {
            auto* settings = getAppSettings();
            OscMsgSenderAdvanced connection;
            connection.holdPassesForTesting (true);
            OscGUIElement alone, bound (nullptr, nullptr, &connection);
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            connection.setLocalEngineStartedForTesting (false, true);
            connection.setConnectionState (true, true, {});

            expect (! bound.isChannelToneAvailable(), "beta features off");

            connection.setTechnicianMode (45);
            expect (bound.isChannelToneAvailable(), "demo unit in Maintenance mode");
            expect (! alone.isChannelToneAvailable(), "no connection");

            connection.setConnectionState (false, false, {});
            expect (! bound.isChannelToneAvailable(), "not connected");
            connection.setConnectionState (true, true, {});

            connection.setLocalEngineStartedForTesting (true, false);
            expect (bound.isChannelToneAvailable(), "offline editor");

            // A real unit also needs its version, which is unknown (0) until its status is read.
            connection.setLocalEngineStartedForTesting (false, false);
            connection.setTarget (juce::IPAddress ("127.0.0.2"), 9110);
            connection.setDeviceType (3000);
            expect (connection.isSecondGenerationDevice());
            expect (! bound.isChannelToneAvailable(), "version not known yet");

            connection.setTechnicianMode (20);
            settings->setValue ("BetaFeatures", true);
            connection.setLocalEngineStartedForTesting (false, true);
            connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
            expect (bound.isChannelToneAvailable(), "beta features from the setting");
            settings->removeValue ("BetaFeatures");
            settings->removeValue ("TechnicianMode");
            settings->saveIfNeeded();
        }

        beginTest ("user activity and the idle test");
        {
            noteUserActivity();
            expect (! isUserIdle());
            VornaTime::advanceForTesting (119000);
            expect (! isUserIdle());
            VornaTime::advanceForTesting (2000);
            expect (isUserIdle(), "idle after more than two minutes");
            noteUserActivity();
            expect (! isUserIdle());

            setLastUserActivityTime (VornaTime::getMillisecondCounter() + 600000);
            expect (! isUserIdle(), "a stored time in the future is lowered to now");
            expect (getLastUserActivityTime() <= VornaTime::getMillisecondCounter());
        }
    }
};

static OscGUIElementTests oscGUIElementTests;
