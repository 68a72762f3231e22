/*
 * Exercises the outgoing OSC sender, mostly over real UDP sockets on loopback addresses. Messages
 * go into the sender's queue, its thread takes them out in passes and bundles them per target, and
 * the tests decode the datagrams that arrive. Holding the passes while messages are queued makes
 * them one batch, or lets the queue be counted; flushing drops them. Pings and direct packet
 * writes bypass the queue, so a first message is sent and awaited to open the socket. Further
 * blocks cover delivery to local handlers, copies to secondary devices, broadcasts, and races
 * between threads that register, deliver and delete.
 */
#include "RecordingOscHandler.h"
#include "SettingsTestSupport.h"
#include "TestHelpers.h"
#include "TestWorkers.h"
#include "UdpTestReceiver.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMessageText.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/OscMsgSender.h"
#include "messaging/SenderServices.h"

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace
{
    // The messages of one received datagram: addresses, in order; "#" before a bundle's.
    juce::StringArray datagramAddresses (const std::vector<char>& datagram)
    {
        juce::StringArray out;
        // A bundle begins with '#' and a plain message with its address. The reader unpacks both
        // alike, so the marker is what lets a test tell them apart. The check for an empty
        // datagram protects the access to its first byte.
        if (! datagram.empty() && datagram[0] == '#')
            out.add ("#");

        oscpkt::PacketReader reader (datagram.data(), datagram.size());
        // Null means that no message is left and ends the loop.
        while (auto* m = reader.popMessage())
            out.add (m->addressPattern());

        return out;
    }

    // Joins the datagrams in order of arrival, so that one comparison covers grouping and order:
    // "# /a /b | /c" is a bundle of two followed by a plain message.
    juce::String describeAll (const UdpTestReceiver& receiver)
    {
        juce::StringArray all;
        for (auto& d : receiver.getDatagrams())
            all.add (datagramAddresses (d).joinIntoString (" "));
        return all.joinIntoString (" | ");
    }

    // A local handler standing for one address.
    class LocalHandler : public OscMessageHandler
    {
    public:
        LocalHandler (const juce::String& name, const juce::String& address)
            : OscMessageHandler (name), standsFor (address) {}
        // The shutdown has to run in this destructor: once its body is left, the lock and the list
        // that handleOSC uses are destroyed.
        ~LocalHandler() override { shutDownHandler(); }

        // The sender compares this address with a message's target to decide whether this handler
        // gets it.
        juce::IPAddress getLocalDeliveryAddress() const override { return standsFor; }

        bool handleOSC (const juce::String& source, const oscpkt::Message& m, const OscAddress& address, bool relayed) override
        {
            // Messages may arrive on another thread while the test reads the list, so both sides
            // take the lock. The relayed flag becomes part of the text, and a comparison of the
            // list covers it too.
            const juce::ScopedLock sl (lock);
            received.add (address.getText() + (relayed ? " relayed" : ""));
            return true;
        }

        // Returns a copy made under the lock, which the test can examine while further messages
        // come in.
        juce::StringArray getReceived() const { const juce::ScopedLock sl (lock); return received; }

    private:
        juce::IPAddress standsFor;
        juce::CriticalSection lock;
        juce::StringArray received;
    };

    // Keeps code and flag of a change at the same index of two arrays. There is no lock, so it
    // does not suit tests in which several threads notify at once.
    struct Listener : OscMsgSender::ConnectionChangeListener
    {
        void connectionChanged (int code, bool async) override { codes.add (code); asyncFlags.add (async); }
        juce::Array<int> codes;
        juce::Array<bool> asyncFlags;
    };
}

// The blocks of runTest make their own senders and receivers, so no queue or socket carries over
// from one to the next. The application settings are shared, however, so a block that changes one
// directly has to remove it again.
class OscMsgSenderTests : public juce::UnitTest
{
public:
    OscMsgSenderTests() : juce::UnitTest ("OscMsgSender", "messaging") {}

    void runTest() override
    {
        beginTest ("weak references first taken on several threads at once all lead to the sender");
        {
            // Client records of different threads take their first reference to a new sender
            // together; the framework makes the shared pointer behind them without a lock.
            for (int round = 0; round < 40; ++round)
            {
                // The shared pointer behind the weak references is made once per object, so each
                // round needs a new sender to have another chance at the race.
                OscMsgSender sender;
                std::atomic<int> ready { 0 };
                std::atomic<bool> go { false };
                // Sized before the threads start, because they hold references to the elements;
                // growing the vector later would move them.
                std::vector<juce::WeakReference<OscMsgSender>> refs (6);
                std::vector<std::thread> threads;
                for (auto& ref : refs)
                    threads.emplace_back ([&]
                    {
                        // The thread reports that it is there and then spins on the flag, so that
                        // the six assignments below happen as close together as possible.
                        ++ready;
                        while (! go)
                            std::this_thread::yield();
                        ref = &sender;
                    });

                // Releasing the flag before all six threads have arrived would let the early ones
                // finish alone, and the race would not be tried.
                while (ready < (int) refs.size())
                    std::this_thread::yield();
                go = true;
                // The joins must come before the references are read and before the sender goes
                // out of scope.
                for (auto& t : threads)
                    t.join();

                bool all = true;
                // A reference that lost the race would hold null or another pointer here, so it is
                // compared with the sender itself.
                for (auto& ref : refs)
                    all = all && ref.get() == &sender;
                expect (all);
            }
        }

        beginTest ("the send thread starts with the first message, once a derived sender is whole");
        {
            // A thread started by the base's constructor would run while the derived sender's
            // constructor still writes the object.
            struct WitnessSender : OscMsgSender
            {
                // The member is initialised after the base constructor has returned and before
                // this constructor ends, which is the moment at which a thread started by the base
                // would be seen.
                WitnessSender() : threadRanWhileBuilding (isThreadRunning()) {}
                const bool threadRanWhileBuilding;
            };

            UdpTestReceiver a (10600);
            WitnessSender sender;
            expect (! sender.threadRanWhileBuilding, "no send thread while a derived sender is built");

            sender.sendMessage (loopback, a.getPort(), message ("/first"));
            // The thread is expected to run as soon as sendMessage returns, so no waiting is
            // needed here.
            expect (sender.isThreadRunning());
            expectEquals (sender.getThreadName(), juce::String ("OscMsgSender"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }), "the first message goes out");
        }

