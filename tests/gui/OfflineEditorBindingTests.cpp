// The window on its in-process offline editor: the start sends no connect request of its
// own, so the engine may take the first switch to mix 1 before it lists the window and drop
// it; the window then says it is not connected and switches again by itself, until the
// engine's record of it is bound to mix 1 and it shows connected.

#include "StartedApplicationSupport.h"
#include "client/ClientTestSupport.h"
#include "model/RscUser.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // The mix the engine's record of the client is bound to; 0 without a record or a mix.
    int engineMixOf (const juce::String& ident)
    {
        int mix = 0;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* list = engine.getDeviceList())
                if (auto record = list->getDevice (ident))
                    if (auto* user = record->getUserOfDevice())
                        mix = user->getMixNumber();
        });
        return mix;
    }
}

class OfflineEditorBindingTests : public juce::UnitTest
{
public:
    OfflineEditorBindingTests() : juce::UnitTest ("Offline editor binding", "gui") {}

    void runTest() override
    {
        beginTest ("after the offline editor's start the window shows connected once the engine holds it on mix 1");
        {
            ScopedConnectionSettings settings;
            StartedApplication app;
            auto* main = app.getMain();
            expect (main != nullptr);
            if (main == nullptr)
                return;

            auto& connection = main->getConnection();
            connection.startOfflineEditor();

            const auto ident = connection.getUuid();
            expect (waitUntil ([&] { return connection.isConnected() && engineMixOf (ident) == 1; }),
                    "connected " + juce::String ((int) connection.isConnected()) + ", engine mix "
                        + juce::String (engineMixOf (ident)));
            expect (waitUntil ([&] { return ! connection.isMixChosenByUser(); }), "the switch ends once the mix has come");
            expectEquals (connection.getSelectedOutput(), 1);

            // Later the engine unbinds the window's record (here a switch to a mix the editor's
            // show lacks, as after a show with fewer mixes) and answers "/VORNAapp/disconnect":
            // the window says it is not connected and switches again until it is bound.
            LogCapture log;
            BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
            {
                if (auto* list = engine.getDeviceList())
                {
                    oscpkt::Message away ("/VORNAgorvel/control/SwitchUser");
                    away.pushInt32 (99).pushStr ("").pushInt32 (40).pushStr (ident.toStdString());
                    list->handleOSC ("127.0.0.1", away, OscAddress (juce::String (away.addressPattern())), false);
                }
            });
            expectEquals (engineMixOf (ident), 0, "the engine's record is bound to no mix");
            expect (waitUntil ([&] { return log.countContaining ("Disconnected from") >= 1; }),
                    "the window said it is not connected");
            expect (waitUntil ([&] { return connection.isConnected() && engineMixOf (ident) == 1; }),
                    "switched again: connected " + juce::String ((int) connection.isConnected()) + ", engine mix "
                        + juce::String (engineMixOf (ident)));
            expect (connection.isOfflineEditor());
            expectEquals (connection.getSelectedOutput(), 1);
        }
    }
};

static OfflineEditorBindingTests offlineEditorBindingTests;
