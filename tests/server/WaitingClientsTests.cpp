/*
 * Checks that waiting clients stay bounded in number, in how fast they are created and in how
 * often they are answered. The first two blocks use WaitingClients alone on a frozen clock, so an
 * allowance refills only when the test advances time. The last block sends connect requests
 * through the engine's device list and loopback sockets, where real time passes, so it checks an
 * upper bound on the answers instead of an exact count. The log texts spell out 16 and 1024 and
 * must follow if those constants change.
 */
#include "EngineClientsTestSupport.h"
#include "messaging/VornaTime.h"
#include "server/WaitingClients.h"

namespace
{
    // The key is what find and take look up. The address stored in the record is separate from the
    // one passed to add, and the per-address bound counts the latter.
    std::shared_ptr<RscOSCDevice> waitingRecord (const juce::String& key, const char* address)
    {
        return std::make_shared<RscOSCDevice> (juce::IPAddress (address), 9111, key, "Unknown", nullptr);
    }

    // The clock stands still for a scope; time then moves only when the test says so.
    struct FrozenClock
    {
        FrozenClock() { VornaTime::freezeForTesting (true); }
        // Undoes the offset as well as the freeze, so tests that run later do not start with a
        // shifted clock.
        ~FrozenClock() { VornaTime::freezeForTesting (false); VornaTime::resetTestOffset(); }
    };
}

class WaitingClientsTests : public juce::UnitTest
{
public:
    WaitingClientsTests() : juce::UnitTest ("WaitingClients", "server") {}

    void runTest() override
    {
        beginTest ("records per source address and in all are bounded, each bound logged when it bites");
        {
            // Declared first and therefore destroyed last, so time stays frozen for as long as the
            // waiting list exists.
            FrozenClock clock;
            WaitingClients waiting;
            LogCapture log;

            // Of the 40 records, a000 to a015 get in and the other 24 are refused, yet the
            // refusals share a single log line.
            for (int i = 0; i < 40; ++i)
                waiting.add (waitingRecord ("a" + juce::String (i).paddedLeft ('0', 3), "192.0.2.1"), juce::IPAddress ("192.0.2.1"));

            expectEquals (waiting.size(), WaitingClients::maxPerAddress);
            expectEquals (log.countStartingWith ("WARNING: Client from 192.0.2.1 refused: 16 clients wait there already"), 1);
            expect (waiting.add (waitingRecord ("b000", "192.0.2.2"), juce::IPAddress ("192.0.2.2")), "another computer still gets in");
            expect (waiting.find ("a015") != nullptr && waiting.find ("a016") == nullptr);

            // Taking a record out frees its place at once, without any time passing.
            expect (waiting.take ("a000") != nullptr);
            expect (waiting.add (waitingRecord ("a100", "192.0.2.1"), juce::IPAddress ("192.0.2.1")), "a place came free");

            // Fill to the total from many addresses, the creation rate allowing it over time.
            for (int n = 0; waiting.size() < WaitingClients::maxTotal && n < 10000; ++n)
            {
                // 5 ms per try allows 200 tries a second. A try refused by the creation rate is
                // simply followed by the next n, and 10000 tries end the loop if the list never
                // fills.
                VornaTime::advanceForTesting (5);
                const juce::IPAddress address (10, (juce::uint8) (n / 4000), (juce::uint8) ((n / 16) % 250), 1);
                waiting.add (waitingRecord ("t" + juce::String (n).paddedLeft ('0', 4), "10.0.0.1"), address);
            }

            expectEquals (waiting.size(), WaitingClients::maxTotal);
            // This address has no record yet, so only the total can be the reason for the refusal.
            expect (! waiting.add (waitingRecord ("late", "198.51.100.9"), juce::IPAddress ("198.51.100.9")));
            expectEquals (log.countStartingWith ("WARNING: Client from 198.51.100.9 refused: all 1024 waiting clients are in use"), 1);
        }

        beginTest ("new records are made at a bounded rate; connect requests are answered at a bounded rate per address");
        {
            FrozenClock clock;
            WaitingClients waiting;
            LogCapture log;

            int made = 0;
            // All 1000 addresses differ and the clock stands still, which leaves the creation rate
            // as the only bound that can refuse a record.
            for (int i = 0; i < 1000; ++i)
                made += waiting.add (waitingRecord ("r" + juce::String (i).paddedLeft ('0', 3), "10.0.0.1"),
                                     juce::IPAddress (10, 1, (juce::uint8) (i / 10), (juce::uint8) (i % 10 + 1))) ? 1 : 0;
            expectEquals (made, (int) WaitingClients::creationBurst, "a burst of a hundred reconnecting clients fits");
            VornaTime::advanceForTesting (1000);
            expect (waiting.add (waitingRecord ("r999x", "10.0.0.1"), juce::IPAddress (10, 2, 0, 1)), "the rate refills");
            expectEquals (log.countStartingWith ("WARNING: Client from "), 1);

            const juce::IPAddress here (192, 0, 2, 50), there (192, 0, 2, 51);
            int answered = 0;
            for (int i = 0; i < 100; ++i)
                answered += waiting.mayAnswer (here) ? 1 : 0;
            expectEquals (answered, (int) WaitingClients::answerBurst);
            expect (waiting.mayAnswer (there), "another address is answered");
            VornaTime::advanceForTesting (1000);
            // One second gives this address two more answers; the third request in the same
            // instant is refused.
            expect (waiting.mayAnswer (here) && waiting.mayAnswer (here) && ! waiting.mayAnswer (here));
        }

        beginTest ("a flood of identifiers from one computer leaves the others' admission and answers alone");
        {
            EngineClients engine;
            engine.list.rebuildUserInfoMessages();
            // The announcements are built before anybody connects, so there is something to answer
            // with.
            expect (engine.list.getNumCachedAnnouncements() > 0);
            LoopbackPeer flood ("127.0.0.2", 10830), other ("127.0.0.3", 10835);

            for (int i = 0; i < 200; ++i)
                engine.connect (flood, "f" + juce::String (i).paddedLeft ('0', 3));

            // 200 different identifiers leave just 16 records, because they all come from one
            // address.
            expectEquals (engine.list.getNumWaitingDevices(), WaitingClients::maxPerAddress);

            engine.connect (other, "ok01");
            expect (engine.record ("ok01") != nullptr);
            expect (other.waitFor ("/VORNAapp/control/UserInfo"), "a new application is answered");

            // Repeated requests of one waiting record are answered at the bounded rate.
            expect (flood.sync(), "the answers to the flood arrived");
            // Clearing only after the sync keeps late answers to the 200 connects out of the count
            // below.
            flood.clear();
            for (int i = 0; i < 50; ++i)
                engine.connect (flood, "f000");
            flood.settle (400); // a bound on the answers: a slow machine only counts fewer
            const int answers = flood.count ("/VORNAapp/control/UserInfo");
            // One answer is a UserInfo message for each user, so the limit is the burst times the
            // number of users. Two more answers are allowed for what the rate refills in up to a
            // second.
            expect (answers <= (int) WaitingClients::answerBurst * engine.users.size() + 2 * engine.users.size(),
                    juce::String (answers));
        }
    }
};

static WaitingClientsTests waitingClientsTests;
