/*
 * Starts and stops the offline editor and the demo from the client side and follows the exchange
 * at both ends: the messages the connection sends, those the engine's OSC server receives, and
 * those the window gets back. Two blocks run a real in-process engine and poll with time limits,
 * since the replies arrive while the test goes on. The other two need no engine and look at
 * recorded messages and stored settings. Where an engine runs, the client objects sit in an inner
 * scope that closes before the engine is stopped.
 */
#include "ClientTestSupport.h"
#include "client/ConnectionMessages.h"
#include "devices/DeviceConfigFactory.h"
#include "engine/EngineTestSupport.h"
#include "engine/VORNA_drumel_CPU.h"
#include "messaging/SerialNumbers.h"
#include "model/RscUser.h"
#include "server/RscOSCDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // The window's own port got "/Vq/control/autoconnect" without the window's identifier.
    bool hasPlainAutoconnect (const TestWindowHandler& handler)
    {
        // The type tags are compared before any argument is read: "sis" guarantees three
        // arguments, so the indexes 0 to 2 are valid from there on.
        for (auto& m : handler.withAddress ("/Vq/control/autoconnect"))
        {
            const auto& args = m.getArguments();
            if (m.typeTags() == "sis" && juce::String (args[0].text) == getOwnSerial() && args[1].intValue == 1
                && args[2].text == "127.0.0.1")
                return true;
        }

        return false;
    }
}

// The offline editor and the demo unit started on the in-process engine, which the window
// then talks to as to a processor.
class LocalEngineTests : public juce::UnitTest
{
public:
    LocalEngineTests() : juce::UnitTest ("Offline editor and demo", "client") {}

    void runTest() override
    {
        namespace S = ConnectionSettings;
        auto* settings = getAppSettings();

        beginTest ("the offline editor: the engine gets the default model, starts, and the window connects to it");
        {
            ScopedConnectionSettings scope;
            // Declared ahead of the fixture and so destroyed after it, when the engine and its
            // configuration are gone.
            ScopedGlobalConfigRestore configRestore;
            EngineFixture fixture (2, 4);
            fixture.engine->setShowLoaded (true);
            fixture.engine->start();
            EngineMessageRecorder recorder (fixture.engine->getOscServer());

            {
                // Locals go in reverse order: the window first, then the connection it refers to,
                // then the log. All of them are gone before the engine stops below.
                LogCapture log;
                RecordingConnection connection (true);
                TestWindow window (connection);
                connection.startOfflineEditor();

                expect (recorder.waitFor (ConnectionMessages::offlineEditorAddress));
                const auto starts = recorder.withAddress (ConnectionMessages::offlineEditorAddress);
                // In OSC a true value is carried by the tag T itself, without data. It still takes
                // a place among the arguments, so the flag is args[3] and the last number is
                // args[4].
                expect (starts.size() == 1 && starts[0].typeTags() == "iiiTis");
                // A failed expect is reported and the test runs on, so the size has to be asked
                // again before starts[0] is used.
                if (starts.size() == 1)
                {
                    // The numbers of the default model. The fixture was built with 2 and 4, so 16
                    // and 128 come from the client's message and not from the engine's own
                    // configuration.
                    const auto& args = starts[0].getArguments();
                    expect (args[0].intValue == 3000 && args[1].intValue == 16 && args[2].intValue == 2 && args[4].intValue == 128);
                }

                // Starting is logged by the client's call, but the started line may come later, so
                // it is polled for instead of being read once.
                expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Started") == 1; }));
                expect (window.handler.waitFor ("/Vq/control/autoconnect"));
                expect (hasPlainAutoconnect (window.handler));

                expect (connection.isOfflineEditor());
                expectEquals (connection.getTargetAddress().toString(), juce::String ("127.0.0.1"));
                expectEquals (connection.getTargetPort(), getEnginePort());
                expectEquals (connection.getSelectedOutput(), 1);
                expectEquals (log.countStartingWith ("CRITICAL: OfflineEditor Starting"), 1);

                // The target is set before the connection to it, so the start sends no connect
                // request of its own: the search's one reaches the engine, after the switch to
                // mix 1, which stays pending until the engine confirms it.
                const auto requests = connection.withAddress ("/VORNAgorvel/control/ConnectRequest");
                expect (requests.size() == 1 && requests[0].target == juce::IPAddress::local() && requests[0].port == 9110);
                const auto order = connection.getAddresses();
                // indexOf gives -1 for an address that was not sent. That would pass the
                // comparison on its own, so the first condition demands that SwitchUser is there.
                expect (order.indexOf ("/VORNAgorvel/control/SwitchUser") >= 0
                            && order.indexOf ("/VORNAgorvel/control/SwitchUser") < order.indexOf ("/VORNAgorvel/control/ConnectRequest"),
                        order.joinIntoString (" "));
                expect (connection.isMixChosenByUser(), "the switch is pending");

                connection.stopOfflineEditor();
                expect (recorder.waitFor (ConnectionMessages::stopOfflineEditorAddress));
                expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: OfflineEditor Stopped") == 1; }),
                        "the window may stop what it started");
                expect (! connection.isOfflineEditorStarted() && ! connection.isOfflineEditor());
            }

            fixture.engine->stop();
        }

