// The sender class "client" over the wire: the started application's window and its
// in-process engine, and a python3 peer on another address that drives the window first
// as a stranger and then, once it switched to a mix of the engine, as the engine's client.

#include "GuiTestSupport.h"
#include "StartedApplicationSupport.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace
{
    // Runs the started application against a second process and checks which control messages the
    // window accepts from it. The peer first sends one message as a stranger, and only after its
    // refusal is confirmed does the test create the file that starts the second stage, in which
    // the peer is a client of the engine. Refusals are read from the captured log, accepted
    // messages from their effect on the window.
    constexpr const char* peerAddress = "127.0.0.6";

    bool engineHasClientAt (const char* address)
    {
        // Stays false when there is no device list, so a caller can poll this until the client
        // appears.
        bool found = false;
        BinauralMonitor::withExistingInstance ([&] (BinauralMonitor& engine)
        {
            if (auto* clients = engine.getDeviceList())
                found = clients->hasSwitchedClientAt (juce::IPAddress (address));
        });
        return found;
    }
}

class IncomingControlClientTests : public juce::UnitTest
{
public:
    IncomingControlClientTests() : juce::UnitTest ("Incoming control from a client of the engine", "gui") {}

    void runTest() override
    {
        beginTest ("a peer at 127.0.0.6 is a stranger, then the engine's client: what it may ask of the window");
        {
            // Captures from before the application starts, so no refusal can be missed.
            LogCapture log;
            ScopedTempFolder temp;
            StartedApplication started;
            auto* window = started.getMain();
            expect (window != nullptr && started.connectToOfflineEditor());
            if (window == nullptr)
                return;

            auto& main = *window;
            auto& connection = main.getConnection();

            // As a unit's engine does, this one serves other computers.
            BinauralMonitor::withExistingInstance ([] (BinauralMonitor& engine)
            {
                if (auto* clients = engine.getDeviceList())
                    clients->setEnforcesPasswords (true);
            });

            juce::Array<juce::String> presetsLoaded;
            // Records the name, which tells the stranger's request from the client's.
            main.getIncomingControlHooks().loadPreset = [&] (const juce::String& name) { presetsLoaded.add (name); };
            const int modeBefore = connection.getTechnicianMode();

            const auto before = temp.get().getChildFile ("before");
            const auto after = temp.get().getChildFile ("after");
            const auto go = temp.get().getChildFile ("go");
            before.replaceWithText ("/Vq/control/PresetLoad Stranger\n");
            // The first four lines are to be refused and the last two accepted; mode 45 lies above
            // the limit of 40 and mode 30 below it.
            after.replaceWithText ("/Vq/control/oscDebug i:3\n"
                                   "/Vq/control/mode i:45\n"
                                   "/Vq/control/connect 127.0.0.9 i:1\n"
                                   "/Vq/mirrorInstruments\n"
                                   "/Vq/control/PresetLoad Client\n"
                                   "/Vq/control/mode i:30\n");

            TestChildProcess peer;
            expect (peer.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/client_peer.py", peerAddress,
                                                    juce::String (findFreeUdpPort (9760)), "9110",
                                                    juce::String (main.getReceivePort()), before.getFullPathName(),
                                                    after.getFullPathName(), go.getFullPathName() }));

            const auto refused = [&] (const char* address, const char* senderClass)
            {
                return log.countStartingWith (juce::String ("DEBUG: Refused ") + address + " from " + peerAddress + " ("
                                              + senderClass + ")");
            };

            expect (waitUntil ([&] { return refused ("/Vq/control/PresetLoad", "other") == 1; }),
                    "a stranger may not load presets");
            // Checked before the go file exists, while the stranger's request is the only one
            // made.
            expect (presetsLoaded.isEmpty());
            go.create();

            expect (waitUntil ([&] { return engineHasClientAt (peerAddress); }), "the engine lists the client");
            expect (waitUntil ([&] { return presetsLoaded.contains ("Client") && connection.getTechnicianMode() == 30; }),
                    "a client may load a preset and ask for a mode up to 40");

            // No wait is needed, as the accepted messages stand last in the file and have already
            // taken effect. Exactly one refusal for the mode means 45 was refused and 30 was not.
            for (auto* address : { "/Vq/control/oscDebug", "/Vq/control/mode", "/Vq/control/connect", "/Vq/mirrorInstruments" })
                expectEquals (refused (address, "client"), 1, address);
            expectEquals (getOscDebugLevel(), 0);
            expect (connection.getTargetAddress() == juce::IPAddress::local(), "still on this machine's engine");

            bool ended = false;
            // Trimming drops the final line break, so that the last line is the peer's JSON result
            // and not an empty string.
            const auto lines = juce::StringArray::fromLines (
                readChildOutputWithin (peer, "client_peer.py", generousWaitMs, ended).trim());
            expect (ended, "the peer ends");
            const auto result = juce::JSON::parse (lines[lines.size() - 1]);
            // Six is the number of messages in the second file, four refused and two accepted.
            expect ((bool) result["switched"] && (int) result["after"] == 6, lines.joinIntoString ("\n"));

            connection.setTechnicianMode (modeBefore);
        }
    }
};

static IncomingControlClientTests incomingControlClientTests;
