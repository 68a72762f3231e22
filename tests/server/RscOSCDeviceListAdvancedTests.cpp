/*
 * Checks how the device list admits clients, which mode it grants them, and to whom it passes on
 * their changes. Most tests build a fresh EngineClients harness, connect LoopbackPeer sockets and
 * send messages in a client's name, then look at the record, the model and what the sockets
 * received. The usual order is a ConnectRequest, which creates the record, then a SwitchUser,
 * which binds it to a mix and settles its mode, and then the command under test. The address a
 * peer sends from decides whether it counts as local or as a client of another computer, and with
 * that whether a password is asked for.
 */
#include "EngineClientsTestSupport.h"
#include "engine/BinauralMonitor.h"
#include "hardware/UnitErrorCodes.h"
#include "messaging/AppSettings.h"
#include "model/ModelTestSupport.h"
#include "server/CredentialsStore.h"
#include "server/EngineCommandRights.h"

namespace
{
    const std::string errorAddress ("/VORNAapp/error");

    // Builds a gain change for a channel of a mix: gainMessage (1, 3, -12.0f) gives
    // "/Vg/ui/1/ch/3/gaindB" with the float -12. The mix comes first, then the channel.
    oscpkt::Message gainMessage (int mix, int channel, float dB)
    {
        oscpkt::Message m ("/Vg/ui/" + std::to_string (mix) + "/ch/" + std::to_string (channel) + "/gaindB");
        m.pushFloat (dB);
        return m;
    }
}

class RscOSCDeviceListAdvancedTests : public juce::UnitTest
{
public:
    RscOSCDeviceListAdvancedTests() : juce::UnitTest ("RscOSCDeviceListAdvanced", "server") {}