        beginTest ("the offline editor's model comes from the setting when it holds one");
        {
            ScopedConnectionSettings scope;
            ScopedGlobalConfigRestore configRestore;
            // This is the layout juce::PropertySet restores from: one VALUE child per entry with
            // the attributes name and val. TypeID sits on the root element and so is not one of
            // the properties; it is passed to createDeviceConfig separately.
            juce::XmlElement model ("OfflineEditor");
            model.setAttribute ("TypeID", 1000);
            auto* users = model.createNewChildElement ("VALUE");
            users->setAttribute ("name", "NumberOfUsers");
            users->setAttribute ("val", "4");
            settings->setValue (S::offlineEditor, &model);

            juce::PropertySet properties;
            properties.restoreFromXml (model);
            // The expected counts come from a model built from the same XML instead of fixed
            // numbers. This model is also the process-wide configuration when the editor starts,
            // which the pointer comparison below relies on.
            auto expected = createDeviceConfig (1000);
            expected->loadProperties (properties);

            RecordingConnection connection;
            connection.startOfflineEditor();
            // The model the counts were worked out on was never the process-wide configuration.
            expect (getGlobalDeviceConfig() == expected.get(), "the published configuration stayed");
            const auto starts = connection.withAddress (ConnectionMessages::offlineEditorAddress);
            expect (starts.size() == 1);
            if (starts.size() == 1)
            {
                const auto& args = starts[0].message.getArguments();
                expectEquals ((int) args[0].intValue, 1000);
                expectEquals ((int) args[1].intValue, expected->getTotalNumberOfUsers());
                expectEquals ((int) args[2].intValue, expected->getSRMode());
                // Compares two truth values, so the check holds for a model with EQ as well as for
                // one without: any tag other than T counts as off.
                expect ((args[3].type == 'T') == expected->isEQenabled());
                expectEquals ((int) args[4].intValue, expected->getTotalNumberOfInputs());
                expectEquals (starts[0].target.toString(), juce::String ("127.0.0.1"));
                expectEquals (starts[0].port, getEnginePort());
            }
        }

