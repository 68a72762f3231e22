/*
 * Tests the recurring work of the client list: meters, cached announcements, user-list broadcasts
 * and the HereIam signal. Most tests call the periodic cycle themselves and move VornaTime by
 * hand, so time limits are checked without waiting for them. Packets still cross real loopback
 * sockets, so a check that something was not sent first lets the peer settle. Own addresses, error
 * codes, the unit's device configuration and the test clock are shared by the whole process and
 * must be put back after use.
 */
#include "EngineClientsTestSupport.h"
#include "devices/VORNAdeviceConfigVORNAgorvel.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/UnitErrorCodes.h"
#include "messaging/OscAddresses.h"
#include "server/VORNASendUserListBroadcast.h"
#include "TestWorkers.h"

#include <map>

namespace
{
    const std::string outputMeters ("/VORNAgorvel/user/OutputMeters");
    const std::string inputMeters ("/VORNAgorvel/user/InputMeters");

    // Gives every channel and mix the same level, so changing the one field moves all the meters
    // together.
    struct SteadyMeters : MeterPacker::Source
    {
        float level = -20.0f;
        float getPeakInput (int) override     { return level; }
        float getAverageInput (int) override  { return level; }
        float getPeakUserLeft (int) override  { return level; }
        float getPeakUserRight (int) override { return level; }
        float getRMSUserLeft (int) override   { return level; }
        float getRMSUserRight (int) override  { return level; }
    };

    // Turns an error code on for a scope.
    struct ScopedErrorCode
    {
        // Error codes are global, so one left on would show up in the announcements of later
        // tests.
        explicit ScopedErrorCode (int c) : code (c) { setErrorCodeActive (code, true); }
        ~ScopedErrorCode() { setErrorCodeActive (code, false); }
        int code;
    };

    // A missing argument gives an empty string, so a message that is too short fails its
    // comparison and nothing is read out of range.
    juce::String stringArg (const oscpkt::Message& m, size_t i)
    {
        return i < m.getArguments().size() ? juce::String (m.getArguments()[i].text) : juce::String();
    }
}

class EngineClientsCycleTests : public juce::UnitTest
{
public:
    EngineClientsCycleTests() : juce::UnitTest ("EngineClientsCycle", "server") {}