    void runTest() override
    {
        beginTest ("every handled message but the short ping wakes the engine thread, in the engine's handler too");
        {
            // No harness here: the list and the engine's handler are called directly, so a wake-up
            // can come from nothing but the message.
            RscOSCDeviceListAdvanced list (3);
            BinauralMonitor engine;

            expectEquals (list.getAddressPrefixes().joinIntoString (" "), juce::String ("/VORNAgorvel /VORNAapp /Vg"));

            // address -> wakes
            const std::pair<const char*, bool> cases[] = {
                { "/Vg/Ping", false }, { "/Vg/co/autosave", true }, { "/VORNAgorvel/control/meterUpdateRate", true },
                { "/VORNAapp/user/x", true },
            };

            for (OscMessageHandler* handler : { static_cast<OscMessageHandler*> (&list), static_cast<OscMessageHandler*> (&engine) })
            {
                for (auto& c : cases)
                {
                    // Each successful wait uses up one pending wake-up. The loop empties what the
                    // case before has left, which would otherwise make the ping look as if it woke
                    // the engine.
                    while (waitForEngineWakeUp (0)) {}

                    const oscpkt::Message message (c.first);
                    // The message has no arguments, so the result depends on the address alone.
                    // The last parameter says that this is not a relayed copy.
                    handler->handleOSC ("127.0.0.1", message, OscAddress (c.first), false);
                    expect (waitForEngineWakeUp (0) == c.second, handler->getHandlerName() + " " + c.first);
                }
            }
        }

        beginTest ("packets of one source always go to one worker: the hash of its last character");
        {
            // '7' has the code 55, and 55 modulo 3 is 1; '9' has 57, which gives 0. With one
            // worker the index is 0 for each source, and an empty source falls to worker 0 as
            // well.
            expectEquals (RscOSCDeviceListAdvanced::getWorkerIndexForSource ("192.168.1.7", 3), 1);
            expectEquals (RscOSCDeviceListAdvanced::getWorkerIndexForSource ("192.168.1.9", 3), 0);
            expectEquals (RscOSCDeviceListAdvanced::getWorkerIndexForSource ("192.168.1.7", 1), 0);
            expectEquals (RscOSCDeviceListAdvanced::getWorkerIndexForSource ("", 3), 0);
        }

        beginTest ("a new application gets a record only by its ConnectRequest, which is answered twice");
        {
            EngineClients engine;
            engine.list.runPeriodicCycle();
            LoopbackPeer app ("127.0.0.1", 10500);

            // An ordinary message with an unknown identifier must not create a record, although it
            // comes from this computer.
            oscpkt::Message mute ("/VORNAgorvel/user/ChannelMute");
            mute.pushInt32 (1).pushBool (true);
            engine.send ("127.0.0.1", mute, "ab12");
            // record() finds waiting clients as well as listed ones, so null means that the client
            // is in neither place.
            expect (engine.record ("ab12") == nullptr);

            engine.connect (app, "ab12");
            auto record = engine.list.getDevice ("ab12");
            expect (record != nullptr, "a client of this computer is listed at once");
            expectEquals (record->getPort(), app.getPort());
            expectEquals (record->getVersion(), 50612);

            const int cached = engine.list.getNumCachedAnnouncements();
            expectEquals (cached, 2);
            // Two cached announcements, each sent twice, make four messages. After the wait the
            // socket settles, so the exact count would also show a fifth.
            expect (app.waitFor (controlUserInfo, 2 * cached));
            app.settle();
            expectEquals (app.count (controlUserInfo), 2 * cached);

            const auto announcement = app.withAddress (controlUserInfo).front();
            // The engine adds its own identifier behind the arguments of a message, hence one more
            // than the announcement itself has.
            expectEquals ((int) announcement.getArguments().size(), 19, "18 arguments and the engine's identifier");
            // The version number 50612 is written as 5 * 10000 + 6 * 100 + 12, which reads
            // "5.6.12".
            expectEquals (juce::String (announcement.getArguments()[8].text), juce::String ("5.6.12"));
        }

        beginTest ("a client of another computer waits until its first SwitchUser; versions above 100000 read 20200");
        {
            EngineClients engine;
            LoopbackPeer remote ("127.0.0.2", 10510);
            // 100001 is the smallest version above the limit, so it shows exactly where the
            // replacement value begins.
            engine.connect (remote, "cd34", 40, 100001);
            // getDevice() looks at the listed clients alone; the waiting ones have a lookup of
            // their own.
            expect (engine.list.getDevice ("cd34") == nullptr);
            auto waiting = engine.list.findWaitingDevice ("cd34");
            expect (waiting != nullptr);
            expectEquals (waiting->getVersion(), 20200);

            // The empty password is enough because this engine has none set. The switch moves the
            // client from the waiting ones to the list, so the count of waiting devices falls to
            // zero.
            engine.switchUser (remote, "cd34", 1, "");
            expect (engine.list.getDevice ("cd34") != nullptr);
            expectEquals (engine.list.getNumWaitingDevices(), 0);
            expect (engine.list.getDevice ("cd34")->getUserOfDevice() == engine.users.getUserForMix (1, false));
        }

        beginTest ("a protected mode from another computer needs its password; the refusal is answered late");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            LoopbackPeer remote ("127.0.0.2", 10520);
            engine.connect (remote, "cd34", 40);
            // The client asked for mode 40 and is held at 20 until a SwitchUser brings the
            // password.
            expectEquals (engine.record ("cd34")->getUserMode(), 20, "a ConnectRequest reaches only the no-password mode");

            // The delay runs on the test clock: the cycles see exactly the time the test gives.
            ScopedFrozenClock clock;
            engine.switchUser (remote, "cd34", 1, "wrong");
            // A refused switch changes nothing: the client is bound to no mix and keeps its mode.
            expect (engine.record ("cd34")->getUserOfDevice() == nullptr);
            expectEquals (engine.record ("cd34")->getUserMode(), 20);
            // One millisecond short of the delay, so this cycle must not answer yet.
            clock.advance (999);
            engine.list.runPeriodicCycle();
            // A round trip with the peer: an answer sent too early would have arrived by the time
            // it returns, so the zero below means something.
            expect (remote.sync());
            expectEquals (remote.count (askForPassword), 0, "no answer before the delay");

            // Now 1000 ms have passed since the refusal, and the answer goes out in the next
            // cycle.
            clock.advance (1);
            engine.list.runPeriodicCycle();
            expect (remote.waitFor (askForPassword), "the answer after 1 s");

            // Both refusals fall at the same frozen moment, while no answer is pending from the
            // first one.
            engine.switchUser (remote, "cd34", 1, "wrong again");
            engine.switchUser (remote, "cd34", 1, "and again");
            // Five steps of 500 ms make 2500 ms, well past the delay, so a separate answer to the
            // second of these refusals would have come as well.
            for (int i = 0; i < 5; ++i)
            {
                clock.advance (500);
                engine.list.runPeriodicCycle();
            }
            expect (remote.waitFor (askForPassword, 2));
            expect (remote.sync());
            const auto ask = remote.withAddress (askForPassword);
            expectEquals ((int) ask.size(), 2, "one answer for the first refusal, one for the two that followed");
            // The request carries a hash of the Show password and not the password itself. It is
            // compared as a 64-bit value because that is what the hash function is checked against
            // here.
            expectEquals ((juce::int64) ask.front().getArguments()[0].intValue, CredentialsStore::computeShowPasswordHash ("stage"));
            expect (remote.waitFor (errorAddress));
            expectEquals (firstString (remote.withAddress (errorAddress).front()),
                          juce::String ("Password necessary to access SHOW and ADMIN mode."));

            // The client sends the right password twice; both pass at once.
            for (int i = 0; i < 2; ++i)
                engine.switchUser (remote, "cd34", 1, "stage");

            expect (remote.waitFor (switchedUser, 2));
            const auto switched = remote.withAddress (switchedUser).front();
            // The type tag 'T' is the OSC value true, which has no data bytes; the number after it
            // is the mode now granted.
            expect (switched.getArguments()[0].type == 'T');
            expectEquals ((int) switched.getArguments()[1].intValue, 40);
            expectEquals ((int) switched.getArguments()[2].intValue, 90);
            expectEquals (engine.record ("cd34")->getUserMode(), 40);
        }

