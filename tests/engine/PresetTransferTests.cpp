/*
 * Checks how a preset file travels in pieces and how it reaches the disk. On the receiving side,
 * PresetTransferList gathers segments by key and client until none is missing, and takeFile then
 * hands out the joined bytes and frees the entry. Its limits are probed through the result of
 * addSegment, the number of open transfers, the bytes held and the log. On the sending side, files
 * are cut into numbered messages, or sent as one message to older clients. The last tests cover
 * the target path and the write itself.
 */
#include "TestHelpers.h"
#include "engine/PresetTransfer.h"
#include "messaging/VornaTime.h"

namespace
{
    // The block holds the UTF-8 bytes without the terminating zero, so its size is the length of
    // the content.
    juce::MemoryBlock bytes (const juce::String& text)
    {
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    // A blob carries no terminating zero, so the text is read by its length. The argument must
    // exist, as the index is not checked.
    juce::String blobText (const oscpkt::Message& message, size_t argument)
    {
        const auto& data = message.getArguments()[argument].data;
        return juce::String::fromUTF8 (data.data(), (int) data.size());
    }
}

class PresetTransferTests : public juce::UnitTest
{
public:
    PresetTransferTests() : juce::UnitTest ("PresetTransfer", "engine") {}

    void runTest() override
    {
        beginTest ("Segments in any order complete the file when the last missing one arrives");
        {
            const int orders[][3] = { { 0, 1, 2 }, { 2, 0, 1 }, { 1, 2, 0 } };
            // The pieces differ in length, so the joined file comes out right only if each piece
            // is placed by its index and not at a fixed offset.
            const char* pieces[] = { "AAA", "BB", "C" };

            for (const auto& order : orders)
            {
                PresetTransferList list;
                for (int k = 0; k < 3; ++k)
                {
                    const auto index = order[k];
                    const auto result = list.addSegment ("key1", pieces[index], strlen (pieces[index]), index, 3);
                    // It is the last arrival that completes the file, whatever its index. In the
                    // order 2, 0, 1 the pieces "C" and "AAA" are pending and "BB" completes it.
                    expect (result == (k == 2 ? PresetTransferList::SegmentResult::complete
                                              : PresetTransferList::SegmentResult::pending));
                }

                const auto file = list.takeFile ("key1");
                expectEquals (file.toString(), juce::String ("AAABBC"));
                // Completing a transfer does not remove it from the list; taking the file does.
                expectEquals (list.size(), 0);
            }
        }

        beginTest ("Two clients sending a show of one key at once: each transfer keeps its own segments");
        {
            PresetTransferList list;
            using R = PresetTransferList::SegmentResult;
            // Both clients use the same empty key, so only the last argument, the client, keeps
            // the two transfers apart.
            expect (list.addSegment ("", "a1", 2, 0, 2, "winA") == R::pending);
            expect (list.addSegment ("", "b1", 2, 0, 3, "winB") == R::pending, "another client's count starts nothing over");
            expect (list.addSegment ("", "B2", 2, 1, 3, "winB") == R::pending);
            // winA has both of its segments here while winB still lacks index 2. The finished
            // transfer then waits in the list, untouched by winB's next segment, until it is
            // taken.
            expect (list.addSegment ("", "A2", 2, 1, 2, "winA") == R::complete);
            expect (list.addSegment ("", "b3", 2, 2, 3, "winB") == R::complete);
            expectEquals (list.takeFile ("", "winA").toString(), juce::String ("a1A2"));
            expectEquals (list.takeFile ("", "winB").toString(), juce::String ("b1B2b3"));
            expectEquals (list.size(), 0);
        }

        beginTest ("A repeated segment replaces its block; an empty part keeps the transfer open");
        {
            PresetTransferList list;
            list.addSegment ("k", "old", 3, 0, 2);
            // An empty part does not count as received, so index 1 is still missing.
            expect (list.addSegment ("k", "", 0, 1, 2) == PresetTransferList::SegmentResult::pending);
            // Index 0 arrives a second time. It takes the place of "old" and is not counted as the
            // second segment, so the transfer stays pending.
            expect (list.addSegment ("k", "new", 3, 0, 2) == PresetTransferList::SegmentResult::pending);
            expect (list.addSegment ("k", "end", 3, 1, 2) == PresetTransferList::SegmentResult::complete);
            expectEquals (list.takeFile ("k").toString(), juce::String ("newend"));
        }

        beginTest ("A changed count restarts the collection; keys are told apart by case");
        {
            PresetTransferList list;
            list.addSegment ("k", "a", 1, 0, 4);
            list.addSegment ("k", "b", 1, 1, 4);
            list.addSegment ("K", "z", 1, 0, 2);
            expectEquals (list.size(), 2);
            // The count changes from 4 to 3, which throws away "a" and "b". Index 1 has to be sent
            // again before the file can complete, and the result is "xyw" with nothing of the
            // first round in it.
            expect (list.addSegment ("k", "x", 1, 0, 3) == PresetTransferList::SegmentResult::pending);
            list.addSegment ("k", "y", 1, 1, 3);
            expect (list.addSegment ("k", "w", 1, 2, 3) == PresetTransferList::SegmentResult::complete);
            expectEquals (list.takeFile ("k").toString(), juce::String ("xyw"));
            // The transfer under the capital K was not touched by the restart or by the taking.
            expectEquals (list.size(), 1);
        }

        beginTest ("What clients can make the engine hold is bounded: segment size, open transfers, bytes held");
        {
            PresetTransferList list;
            // One block exactly at the size limit and one a single byte above it.
            const std::vector<char> full (1000, 'x'), over (1001, 'x');

            LogCapture log;
            // An oversized segment is ignored before it opens a transfer, so the list stays empty.
            // The second one is refused as well but adds no further log line.
            expect (list.addSegment ("big", over.data(), over.size(), 0, 2, "ab12") == PresetTransferList::SegmentResult::ignored);
            expect (list.addSegment ("big", over.data(), over.size(), 1, 2, "ab12") == PresetTransferList::SegmentResult::ignored);
            expectEquals (list.size(), 0);
            expectEquals (log.countStartingWith ("WARNING: Preset transfer from ab12 refused: segments of more than 1000 bytes"), 1,
                          "one line when the bound bites");

            // Uses up the client's allowance with the keys k0 to k3. The count of 2 keeps each of
            // them open after its first segment.
            for (int t = 0; t < PresetTransferList::maxTransfersPerClient; ++t)
                expect (list.addSegment ("k" + juce::String (t), full.data(), full.size(), 0, 2, "ab12")
                        == PresetTransferList::SegmentResult::pending);
            expect (list.addSegment ("k9", full.data(), full.size(), 0, 2, "ab12") == PresetTransferList::SegmentResult::ignored);
            // The limit applies to opening a transfer only. A client that has reached it can still
            // finish what it has begun.
            expect (list.addSegment ("k0", full.data(), full.size(), 1, 2, "ab12") == PresetTransferList::SegmentResult::complete,
                    "an open transfer goes on");
            expect (list.addSegment ("k9", full.data(), full.size(), 0, 2, "cd34") == PresetTransferList::SegmentResult::pending,
                    "another client opens its own");
            expectEquals (log.countStartingWith ("WARNING: Preset transfer from ab12 refused: more than 4 open transfers"), 1);

            // Taking the finished file gives the client a free place again, so its k9, refused
            // above, can now be opened.
            list.takeFile ("k0", "ab12");
            expect (list.addSegment ("k9", full.data(), full.size(), 1, 2, "ab12") == PresetTransferList::SegmentResult::pending,
                    "the same key of another client opens a transfer of its own, it does not complete the other's");
            // Three segments from k1 to k3 and one for each client's k9, at 1000 bytes each, make
            // 5000. The bytes of k0 left with its file.
            expectEquals ((int) list.getHeldBytes(), 3 * 1000 + 2 * 1000);

            // Fill up to the bound of all transfers with full ones of many clients.
            PresetTransferList crowded;
            const int perTransfer = PresetTransferList::maxSegmentCount;
            // The number of complete transfers that fit into the bound, rounded down. Each is
            // opened by a client of its own, so that the limit for one client does not interfere.
            const int transfersToFill = (int) (PresetTransferList::maxHeldBytes / (perTransfer * full.size()));
            for (int t = 0; t < transfersToFill; ++t)
                for (int i = 0; i < perTransfer - 1; ++i) // the last segment never comes
                    crowded.addSegment ("t" + juce::String (t), full.data(), full.size(), i, perTransfer,
                                        "c" + juce::String (t));

            const auto held = crowded.getHeldBytes();
            expect (held <= PresetTransferList::maxHeldBytes);
            int refused = 0;
            // The omitted last segments leave some room below the bound, so the late client's
            // first segments may still be accepted. The loop sends until one is refused; if none
            // is, refused stays 0 and the check fails.
            for (int i = 0; i < perTransfer && refused == 0; ++i)
                refused += crowded.addSegment ("last", full.data(), full.size(), i, perTransfer, "late")
                                   == PresetTransferList::SegmentResult::ignored ? 1 : 0;
            expectEquals (refused, 1, "the bytes of all open transfers are bounded");
            expect (crowded.getHeldBytes() <= PresetTransferList::maxHeldBytes);

            // An unfinished transfer can be taken as well. t0 holds one segment less than its
            // count, and exactly those bytes must come off the total.
            const auto beforeTaking = crowded.getHeldBytes();
            crowded.takeFile ("t0", "c0");
            expectEquals ((juce::int64) crowded.getHeldBytes(), (juce::int64) beforeTaking - (perTransfer - 1) * 1000,
                          "held bytes follow what is taken");
        }

        beginTest ("Segments without a usable count or index are ignored and create nothing");
        {
            struct Case { int index; int count; };
            // The index must lie from 0 to count - 1, so 3 of 3 is already out of range. The last
            // two rows go beyond the largest count, by one and by as much as an int can hold, and
            // must be refused before anything is created for them.
            const Case cases[] = { { 0, 0 }, { 0, -1 }, { -1, 3 }, { 3, 3 }, { 7, 3 },
                                   { 0, PresetTransferList::maxSegmentCount + 1 }, { 0, std::numeric_limits<int>::max() } };

            for (const auto& c : cases)
            {
                PresetTransferList list;
                expect (list.addSegment ("k", "x", 1, c.index, c.count) == PresetTransferList::SegmentResult::ignored,
                        juce::String (c.index) + "/" + juce::String (c.count));
                expectEquals (list.size(), 0);
            }

            PresetTransferList list;
            // The largest count itself is still accepted, so the bound is inclusive.
            expect (list.addSegment ("k", "x", 1, 0, PresetTransferList::maxSegmentCount)
                    == PresetTransferList::SegmentResult::pending);
        }

        beginTest ("A transfer idle for more than a minute is dropped, an active one stays");
        {
            PresetTransferList list;
            list.addSegment ("idle", "a", 1, 0, 2);
            // Moves the clock instead of waiting. After both steps "idle" is 1000 ms past the
            // limit, while "active" is 1000 ms past half of it. Nothing here turns the clock back.
            VornaTime::advanceForTesting (PresetTransferList::idleLimitMs / 2);
            list.addSegment ("active", "a", 1, 0, 2);
            VornaTime::advanceForTesting (PresetTransferList::idleLimitMs / 2 + 1000);

            LogCapture log;
            // The first segment to arrive after the clock has moved. The stale transfer must be
            // gone afterwards and be named in one log line, which is why the capture starts just
            // before.
            list.addSegment ("active", "b", 1, 1, 3);
            expectEquals (list.size(), 1);
            // Taking a key that is not in the list gives an empty block.
            expect (list.takeFile ("idle").isEmpty());
            expectEquals (log.countContaining ("idle"), 1);
        }

        beginTest ("Files are cut into 1000-byte segments with index, count and source unit");
        {
            struct Case { int size; int segments; int lastSize; };
            // 2500 bytes make segments of 1000, 1000 and 500. An exact multiple such as 2000 gets
            // no empty segment at the end, and an empty file yields no message at all.
            const Case cases[] = { { 2500, 3, 500 }, { 2000, 2, 1000 }, { 1, 1, 1 }, { 0, 0, 0 } };

            for (const auto& c : cases)
            {
                juce::MemoryBlock file ((size_t) c.size);
                // The pattern repeats every 26 bytes, which does not divide 1000. Segment 0 starts
                // with "a" and segment 1 with "m", so segments in the wrong order would show up in
                // the comparison.
                for (int i = 0; i < c.size; ++i)
                    file[i] = (char) ('a' + i % 26);

                // With false the stream reads the block's own memory and makes no copy, so file
                // must stay alive and unchanged while the stream is in use.
                juce::MemoryInputStream in (file, false);
                const auto messages = makePresetSegmentMessages (PresetTransferMessages::presetSeg, "Show.VORNAshow", in,
                                                                 "DEMO-unit");
                expectEquals ((int) messages.size(), c.segments);

                juce::MemoryBlock joined;
                for (size_t i = 0; i < messages.size(); ++i)
                {
                    const auto& m = messages[i];
                    expectEquals (juce::String (m.addressPattern()), PresetTransferMessages::presetSeg);
                    // The order of the arguments is name, data, index, count and source unit. The
                    // receiver needs index and count to place each segment.
                    expectEquals (juce::String (m.typeTags()), juce::String ("sbiis"));
                    const auto& args = m.getArguments();
                    expectEquals (juce::String (args[0].text), juce::String ("Show.VORNAshow"));
                    // Each segment but the last must be full. The last one carries what remains.
                    expectEquals ((int) args[1].data.size(), i + 1 == messages.size() ? c.lastSize : 1000);
                    expectEquals ((int) args[2].intValue, (int) i);
                    expectEquals ((int) args[3].intValue, c.segments);
                    expectEquals (juce::String (args[4].text), juce::String ("DEMO-unit"));
                    joined.append (args[1].data.data(), args[1].data.size());
                }
                expect (joined.getSize() == file.getSize() && (file.isEmpty() || joined == file));
            }
        }

        beginTest ("Older clients get the older extension and one message");
        {
            // Of the two versions tried, 30100 gets the older extension and 30200 keeps the name,
            // so the change lies above the first and no higher than the second.
            expectEquals (presetNameForClientVersion ("Show.VORNAshow", 30100), juce::String ("Show.xml"));
            expectEquals (presetNameForClientVersion ("Show.VORNAshow", 30200), juce::String ("Show.VORNAshow"));

            // The whole file goes into one blob beside the name, with no index or count, so the
            // receiver has nothing to put together.
            const auto m = makePresetDataMessage ("Show.xml", bytes ("<x/>"));
            expectEquals (juce::String (m.addressPattern()), PresetTransferMessages::presetData);
            expectEquals (juce::String (m.typeTags()), juce::String ("sb"));
            expectEquals (blobText (m, 1), juce::String ("<x/>"));
        }

        beginTest ("Received presets land in the presets folder under the show extension");
        {
            ScopedTempFolder temp;
            expectEquals (receivedPresetTarget (temp.get(), "Show.xml").getFullPathName(),
                          temp.get().getChildFile ("Show.VORNAshow").getFullPathName());
            // As with names from clients elsewhere, the path is dropped and only "x.xml" is used.
            // A name with nothing left, such as "..", gives an empty File, which callers have to
            // check for.
            expect (receivedPresetTarget (temp.get(), "../../x.xml").getParentDirectory() == temp.get());
            expect (receivedPresetTarget (temp.get(), "..") == juce::File());
        }

        beginTest ("A safe write replaces the file whole and leaves no temporary file");
        {
            ScopedTempFolder temp;
            // The folder New does not exist yet, so the first write has to create it. The second
            // write then meets an existing file.
            const auto target = temp.get().getChildFile ("New/Show.VORNAshow");
            expect (writePresetFileSafely (target, bytes ("first")));
            expect (writePresetFileSafely (target, bytes ("second")));
            expectEquals (target.loadFileAsString(), juce::String ("second"));
            // Empty content is a valid write and must still leave a file behind.
            expect (writePresetFileSafely (temp.get().getChildFile ("Empty.VORNAshow"), {}));
            expect (temp.get().getChildFile ("Empty.VORNAshow").existsAsFile());
            // Counted twice on purpose: this count includes folders but skips hidden entries,
            // while the next one takes files only, hidden ones among them. A temporary file left
            // behind would be seen even if it were hidden.
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                             | juce::File::ignoreHiddenFiles), 1);
            expectEquals (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

            // Neither an existing folder nor an empty path can be a target. The write reports this
            // by returning false.
            expect (! writePresetFileSafely (temp.get(), bytes ("x")), "a folder is not a preset");
            expect (! writePresetFileSafely ({}, bytes ("x")));
        }
    }
};

static PresetTransferTests presetTransferTests;