    void runTest() override
    {
        beginTest ("meters go to bound applications packed, unchanged ones only every 2 s");
        {
            EngineClients engine (4, 2);
            SteadyMeters source;
            engine.list.setMeterSource (&source);
            LoopbackPeer app ("127.0.0.1", 10610);
            engine.connect (app, "ab12");
            engine.switchUser (app, "ab12", 1, "");

            // Called directly, so the test decides how often the cycle runs and when.
            engine.list.runPeriodicCycle();
            expect (app.waitFor (outputMeters) && app.waitFor (inputMeters));
            const auto out = app.withAddress (outputMeters).front();
            expectEquals ((int) out.getArguments()[0].intValue, 4);
            // Four levels of -20 dB share one 32-bit integer, one byte each, stored without the
            // sign as 20.
            expectEquals ((int) out.getArguments()[1].intValue, 20 | (20 << 8) | (20 << 16) | (20 << 24));

            for (int i = 0; i < 5; ++i)
                engine.list.runPeriodicCycle();
            // Without this pause a surplus packet could still be on its way, and the count of 1
            // would prove nothing.
            app.settle();
            expectEquals (app.count (outputMeters), 1);

            source.level = -19.2f; // within the hysteresis
            engine.list.runPeriodicCycle();
            app.settle();
            expectEquals (app.count (outputMeters), 1);

            // Just over the 2 s limit, so the unchanged levels are due again without the test
            // having to sleep.
            VornaTime::advanceForTesting (2001);
            engine.list.runPeriodicCycle();
            expect (app.waitFor (outputMeters, 2));

            // A change of about 10 dB goes out with the next cycle, with no time moved on.
            source.level = -30.0f;
            engine.list.runPeriodicCycle();
            expect (app.waitFor (outputMeters, 3));
        }

        beginTest ("the mixes are set again, and taken away, while the cycle, the announcements and the broadcasts run");
        {
            EngineClients engine (4, 2);
            // Three mixes against the engine's two, so a swap also changes the counts that a
            // running pass works with.
            RscUserList other;
            other.setChannelAndMixCount (4, 3);
            SteadyMeters meters;
            engine.list.setMeterSource (&meters);
            // Swallows the broadcasts, so thousands of passes put nothing on the network.
            engine.list.setBroadcastSenderForTesting ([] (int, oscpkt::Message) {});

            // Each pass reads the list in several places after its check for none; a swap to
            // none between them must not reach a pass that already started with a list.
            std::atomic<int> passes { 0 }, swaps { 0 };
            constexpr int passesWanted = 2000, swapsWanted = 2000;
            {
                // Declared before the workers and so destroyed after them, which keeps the capture
                // in place for as long as they exist.
                LogCapture quiet;
                TestWorkers workers;
                workers.add ([&engine, &passes] (int)
                {
                    engine.list.runPeriodicCycle();
                    engine.list.rebuildUserInfoMessages();
                    // With all four flags set, the broadcast that follows has every kind of
                    // message to build from the list.
                    engine.list.scheduleUserListBroadcast (true, true, true, true);
                    engine.list.runUserListBroadcast();
                    ++passes;
                });
                workers.add ([&engine, &other, &swaps] (int round)
                {
                    // The rounds go through no list, the other list and the engine's own, so both
                    // the change to none and the change back are repeated all the time.
                    RscUserList* const lists[] = { nullptr, &other, &engine.users };
                    engine.list.setUserList (lists[round % 3]);
                    ++swaps;
                });

                // The bound is only reached by a fault.
                const auto start = juce::Time::getMillisecondCounter();
                // Both counts must reach their goal, so neither worker can finish its share while
                // the other has barely started. The unsigned difference stays right even if the
                // millisecond counter wraps.
                while ((passes.load() < passesWanted || swaps.load() < swapsWanted)
                       && juce::Time::getMillisecondCounter() - start < 120000)
                    juce::Thread::sleep (5);
            }

            // The last swap may have left no list or the other one. That list and the meter source
            // are declared after the engine and so destroyed before it, which would leave the
            // engine with dangling pointers.
            engine.list.setUserList (&engine.users);
            engine.list.setMeterSource (nullptr);
            expect (passes.load() >= passesWanted && swaps.load() >= swapsWanted,
                    "passes " + juce::String (passes.load()) + ", swaps " + juce::String (swaps.load()));
        }

        beginTest ("two own addresses and three mixes give six announcements; the first of each carries the codes");
        {
            // The loopback address is in the list but gets no announcements: two network addresses
            // times three mixes make six.
            ScopedOwnAddresses own ({ juce::IPAddress ("192.168.10.5"), juce::IPAddress ("10.20.0.5"), juce::IPAddress::local() });
            EngineClients engine (4, 3);
            // Error code 13 appears as bit 13 of a hexadecimal mask: 1 << 13 = 0x2000, the text
            // expected in argument 16.
            ScopedErrorCode code (13);
            engine.list.rebuildUserInfoMessages();

            const auto cached = engine.list.getCachedAnnouncements();
            expectEquals ((int) cached.size(), 6);

            for (size_t i = 0; i < cached.size(); ++i)
            {
                // The announcements are grouped by address, three mixes each, so entries 0 and 3
                // are the first of their group.
                const bool first = i % 3 == 0;
                expectEquals ((int) cached[i].getArguments().size(), 18);
                expectEquals (stringArg (cached[i], 5), juce::String (i < 3 ? "192.168.10.5" : "10.20.0.5"));
                expectEquals (stringArg (cached[i], 16), juce::String (first ? "2000" : "0"));
            }

            // Capturing starts after the first rebuild, so only a message from the second one
            // would count.
            LogCapture log;
            engine.list.rebuildUserInfoMessages();
            expectEquals (log.countContaining ("UserList changed."), 0, "nothing changed, nothing rebuilt");
        }

        beginTest ("a mix model without a device configuration: expected on the application's engine, an error on a processor");
        {
            ScopedOwnAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("192.168.10.5") });
            for (const bool processor : { false, true })
            {
                VORNAdeviceConfigVORNAgorvel unitConfig;
                // A configuration registered for the unit is what marks it as a processor. Without
                // one, the engine counts as part of the application.
                if (processor)
                    setDeviceConfigOfThisUnit (&unitConfig);

                EngineClients engine (4, 2);
                engine.users.setDeviceConfig (nullptr);
                LogCapture log;
                engine.list.rebuildUserInfoMessages();
                // Both counts are checked in each round, so the message must appear at the right
                // severity and not at the other one as well.
                expectEquals (log.countStartingWith ("ERROR: DeviceConfig is not available. "), processor ? 1 : 0);
                expectEquals (log.countStartingWith ("DEBUG: DeviceConfig is not available. "), processor ? 0 : 1);
                // One own address times two mixes, although the model has no configuration to take
                // the counts from.
                expectEquals ((int) engine.list.getCachedAnnouncements().size(), 2, "announced with the list's own counts");

                // The global pointer must be cleared before unitConfig goes out of scope at the
                // end of this round.
                setDeviceConfigOfThisUnit (nullptr);
            }
        }

        beginTest ("an older application gets only the mismatch notice, and only from a named unit on a network");
        {
            struct Case { juce::Array<juce::IPAddress> own; const char* unitName; int expected; };
            // The notice needs a network address as well as a name of the unit's own. The second
            // row fails on the name VORNA:gorvel, the third because loopback is the only address.
            const Case cases[] = {
                { { juce::IPAddress ("192.168.10.5"), juce::IPAddress::local() }, "Rack A", 2 },
                { { juce::IPAddress ("192.168.10.5"), juce::IPAddress::local() }, "VORNA:gorvel", 0 },
                { { juce::IPAddress::local() }, "Rack A", 0 },
            };

            for (const auto& c : cases)
            {
                ScopedOwnAddresses own (c.own);
                EngineClients engine;
                engine.list.setUnitName (c.unitName);
                engine.list.rebuildUserInfoMessages();
                LoopbackPeer old ("127.0.0.1", 10620);
                engine.connect (old, "ab12", 40, 40909);
                // Waits only where something is expected, as the other rows would just run into
                // the time-out.
                if (c.expected > 0)
                    old.waitFor (controlUserInfo, c.expected);
                old.settle (300); // for any beyond those expected

                const auto received = old.withAddress (controlUserInfo);
                expectEquals ((int) received.size(), c.expected, c.unitName);
                for (auto& m : received)
                {
                    expectEquals (stringArg (m, 0), juce::String ("Version Mismatch"));
                    expectEquals ((int) m.getArguments().size(), 16, "15 arguments and the identifier");
                }
            }
        }

        beginTest ("a head-tracking sensor bound to a user is told that user's name after the announcements");
        {
            EngineClients engine;
            // The tracker is assigned before the sensor's first message, so the new record can be
            // bound to this user at once.
            engine.users.getUserForMix (2, false)->setTracker ("qs01");
            LoopbackPeer sensor ("127.0.0.1", 10635);

            // There is no connect step: this message alone creates the record, and its address
            // gives the type vorna:quasel.
            oscpkt::Message orientation ("/VORNAgorvel/quasel/Orientation");
            orientation.pushFloat (1.0f).pushFloat (0.0f).pushFloat (0.0f).pushFloat (0.0f);
            engine.send ("127.0.0.1", orientation, "qs01");

            auto record = engine.record ("qs01");
            expect (record != nullptr);
            if (record != nullptr)
            {
                expectEquals (record->getClientType(), juce::String ("vorna:quasel"));
                expect (record->getUserOfDevice() == engine.users.getUserForMix (2, false));
                // The orientation message carries no port, so the test enters the one its peer
                // listens on. Otherwise the name would not reach it.
                record->setPort (sensor.getPort());
                engine.list.sendUserListToDevice (record.get());
                expect (sensor.waitFor ("/ZQ/USRID"));
                expectEquals (stringArg (sensor.withAddress ("/ZQ/USRID").front(), 0),
                              engine.users.getUserForMix (2, false)->getName());
            }
        }

        beginTest ("a burst of broadcast requests runs once, 200 ms after the last, with all flags");
        {
            EngineClients engine;
            LoopbackPeer app ("127.0.0.1", 10630);
            engine.connect (app, "ab12");
            engine.switchUser (app, "ab12", 1, "");
            // Clears away what connecting and switching had queued. The sync then makes sure it
            // has all arrived before the peer is cleared, so the counts below start from zero.
            engine.list.runPeriodicCycle();
            expect (app.sync(), "what the first cycle sent arrived");
            app.clear();

            // Only the test moves time between the requests and the cycles: 150 + 150 ms
            // lie within 200 ms of the last request however slowly the machine runs.
            const auto snapshotAddress = engine.users.makeSnapshotListMessages().front().addressPattern();
            VornaTime::freezeForTesting (true);
            engine.list.scheduleUserListBroadcast (false, false, true, false);
            VornaTime::advanceForTesting (150);
            // Requested at 150 ms, so the broadcast is now due at 350. The cycle at 300 must send
            // nothing, though it would have if the first request's 200 ms still held.
            engine.list.scheduleUserListBroadcast (false, false, true, false);
            VornaTime::advanceForTesting (150);
            engine.list.runPeriodicCycle();
            // The clock is shared, so it must run again before later tests. No cycle runs while
            // the peer settles, so nothing can be sent in that time.
            VornaTime::freezeForTesting (false);
            app.settle();
            expectEquals (app.count (snapshotAddress), 0, "the second request moved the time on");

            // 300 + 60 = 360 ms, past the due time of 350.
            VornaTime::advanceForTesting (60);
            engine.list.runPeriodicCycle();
            // The second cycle checks that the request was used up and does not send again.
            engine.list.runPeriodicCycle();
            expect (app.waitFor (snapshotAddress));
            app.settle();
            expectEquals (app.count (snapshotAddress), 1);
        }

        beginTest ("HereIam: first after the short interval, then every repeat interval, logged once, to port 9111");
        {
            EngineClients engine;
            std::vector<std::pair<int, std::string>> sent;
            // The list of sent messages and its lock are declared before the announcer and so
            // outlive it, as its sender writes to them. The lock is there because the announcer's
            // timer can call the sender from another thread.
            juce::CriticalSection sentLock;
            VORNASendUserListBroadcast announcer (30000, 90000, [&] (int port, oscpkt::Message m)
            {
                const juce::ScopedLock sl (sentLock);
                sent.emplace_back (port, m.addressPattern());
                expect (m.getArguments().empty());
            });

            LogCapture log;
            // Without a device list nothing may go out, and the attempt must not use up the short
            // first interval, which is checked below.
            announcer.sendHereIAm();
            expectEquals (log.countStartingWith ("CRITICAL: Trying to send HereIAm but no deviceList available."), 1);
            expect (sent.empty());

            announcer.setDeviceList (&engine.list);
            expectEquals (announcer.getCurrentIntervalMs(), 30000);
            // The first call that sends switches to 90000 ms and logs it. The second sends as well
            // but must not log again.
            announcer.sendHereIAm();
            announcer.sendHereIAm();
            expectEquals (log.countStartingWith ("CRITICAL: Adjusting HereIAm to fire every 90000ms."), 1);
            expectEquals (announcer.getCurrentIntervalMs(), 90000);

            // The announcer is still alive, so the vector is read under the lock. Being declared
            // later, the lock is released before the announcer is destroyed.
            const juce::ScopedLock sl (sentLock);
            expectEquals ((int) sent.size(), 2);
            for (auto& [port, address] : sent)
            {
                expectEquals (port, 9111);
                expectEquals (address, std::string ("/Vq/HereIam"));
            }
        }

        beginTest ("HereIam fires on the timer at the injected intervals");
        {
            EngineClients engine;
            // Atomic, because the timer raises it while the test thread reads it.
            std::atomic<int> count { 0 };
            // The first signal comes after 30 ms and the next two 90 ms apart, so three take about
            // 210 ms. The interval read at the end must then be the longer one.
            VORNASendUserListBroadcast announcer (30, 90, [&] (int, oscpkt::Message) { ++count; });
            announcer.setDeviceList (&engine.list);
            // The announcer's own timer, in real time: the injected intervals keep it short.
            expect (waitUntil ([&] { return count.load() >= 3; }), "three HereIam on the timer: " + juce::String (count.load()));
            expectEquals (announcer.getCurrentIntervalMs(), 90);
        }
    }
};

static EngineClientsCycleTests engineClientsCycleTests;
