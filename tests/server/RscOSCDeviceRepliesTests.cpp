/*
 * Checks what an RscOSCDevice sends to a remote device by letting it send real UDP datagrams to a
 * local receiver and decoding what arrives. The usual path is an engine with a few mixes, a peer
 * bound to one of them by number, a send call, then a wait until the receiver holds a given number
 * of messages. Order and content are read from the decoded messages; caching, refusals and
 * dismissals are read from captured log lines. Received messages pile up for the life of a
 * receiver, so later waits in a block ask for running totals. Compression and the auto-lock
 * setting are shared state, changed through scoped objects for the length of a block.
 */
#include "ServerTestSupport.h"
#include "hardware/UnitConfiguration.h"

#include <atomic>
#include <thread>

namespace
{
    // A message without arguments gives an empty string, so a wrong message fails the comparison
    // that follows instead of reading past the end of the arguments.
    juce::String firstText (const oscpkt::Message& m)
    {
        return m.getArguments().empty() ? juce::String() : juce::String (m.getArguments()[0].text);
    }

    // The root of a UserInfo datagram's document.
    std::unique_ptr<juce::XmlElement> documentOf (const oscpkt::Message& m)
    {
        // Null when the text is not well-formed XML, which is why callers test the pointer before
        // they look inside.
        return juce::parseXML (firstText (m));
    }

    // Sets this unit's "AutoLockDevicesToMix" for a scope.
    struct ScopedAutoLock
    {
        explicit ScopedAutoLock (int value) : config (getDeviceConfigOfThisUnit())
        {
            // Presence is remembered apart from the value, so that the destructor can remove a key
            // that was not there before instead of leaving one behind with an empty value.
            had = config->containsKey (key);
            previous = config->getValue (key);
            config->setValue (key, value);
        }

        ~ScopedAutoLock()
        {
            if (had)
                config->setValue (key, previous);
            else
                config->removeValue (key);
        }

        // Borrowed from getDeviceConfigOfThisUnit() and not deleted here; other code that reads
        // the same configuration sees the changed value until the destructor runs.
        VORNAdeviceConfig* config;
        const juce::String key { "AutoLockDevicesToMix" };
        bool had = false;
        juce::String previous;
    };
}

// The blocks run in the order written, and each has its own receiver. An early return inside a
// block ends runTest() as a whole, so the blocks after it are then not run.
class RscOSCDeviceRepliesTests : public juce::UnitTest
{
public:
    RscOSCDeviceRepliesTests() : juce::UnitTest ("RscOSCDevice replies", "server") {}