        beginTest ("the demo: the engine gets its set-up in order and plays ZuduDi");
        {
            ScopedConnectionSettings scope;
            ScopedGlobalConfigRestore configRestore;
            // Built by hand instead of through EngineFixture. The engine takes over the
            // configuration it is given, and it is initialised and started before the client
            // exists.
            auto engine = std::make_unique<BinauralMonitor>();
            engine->setDeviceConfig (std::make_unique<EngineTestConfig> (1, 24));
            engine->initialise (false);
            engine->setShowLoaded (true);
            engine->start();

            {
                EngineMessageRecorder recorder (engine->getOscServer());
                RecordingConnection connection (true);
                TestWindow window (connection);

                // startDemoMode blocks its caller, and the span is measured around the call. The
                // counter is an unsigned 32-bit value, so the difference stays right even if it
                // wraps between the two readings.
                const auto started = juce::Time::getMillisecondCounter();
                connection.startDemoMode();
                expect (juce::Time::getMillisecondCounter() - started >= 850, "the start waits for the engine");

                // Serves as filter and as expected result. Messages with other addresses are
                // ignored, while a missing or swapped one among these eight makes the joined texts
                // differ.
                const juce::StringArray table { ConnectionMessages::offlineEditorAddress,
                                                ConnectionMessages::adjustInputsUsersAddress,
                                                "/VORNAgorvel/control/presetSelect",
                                                ConnectionMessages::switchPlaybackFilesAddress,
                                                ConnectionMessages::startPlaybackAddress,
                                                ConnectionMessages::startConvolverAddress,
                                                "/VORNAgorvel/quasel/Orientation",
                                                ConnectionMessages::changeTrackerAddress };
                // Waits for the last address of the table, so that the earlier steps have come in
                // before the order is compared.
                expect (recorder.waitFor (ConnectionMessages::changeTrackerAddress));
                expectEquals (recorder.getAddressesAmong (table).joinIntoString (" "), table.joinIntoString (" "));

                const auto trackers = recorder.withAddress (ConnectionMessages::changeTrackerAddress);
                // The tracker is named by the connection's own identifier. The same identifier
                // finds the client in the engine's device list further down.
                expect (! trackers.empty() && juce::String (trackers[0].getArguments()[0].text) == connection.getUuid());
                const auto presets = recorder.withAddress ("/VORNAgorvel/control/presetSelect");
                expect (! presets.empty() && presets[0].getArguments()[0].text == "ZuduDi.xml");

                // Without a convolver the cast gets a null pointer and yields null. The test then
                // fails at the next check instead of crashing, and the playback check is skipped.
                auto* cpu = dynamic_cast<VORNA_drumel_CPU*> (engine->getConvolver() != nullptr
                                                                 ? engine->getConvolver()->getProcessor() : nullptr);
                expect (cpu != nullptr);
                if (cpu != nullptr)
                    expect (waitUntil ([cpu] { return cpu->isPlaybackOn() && cpu->isRunning() && cpu->getNumberOfTracks() == 18; }), "the engine plays the song");

                // The demo uses the same start message as the offline editor, yet the two states
                // must stay apart: here isOfflineEditor has to be false.
                expect (connection.isDemoMode() && ! connection.isOfflineEditor());
                expect (connection.isTrackerThisApp());
                expectEquals (connection.getDeviceType(), 1000);
                expect (window.handler.waitFor ("/Vq/control/autoconnect") && hasPlainAutoconnect (window.handler));

                // The window's switch to the demo's mix was taken, not dropped as from an unlisted client.
                expect (waitUntil ([&]
                        {
                            // The client may not be listed yet, or be listed without a user. Each
                            // stage is tested for null, and the lookup is repeated on every poll.
                            const auto client = engine->getDeviceList()->getDevice (connection.getUuid());
                            return client != nullptr && client->getUserOfDevice() != nullptr
                                && client->getUserOfDevice()->getMixNumber() == 1;
                        }),
                        "the demo's mix is bound on the engine");
            }

            engine->stop();
        }

        beginTest ("after the offline editor stops, the stored target is gone and the window has none");
        {
            ScopedConnectionSettings scope;
            // Gives each key a value beforehand, so that its absence afterwards proves a removal
            // and not just that it was never set.
            for (auto* key : { S::ipAddress, S::deviceName, S::port, S::userId, S::userName })
                settings->setValue (key, "kept");

            LogCapture log;
            RecordingConnection connection;
            // Sets both flags directly, so the stop can be tested without a running engine.
            connection.setLocalEngineStartedForTesting (true, true);
            connection.setTarget (juce::IPAddress::local(), getEnginePort());
            connection.stopOfflineEditor();

            const auto stops = connection.withAddress (ConnectionMessages::stopOfflineEditorAddress);
            // The message went to the local address although the target is null afterwards:
            // clearing the target must not cost the engine its stop request.
            expect (stops.size() == 1 && stops[0].target == juce::IPAddress::local());
            for (auto* key : { S::ipAddress, S::deviceName, S::port, S::userId, S::userName })
                expect (! settings->containsKey (key), key);

            expect (connection.getTargetAddress() == juce::IPAddress());
            expect (! connection.isOfflineEditorStarted());
            expectEquals (log.countStartingWith ("CRITICAL: OfflineEditor Stopping"), 1);

            // The stop has cleared the target, so it is pointed at the local engine again before
            // the demo flag is asked for.
            connection.setTarget (juce::IPAddress::local(), getEnginePort());
            expect (connection.isDemoMode(), "the demo flag stays");
        }
    }
};

// Static lifetime keeps the test registered for the whole run, as the destructor of juce::UnitTest
// takes it off the list again.
static LocalEngineTests localEngineTests;