        beginTest ("the local application is never asked for a password");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            LoopbackPeer local ("127.0.0.1", 10530);
            // Asks for mode 40 while a Show password is set, which a client of another computer
            // would not get without it.
            engine.connect (local, "ab12", 40);
            engine.switchUser (local, "ab12", 1, "");
            // The switch has to be confirmed first; a request for the password would otherwise be
            // looked for before the message was answered.
            expect (local.waitFor (switchedUser));
            expectEquals (local.count (askForPassword), 0);
        }

        beginTest ("a change reaches the other clients of the mix as a relayed copy, never the sender");
        {
            EngineClients engine;
            // Each port search starts after the port the peer before has got, so the three sockets
            // cannot collide.
            LoopbackPeer a ("127.0.0.1", 10540), b ("127.0.0.1", a.getPort() + 1), other ("127.0.0.1", b.getPort() + 1);

            engine.connect (a, "aaaa");
            engine.connect (b, "bbbb");
            // This client is on another mix and has a low mode: clients from mode 41 up are
            // outside what the check below covers.
            engine.connect (other, "cccc", 20);
            engine.switchUser (a, "aaaa", 1, "");
            engine.switchUser (b, "bbbb", 1, "");
            engine.switchUser (other, "cccc", 2, "", 20);

            engine.send ("127.0.0.1", gainMessage (1, 3, -12.0f), "aaaa");
            // The change is in the model when send() returns, while the relayed copy travels over
            // the network and has to be awaited.
            expectWithinAbsoluteError (channelOf (*engine.users.getUserForMix (1, false), 3).getChannelGainDb(), -12.0f, 0.01f);

            const std::string relayed ("/Vg/ui/1/ch/3/gaindB/Relayed");
            // b is the wanted receiver, so once it has its copy the relay is done, and the
            // sender's socket gets time to show a stray one.
            expect (b.waitFor (relayed));
            a.settle();
            expectEquals (a.count (relayed), 0);
            expectEquals (other.count (relayed), 0, "a client of another mix below mode 41");

            // A copy that arrives relayed is never relayed again.
            auto copy = gainMessage (1, 3, -6.0f);
            // The sender's identifier goes at the end by hand, because this copy is handed
            // straight to the handler and does not pass through the harness.
            copy.pushStr ("aaaa");
            // Forgets the copy from the first half, so the count below starts at zero.
            b.clear();
            // The last argument marks the message as relayed already. Without that rule two
            // engines could send the same change back and forth.
            engine.list.handleOSC ("127.0.0.1", copy, OscAddress (juce::String (copy.addressPattern())), true);
            b.settle();
            expectEquals (b.count (relayed), 0);
        }

        beginTest ("control commands that change snapshots, users or defaults need their mode");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            engine.list.getCredentials().setPassword ("ADMIN", "admin");
            LoopbackPeer remote ("127.0.0.2", 10550);
            // Mode 10 is low enough for each command in the table to be refused.
            engine.connect (remote, "cd34", 10);
            engine.switchUser (remote, "cd34", 1, "", 10);
            expectEquals (engine.record ("cd34")->getUserMode(), 10);

            struct Case { const char* address; const char* refusal; };
            // The commands are sent without the arguments they normally take, so a refusal shows
            // that the mode is checked before the content.
            const Case cases[] = {
                { "/Vg/co/takeSnapshot", "Insufficient rights for takeSnapshot" },
                { "/VORNAgorvel/control/AddUser", "Insufficient rights for AddUser" },
                { "/VORNAgorvel/control/DeleteUser", "Insufficient rights for DeleteUser" },
                { "/VORNAgorvel/control/ChangeMaxSnapshots", "Insufficient rights for ChangeMaxSnapshots" },
                { "/VORNAgorvel/control/AddDevice", "Insufficient rights for AddDevice" },
                { "/Vg/co/registerLocalAppInstance", "Insufficient rights for registerLocalAppInstance" },
                { "/VORNAgorvel/control/ApplyXMLSettingsToAllUsers", "Insufficient rights for ApplyXMLSettingsToAllUsers" },
            };

            for (const auto& c : cases)
            {
                // The round trip brings in what the case before still had under way, and clear()
                // then drops it; otherwise an old refusal could pass for the new one.
                expect (remote.sync(), c.address);
                remote.clear();
                engine.send ("127.0.0.2", oscpkt::Message (c.address), "cd34");
                expect (remote.waitFor (errorAddress), c.address);
                expectEquals (firstString (remote.withAddress (errorAddress).front()), juce::String (c.refusal));
            }

            // The error text alone would not show that nothing was done. No snapshot exists, and
            // the two mixes of the harness are still the same number.
            expectEquals (engine.users.getNumSnapshots(), 0);
            expectEquals (engine.users.size(), 2);

            // Show mode takes snapshots; the recall stays open to the listed client.
            engine.switchUser (remote, "cd34", 1, "stage", 30);
            remote.clear();
            oscpkt::Message take ("/Vg/co/takeSnapshot");
            take.pushStr ("First").pushInt32 (-1);
            engine.send ("127.0.0.2", take, "cd34");
            expectEquals (engine.users.getNumSnapshots(), 1);
        }

        beginTest ("a snapshot beyond the limit is refused with the limit named");
        {
            EngineClients engine (2, 1);
            LoopbackPeer local ("127.0.0.1", 10560);
            engine.connect (local, "ab12");
            engine.switchUser (local, "ab12", 1, "");

            // The snapshots are taken on the model directly, which fills it to the limit without
            // 300 messages.
            for (int i = 0; i < 300; ++i)
                engine.users.takeSnapshot ("S" + juce::String (i), -1, true);

            engine.send ("127.0.0.1", oscpkt::Message ("/VORNAgorvel/control/TakeSnaphot"), "ab12");
            expect (local.waitFor (errorAddress));
            expectEquals (firstString (local.withAddress (errorAddress).front()),
                          juce::String ("Maximum number of 300 snapshots exceeded."));
            // The number stays at 300: the request is turned down and does not push out an older
            // snapshot.
            expectEquals (engine.users.getNumSnapshots(), 300);
        }

        // Mode 90 is the remote mode. The code belongs to the whole process, so the test also ends
        // with it switched off.
        beginTest ("two clients in remote mode: the second is warned and code 13 goes on, then off");
        {
            EngineClients engine;
            LoopbackPeer a ("127.0.0.1", 10570), b ("127.0.0.1", a.getPort() + 1);
            engine.connect (a, "aaaa", 90);
            engine.connect (b, "bbbb", 40);
            // One client in mode 90 is the normal case and raises nothing.
            expect (! isErrorCodeActive (13));

            LogCapture log;
            // The second client asks for mode 90 while the first still holds it, which raises the
            // code.
            engine.switchUser (b, "bbbb", 1, "", 90);
            expect (isErrorCodeActive (13));
            expectEquals (log.countStartingWith ("CRITICAL: Two devices in remote Mode (DCR02): "), 1);
            expect (b.waitFor ("/VORNAapp/confirmation"));
            expect (firstString (b.withAddress ("/VORNAapp/confirmation").front()).endsWith ("DCR02"));
            // The warning is no refusal: the second client gets the mode it asked for.
            expectEquals (engine.record ("bbbb")->getUserMode(), 90);

            // With b back in mode 40, one remote client is left and the code goes off without a
            // further step.
            engine.switchUser (b, "bbbb", 1, "", 40);
            expect (! isErrorCodeActive (13));
        }

        beginTest ("AddDevice: an Admin of another computer adds a client that still times out, the local one not");
        {
            EngineClients engine;
            LoopbackPeer local ("127.0.0.1", 10580), remote ("127.0.0.2", 10585);
            // The local client needs no switch to a mix for its AddDevice, while the remote one is
            // listed only after its SwitchUser.
            engine.connect (local, "ab12");
            engine.connect (remote, "cd34", 40);
            engine.switchUser (remote, "cd34", 1, "", 40);

            oscpkt::Message add ("/VORNAgorvel/control/AddDevice");
            // The arguments are the name, the address and the port of the new client; the name is
            // also the identifier it is found by.
            add.pushStr ("Desk").pushStr ("127.0.0.5").pushInt32 (9111);
            engine.send ("127.0.0.2", add, "cd34");
            expect (engine.list.getDevice ("Desk") != nullptr);
            // The sender decides about the timeout: both messages have the same form, and the one
            // from this computer switches it off for the new record.
            expect (engine.list.getDevice ("Desk")->isTimeoutEnabled());

            oscpkt::Message addLocal ("/VORNAgorvel/control/AddDevice");
            addLocal.pushStr ("Desk2").pushStr ("127.0.0.6").pushInt32 (9111);
            engine.send ("127.0.0.1", addLocal, "ab12");
            expect (! engine.list.getDevice ("Desk2")->isTimeoutEnabled());
        }

        beginTest ("the Remote password is set only from Remote mode, Show from Admin");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("ADMIN", "admin");
            LoopbackPeer remote ("127.0.0.2", 10590);
            engine.connect (remote, "cd34");
            // The Admin password brings mode 40, which is enough to set the Show password but
            // below the mode that the Remote one needs.
            engine.switchUser (remote, "cd34", 1, "admin", 40);
            expectEquals (engine.record ("cd34")->getUserMode(), 40);

            oscpkt::Message setRemote ("/Vg/co/setPW");
            setRemote.pushStr ("REMOTE").pushStr ("r3m");
            engine.send ("127.0.0.2", setRemote, "cd34");
            // The refusal is awaited before the store is checked, so the missing password is the
            // result of a handled message.
            expect (remote.waitFor (errorAddress));
            expect (! engine.list.getCredentials().isSet ("REMOTE"));

            oscpkt::Message setShow ("/Vg/co/setPW");
            setShow.pushStr ("SHOW").pushStr ("sh0w");
            // Begins before the password is set, so a log line that contained it in plain text
            // would be caught. The log may name which password was set, but not its value.
            LogCapture log;
            engine.send ("127.0.0.2", setShow, "cd34");
            expect (engine.list.getCredentials().matches ("SHOW", "sh0w"));
            expectEquals (log.countContaining ("sh0w"), 0);
            expectEquals (log.countStartingWith ("CRITICAL: user access password set: PW-SHOW"), 1);
        }

        beginTest ("a client's identifier from another address neither moves its record nor acts as it, until a SwitchUser with the password");
        {
            EngineClients engine;
            engine.list.runPeriodicCycle();
            engine.list.getCredentials().setPassword ("ADMIN", "admin");
            // Two peers on different addresses with the same identifier stand for one client that
            // shows up in two places.
            LoopbackPeer remote ("127.0.0.2", 10600), moved ("127.0.0.3", 10600);
            engine.connect (remote, "cd34");
            engine.switchUser (remote, "cd34", 1, "admin", 40);
            // The value before the foreign message, for an exact comparison: a gain of -1 dB taken
            // over would change it.
            const float before = channelOf (*engine.users.getUserForMix (1, false), 1).getChannelGainDb();

            LogCapture log;
            engine.send ("127.0.0.3", gainMessage (1, 1, -1.0f), "cd34");
            // The ping names a port and would be a way to move the record, so it is tried beside
            // the channel message and the ConnectRequest.
            oscpkt::Message ping ("/Vg/Ping");
            ping.pushInt32 (moved.getPort()).pushInt32 (5);
            engine.send ("127.0.0.3", ping, "cd34");
            engine.connect (moved, "cd34", 20);
            expect (moved.waitFor ("/VORNAapp/control/UserInfo"), "a ConnectRequest is answered where it came from");
            // A wrong password from the new address must leave both the address and the mode of
            // the record as they are.
            engine.switchUser (moved, "cd34", 1, "wrong", 40);

            // Kept for the rest of the test: the later checks look at this same record, so they
            // show that it is moved and not replaced.
            const auto record = engine.record ("cd34");
            expect (record->getIpAddress() == juce::IPAddress ("127.0.0.2"));
            expectEquals (record->getUserMode(), 40, "the mode stays with the client that earned it");
            expectEquals (channelOf (*engine.users.getUserForMix (1, false), 1).getChannelGainDb(), before,
                          "the channel message did not act as the client");
            expectEquals (log.countStartingWith ("INFO: Received ping from 127.0.0.3 but device is registered with 127.0.0.2"), 1);
            // The client at the new address has no confirmed switch yet; the one it gets further
            // down is therefore its first.
            expectEquals (moved.count (switchedUser), 0);

            // A copy this process makes for the client acts as it and keeps it where it is.
            engine.send ("127.0.0.1", gainMessage (1, 1, -2.0f), "cd34");
            expect (record->getIpAddress() == juce::IPAddress ("127.0.0.2"));

            // With the password the client takes its record to its new address.
            engine.switchUser (moved, "cd34", 1, "admin", 40);
            expect (moved.waitFor (switchedUser));
            expect (record->getIpAddress() == juce::IPAddress ("127.0.0.3"));
            expectEquals (record->getUserMode(), 40);
        }

        beginTest ("engine commands follow the client's granted mode, also for copies made here");
        {
            EngineClients engine;
            engine.list.getCredentials().setPassword ("SHOW", "stage");
            LoopbackPeer local ("127.0.0.1", 10640), remote ("127.0.0.2", 10645);
            engine.connect (local, "ab12", 40);
            engine.connect (remote, "cd34", 20);
            engine.switchUser (local, "ab12", 1, "", 40);
            engine.switchUser (remote, "cd34", 1, "", 20);

            // The client's identifier is the last argument, which is where the rights check finds
            // out for whom the command is made.
            const auto command = [] (const char* id)
            {
                oscpkt::Message m ("/VORNAgorvel/control/presetDelete");
                m.pushStr ("Show").pushStr (id);
                return m;
            };

            LogCapture log;
            // The check is called directly, with the message, its source address and the list in
            // which the client's mode is looked up.
            expect (isEngineCommandAllowed (EngineCommandKind::changing, command ("ab12"), "127.0.0.1", &engine.list));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, command ("cd34"), "127.0.0.2", &engine.list));
            // The source is this computer, yet the identifier leads to a record with mode 20, and
            // that mode decides.
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, command ("cd34"), "127.0.0.1", &engine.list),
                    "a copy made here for the remote client keeps that client's rights");

            // Mode 30 is enough for a changing command where 20 was not, and the next check sees
            // the new mode at once, without a new connection.
            engine.switchUser (remote, "cd34", 1, "stage", 30);
            expectEquals (engine.record ("cd34")->getUserMode(), 30);
            expect (isEngineCommandAllowed (EngineCommandKind::changing, command ("cd34"), "127.0.0.2", &engine.list));
        }
    }
};

// Constructing this object registers the class with JUCE's test runner.
static RscOSCDeviceListAdvancedTests rscOSCDeviceListAdvancedTests;