    void runTest() override
    {
        beginTest ("a 20-channel user goes out as three segments, the remote maps, then the lock state");
        {
            // Without compression the datagrams decode as OSC directly and their text can be
            // parsed as XML.
            ScopedCompression plain (false);
            UdpTestReceiver receiver (10450);
            EngineMix engine (20, 2, 64);
            auto peer = makePeer (receiver, engine, 2);

            peer->sendUserInfo();
            // Six messages: three channel segments, one with the remote maps and two for the lock
            // state.
            const auto got = waitForMessages (receiver, 6);
            expectEquals ((int) got.size(), 6);
            if (got.size() != 6)
                return;

            // The maps travel under the same address as the segments, so only the content of the
            // document tells them apart: UserList in a segment, RemoteSettings in the maps.
            for (int i = 0; i < 4; ++i)
                expectEquals (juce::String (got[(size_t) i].addressPattern()), juce::String ("/VORNAapp/user/UserInfo"));
            expectEquals (juce::String (got[4].addressPattern()), juce::String ("/VORNAapp/control/AllowRemoteAdmin"));
            expectEquals (juce::String (got[5].addressPattern()), juce::String ("/VORNAapp/control/LockToMix"));

            // Segments of 8, 8 and 4 channels in display order, each with the user; then the maps alone.
            const int expectedChannels[] = { 8, 8, 4 };
            for (int i = 0; i < 3; ++i)
            {
                const auto& m = got[(size_t) i];
                expectEquals (m.typeTags(), std::string ("s")); // written straight out: no identifier appended
                expect (firstText (m).startsWith ("<?xml"));
                auto doc = documentOf (m);
                expect (doc != nullptr && doc->hasTagName ("BinauralMonitorSettings"));
                auto* user = doc != nullptr ? doc->getChildByName ("UserList")->getChildByName ("User") : nullptr;
                expect (user != nullptr);
                if (user != nullptr)
                {
                    expectEquals (user->getIntAttribute ("OutChannelLeft"), 3);
                    auto* list = user->getChildByName ("ChannelSettingsList");
                    expect (list != nullptr);
                    if (list != nullptr)
                        expectEquals (list->getNumChildElements(), expectedChannels[i]);
                }
            }

            auto maps = documentOf (got[3]);
            expect (maps != nullptr && maps->getChildByName ("RemoteSettings") != nullptr
                    && maps->getChildByName ("UserList") == nullptr);

            // Nothing changed: a second send serves the cached bytes without a rebuild.
            LogCapture log;
            // The capture starts after the first send, whose rebuilds would otherwise be counted
            // here.
            peer->sendUserInfo();
            // Twelve is the running total, six from each send. Waiting for it keeps the second
            // send from overlapping with what follows.
            waitForMessages (receiver, 12);
            expectEquals (log.countStartingWith ("DEBUG: I will rebuild segment "), 0);
            // With eight channels to a segment, channel 12 falls among channels 9 to 16, which is
            // segment 1 counted from 0. The two counts below show that this segment was rebuilt
            // and the other two still came from the cache.
            engine.mix (2).getChannelSettingsList().getChannelByNumber (12)->setChannelGainDb (-3.0f);
            peer->sendUserInfo();
            expectEquals (log.countStartingWith ("DEBUG: I will rebuild segment 1 for user 2:0010"), 1);
            expectEquals (log.countStartingWith ("DEBUG: I will rebuild segment "), 1);
        }

        beginTest ("a segment missing from the cache is rebuilt and says so in its last flag");
        {
            ScopedCompression plain (false);
            UdpTestReceiver receiver (10455);
            // Four channels fit into one segment, so a fresh peer has only segment 0 to build.
            EngineMix engine (4, 3, 64);
            auto peer = makePeer (receiver, engine, 3);

            LogCapture log;
            peer->sendUserInfo();
            const auto lines = log.getLines();
            int found = 0;
            // Only the start of the line and its last character are compared, which leaves the
            // flags between them free to change.
            for (auto& line : lines)
                if (line.startsWith ("DEBUG: I will rebuild segment 0 for user 3:") && line.endsWith ("1"))
                    ++found;
            expectEquals (found, 1);
        }

        beginTest ("with compression each datagram is zlib at level 9, and python3-liblo reads it inflated");
        {
            ScopedCompression zipped (true);
            UdpTestReceiver receiver (10460);
            EngineMix engine (20, 1, 64);
            auto peer = makePeer (receiver, engine, 1);
            peer->sendUserInfo();
            waitForMessages (receiver, 6);

            // The raw bytes are needed here, as decoded messages would no longer show the
            // compression. The first four datagrams are the three segments and the maps; the lock
            // state after them is not forwarded.
            const auto datagrams = receiver.getDatagrams();
            expect (datagrams.size() >= 4);
            if (datagrams.size() < 4)
                return;

            const int port = findFreeUdpPort (10465, 10470);
            ScopedTempFolder temp;
            // The reader signals through this file that it listens. UDP keeps nothing for a port
            // nobody has bound, so forwarding earlier would lose messages.
            const auto ready = temp.get().getChildFile ("ready");
            // python's start-up with liblo took over 5 s on a loaded machine: generous bounds
            // (the reader ends as soon as it has the four messages).
            TestChildProcess reader;
            expect (reader.start (juce::StringArray { "/usr/bin/python3", VORNA_TEST_SCRIPTS "/liblo_receive.py",
                                                      juce::String (port), "4", juce::String (generousWaitMs / 1000),
                                                      ready.getFullPathName() }));
            // The wait also ends when the reader exits, so a failed start is reported at once
            // instead of after the full time limit. The second look at the file tells the two
            // outcomes apart.
            expect (waitUntil ([&] { return ready.existsAsFile() || ! reader.isRunning(); }) && ready.existsAsFile(),
                    "the reader listens");

            juce::DatagramSocket forward (false);
            for (size_t i = 0; i < 4; ++i)
            {
                const auto& bytes = datagrams[i];
                // The casts matter where char is signed: the byte 0xda would read as -38 and never
                // equal 0xda.
                expect (bytes.size() > 2 && (unsigned char) bytes[0] == 0x78 && (unsigned char) bytes[1] == 0xda,
                        "segment " + juce::String ((int) i) + " is not zlib at level 9");

                juce::MemoryInputStream source (bytes.data(), bytes.size(), false);
                // The inflater does not own the source (false), so the source must outlive it;
                // being declared first, it is destroyed last. The format must be named because the
                // data has a zlib header, not a gzip one.
                juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
                juce::MemoryBlock plain;
                inflater.readIntoMemoryBlock (plain);
                // The whole datagram was compressed, address and type tags included, so the
                // inflated block is a complete OSC message and can be sent on as it is.
                forward.write ("127.0.0.1", port, plain.getData(), (int) plain.getSize());
            }

            bool ended = false;
            // Trimmed first, because a final newline would otherwise count as a fifth, empty line.
            const auto lines = juce::StringArray::fromLines (
                readChildOutputWithin (reader, "liblo_receive.py", generousWaitMs, ended).trim());
            expectEquals (lines.size(), 4);
            for (int i = 0; i < lines.size(); ++i)
            {
                const auto parsed = juce::JSON::parse (lines[i]);
                expectEquals (parsed["path"].toString(), juce::String ("/VORNAapp/user/UserInfo"));
                expectEquals (parsed["types"].toString(), juce::String ("s"));
                auto doc = juce::parseXML (parsed["args"][0].toString());
                expect (doc != nullptr && doc->hasTagName ("BinauralMonitorSettings"));
            }
        }

        beginTest ("a send that stops early leaves every lock free for the next one");
        {
            ScopedCompression plain (false);
            UdpTestReceiver receiver (10470);
            EngineMix engine (4, 1, 64);
            auto peer = makePeer (receiver, engine, 1);

            peer->setBrokenUserReason ("asked for mix 9");
            // Each stopped send runs on a thread of its own that has ended before the next step. A
            // lock left held would then belong to another thread; on the same thread a re-entrant
            // lock would let the next send through and hide it.
            std::thread ([&] { peer->sendUserInfo(); }).join();
            std::thread ([&] { peer->sendRemoteMaps(); }).join();
            peer->setBrokenUserReason ({});

            LogCapture log;
            peer->sendUserInfo();
            expectEquals (log.countStartingWith ("INFO: Not sending user info as someone else is going to do it!"), 0);
            const auto got = waitForMessages (receiver, 5);
            // LockToMix closes a full send, so its arrival shows that the send ran to its end.
            expect (findAddress (got, "/VORNAapp/control/LockToMix") != nullptr);

            // A second sender on another thread after a full send gets through too.
            std::thread ([&] { peer->sendUserInfo(); }).join();
            expectEquals (log.countStartingWith ("INFO: Not sending user info as someone else"), 0);
        }

        beginTest ("a bound user deleted by the list while its segments go out is never touched after it went");
        {
            // A show load or the offline editor's stop empties the list on one thread while a
            // client's worker sends the user it is bound to (found by the sanitizer).
            ScopedCompression plain (false);
            UdpTestReceiver receiver (10477);
            LogCapture quiet;
            int clearedWhileSending = 0, rounds = 0, sendersSeen = 0, leftFull = 0;

            // 40 rounds, and more until one emptied the list while the user went out (a loaded
            // machine can keep the writer out of a round); the time bound on the further rounds
            // is only reached by a fault. Checked once after the rounds, so that every run makes
            // the same checks.
            const auto start = juce::Time::getMillisecondCounter();
            // The time limit counts from before the first round. The unsigned subtraction stays
            // right when the millisecond counter wraps around.
            while (rounds < 40
                   || (clearedWhileSending == 0 && juce::Time::getMillisecondCounter() - start < (juce::uint32) generousWaitMs))
            {
                const int round = rounds++;
                // 48 channels make six segments, which gives the clearing more time to fall within
                // a send. A new engine is needed in each round because the previous list was
                // emptied.
                EngineMix engine (48, 1, 64);
                auto peer = makePeer (receiver, engine, 1);
                std::atomic<bool> stop { false };
                std::atomic<int> sends { 0 };
                std::thread sender ([&]
                {
                    while (! stop)
                    {
                        peer->sendUserInfo();
                        ++sends;
                    }
                });

                // Clearing starts only once a send has completed, so that it meets a sender that
                // is already looping and not a thread still starting up.
                sendersSeen += waitUntil ([&] { return sends.load() > 0; }) ? 1 : 0;
                juce::Thread::sleep (round % 3); // varies the moment within the sends
                // A writer waiting for the users is not counted as waiting, so a sender that
                // never pauses can keep it out past its limit on a loaded machine: it tries again.
                for (int attempt = 0; attempt < 10 && engine.users.size() > 0; ++attempt)
                    engine.users.clear();
                // Counted before stop is set, so only a list emptied while the sender was still
                // looping scores.
                clearedWhileSending += engine.users.size() == 0 ? 1 : 0;
                stop = true;
                // The sender uses the peer and the atomics by reference, so it must end before
                // they go out of scope; destroying a thread that was not joined would also
                // terminate the program.
                sender.join();
                // With the sender gone nothing competes for the users any more, so this clear has
                // to succeed; leftFull counts the rounds where it did not.
                engine.users.clear();
                leftFull += engine.users.size() == 0 ? 0 : 1;
            }
            // These checks show that the race really took place. Touching a deleted user would
            // show as a crash or a sanitizer report, not as a failed expectation.
            expectEquals (sendersSeen, rounds, "every round's sender sent");
            expectEquals (leftFull, 0, "rounds whose list stayed full once the sender stopped");
            expectGreaterThan (clearedWhileSending, 0, "the list was emptied while the user went out in "
                                                       + juce::String (rounds) + " rounds");
        }

        beginTest ("who gets nothing: timed out, not wanting updates, broken user; maps only above mode 40");
        {
            ScopedCompression plain (false);
            UdpTestReceiver receiver (10475);
            EngineMix engine (4, 1, 64);

            auto unwilling = makePeer (receiver, engine, 1);
            unwilling->setWantsUpdates (false);
            LogCapture log;
            unwilling->sendUserInfo();
            expectEquals (log.countStartingWith ("INFO: Not sending user info as device does not want updates."), 1);

            auto broken = makePeer (receiver, engine, 1);
            broken->setBrokenUserReason ("no such mix");
            broken->sendUserInfo();
            expectEquals (log.countStartingWith ("INFO: Broken user for device ab12 : no such mix"), 1);
            // Covers both peers above, since they send to the same receiver.
            expect (settleAndDecode (receiver).empty());

            auto admin = makePeer (receiver, engine, 0);
            // 40 is the edge that must still send nothing; 45 below lies above it and brings the
            // maps.
            admin->setUserMode (40, 40);
            admin->sendUserInfo();
            expect (settleAndDecode (receiver).empty());

            admin->setUserMode (45, 45);
            admin->sendUserInfo();
            const auto got = waitForMessages (receiver, 1);
            expectEquals ((int) got.size(), 1);
            if (! got.empty())
            {
                auto doc = documentOf (got[0]);
                expect (doc != nullptr && doc->getChildByName ("RemoteSettings") != nullptr);
            }
        }

        beginTest ("lock state follows AutoLockDevicesToMix");
        {
            UdpTestReceiver receiver (10480);
            // Built directly with a null last argument instead of through makePeer, as sending the
            // lock state alone needs no engine.
            RscOSCDevice peer (juce::IPAddress::local(), receiver.getPort(), "ab12", "vorna:app", nullptr);
            // The addresses stand in the order they must arrive. Value 1 sends LockToMix first, 2
            // and 3 send it last, and only 3 sends it as true.
            struct Case { int autoLock; const char* first; const char* second; bool lock; };
            const Case cases[] = {
                { 1, "/VORNAapp/control/LockToMix", "/VORNAapp/control/AllowRemoteAdmin", false },
                { 2, "/VORNAapp/control/AllowRemoteAdmin", "/VORNAapp/control/LockToMix", false },
                { 3, "/VORNAapp/control/AllowRemoteAdmin", "/VORNAapp/control/LockToMix", true },
            };

            // Index of the first message not yet checked: 0, 2 and 4 for the three cases, then 6
            // for the bound peer below.
            size_t seen = 0;
            for (auto& c : cases)
            {
                peer.sendLockState (c.autoLock);
                const auto got = waitForMessages (receiver, seen + 2);
                expect (got.size() >= seen + 2);
                if (got.size() < seen + 2)
                    break;

                expectEquals (juce::String (got[seen].addressPattern()), juce::String (c.first));
                expectEquals (juce::String (got[seen + 1].addressPattern()), juce::String (c.second));
                // Only this case's two messages are searched, as the full list also holds
                // LockToMix from earlier cases. The pair must live as long as the pointer found in
                // it.
                const std::vector<oscpkt::Message> pair { got[seen], got[seen + 1] };
                const auto* lock = findAddress (pair, "/VORNAapp/control/LockToMix");
                // OSC carries a boolean in the type tag itself, T or F, so the tag is the value to
                // compare.
                expect (lock != nullptr && lock->getArguments()[0].type == (c.lock ? 'T' : 'F'));
                seen += 2;
            }

            // Must be in place before sendUserInfo(), which takes the lock state from this
            // setting.
            ScopedAutoLock locked (3);
            EngineMix engine (2, 1, 64);
            auto bound = makePeer (receiver, engine, 1);
            bound->sendUserInfo();
            // Four more messages: one segment for the two channels, the maps and the lock state,
            // ten in total. With value 3 LockToMix comes last and is true.
            const auto got = waitForMessages (receiver, seen + 4);
            expect (got.size() >= seen + 4 && got.back().addressPattern() == "/VORNAapp/control/LockToMix"
                    && got.back().getArguments()[0].type == 'T');
        }

        beginTest ("confirmations with codes other than 1 need version 20202; errors and progress");
        {
            UdpTestReceiver receiver (10485);
            RscOSCDevice peer (juce::IPAddress::local(), receiver.getPort(), "ab12", "vorna:app", nullptr);
            peer.setVersion (20201);

            LogCapture log;
            // Dropped because of code 2 with version 20201, one below the needed 20202. Code 1
            // goes out with the same version.
            peer.sendConfirmation ("Saved", 2);
            expectEquals (log.countStartingWith ("DEBUG: Dismissing confirmation 2 because device works with version 20201"), 1);
            peer.sendConfirmation ("Saved", 1);
            peer.setVersion (20202);
            peer.sendConfirmation ("Loaded", 3);
            peer.sendProgress (0.5f);

            // Three of the four calls arrive: code 1, code 3 and the progress. Both early
            // confirmations say "Saved", so it is the count that shows one was dropped.
            const auto got = waitForMessages (receiver, 3);
            expectEquals ((int) got.size(), 3);
            if (got.size() == 3)
            {
                expectEquals (juce::String (got[0].addressPattern()), juce::String ("/VORNAapp/confirmation"));
                expectEquals (firstText (got[0]), juce::String ("Saved"));
                expectEquals ((int) got[1].getArguments()[1].intValue, 3);
                expectEquals (juce::String (got[2].addressPattern()), juce::String ("/VORNAapp/progress"));
            }
        }
    }
};

// The juce::UnitTest constructor adds the object to the list that test runners go through, so this
// instance is what makes the tests run.
static RscOSCDeviceRepliesTests rscOSCDeviceRepliesTests;
