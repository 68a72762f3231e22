/*
 * Sends control messages to an engine as its clients would and checks the outcome in two places:
 * the replies arriving at loopback peers, and the engine's own user model, client list and
 * settings. A peer first connects under an identifier, and where a test needs a mix it then
 * switches to one, before it sends the command under test. Model changes are checked straight
 * after sending, whereas replies travel over sockets and have to be waited for. Each test builds a
 * new engine, so nothing carries over between them.
 */
#include "EngineClientsTestSupport.h"
#include "messaging/AppSettings.h"
#include "model/ModelTestSupport.h"

class EngineClientsControlTests : public juce::UnitTest
{
public:
    EngineClientsControlTests() : juce::UnitTest ("EngineClientsControl", "server") {}

    void runTest() override
    {
        beginTest ("settings applied to all mixes: recall-safe mixes stay, the answer names what was applied");
        {
            struct Case { std::vector<const char*> options; const char* answer; };
            // The answer depends on what follows the RecallSafeOptions marker. UserOutput:2 gets
            // the plain answer although mix 2 is left out, Index alone gets the one with Recall
            // Safes, and Index with PhaseInvert the one about META data. No options at all means a
            // plain apply.
            const Case cases[] = {
                { { "RecallSafeOptions", "UserOutput:2" }, "Mix settings applied to ALL mixes." },
                { { "RecallSafeOptions", "Index", "PhaseInvert" }, "META data applied to ALL mixes." },
                { { "RecallSafeOptions", "Index" }, "Mix settings applied to ALL mixes with Recall Safes." },
                { {}, "Mix settings applied to ALL mixes." },
            };

            for (const auto& c : cases)
            {
                EngineClients engine (4, 2);
                LoopbackPeer local ("127.0.0.1", 10655);
                engine.connect (local, "ab12");
                engine.switchUser (local, "ab12", 1, "");

                oscpkt::Message apply ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers");
                // The options follow the settings text and the flag, so they start at the third
                // argument.
                apply.pushStr ("<User MixHide=\"25\"/>").pushBool (true);
                for (auto* option : c.options)
                    apply.pushStr (option);
                engine.send ("127.0.0.1", apply, "ab12");

                expect (local.waitFor ("/VORNAapp/confirmation"), c.answer);
                // The newest confirmation is read, in case an earlier one arrived before it.
                expectEquals (firstString (local.withAddress ("/VORNAapp/confirmation").back()), juce::String (c.answer));

                // The size is tested first, so the row without options never reads element 1. Only
                // UserOutput:2 protects the second mix, whose MixHide then stays 0 while mix 1
                // gets 25.
                const bool secondKept = c.options.size() == 2 && juce::String (c.options[1]) == "UserOutput:2";
                expectEquals (engine.users.getUserForMix (1, false)->getMixHide(), 25);
                expectEquals (engine.users.getUserForMix (2, false)->getMixHide(), secondKept ? 0 : 25);
            }
        }

        beginTest ("recall-safe settings: a location name brings its seven parts, a gain name both gain forms");
        {
            EngineClients engine;
            LoopbackPeer local ("127.0.0.1", 10660);
            engine.connect (local, "ab12");
            engine.switchUser (local, "ab12", 1, "");

            oscpkt::Message safe ("/VORNAgorvel/control/RecallSafeSettings");
            safe.pushStr ("Location");
            engine.send ("127.0.0.1", safe, "ab12");
            auto names = engine.users.getRecallSafeSettings();
            for (auto* n : { "Location", "R", "Theta", "Phi", "WidthOffset", "LocationX", "LocationY", "LocationZ" })
                expect (names.contains (n), n);
            // One name sent becomes eight stored: Location itself and its seven parts.
            expectEquals (names.size(), 8);

            oscpkt::Message gain ("/VORNAgorvel/control/RecallSafeSettings");
            gain.pushStr ("ChannelGaindB");
            engine.send ("127.0.0.1", gain, "ab12");
            names = engine.users.getRecallSafeSettings();
            // Either gain name brings in the other. Location is gone because each message replaces
            // the whole set and does not add to it.
            expect (names.contains ("ChannelGain") && names.contains ("ChannelGaindB") && ! names.contains ("Location"));
        }

        beginTest ("users are added and deleted from Admin mode, and the snapshot limit is changed there");
        {
            EngineClients engine (4, 2);
            LoopbackPeer local ("127.0.0.1", 10665);
            engine.connect (local, "ab12");
            engine.switchUser (local, "ab12", 1, "");

            oscpkt::Message add ("/VORNAgorvel/control/AddUser");
            add.pushStr ("Keys").pushStr ("").pushInt32 (5).pushInt32 (6);
            engine.send ("127.0.0.1", add, "ab12");
            // There is no wait here: the model has to be changed by the time send returns.
            expect (engine.users.getUserByName ("Keys") != nullptr);

            oscpkt::Message remove ("/VORNAgorvel/control/DeleteUser");
            remove.pushStr ("Keys");
            engine.send ("127.0.0.1", remove, "ab12");
            expect (engine.users.getUserByName ("Keys") == nullptr);

            // Starts from 300, so the 12 read at the end can only come from the message.
            ScopedAppSetting limit ("MaxSnapshots", 300);
            oscpkt::Message change ("/Vg/co/changeMaxSnapshots");
            change.pushInt32 (12);
            engine.send ("127.0.0.1", change, "ab12");
            expect (local.waitFor ("/VORNAapp/confirmation"));
            expectEquals (firstString (local.withAddress ("/VORNAapp/confirmation").back()),
                          juce::String ("Maximum number of snapshots adjusted to 12."));
            expectEquals (getAppSettings()->getIntValue ("MaxSnapshots"), 12);
        }

        beginTest ("positions: the old form reaches newer clients as azimuth, elevation and width, the new form older ones");
        {
            EngineClients engine (4, 1);
            LoopbackPeer old ("127.0.0.1", 10670), current ("127.0.0.1", 10675);
            // The two versions lie on either side of the change in position format. Both clients
            // share mix 1, so what one sends is relayed to the other.
            engine.connect (old, "oldc", 40, 30100);
            engine.connect (current, "newc", 40, 50612);
            engine.switchUser (old, "oldc", 1, "");
            engine.switchUser (current, "newc", 1, "");

            oscpkt::Message raw ("/VORNAgorvel/user/RawChannelPosition");
            // The channel number is the first argument and the position follows, so one old
            // message becomes three new ones, all for channel 2.
            raw.pushInt32 (2).pushFloat (0.5f).pushFloat (0.5f).pushFloat (0.0f);
            engine.send ("127.0.0.1", raw, "oldc");
            expect (current.waitFor ("/Vg/ui/1/ch/2/azi/Relayed"), "the channel named by the first argument");
            expect (current.waitFor ("/Vg/ui/1/ch/2/ele/Relayed"));
            expect (current.waitFor ("/Vg/ui/1/ch/2/width/Relayed"));

            oscpkt::Message azimuth ("/Vg/ui/1/ch/3/azi");
            azimuth.pushFloat (30.0f);
            engine.send ("127.0.0.1", azimuth, "newc");
            expect (old.waitFor ("/VORNAgorvel/user/RawChannelPosition/Relayed"));
            // The new form names the channel in its address. The relayed old form must carry it as
            // the first argument, here 3.
            expectEquals ((int) old.withAddress ("/VORNAgorvel/user/RawChannelPosition/Relayed").front().getArguments()[0].intValue, 3);
        }

        beginTest ("a ping is answered with its sequence number; one from another address is logged and moves nothing");
        {
            EngineClients engine;
            LoopbackPeer first ("127.0.0.2", 10680), moved ("127.0.0.3", 10680);
            engine.connect (first, "cd34");
            engine.switchUser (first, "cd34", 1, "");

            oscpkt::Message ping ("/Vg/Ping");
            // The client's port comes first and the sequence number second. The answer carries
            // just the number, as its first argument.
            ping.pushInt32 (first.getPort()).pushInt32 (77);
            engine.send ("127.0.0.2", ping, "cd34");
            expect (first.waitFor ("/Vq/Ping"));
            expectEquals ((int) first.withAddress ("/Vq/Ping").front().getArguments()[0].intValue, 77);
            expectEquals ((int) engine.record ("cd34")->getTimeoutMs(), 5000, "a client that pings gets the short time-outs");

            LogCapture log;
            oscpkt::Message fromElsewhere ("/Vg/Ping");
            // This ping uses the registered identifier but another address and port. If it were
            // taken as a move, the client's traffic would go to the second peer.
            fromElsewhere.pushInt32 (moved.getPort()).pushInt32 (78);
            engine.send ("127.0.0.3", fromElsewhere, "cd34");
            expectEquals (log.countStartingWith ("INFO: Received ping from 127.0.0.3 but device is registered with 127.0.0.2"), 1);
            expect (engine.record ("cd34")->getIpAddress() == juce::IPAddress ("127.0.0.2"));
            expectEquals (engine.record ("cd34")->getPort(), first.getPort(), "the port stays the client's");
            // Gives a wrong answer time to arrive before counting. The single ping counted over
            // both peers is the answer to number 77.
            first.settle();
            expectEquals (first.count ("/Vq/Ping") + moved.count ("/Vq/Ping"), 1, "no answer to the other address's ping");
        }

        beginTest ("a client that disconnects leaves the list at once");
        {
            EngineClients engine;
            LoopbackPeer local ("127.0.0.1", 10685);
            engine.connect (local, "ab12");
            expect (engine.list.getDevice ("ab12") != nullptr);
            engine.send ("127.0.0.1", oscpkt::Message ("/VORNAgorvel/control/Disconnect"), "ab12");
            expect (engine.list.getDevice ("ab12") == nullptr);
            // The record can no longer be found, but it waits in a queue and is not destroyed
            // while the message is being handled.
            expectEquals (engine.list.getNumQueuedForDeletion(), 1);
        }
    }
};

static EngineClientsControlTests engineClientsControlTests;
