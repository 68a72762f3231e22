/*
 * Exercises OscMessageHandler with real worker threads: address filtering, queue order, client
 * ids, dismissal of old or superseded packets, links to handlers being deleted, and statistics. A
 * recording subclass runs an action supplied by the test and then notes what it was given. Tests
 * about queued packets first hold the worker inside such an action, fill the queue, and then
 * release it, so the queue's contents do not depend on timing. Age and duration are produced by
 * moving VornaTime's clock instead of sleeping.
 */
#include "TestHelpers.h"
#include "messaging/OscAddresses.h"
#include "messaging/OscMessageHandler.h"
#include "messaging/VornaTime.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    // A handler whose handleOSC runs a test's action and records what it saw.
    class RecordingHandler : public OscMessageHandler
    {
    public:
        explicit RecordingHandler (const juce::String& name) : OscMessageHandler (name) {}
        // Has to happen in this destructor and not be left to the base class: by then the lists,
        // the lock and this handleOSC override would be gone, while a worker job could still be
        // using them.
        ~RecordingHandler() override { shutDownHandler(); }

        // The action runs first and without the lock, so a test can block the worker in it and
        // still call count(). Recording afterwards means that a counted message has also finished
        // its action.
        bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                        const OscAddress& address, bool relayed) override
        {
            if (action)
                action (message);

            const juce::ScopedLock sl (lock);
            addresses.add (address.getText());
            sources.add (source);
            // getCurrentThread returns null on a thread that JUCE did not start, so the name is
            // then recorded as empty.
            threadNames.add (juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName()
                                                                         : juce::String());
            relayedFlags.add (relayed);

            // A message without a leading int32 is recorded as -1. That keeps firstInts in step
            // with the other lists and marks blocking jobs in the expected order below.
            std::int32_t first = -1;
            message.arg().popInt32 (first);
            firstInts.add (first);
            return true;
        }

        int count() const { const juce::ScopedLock sl (lock); return addresses.size(); }

        // Read by the worker without the lock, so a test sets it before queueing the first packet.
        std::function<void (const oscpkt::Message&)> action;
        // Guards the lists below, which the worker fills while the test thread reads them.
        juce::CriticalSection lock;
        juce::StringArray addresses, sources, threadNames;
        juce::Array<bool> relayedFlags;
        juce::Array<int> firstInts;
    };

    // Copies the message, so the caller's object may go out of scope while the packet is queued.
    // The address is filled in and the relayed flag is false, as for a packet already examined.
    OscMessageHandler::HandleOSC::Ptr makePacket (const oscpkt::Message& m, const juce::String& source = "127.0.0.1")
    {
        return new OscMessageHandler::HandleOSC (source, std::make_unique<oscpkt::Message> (m),
                                                 std::make_unique<OscAddress> (juce::String (m.addressPattern())), false);
    }

    // Holds a handler's worker inside handleOSC until released.
    struct WorkerGate
    {
        // entered tells the test that the worker is inside the action; release lets it go on.
        juce::WaitableEvent entered, release;

        // The returned function keeps this gate's address and the text pointer, so both must
        // outlive the handler's jobs. The tests declare the gate before the handler, which
        // destroys it after the handler.
        std::function<void (const oscpkt::Message&)> blockOn (const char* address)
        {
            return [this, address] (const oscpkt::Message& m)
            {
                if (m.addressPattern() == address)
                {
                    entered.signal();
                    // The limit on the wait lets a failed test end instead of hanging with its
                    // worker held.
                    release.wait (generousWaitMs);
                }
            };
        }
    };
}

class OscMessageHandlerTests : public juce::UnitTest
{
public:
    OscMessageHandlerTests() : juce::UnitTest ("OscMessageHandler", "messaging") {}