        beginTest ("stopped before the process ends: the thread ends, what was queued goes, later messages start none");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            sender.sendMessage (loopback, a.getPort(), message ("/running"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }));

            // Holding the passes makes sure that the message is queued at first. After the
            // release, either an ordinary pass or the stopping itself may send it; the test
            // accepts both, as long as it goes out.
            sender.holdPassesForTesting (true);
            sender.sendMessage (loopback, a.getPort(), message ("/goodbye"));
            sender.holdPassesForTesting (false);
            sender.stopBeforeExit();

            expect (! sender.isThreadRunning(), "the send thread has ended");
            expect (waitUntil ([&] { return a.getNumDatagrams() == 2; }), "the last queued message went out");

            // What becomes of this message is not checked, just that it does not bring the ended
            // thread back.
            sender.sendMessage (loopback, a.getPort(), message ("/late"));
            expect (! sender.isThreadRunning(), "a later message starts no thread");
        }

        beginTest ("targets that are never sent to");
        {
            OscMsgSender sender;
            // With the passes held, an accepted message stays in the queue, so the count tells
            // accepted from refused.
            sender.holdPassesForTesting (true);

            // Port 12000 is the first refused port tried here, and 11999 below is still accepted.
            // The other two refusals come from a null target address and from a message whose
            // address pattern lacks its slash.
            sender.sendMessage (loopback, 12000, message ("/a"));
            sender.sendMessage (juce::IPAddress(), 9110, message ("/a"));
            oscpkt::Message broken ("no-slash");
            sender.sendMessage (loopback, 9110, broken);
            expectEquals (sender.getNumQueued(), 0);

            sender.sendMessage (loopback, 11999, message ("/a"));
            expectEquals (sender.getNumQueued(), 1);
            // Drops the one accepted message, so that it is not sent to port 11999.
            sender.flushOutgoingMessages();
        }

        beginTest ("identity, duplicates superseded, bundles per target");
        {
            UdpTestReceiver a (10600), b (10620);
            OscMsgSender sender;
            sender.holdPassesForTesting (true);

            // Six messages for a and one for b are queued in one batch. The second gain replaces
            // the first, and the two increments both stay because they add up. That leaves five
            // for a in one bundle, which the message for b in between does not split.
            sender.sendMessage (loopback, a.getPort(), message ("/first", 1));
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 1));
            // The fourth argument leaves out the identity, which is why this message has the tags
            // "i" further down while its neighbour has "is".
            sender.sendMessage (loopback, a.getPort(), message ("/second", 2), true);
            sender.sendMessage (loopback, b.getPort(), message ("/other", 3));
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 2));
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/grp/2/inc", 4));
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/grp/2/inc", 5));
            sender.holdPassesForTesting (false);

            expect (waitUntil ([&] { return a.getNumDatagrams() >= 1 && b.getNumDatagrams() >= 1; }),
                    describeAll (a) + " || " + describeAll (b));
            juce::Thread::sleep (50); // a datagram too many would come meanwhile: only a short look

            // The gain stands behind /second although it was first queued before it: the older
            // entry is removed and the newer one keeps its own place.
            expectEquals (describeAll (a), juce::String ("# /first /second /Vg/ui/1/ch/3/gaindB /Vg/ui/1/grp/2/inc /Vg/ui/1/grp/2/inc"));
            expectEquals (describeAll (b), juce::String ("# /other"));

            // The reader works on a raw pointer, so the datagram is kept in a local variable.
            const auto datagram = a.getDatagrams().front();
            oscpkt::PacketReader reader (datagram.data(), datagram.size());
            const auto* first = reader.popMessage();
            // The identity is appended as a last string argument behind the message's own integer.
            expect (first != nullptr && first->typeTags() == "is");
            std::int32_t v = 0;
            std::string id;
            first->arg().popInt32 (v).popStr (id);
            expectEquals (juce::String (id), sender.getUuid());
            expectEquals (sender.getUuid().length(), 4);

            const auto* second = reader.popMessage();
            expect (second != nullptr && second->typeTags() == "i"); // sent without identity

            const auto* gain = reader.popMessage();
            gain->arg().popInt32 (v);
            expectEquals (v, 2); // the newer value, at the place of the newer message
        }

        beginTest ("the identity a message carries follows a new identifier and a new form");
        {
            // The steps store the ShortUUID setting, so the block works on fresh settings that go
            // with this object.
            ScopedFreshAppSettings fresh;
            UdpTestReceiver a (10600);
            OscMsgSender sender;

            // The last string argument of each datagram received since the step began.
            const auto idsSince = [&] (size_t first)
            {
                juce::StringArray ids;
                const auto datagrams = a.getDatagrams();
                for (size_t d = first; d < datagrams.size(); ++d)
                {
                    oscpkt::PacketReader reader (datagrams[d].data(), datagrams[d].size());
                    const auto* m = reader.popMessage();
                    // Without a message, an empty list stands in and the result is "none". The
                    // reference keeps the temporary list alive to the end of the loop body.
                    const auto& args = m != nullptr ? m->getArguments() : std::vector<oscpkt::Message::Argument>();
                    // The identity is recognised by its place: a last argument of type s. The test
                    // messages end with an integer or have no arguments, so a string there can be
                    // nothing else.
                    ids.add (! args.empty() && args.back().type == 's' ? juce::String (args.back().text) : "none");
                }
                return ids.joinIntoString (" ");
            };

            struct Step { const char* what; std::function<void()> change; int length; };
            // The order matters. The identifier made in the second step must still be in use in
            // the last two, since their long and short forms are compared with it at the end.
            const Step steps[] = {
                { "first identity", [] {}, 4 },
                { "new identifier", [&] { expect (sender.createUuid()); }, 4 },
                { "long form", [&] { fresh.store ("ShortUUID", false); sender.applyUuidForm(); }, 32 },
                { "short form again", [&] { fresh.store ("ShortUUID", true); sender.applyUuidForm(); }, 4 },
            };

            juce::StringArray seen;
            for (auto& step : steps)
            {
                step.change();
                const auto id = sender.getUuid();
                expectEquals (id.length(), step.length, step.what);
                // An identity seen before means the change had no effect. The last step is the
                // exception, because it returns to the short form of the second.
                expect (! seen.contains (id) || juce::String (step.what) == "short form again", step.what);

                // A queued message, a ping written at once and a message without identity.
                const auto first = a.getNumDatagrams();
                // Each message is awaited before the next is sent. Otherwise the ping, which is
                // written at once, could overtake the queued message, and the datagrams would no
                // longer be in the order that the comparison expects.
                sender.sendMessage (loopback, a.getPort(), message ("/identity/check", 1));
                expect (waitUntil ([&] { return a.getNumDatagrams() >= first + 1; }));
                sender.sendMessage (loopback, a.getPort(), oscpkt::Message ("/Vq/Ping"));
                expect (waitUntil ([&] { return a.getNumDatagrams() >= first + 2; }));
                sender.sendMessage (loopback, a.getPort(), message ("/identity/none", 2), true);
                expect (waitUntil ([&] { return a.getNumDatagrams() >= first + 3; }));

                // The queued message and the ping must both carry the current identity, and the
                // third message none, so a cached identity that was not renewed shows up in either
                // of the first two places.
                expectEquals (idsSince (first), id + " " + id + " none", step.what);
                seen.add (id);
            }

            // The indices follow the steps: 0 first identity, 1 new identifier, 2 long form, 3
            // short form again.
            expectEquals (seen[3], seen[1].getLastCharacters (4), "the short form of the same identifier");
            // The long form is the prefix followed by the full identifier, of which the short form
            // is the last four characters.
            expect (seen[2].startsWith ("Vq-") && seen[2].endsWith (seen[1]));
        }

        beginTest ("the entries of sent messages serve later ones and keep nothing of them");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            const std::string longText (3000, 'y'); // too much room to be kept for later

            // Two passes of bundles, then single messages with fewer arguments, other
            // addresses and with or without the identity, which take the kept entries.
            for (int pass = 0; pass < 2; ++pass)
            {
                sender.holdPassesForTesting (true);
                for (int i = 0; i < 6; ++i)
                {
                    oscpkt::Message m ("/earlier/with/a/long/address/" + std::to_string (i));
                    // The long text comes last in the batch, so that each pass still leaves as one
                    // bundle. The later count of four datagrams rests on this: two bundles and two
                    // single messages.
                    m.pushStr (i == 5 ? longText : "some text").pushFloat (1.5f).pushInt32 (i);
                    sender.sendMessage (loopback, a.getPort(), m, i % 2 == 0);
                }
                sender.holdPassesForTesting (false);
                expect (waitUntil ([&] { return (int) a.getNumDatagrams() >= pass + 1; }));
            }

            sender.sendMessage (loopback, a.getPort(), message ("/later", 7), true);
            expect (waitUntil ([&] { return a.getNumDatagrams() >= 3; }));
            sender.sendMessage (loopback, a.getPort(), message ("/later/id", 8));
            expect (waitUntil ([&] { return a.getNumDatagrams() >= 4; }));

            const auto datagrams = a.getDatagrams();
            // Two bundles and two single messages; a fifth datagram would mean that a pass was
            // split or something was sent twice.
            expectEquals ((int) datagrams.size(), 4);

            // A failed expectation does not stop the test, so the loop also checks the size before
            // it uses the index.
            for (int d = 2; d < 4 && d < (int) datagrams.size(); ++d)
            {
                oscpkt::PacketReader reader (datagrams[(size_t) d].data(), datagrams[(size_t) d].size());
                const auto* m = reader.popMessage();
                // A second message here would be left over from an earlier bundle.
                expect (m != nullptr && reader.popMessage() == nullptr);
                if (m == nullptr)
                    continue;

                std::int32_t v = 0;
                std::string id;
                expectEquals (juce::String (m->addressPattern()), juce::String (d == 2 ? "/later" : "/later/id"));
                expectEquals (juce::String (m->typeTags()), juce::String (d == 2 ? "i" : "is"));
                // popInt32 returns a reader placed behind the integer, from which the identity is
                // read if there should be one.
                auto reader2 = m->arg().popInt32 (v);
                if (d == 3)
                    reader2.popStr (id);
                // The earlier entries held a string, a float and an integer. Any of them surviving
                // in a reused entry would be an argument too many here.
                expect (reader2.isOkNoMoreArgs());
                expectEquals (v, d == 2 ? 7 : 8);
                if (d == 3)
                    expectEquals (juce::String (id), sender.getUuid());
            }
        }

        beginTest ("the order 3 x A, B, 2 x A leaves as a bundle of five for A and one of one for B");
        {
            UdpTestReceiver a (10600), b (10620);
            OscMsgSender sender;
            sender.holdPassesForTesting (true);

            for (auto address : { "/a1", "/a2", "/a3" })
                sender.sendMessage (loopback, a.getPort(), message (address));
            // This message interrupts the run for a. The later /a4 and /a5 must still join the
            // bundle begun before it, in the order in which they were queued.
            sender.sendMessage (loopback, b.getPort(), message ("/b1"));
            for (auto address : { "/a4", "/a5" })
                sender.sendMessage (loopback, a.getPort(), message (address));
            sender.holdPassesForTesting (false);

            expect (waitUntil ([&] { return a.getNumDatagrams() >= 1 && b.getNumDatagrams() >= 1; }),
                    describeAll (a) + " || " + describeAll (b));
            juce::Thread::sleep (50); // a datagram too many would come meanwhile: only a short look
            expectEquals (describeAll (a), juce::String ("# /a1 /a2 /a3 /a4 /a5"));
            expectEquals (describeAll (b), juce::String ("# /b1"));
        }

        beginTest ("a single entry is a plain datagram; bundles stop at about 1000 bytes");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            sender.sendMessage (loopback, a.getPort(), message ("/alone"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }));
            expectEquals (describeAll (a), juce::String ("/alone"));

            // A second receiver keeps the bundles apart from the plain datagram that the first one
            // has already counted.
            UdpTestReceiver big (10640);
            sender.holdPassesForTesting (true);
            oscpkt::Message m ("/big");
            // In a bundle this message takes 320 bytes: 8 for the address, 4 for the tags, 304 for
            // the padded text and 4 for its size. With the 16 bytes of bundle header, three make
            // 976 bytes and four make 1296.
            m.pushStr (std::string (300, 'x'));
            // All eight have the same address and target, yet the address is not one whose older
            // messages are superseded, so eight have to arrive.
            for (int i = 0; i < 8; ++i)
                sender.sendMessage (loopback, big.getPort(), m, true);
            sender.holdPassesForTesting (false);

            // Several bundles: the test waits until all eight messages have come.
            const auto messagesIn = [] (const UdpTestReceiver& receiver)
            {
                int total = 0;
                // One is taken off for the "#" marker, so a bundle of four counts four. A plain
                // datagram would count as zero, so this fits bundles alone.
                for (auto& d : receiver.getDatagrams())
                    total += datagramAddresses (d).size() - 1;
                return total;
            };

            expect (waitUntil ([&] { return messagesIn (big) >= 8; }), describeAll (big));
            juce::Thread::sleep (50); // a message too many would come meanwhile: only a short look
            expect (big.getNumDatagrams() >= 2, describeAll (big));

            // A bundle may pass the threshold by the message that fills it: four messages with
            // 1296 bytes are accepted, five with 1616 are not. The sizes are collected so that a
            // failure names them.
            juce::StringArray oversized;
            for (auto& d : big.getDatagrams())
                if (d.size() >= 1000 + 400)
                    oversized.add (juce::String ((int) d.size()));
            expect (oversized.isEmpty(), "datagrams of " + oversized.joinIntoString (", ") + " bytes");
            expectEquals (messagesIn (big), 8);
        }

        beginTest ("duplicates further back than the number to check stay");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            sender.holdPassesForTesting (true);
            expectEquals (sender.getNumberToCheck(), 20);

            // The older gain ends up 26 places before the newer one, beyond the 20 entries that
            // are looked at, so both stay: 1 + 25 + 1 = 27. Had it been found, 26 would be queued.
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 1));
            for (int i = 0; i < 25; ++i)
                sender.sendMessage (loopback, a.getPort(), message (("/filler/" + std::to_string (i)).c_str()));
            sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 2));
            expectEquals (sender.getNumQueued(), 27);
            sender.flushOutgoingMessages();
        }

        beginTest ("a burst keeps the last value of a field but never folds links, swaps, decrements or toggles");
        {
            const auto intMessage = [] (const char* address, int value)
            {
                oscpkt::Message m (address);
                m.pushInt32 (value);
                return m;
            };
            const auto boolMessage = [] (const char* address, bool value)
            {
                oscpkt::Message m (address);
                m.pushBool (value);
                return m;
            };

            // The last field is the queue length after both messages: 1 if the second replaced the
            // first, 2 if both stay.
            struct Case { const char* what; oscpkt::Message first, second; int queued; };
            // The address alone does not decide. A mute sent as a bool sets a state, so the last
            // one is enough, while a mute of -1 toggles, and dropping one of two toggles would
            // change the outcome. A set after a toggle makes the toggle pointless, so those two
            // fold into one.
            const Case cases[] {
                { "two gains", intMessage ("/Vg/ui/1/ch/3/gaindB", 1), intMessage ("/Vg/ui/1/ch/3/gaindB", 2), 1 },
                { "a mute set twice", boolMessage ("/Vg/ui/1/ch/3/mute", true), boolMessage ("/Vg/ui/1/ch/3/mute", false), 1 },
                { "a link and an unlink", intMessage ("/Vg/ui/1/ch/3/stereo", 4), intMessage ("/Vg/ui/1/ch/3/stereo", -1), 2 },
                { "two mute toggles", intMessage ("/Vg/ui/1/ch/3/mute", -1), intMessage ("/Vg/ui/1/ch/3/mute", -1), 2 },
                { "two solo toggles", intMessage ("/Vg/ui/1/ch/3/solo", -1), intMessage ("/Vg/ui/1/ch/3/solo", -1), 2 },
                { "two group swaps", intMessage ("/Vg/ui/1/grp/2/swap", 3), intMessage ("/Vg/ui/1/grp/2/swap", 3), 2 },
                { "two channel swaps", intMessage ("/Vg/ui/1/ch/3/hwChannelSwap", 5), intMessage ("/Vg/ui/1/ch/3/hwChannelSwap", 5), 2 },
                { "two decrements", intMessage ("/Vg/ui/1/grp/2/dec", 1), intMessage ("/Vg/ui/1/grp/2/dec", 1), 2 },
                { "a set after a toggle", intMessage ("/Vg/ui/1/ch/3/mute", -1), boolMessage ("/Vg/ui/1/ch/3/mute", true), 1 },
            };

            OscMsgSender sender;
            for (const auto& c : cases)
            {
                // Held again for every case, so that neither message can leave before the queue is
                // counted.
                sender.holdPassesForTesting (true);
                sender.sendMessage (loopback, 10600, c.first);
                sender.sendMessage (loopback, 10600, c.second);
                expectEquals (sender.getNumQueued(), c.queued, c.what);
                // The flush must come before the passes are released: otherwise the messages would
                // be sent to port 10600. It also gives the next case an empty queue.
                sender.flushOutgoingMessages();
                sender.holdPassesForTesting (false);
            }
        }

        beginTest ("compression above 1458 bytes");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            sender.sendMessage (loopback, a.getPort(), message ("/open"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; })); // the socket exists now

            // The two sizes lie on either side of the limit: 1458 bytes still go out as they are,
            // 1459 are compressed.
            juce::MemoryBlock plain (1459), edge (1458);
            // Seven letters repeated over and over compress well, so the size check below can tell
            // a compressed packet from a plain one.
            for (size_t i = 0; i < plain.getSize(); ++i)
                plain[i] = (char) ('a' + i % 7);
            edge.copyFrom (plain.getData(), 0, edge.getSize());

            // The return value is the size of the data handed in, also when fewer bytes went over
            // the network.
            expectEquals (sender.writePacket ("127.0.0.1", a.getPort(), plain.getData(), (int) plain.getSize()), 1459);
            expectEquals (sender.writePacket ("127.0.0.1", a.getPort(), edge.getData(), (int) edge.getSize()), 1458);
            expect (waitUntil ([&] { return a.getNumDatagrams() == 3; }));

            const auto datagrams = a.getDatagrams();
            // Index 0 is the message that opened the socket, 1 the compressed packet and 2 the
            // packet at the limit.
            const auto& compressed = datagrams[1];
            // 0x78 is the usual first byte of a zlib stream, which matches the format given to the
            // decompressor below.
            expect ((unsigned char) compressed[0] == 0x78);
            expect (compressed.size() < 1459);

            // The stream reads straight from the datagram without a copy of its own, so the
            // datagrams must stay alive until the unpacking is done.
            juce::MemoryInputStream in (compressed.data(), compressed.size(), false);
            // The first false leaves ownership of the input stream here; it lives on the stack and
            // must not be deleted by the decompressor.
            juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            juce::MemoryBlock inflated;
            unzip.readIntoMemoryBlock (inflated);
            expect (inflated == plain);

            expect (datagrams[2] == std::vector<char> ((const char*) edge.getData(), (const char*) edge.getData() + 1458));

            // With compression off, the same 1459 bytes must arrive at their full size.
            sender.setUseCompression (false);
            sender.writePacket ("127.0.0.1", a.getPort(), plain.getData(), (int) plain.getSize());
            expect (waitUntil ([&] { return a.getNumDatagrams() == 4; }));
            expect (a.getDatagrams()[3].size() == 1459);
        }

        beginTest ("flushing drops what was queued; pings go at once");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            sender.sendMessage (loopback, a.getPort(), message ("/open"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }));

            sender.holdPassesForTesting (true);
            for (int i = 0; i < 5; ++i)
                sender.sendMessage (loopback, a.getPort(), message (("/q" + std::to_string (i)).c_str()));
            // Flushing while the passes are held makes sure that none of the five has left yet.
            sender.flushOutgoingMessages();
            expectEquals (sender.getNumQueued(), 0);

            // The ping goes out although the passes are still held, which shows that it does not
            // wait for the queue.
            sender.sendMessage (loopback, a.getPort(), oscpkt::Message ("/Vg/Ping"));
            expect (waitUntil ([&] { return a.getNumDatagrams() == 2; }));
            expectEquals (datagramAddresses (a.getDatagrams()[1]).joinIntoString (" "), juce::String ("/Vg/Ping"));

            // Passes run again from here on, so a message that the flush had missed would now show
            // up as a third datagram.
            sender.holdPassesForTesting (false);
            juce::Thread::sleep (100); // a flushed message would go meanwhile: only a short look
            expectEquals ((int) a.getNumDatagrams(), 2);
        }

        beginTest ("local delivery to the handler that stands for the target");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            LocalHandler one ("LocalOne", "127.0.0.1"), two ("LocalTwo", "127.0.0.2");
            sender.addLocalHandler (&one);
            // Adding the same handler twice must not make it receive twice; the two entries
            // expected below would otherwise be four.
            sender.addLocalHandler (&one);
            sender.addLocalHandler (&two);

            // pings are written at once, so the socket must exist first
            sender.sendMessage (loopback, a.getPort(), message ("/open"), false, false);
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }));

            // A message to this target goes both over the network and to the handler. The two
            // plain pings go over the network alone, while /ZX/reply goes both ways. That makes
            // five datagrams with the opening one, and two deliveries.
            sender.sendMessage (loopback, a.getPort(), message ("/ZX/value"));
            sender.sendMessage (loopback, a.getPort(), oscpkt::Message ("/Vg/Ping"));
            sender.sendMessage (loopback, a.getPort(), oscpkt::Message ("/Vq/Ping"));
            sender.sendMessage (loopback, a.getPort(), oscpkt::Message ("/ZX/reply"));

            expect (waitUntil ([&] { return one.getReceived().size() == 2 && a.getNumDatagrams() >= 5; }),
                    one.getReceived().joinIntoString (",") + " || " + describeAll (a));
            juce::Thread::sleep (50); // a delivery too many would come meanwhile: only a short look
            expectEquals (one.getReceived().joinIntoString (","), juce::String ("/ZX/value relayed,/ZX/reply relayed"));
            expect (two.getReceived().isEmpty());
        }

        beginTest ("pings, known by their address as a pattern: written at once, plain ones not delivered locally");
        {
            UdpTestReceiver a (10600);
            OscMsgSender sender;
            LocalHandler local ("LocalPings", "127.0.0.1");
            sender.addLocalHandler (&local);
            sender.sendMessage (loopback, a.getPort(), message ("/open"), false, false);
            expect (waitUntil ([&] { return a.getNumDatagrams() == 1; })); // the socket exists now
            // Messages that are not pings now stay in the queue, while pings still arrive, so the
            // two kinds can be told apart.
            sender.holdPassesForTesting (true);

            // "ping" means written at once instead of queued, and "plain" means not handed to
            // local handlers. /ZX/reply is the one that is written at once and delivered as well.
            struct Case { const char* address; bool ping, plain; };
            // Addresses are matched as OSC patterns: /{Zq,Vg}/Ping counts because one of its
            // alternatives fits. Matching covers the whole address and minds upper and lower case,
            // so /Vg/Pin, /Vg/Ping/x and /vg/ping stay ordinary messages.
            const Case cases[] = {
                { "/Vg/Ping", true, true }, { "/Vq/Ping", true, true }, { "/ZX/reply", true, false },
                { "/V?/Ping", true, true }, { "/*/Ping", true, true }, { "/[VW]q/Ping", true, true },
                { "/{Zq,Vg}/Ping", true, true }, { "/ZX/*", true, false }, { "/ZX/re?ly", true, false },
                { "/Vg/Pin", false, false }, { "/Vg/Ping/x", false, false }, { "/vg/ping", false, false },
                { "/ZX/replyx", false, false }, { "/V?/Pong", false, false }, { "/Vg/Ping*", true, true },
            };

            juce::StringArray delivered;
            int queued = 0;
            for (auto& c : cases)
            {
                const auto datagramsBefore = a.getNumDatagrams();
                sender.sendMessage (loopback, a.getPort(), oscpkt::Message (c.address));

                if (c.ping)
                    expect (waitUntil ([&] { return a.getNumDatagrams() == datagramsBefore + 1; }), c.address);
                else
                    ++queued;

                // The count runs on over the cases: a ping leaves it as it was, any other message
                // adds one, up to five at the end. A ping that was both written and queued would
                // be noticed here.
                expectEquals (sender.getNumQueued(), queued, c.address);
                // Queued messages are delivered locally too, even while the passes are held, so
                // eight of the fifteen addresses are expected, in the order of sending.
                if (! c.plain)
                    delivered.add (juce::String (c.address) + " relayed");
            }

            expect (waitUntil ([&] { return local.getReceived().size() >= delivered.size(); }),
                    local.getReceived().joinIntoString (","));
            juce::Thread::sleep (50); // a delivery too many would come meanwhile: only a short look
            expectEquals (local.getReceived().joinIntoString (","), delivered.joinIntoString (","));
            sender.flushOutgoingMessages();
        }

        beginTest ("local delivery while handlers register and go on other threads");
        {
            // Deliveries walk the handler list while it grows and while its handlers are
            // deleted; under the sanitizers a walk of a reallocated list, or a call into a
            // deleted handler, is reported.
            OscMsgSender sender;
            sender.holdPassesForTesting (true);
            const juce::IPAddress console ("127.0.0.5");
            std::atomic<bool> stop { false };
            std::atomic<int> deliveries { 0 };

            std::thread deliverer ([&]
            {
                while (! stop)
                {
                    // Called directly, so that deliveries follow each other without a pause and
                    // nothing goes to the network.
                    sender.deliverLocally (console, message ("/ZX/fader", 1));
                    ++deliveries;
                }
            });

            // Every third handler is reached before it goes, so that walks meet deletions.
            int unreached = 0;
            for (int i = 0; i < 200; ++i)
            {
                // The handler is deleted at the end of each round, and its destructor has to end
                // its part in deliveries while the other thread walks the list.
                auto passing = std::make_unique<LocalHandler> ("LocalPassing", "127.0.0.5");
                sender.addLocalHandler (passing.get());
                // Waiting in every round would leave the deliverer past the handler each time. The
                // other rounds delete at once, so a deletion can fall before, during or after a
                // walk.
                if (i % 3 == 0 && ! waitUntil ([&] { return ! passing->getReceived().isEmpty(); }))
                    ++unreached;
            }

            // Registered after 200 others have come and gone, it shows that the list still works.
            LocalHandler last ("LocalLast", "127.0.0.5");
            sender.addLocalHandler (&last);
            expect (waitUntil ([&] { return ! last.getReceived().isEmpty(); }), "the last handler is reached");
            expectEquals (unreached, 0, "handlers never reached while they were listed");

            // The deliverer has to end before the handler and the sender, which it uses, go out of
            // scope.
            stop = true;
            deliverer.join();
            expect (deliveries.load() > 0);
            expectEquals (last.getReceived()[0], juce::String ("/ZX/fader relayed"));
        }

        beginTest ("a local handler deleted while a message is queued to it goes only after that");
        {
            // The events live outside the handler, so that its deletion does not wait on them.
            juce::WaitableEvent entered, release;

            struct BlockingLocal : LocalHandler
            {
                BlockingLocal (juce::WaitableEvent& e, juce::WaitableEvent& r)
                    : LocalHandler ("LocalBlocking", "127.0.0.6"), enteredEvent (e), releaseEvent (r) {}
                // Needed although the base class does the same: by the time its destructor runs,
                // the members that queueOscPacket uses here would already be gone.
                ~BlockingLocal() override { shutDownHandler(); }

                void queueOscPacket (HandleOSC::Ptr packet) override
                {
                    // Tells the test that the delivery is inside the handler, then keeps it there
                    // until the test lets it go or the time runs out.
                    enteredEvent.signal();
                    releaseEvent.wait (generousWaitMs);
                    // Touches a member after the wait on purpose: a deletion that had not waited
                    // would turn this into a write to a destroyed object, which the sanitizers
                    // report.
                    ++queued;
                    LocalHandler::queueOscPacket (packet);
                }

                juce::WaitableEvent& enteredEvent;
                juce::WaitableEvent& releaseEvent;
                int queued = 0;
            };

            OscMsgSender sender;
            sender.holdPassesForTesting (true);
            auto handler = std::make_unique<BlockingLocal> (entered, release);
            sender.addLocalHandler (handler.get());

            // The delivery blocks inside the handler, so it needs its own thread. The test must
            // see it arrive there before the deletion begins.
            std::thread deliverer ([&] { sender.deliverLocally (juce::IPAddress ("127.0.0.6"), message ("/ZX/fader")); });
            expect (entered.wait (generousWaitMs), "the delivery is inside the handler");

            juce::WaitableEvent deleted;
            // The deletion is expected to block as well, hence another thread. The event is
            // signalled after reset has returned, so it stands for a finished deletion.
            std::thread deleter ([&] { handler.reset(); deleted.signal(); });

            // Checks that nothing happens: the deletion waits for the delivery.
            expect (! deleted.wait (200), "deleted while a delivery was inside it");
            // Releasing the delivery must come after the check above; done earlier, the deletion
            // could finish rightly and the check would fail.
            release.signal();
            expect (deleted.wait (generousWaitMs), "deleted once the delivery left it");
            deliverer.join();
            deleter.join();
        }

        beginTest ("connection changes notified from several threads while listeners join");
        {
            // The window's handler threads and its message thread notify at once while listeners
            // register: each listener hears every change, and the list that one thread walks is
            // never grown or shrunk under it by another (the sanitizers catch that).
            struct Counting : OscMsgSender::ConnectionChangeListener
            {
                // Several threads may call this at the same time, so the count is atomic.
                void connectionChanged (int, bool) override { ++heard; }
                std::atomic<int> heard { 0 };
            };

            OscMsgSender sender;
            sender.holdPassesForTesting (true);
            Counting steady;
            // Registered before the workers start, so it has to hear the first notification too.
            sender.addConnectionChangeListener (&steady);

            // Listeners outlive the notifying threads: only the list itself changes under them.
            std::deque<Counting> joining;
            // Raised by the workers after each notification has returned, so it counts finished
            // rounds.
            std::atomic<int> notified { 0 };
            int stalled = 0;
            {
                // The notifiers are under way before the list grows and notify again after
                // every 50 joins, however the threads are scheduled.
                TestWorkers notifiers (3, [&] { sender.notifyConnectionChange (1); ++notified; });
                for (int i = 0; i < 400; ++i)
                {
                    // Happens at 0, 50 and so on up to 350, eight times in all. Waiting for the
                    // count to rise proves that notifications run between the joins and not just
                    // before or after them.
                    if (i % 50 == 0)
                    {
                        const int before = notified.load();
                        if (! waitUntil ([&] { return notified.load() > before; }))
                            ++stalled;
                    }

                    // A deque does not move its elements when it grows at the end, so the pointers
                    // already registered stay valid. A vector would move them.
                    sender.addConnectionChangeListener (&joining.emplace_back());
                }
            }

            // The workers are gone with the block above, so both numbers are final and can be
            // compared exactly.
            const int heard = steady.heard.load();
            expectEquals (stalled, 0, "rounds of joins without a notification between them");
            expect (notified.load() > 0);
            expectEquals (heard, notified.load(), "the steady listener hears every change");
        }

        beginTest ("secondary devices: the forwarding filter");
        {
            // Pure checks: this sender never sends, its passes are held and its list is cleared.
            OscMsgSender sender;
            sender.holdPassesForTesting (true);

            // A new sender already has one entry for itself, at index 0, of kind 1 and without a
            // port.
            expectEquals (sender.getNumSecondaryDevices(), 1);
            expectEquals (sender.getSecondaryDeviceKind (0), 1);
            expectEquals (sender.getSecondaryDevicePort (0), 0);

            sender.setUserName ("TestUnit(1)");
            // The entry at index 0 takes the user name that was just set.
            expectEquals (sender.getSecondaryDeviceName (0), juce::String ("TestUnit(1)"));

            Listener listener;
            sender.addConnectionChangeListener (&listener);

            // This device is not accepted: the number stays at one and no listener is called.
            sender.addSecondaryDevice ("App", "ZJEDITOR", juce::IPAddress ("192.168.1.9"), 9110, 200);
            expectEquals (sender.getNumSecondaryDevices(), 1);
            expect (listener.codes.isEmpty());

            // The first of these bears the user's own name and the third repeats the address of
            // the second. Of three calls, two entries in all and two notifications remain.
            sender.addSecondaryDevice ("TestUnit(1)", "ZGXXX", juce::IPAddress ("192.168.1.1"), 9110, 1000);
            sender.addSecondaryDevice ("TestUnit(2)", "ZGXXZ", juce::IPAddress ("192.168.1.2"), 9110, 1000);
            sender.addSecondaryDevice ("Again", "ZGXXY", juce::IPAddress ("192.168.1.2"), 9110, 1000);
            expectEquals (sender.getNumSecondaryDevices(), 2);
            expect (listener.codes == juce::Array<int> { 5008, 5008 });
            expect (listener.asyncFlags == juce::Array<bool> { true, true });

            // "device" is the index asked about, "mode" the third argument of the filter and
            // "expected" its answer.
            struct Case { const char* user; const char* secondName; int device; const char* address; int mode; bool expected; };
            // The entry at index 0 gets nothing. To TestUnit(2), just the snapshot command goes,
            // and that in mode 30 but not in 10 or 20. TestUnit(1_), which differs from the user
            // name by the underscore, gets both kinds of message in the modes tried. If the user
            // is TestUnit(1_) itself, nothing is forwarded.
            const Case cases[] = {
                { "TestUnit(1)", "TestUnit(2)", 0, "/Vg/ui/1/name", 10, false },
                { "TestUnit(1)", "TestUnit(2)", 0, "/Vg/co/takeSnapshot", 30, false },
                { "TestUnit(1)", "TestUnit(2)", 1, "/Vg/ui/1/name", 30, false },
                { "TestUnit(1)", "TestUnit(2)", 1, "/Vg/co/takeSnapshot", 10, false },
                { "TestUnit(1)", "TestUnit(2)", 1, "/Vg/co/takeSnapshot", 20, false },
                { "TestUnit(1)", "TestUnit(2)", 1, "/Vg/co/takeSnapshot", 30, true },
                { "TestUnit(1)", "TestUnit(1_)", 0, "/Vg/co/takeSnapshot", 30, false },
                { "TestUnit(1)", "TestUnit(1_)", 1, "/Vg/ui/1/name", 10, true },
                { "TestUnit(1)", "TestUnit(1_)", 1, "/Vg/co/takeSnapshot", 20, true },
                { "TestUnit(1)", "TestUnit(1_)", 1, "/Vg/ui/1/name", 30, true },
                { "TestUnit(1_)", "TestUnit(1_)", 0, "/Vg/co/takeSnapshot", 30, false },
                { "TestUnit(1_)", "TestUnit(1_)", 1, "/Vg/ui/1/name", 30, false },
            };

            for (auto& c : cases)
            {
                // The list is built anew for each case, so that names from the case before cannot
                // affect the answer. The user name is set after the devices are added.
                sender.clearSecondaryDevices();
                sender.addSecondaryDevice ("TestUnit(1)", "ZGXXX", juce::IPAddress ("192.168.1.1"), 9110, 1000);
                sender.addSecondaryDevice (c.secondName, "ZGXXZ", juce::IPAddress ("192.168.1.2"), 9110, 1000);
                sender.setUserName (c.user);

                expect (sender.shouldForwardToSecondary (oscpkt::Message (c.address), c.device, c.mode) == c.expected,
                        juce::String (c.user) + " " + c.secondName + " #" + juce::String (c.device) + " " + c.address
                            + " mode " + juce::String (c.mode));
            }

            // These checks use the state left by the last case, in which the device at index 1 is
            // TestUnit(1_).
            expectEquals (sender.getSecondaryDeviceKind (1), 3);
            expectEquals (sender.getSecondaryDeviceNameByIp (juce::IPAddress ("192.168.1.2")), juce::String ("TestUnit(1_)"));
            // An index beyond the list gives the text of the null address.
            expectEquals (sender.getSecondaryDeviceAddress (5), juce::String ("0.0.0.0"));
            sender.clearSecondaryDevices();
        }

        beginTest ("copies go to secondary devices with the identity of the queued message");
        {
            UdpTestReceiver target (10600), secondary (10620);
            OscMsgSender sender;
            sender.setUserName ("TestUnit(1)");
            // The device has the same IP address as the first target and differs by its port
            // alone. The first message shows that the address decides, so no copy is made.
            sender.addSecondaryDevice ("TestUnit(1_)", "ZGXXZ", juce::IPAddress ("127.0.0.1"), secondary.getPort(), 1000);

            // the secondary device shares the target's address: no copy
            sender.sendMessage (loopback, target.getPort(), message ("/Vg/ui/1/name"));
            expect (waitUntil ([&] { return target.getNumDatagrams() == 1; }), "the message reaches the target");
            juce::Thread::sleep (50); // a copy would come meanwhile: only a short look
            expectEquals ((int) secondary.getNumDatagrams(), 0);

            sender.clearSecondaryDevices();
            sender.addSecondaryDevice ("TestUnit(1_)", "ZGXXZ", juce::IPAddress ("127.0.0.1"), secondary.getPort(), 1000);
            sender.sendMessage (juce::IPAddress ("127.0.0.3"), target.getPort(), message ("/Vg/ui/1/name"));
            expect (waitUntil ([&] { return secondary.getNumDatagrams() == 1; }), "the copy reaches the secondary device");

            const auto d = secondary.getDatagrams().front();
            oscpkt::PacketReader reader (d.data(), d.size());
            const auto* copy = reader.popMessage();
            expect (copy != nullptr && copy->typeTags() == "is"); // one identity, not two
            sender.clearSecondaryDevices();
        }

        beginTest ("broadcasts go to every broadcast address, port 9110; none without an address");
        {
            auto* settings = getAppSettings();
            // This is the broadcast address of the loopback network, so the test does not send
            // broadcasts into a real one.
            settings->setValue ("Broadcast", "127.255.255.255");
            // The known addresses are dropped and collected again, so that the changed setting
            // takes effect now.
            OwnIpAddresses::clearForTesting();
            updateOwnIpAddresses();
            expectEquals (getNumBroadcastAddresses(), 1);

            {
                juce::DatagramSocket listener (false);
                // Broadcasts go to this fixed port, so the test has to bind it and fails here if
                // another program holds it.
                expect (listener.bindToPort (9110));

                OscMsgSender sender;
                sender.broadcastMessage (message ("/Vq/HereIam", 7));
                expect (listener.waitUntilReady (true, generousWaitMs) > 0, "the broadcast arrives");

                char buffer[2048];
                const int n = listener.read (buffer, sizeof (buffer), false);
                // A failed read returns a negative number, which would become a huge size when
                // converted. Zero leads to an empty message instead, and the comparisons below
                // report it.
                oscpkt::Message received (buffer, (size_t) juce::jmax (0, n));
                expectEquals (juce::String (received.addressPattern()), juce::String ("/Vq/HereIam"));
                expectEquals (juce::String (received.typeTags()), juce::String ("is"));
            }

            // With the setting gone and the addresses collected anew, the list is expected to be
            // empty, which the rest of this block needs.
            settings->removeValue ("Broadcast");
            OwnIpAddresses::clearForTesting();
            updateOwnIpAddresses();
            expectEquals (getNumBroadcastAddresses(), 0);

            LogCapture log;
            {
                UdpTestReceiver a (10600);
                OscMsgSender sender;
                // Opens the socket first, so that the broadcast pass below has one to close.
                sender.sendMessage (loopback, a.getPort(), message ("/open"));
                expect (waitUntil ([&] { return a.getNumDatagrams() == 1; }), "the first unicast arrives");

                // While debugging, the pass that finds no broadcast address says so, as it closes
                // the socket.
                {
                    // The awaited line is logged while debugging, so the level is raised for this
                    // inner block and goes back when it ends.
                    const ScopedOscDebugLevel debug (1);
                    sender.broadcastMessage (message ("/Vq/HereIam", 8));
                    sender.sendToBroadcastAddresses (9111, message ("/Vq/HereIam", 9));
                    expect (waitUntil ([&] { return log.countStartingWith ("CRITICAL: Recovering Network Stack as we found no broadcast.") == 1; }),
                            "the broadcast pass ran");
                }

                // unicast still works afterwards
                sender.sendMessage (loopback, a.getPort(), message ("/after"));
                // The broadcast pass has closed the socket, so an arriving message shows that
                // sending opens it again.
                expect (waitUntil ([&] { return a.getNumDatagrams() == 2; }), "the unicast after the broadcast arrives");
            }

            // Two broadcasts were asked for, but the complaint is logged once. The limit on the
            // total number of lines guards against a log that fills up while no address is there.
            expectEquals (log.countStartingWith ("CRITICAL: I was asked to send a broadcast but no broadcast IPs available."), 1);
            expect (log.getLines().size() < 20, log.getLines().joinIntoString ("\n"));
        }

        beginTest ("dismissal settings");
        {
            auto* settings = getAppSettings();
            // Without a stored number the defaults apply, which the next two expectations need.
            settings->removeValue ("DismissOutgoingDoubleMessagesNumberToCheck");

            {
                OscMsgSender sender;
                sender.holdPassesForTesting (true);
                expectEquals (sender.getNumberToCheck(), 20);
                // The sender starts out with 20, while the update call returns 200000 if the
                // setting is not stored.
                expectEquals (sender.updateDoubleMessageCheckCount(), 200000);
            }

            // The capture begins before the sender is made, so that the line about disabled
            // dismissal cannot be missed.
            LogCapture log;
            settings->setValue ("DismissOutgoingDoubleMessages", false);
            {
                UdpTestReceiver a (10600);
                OscMsgSender sender;
                sender.holdPassesForTesting (true);
                sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 1));
                sender.sendMessage (loopback, a.getPort(), message ("/Vg/ui/1/ch/3/gaindB", 2));
                // The same two gains leave one entry when dismissal is on; here both stay.
                expectEquals (sender.getNumQueued(), 2);
                sender.flushOutgoingMessages();
            }
            // Later tests share these settings and count on dismissal being active.
            settings->removeValue ("DismissOutgoingDoubleMessages");
            // Logged once although two messages were queued.
            expectEquals (log.countStartingWith ("CRITICAL: DISMISSAL of double outgoing messages is disabled. Should be enabled by default"), 1);
        }

        beginTest ("packet limit, user names, dismissable addresses");
        {
            OscMsgSender sender;
            sender.holdPassesForTesting (true);
            // Limits outside the range are brought to its nearest end instead of being refused: -5
            // becomes 0 and 30000000 becomes 20000000.
            sender.setPacketLimit (-5);
            expectEquals (sender.getPacketLimit(), 0);
            sender.setPacketLimit (30000000);
            expectEquals (sender.getPacketLimit(), 20000000);

            sender.setUserName ("Band (FOH)");
            // The base name is what stands before the bracket. The blank in front of it is kept,
            // so "Band (FOH)" gives "Band " and differs from the base name of a plain "Band".
            expectEquals (sender.getUserBaseName(), juce::String ("Band "));
            expect (sender.userNameEndsWithBracket());
            sender.setUserName ("Band");
            expectEquals (sender.getUserBaseName(), juce::String ("Band"));

            struct Case { const char* address; bool dismissable; };
            // Some entries match by their beginning, such as /ZXa and /Vg/uix, while /Vg/u is too
            // short. Others must match as a whole: /Vq/HereIam counts, but /Vq/HereIamX does not.
            // Increments are excluded although they begin with /Vg/ui, since dropping one would
            // lose a step.
            for (auto c : { Case { "/Vg/ui/1/ch/3/gaindB", true }, Case { "/Vg/ui/1/grp/2/set", true },
                            Case { "/Vg/ui/1/grp/2/inc", false }, Case { "/ZX/x", true },
                            Case { "/VORNAgorvel/control/TakeSnaphot", false },
                            Case { "/VORNAgorvel/control/CurrentTime", true }, Case { "/Vg/requestAll", true },
                            Case { "/Vq/HereIam", true }, Case { "/Vq/control/autoconnect", true },
                            Case { "/Vg/co/takeSnapshot", false }, Case { "/ZXa", true }, Case { "/Vg/uix", true },
                            Case { "/Vg/u", false }, Case { "/vg/ui/1", false }, Case { "/Vq/HereIamX", false },
                            Case { "/Vg/ui/\xc3\xa9", true }, Case { "/Vq/\xc3\xa9", false } })
                for (int pass = 0; pass < 2; ++pass) // the second answer comes from the cache
                    expect (isDismissableOutgoingAddress (c.address) == c.dismissable, c.address);
        }

        beginTest ("The outgoing key is the 64-bit hash of target, port and address joined");
        {
            // The mapped address equals 127.0.0.1 as an address, but its text differs.
            const juce::IPAddress targets[] = { juce::IPAddress ("127.0.0.1"), juce::IPAddress ("::ffff:127.0.0.1"),
                                                juce::IPAddress ("10.0.0.20"), juce::IPAddress ("fe80::1:2"),
                                                juce::IPAddress() };
            // The empty address and the one with a character outside ASCII cover the ends of the
            // conversion from char pointer to text.
            const char* addresses[] = { "/Vg/ui/1/ch/3/gaindB", "", "/caf\xc3\xa9" };

            const auto check = [&] (const juce::IPAddress& target, int port, const char* address)
            {
                expect (OscMsgSender::OutgoingPacket::makeKey (target, port, address)
                            == (target.toString() + juce::String (port)
                                + juce::String (juce::CharPointer_UTF8 (address))).hashCode64(),
                        target.toString() + " " + juce::String (port) + " " + address);
            };

            // Each target after the others with the same port, and each port after the others
            // with the same target: whatever is kept from the call before must not leak.
            for (int round = 0; round < 2; ++round)
                for (const int port : { 9110, 0, -5, 65535 })
                    for (auto& target : targets)
                        for (auto* address : addresses)
                            check (target, port, address);

            // Here the port changes faster than the target, the other way round from the loops
            // above. Both orders are needed, since a value kept per target or per port would go
            // stale in different places.
            for (auto& target : targets)
                for (const int port : { 9110, 0, -5, 65535 })
                    for (auto* address : addresses)
                        check (target, port, address);
        }
    }
};

// As a static object, the test enters itself into JUCE's list when it is constructed, so no other
// code has to name it.
static OscMsgSenderTests oscMsgSenderTests;