    void runTest() override
    {
        beginTest ("address prefixes");
        {
            RecordingHandler h ("PrefixTest");
            // With no prefix set, a handler refuses the address rather than accepting everything.
            expect (! h.acceptsAddress ("/VORNAgorvel/control/SwitchUser"));

            h.addAddressPrefix ("/VORNAgorvel");
            expect (h.acceptsAddress ("/VORNAgorvel/control/SwitchUser"));
            expect (! h.acceptsAddress ("/vornagorvel/control/switchuser"));

            // Adding the same prefix twice must leave one entry, since a single removal below has
            // to be enough to refuse the address.
            h.addAddressPrefix ("/VORNAgorvel");
            expectEquals (h.getAddressPrefixes().size(), 1);

            h.addAddressPrefix ("/Vq/");
            h.removeAddressPrefix ("/VORNAgorvel");
            expect (! h.acceptsAddress ("/VORNAgorvel/x"));
            expect (h.acceptsAddress ("/Vq/Ping"));

            // Setting replaces the whole list, including the "/Vq/" added before.
            h.setAddressPrefix ("/Vg");
            expectEquals (h.getAddressPrefixes().joinIntoString (","), juce::String ("/Vg"));
        }

        beginTest ("queued messages run on the handler's own named thread, in order");
        {
            RecordingHandler h ("NamedWorker");
            // The loop index travels as the first argument, so the recorded integers show the
            // order of handling.
            for (int i = 0; i < 50; ++i)
            {
                oscpkt::Message m ("/Vg/ui/1/ch/1/gaindB");
                m.pushInt32 (i);
                h.queueOscPacket (makePacket (m));
            }

            expect (waitUntil ([&] { return h.count() == 50; }));
            const juce::ScopedLock sl (h.lock);
            expectEquals (h.threadNames[0], juce::String ("NamedWorker"));
            for (int i = 0; i < 50; ++i)
                expectEquals (h.firstInts[i], i);
        }

        beginTest ("trailing client id and the dismissal key");
        {
            struct Case { std::function<void (oscpkt::Message&)> add; const char* expectedId; };
            const Case cases[] = {
                { [] (oscpkt::Message& m) { m.pushStr ("ab12"); }, "ab12" },
                { [] (oscpkt::Message& m) { m.pushStr (std::string (32, 'f')); }, "ffffffffffffffffffffffffffffffff" },
                { [] (oscpkt::Message& m) { m.pushStr ("abcde"); }, ".0.1" },
                { [] (oscpkt::Message& m) { m.pushInt32 (5); }, ".0.1" },
                { [] (oscpkt::Message&) {}, ".0.1" },
                // characters, not bytes, are counted
                { [] (oscpkt::Message& m) { m.pushStr ("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f"); }, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f" },
                { [] (oscpkt::Message& m) { m.pushStr ("\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9fx"); }, ".0.1" },
                { [] (oscpkt::Message& m) { m.pushStr ("abc"); }, ".0.1" },
            };

            for (auto& c : cases)
            {
                oscpkt::Message m ("/VORNAgorvel/control/RequestUserList");
                c.add (m);
                auto p = makePacket (m, "127.0.0.1");
                expectEquals (p->clientId, juce::String (juce::CharPointer_UTF8 (c.expectedId)));
                // The key hashes address, client id and source joined by slashes, so two packets
                // share it when these three agree, whatever their other arguments are.
                expectEquals (p->dismissalKey.load(),
                              OscAddress::hashOf ("/VORNAgorvel/control/RequestUserList/" + p->clientId + "/127.0.0.1"));
            }

            // 32 characters of four bytes each, and many identifiers in turn: each message
            // keeps its own, however often the others recur between them.
            juce::String wide;
            // The resulting id is 32 characters but 128 bytes long, the longest form UTF-8 allows
            // for an accepted length.
            for (int i = 0; i < 32; ++i)
                wide += juce::String (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e"));
            expectEquals (getTrailingIdArgument (oscpkt::Message ("/Vg/x").pushStr (wide.toStdString())), wide);

            bool allOwn = true;
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < 200; ++i)
                {
                    // The values 0x1000 to 0x10c7 give four hex digits each, a length accepted as
                    // an id, and 200 different ids come round three times.
                    const auto id = juce::String::toHexString (0x1000 + i);
                    oscpkt::Message m ("/Vg/ui/1/mute");
                    m.pushInt32 (1).pushStr (id.toStdString());
                    // Gathers 600 comparisons in one flag, so the test reports a single result.
                    allOwn = allOwn && getTrailingIdArgument (m) == id;
                }
            expect (allOwn, "an identifier read as another's");
        }

        beginTest ("a disabled handler drops what is queued to it");
        {
            RecordingHandler h ("Disabled");
            h.setEnabled (false);
            // Both ways in are tried: a ready-made packet put in the queue, and a message passed
            // to handleIncomingMessage.
            h.queueOscPacket (makePacket (oscpkt::Message ("/a")));
            h.handleIncomingMessage ({}, oscpkt::Message ("/b"), "/b", false);
            juce::Thread::sleep (50); // a message not dropped would be handled meanwhile: only a short look
            expectEquals (h.count(), 0);
        }

        beginTest ("old jobs are dismissed; slow jobs are reported");
        {
            LogCapture log;
            WorkerGate gate;
            RecordingHandler h ("AgeTest");
            std::atomic<juce::uint32> slowBy { 0 };
            auto block = gate.blockOn ("/block");
            // One action serves both halves of the test: it holds "/block" at the gate, and for
            // "/slow" it moves the clock as though the handling had taken that long.
            h.action = [&slowBy, block] (const oscpkt::Message& m)
            {
                block (m);
                if (m.addressPattern() == "/slow")
                    VornaTime::advanceForTesting (slowBy.load());
            };

            h.queueOscPacket (makePacket (oscpkt::Message ("/block")));
            // Without this wait "/old" might be queued before "/block" has started, and the clock
            // could then jump while both are still waiting.
            expect (gate.entered.wait (generousWaitMs), "the worker is held");
            h.queueOscPacket (makePacket (oscpkt::Message ("/old")));
            // "/old" is now at least 200001 ms old, though hardly any real time has passed.
            // "/block" has already started, so just one dismissal is expected.
            VornaTime::advanceForTesting (200001);
            gate.release.signal();

            expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: Dismissing OSC packet that is ") == 1; }));
            // An empty pool means that the worker is past "/old", so its absence from the records
            // is final and not merely early.
            expect (waitUntil ([&] { return h.getPool().getNumJobs() == 0; }));
            {
                const juce::ScopedLock sl (h.lock);
                expect (! h.addresses.contains ("/old"));
            }
            // The exact age depends on the real time spent in the queue as well, so the number is
            // read from the text and compared with a lower limit.
            for (auto& line : log.getLines())
                if (line.startsWith ("CRITICAL: Dismissing OSC packet that is "))
                    expect (line.endsWith (" ms old.") && line.fromFirstOccurrenceOf ("is ", false, false).getIntValue() > 200000, line);

            // Durations: the handler moves the frozen clock by a given amount.
            VornaTime::freezeForTesting (true);
            struct Case { juce::uint32 duration; const char* expectedStart; };
            // 1000 ms must pass unreported, 1500 ms gives an INFO line and 6000 ms a CRITICAL one.
            const Case cases[] = { { 1000, nullptr }, { 1500, "INFO: took 1500 ms to process OSC msg to /slow" },
                                   { 6000, "CRITICAL: took 6000 ms to process OSC msg to /slow" } };

            for (auto& c : cases)
            {
                log.clear();
                const auto before = h.count();
                // Set while the pool is empty, so no running job can pick up the value meant for
                // the next case.
                slowBy = c.duration;
                h.queueOscPacket (makePacket (oscpkt::Message ("/slow")));
                // The duration line is written after the handler returns, before the job ends.
                expect (waitUntil ([&] { return h.count() == before + 1 && h.getPool().getNumJobs() == 0; }));

                const int tookLines = log.countContaining ("took ");
                if (c.expectedStart == nullptr)
                    expectEquals (tookLines, 0);
                else
                    expectEquals (log.countStartingWith (c.expectedStart), 1);
            }
            // The clock is shared through static calls, so leaving it frozen would stop time for
            // the tests that follow.
            VornaTime::freezeForTesting (false);
        }

        beginTest ("a superseded queued copy at index 20 or beyond is dismissed");
        {
            WorkerGate gate;
            RecordingHandler h ("SupersedeTest");
            h.setDismissSuperseded (true);
            h.action = gate.blockOn ("/block");
            h.queueOscPacket (makePacket (oscpkt::Message ("/block")));
            expect (gate.entered.wait (generousWaitMs), "the worker is held");

            // index 0 is the running job; copies 1..24 follow it
            for (int i = 1; i <= 24; ++i)
            {
                // The copies share address, client id and source, and so their dismissal key; the
                // integer tells them apart in the records.
                oscpkt::Message m (OscAddresses::controlRequestUserList.getText().toStdString());
                m.pushInt32 (i).pushStr ("ab12");
                h.queueOscPacket (makePacket (m));
            }

            // The blocking job and copies 1 to 19 fill indexes 0 to 19. Copy 20 lands at index 20
            // and is replaced by 21, which gives way to 22 and so on up to 24. That leaves 1 + 19
            // + 1 = 21 jobs.
            expectEquals (h.getPool().getNumJobs(), 21);
            gate.release.signal();
            expect (waitUntil ([&] { return h.count() == 21; }));

            juce::Array<int> expected;
            expected.add (-1); // the blocking job
            for (int i = 1; i <= 19; ++i)
                expected.add (i);
            // Copies 20 to 23 are missing: the newest request survives, and those below index 20
            // keep their places.
            expected.add (24);
            const juce::ScopedLock sl (h.lock);
            expect (h.firstInts == expected);
        }

        beginTest ("copies without a client id, or of other addresses, are never dismissed");
        {
            WorkerGate gate;
            RecordingHandler h ("NoIdTest");
            h.setDismissSuperseded (true);
            h.action = gate.blockOn ("/block");
            h.queueOscPacket (makePacket (oscpkt::Message ("/block")));
            expect (gate.entered.wait (generousWaitMs), "the worker is held");

            for (int i = 1; i <= 24; ++i)
            {
                // This address is checked for pending copies, as the previous test shows, but the
                // message has no client id. The one below has an id, but its address is not on the
                // list. Either lack alone must prevent dismissal.
                oscpkt::Message noId (OscAddresses::controlRequestUserList.getText().toStdString());
                noId.pushInt32 (i);
                h.queueOscPacket (makePacket (noId));

                oscpkt::Message other ("/Vg/ui/1/ch/1/gaindB");
                other.pushInt32 (i).pushStr ("ab12");
                h.queueOscPacket (makePacket (other));
            }

            // The blocking job plus 24 messages of both kinds makes 1 + 2 * 24 = 49, so nothing
            // was dropped while queueing.
            expectEquals (h.getPool().getNumJobs(), 49);
            gate.release.signal();
            expect (waitUntil ([&] { return h.count() == 49; }));
        }

        beginTest ("pending-job checks apply to the listed addresses only");
        {
            expect (shouldCheckPendingJobsFor ("/Vg/requestAll"));
            // The entry matches the whole address; a longer address beginning with it does not
            // count.
            expect (! shouldCheckPendingJobsFor ("/Vg/requestAll/x"));
            expect (shouldCheckPendingJobsFor ("/Vq/control/autoconnect"));
            expect (shouldCheckPendingJobsFor ("/VORNAgorvel/user/OutputMeters/Relayed"));
            expect (shouldCheckPendingJobsFor ("/VORNAgorvel/control/SwitchUser"));
            expect (! shouldCheckPendingJobsFor ("/Vg/ui/1/ch/1/gaindB"));
        }

        beginTest ("dispatch derives the relayed flag when the packet has no address yet");
        {
            RecordingHandler h ("RelayTest");
            h.addAddressPrefix ("/VORNAgorvel");

            for (auto text : { "/VORNAgorvel/control/SwitchUser/Relayed", "/VORNAgorvel/control/SwitchUser" })
            {
                // The null address makes the dispatch work it out from the message: a trailing
                // "/Relayed" is cut off and turned into the flag, so both texts reach the handler
                // as the same address.
                OscMessageHandler::HandleOSC::Ptr p = new OscMessageHandler::HandleOSC (
                    "127.0.0.1", std::make_unique<oscpkt::Message> (text), nullptr, false);
                OscMessageHandler::dispatchToHandler (p, &h);
            }

            // "/Vq/Ping" lies outside the handler's prefix and must leave no record.
            OscMessageHandler::HandleOSC::Ptr refused = new OscMessageHandler::HandleOSC (
                "127.0.0.1", std::make_unique<oscpkt::Message> ("/Vq/Ping"), nullptr, false);
            OscMessageHandler::dispatchToHandler (refused, &h);

            // The records are read without waiting, so the test also demands that
            // dispatchToHandler has finished handling when it returns.
            const juce::ScopedLock sl (h.lock);
            expectEquals (h.addresses.joinIntoString (","),
                          juce::String ("/VORNAgorvel/control/SwitchUser,/VORNAgorvel/control/SwitchUser"));
            expect (h.relayedFlags == juce::Array<bool> { true, false });
        }

        beginTest ("dismissing incoming jobs");
        {
            LogCapture log;
            WorkerGate gate;
            RecordingHandler h ("DismissTest");
            h.action = gate.blockOn ("/block");
            h.queueOscPacket (makePacket (oscpkt::Message ("/block")));
            expect (gate.entered.wait (generousWaitMs), "the worker is held");
            // These wait behind the held job and give the dismissal something to work on.
            for (int i = 0; i < 10; ++i)
                h.queueOscPacket (makePacket (oscpkt::Message ("/queued")));

            // From here the worker runs alongside the dismissal, and how many queued messages it
            // still handles depends on timing. The checks therefore cover the flag, the log line
            // and the emptied pool, not the number handled.
            gate.release.signal();
            h.dismissOldestIncoming (true);
            expect (h.isDismissing());
            expect (log.getLines().contains ("DEBUG: Dismissing ALL oldest incoming UDP/OSC packets"));
            expect (waitUntil ([&] { return h.getPool().getNumJobs() == 0; }));
        }

        beginTest ("dismissing every handler's queue calls them outside the handler list's lock");
        {
            // A handler whose dismissal waits until another handler has been made: the list's
            // lock, held across the call, would keep the new handler's constructor waiting.
            struct SlowDismissal : RecordingHandler
            {
                SlowDismissal() : RecordingHandler ("SlowDismissal") {}
                // Shuts down at this level too, while the overridden dismissal and the events it
                // uses still exist.
                ~SlowDismissal() override { shutDownHandler(); }

                // Reports that the dismissal is under way and then waits for the other thread. The
                // result is false if the wait times out, which is what a lock held across this
                // call would cause.
                void dismissOldestIncoming (bool log) override
                {
                    if (waitFor != nullptr)
                    {
                        entered.signal();
                        madeMeanwhile = waitFor->wait (generousWaitMs);
                    }

                    RecordingHandler::dismissOldestIncoming (log);
                }

                juce::WaitableEvent entered;
                // Null makes the dismissal go straight to the base class. The test clears it once
                // the event has served its purpose.
                juce::WaitableEvent* waitFor = nullptr;
                std::atomic<bool> madeMeanwhile { false };
            };

            juce::WaitableEvent made;
            SlowDismissal slow;
            slow.waitFor = &made;
            RecordingHandler dismissing ("Dismissing");

            // The new handler has to come from a second thread, because this one is busy inside
            // dismissAllIncoming. Waiting for entered makes sure the dismissal has already begun,
            // and made is signalled after the constructor has returned.
            std::thread maker ([&]
            {
                if (slow.entered.wait (generousWaitMs))
                {
                    RecordingHandler other ("MadeMeanwhile");
                    made.signal();
                }
            });

            // Called on one handler, but it must reach the others as well: "slow" is a different
            // object, and its override is what lets the maker thread proceed.
            dismissing.dismissAllIncoming (false);
            maker.join();
            slow.waitFor = nullptr;
            expect (slow.madeMeanwhile.load(), "a handler could be made while the handlers were dismissed");

            // A handler deleted while the copied list is walked is not called any more.
            auto going = std::make_unique<RecordingHandler> ("Going");
            // The link does not keep the handler alive. It reports the deletion through isAlive,
            // and use returns false without calling the function.
            auto link = going->getLink();
            expect (link.isAlive());
            going.reset();
            expect (! link.isAlive());
            expect (! link.use ([this] (OscMessageHandler&) { expect (false, "used after deletion"); }));
        }

        beginTest ("a handler going while threads use it through links: every use ends before it is gone, none begins after");
        {
            // Notes the uses still running when its retirement ends; a use that finds it
            // retired began too late.
            struct GoingHandler : RecordingHandler
            {
                explicit GoingHandler (std::atomic<int>& runningAtRetirement)
                    : RecordingHandler ("GoingWhileUsed"), atRetirement (runningAtRetirement) {}

                // The order matters: shutDownHandler has to wait for running uses and refuse new
                // ones, so the count read after it must be 0. A use that still sees retired set
                // has begun too late.
                ~GoingHandler() override
                {
                    shutDownHandler();
                    atRetirement = usesRunning.load();
                    retired = true;
                }

                // Refers to a variable of the test, because the handler itself no longer exists
                // when the value is checked.
                std::atomic<int>& atRetirement;
                std::atomic<int> usesRunning { 0 };
                std::atomic<bool> retired { false };
            };

            constexpr int numUsers = 3;
            // runningAtRetirement starts at -1, so a destructor that never stored its count cannot
            // pass for a correct 0.
            std::atomic<int> uses { 0 }, refused { 0 }, lateUses { 0 }, runningAtRetirement { -1 };
            std::atomic<bool> stop { false };
            auto going = std::make_unique<GoingHandler> (runningAtRetirement);
            std::vector<std::thread> users;

            // Each thread owns its copy of the link, taken before the handler is deleted; the
            // unique_ptr itself stays with the test thread.
            for (int t = 0; t < numUsers; ++t)
                users.emplace_back ([&, link = going->getLink()]
                {
                    while (! stop.load())
                    {
                        const bool used = link.use ([&] (OscMessageHandler& h)
                        {
                            auto& g = static_cast<GoingHandler&> (h);
                            // Raised before the other steps and lowered last, so a use in progress
                            // shows in the count for the whole of its work.
                            ++g.usesRunning;
                            if (g.retired.load())
                                ++lateUses;
                            ++uses;
                            --g.usesRunning;
                        });

                        if (! used)
                            ++refused;
                    }
                });

            // Waiting for more than 3000 uses makes sure the threads are busy when the deletion
            // begins, so it has to compete with running uses.
            expect (waitUntil ([&] { return uses.load() > 3000; }));
            going.reset();
            // Read after the deletion has finished. Any later use would raise the counter above
            // this value.
            const int usesBefore = uses.load();
            // The threads go on trying, and over 3000 refusals give a late use ample chance to
            // show before they are stopped.
            expect (waitUntil ([&] { return refused.load() > 3000; }));
            stop = true;

            for (auto& user : users)
                user.join();

            expectEquals (runningAtRetirement.load(), 0);
            expectEquals (lateUses.load(), 0);
            expectEquals (uses.load(), usesBefore, "uses after the handler was gone");
        }

        beginTest ("statistics");
        {
            LogCapture log;
            // Level 0 switches the statistics off, and asking for them then gives a fixed text
            // instead of figures.
            setOscDebugLevel (0);
            expectEquals (getIncomingOscStatistics(), juce::String ("Osc Statistics disabled"));
            expect (log.getLines().contains ("CRITICAL: OSC Debug Level set to 0"));

            // Clears the counts first, as the figures are not tied to one handler and earlier
            // tests have handled messages too.
            resetIncomingOscStatistics();
            setOscDebugLevel (1);
            {
                // The handler is gone before the statistics are read, so they must outlive it.
                RecordingHandler h ("StatsTest");
                for (auto a : { "/Vg/ui/1/ch/2/gaindB", "/Vg/ui/12/ch/7/gaindB", "/Vg/ui/3/mute" })
                    h.queueOscPacket (makePacket (oscpkt::Message (a)));
                // Counted after the handler returns, before the job ends.
                expect (waitUntil ([&] { return h.count() == 3 && h.getPool().getNumJobs() == 0; }));
            }

            // Numbers in the address are dropped for grouping: ui/1/ch/2 and ui/12/ch/7 both
            // become ui//ch/, which gives gaindB a count of 2 and mute a count of 1.
            const auto stats = getIncomingOscStatistics();
            // Switched off again before the checks, so the debug level does not carry over into
            // other tests.
            setOscDebugLevel (0);

            expect (stats.startsWith ("Incoming OSC Statistics over "), stats);
            expect (stats.contains ("/Vg/ui//ch//gaindB : Count: 2. Rate: "), stats);
            expect (stats.contains ("/Vg/ui//mute : Count: 1. Rate: "), stats);
            expect (stats.indexOf ("/Vg/ui//ch//gaindB") < stats.indexOf ("/Vg/ui//mute"));
        }
    }
};

static OscMessageHandlerTests oscMessageHandlerTests;
