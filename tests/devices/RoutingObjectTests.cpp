/*
 * Exercises a single routing entry and the table that holds such entries. It covers how many
 * channels an entry really carries, which numbers are acceptable, its text, OSC and XML forms, the
 * splitting into blocks, the conversion to and from port indices, and the comparisons. Two counts
 * run through the cases: nCh as stored, which splitting and overlap use, and the usable count,
 * limited to 1024 and raised to MinRes, which the texts and the connect message use. The sections
 * build their own objects and do not depend on each other.
 */
#include "TestHelpers.h"
#include "devices/RoutingObject.h"
#include "devices/RoutingPorts.h"

#include <limits>

class RoutingObjectTests : public juce::UnitTest
{
public:
    RoutingObjectTests() : juce::UnitTest ("Routing entries and tables", "devices") {}

    void runTest() override
    {
        beginTest ("usable channel count: limits and minimum resolution");
        {
            struct Case { int sinkChannel, sourceChannel, channels, minRes, expected; };
            // The room left is counted from the higher of the two first channels: 1024 - 1020 + 1
            // = 5. MinRes is applied last, so with a resolution of 8 those 5 become 8 again, and a
            // count of 0 or less ends at 1 when the resolution is 1.
            const Case cases[] = {
                { -1, -1, 0, 1, 1 },        // default entry
                { 1, 1, 2, 8, 8 },          // never below the resolution
                { 1020, 1020, 8, 1, 5 },    // cut at channel 1024
                { 1, 1020, 8, 1, 5 },       // the source side alone cuts too
                { 1020, 1, 8, 8, 8 },       // ... but not below the resolution
                { 1, 1, 2000, 1, 1024 },    // never above the limit
                { 17, 1, 16, 1, 16 },
                // Sums that would wrap in 32 bits (the sanitizers abort on that).
                { std::numeric_limits<int>::max(), 1, 8, 1, 1 },
                { 1, 1, std::numeric_limits<int>::max(), 1, 1024 },
                { std::numeric_limits<int>::min(), 1, std::numeric_limits<int>::min(), 1, 1 },
            };

            // The constructor takes the pad before the minimum resolution, which is why 0.0f
            // stands between the last two table values.
            for (auto& c : cases)
                expectEquals (RoutingObject ("S", c.sinkChannel, "R", c.sourceChannel, c.channels, 0.0f, c.minRes)
                                  .getUsableChannelCount(), c.expected);
        }

        beginTest ("the numbers an entry from outside may carry, and what splitting makes of any entry");
        {
            constexpr int big = std::numeric_limits<int>::max();
            struct Case { int sinkChannel, sourceChannel, channels, mergeChannel, minRes; bool valid, validWithResolution; };
            // The rows mark the accepted ranges: first channels from 1 to 1024, the count from 0
            // to 1024, and the merge channel up to 1024 with both -1 and 0 accepted. MinRes has to
            // lie in 1 to 1024, but it only counts when the caller passes true.
            const Case cases[] = {
                { 1, 1, 0, -1, 1, true, true },
                { 1024, 1024, 1024, 1024, 1024, true, true },
                { 1, 1, 8, 0, 1, true, true },
                { 0, 1, 8, -1, 1, false, false },
                { 1, 1025, 8, -1, 1, false, false },
                { 1, 1, 1025, -1, 1, false, false },
                { 1, 1, -1, -1, 1, false, false },
                { 1, 1, 8, 1025, 1, false, false },
                { 1, 1, 8, -1, 0, true, false },
                { 1, 1, 8, -1, 1025, true, false },
                { big, big, big, big, big, false, false },
            };

            for (auto& c : cases)
            {
                RoutingObject r ("S", c.sinkChannel, "R", c.sourceChannel, c.channels, 0.0f, c.minRes);
                // Set directly because the constructor has no merge arguments; the merge name
                // stays as it was, so the channel number is checked without one.
                r.MrgCh = c.mergeChannel;
                // The text is built for the extreme rows as well, so toString has to cope with
                // numbers that are not valid.
                const auto what = r.toString();
                expect (r.hasValidChannelNumbers (false) == c.valid, what);
                expect (r.hasValidChannelNumbers (true) == c.validWithResolution, what);
            }

            // Whatever an entry says, splitting makes no more blocks than the channel limit holds.
            expectEquals (RoutingObject ("S", 1, "R", 1, big, 0.0f, 1).splitIntoChannelBlocks (8).size(), 128);
            // The number of blocks is the limited count divided by the block size: 1024 / 8 = 128
            // above and 1024 / 1 = 1024 here.
            expectEquals (RoutingObject ("S", 1, "R", 1, big, 0.0f, 1).splitIntoChannelBlocks (1).size(), 1024);
            // The first channel has no influence on the number of blocks: 16 / 8 = 2 even when the
            // run starts at the largest int.
            expectEquals (RoutingObject ("S", big, "R", big, 16, 0.0f, 1).splitIntoChannelBlocks (8).size(), 2);
            expectEquals (RoutingObject ("S", 1, "R", 1, 1024, 0.0f, 1).splitIntoChannelBlocks (1).size(), 1024);

            // The last channel of a would be far beyond the int range. A wrapped end would be
            // negative and spoil the comparison, so a is checked against itself and against b in
            // both directions.
            RoutingObject a ("S", big, "R", 1, big, 0.0f, 1), b ("S", 1, "R", 1, 8, 0.0f, 1);
            expect (a.sinkOverlaps (a));
            expect (! b.sinkOverlaps (a) && ! a.sinkOverlaps (b));
        }

        beginTest ("text form with and without merge and overlay");
        {
            RoutingObject plain ("3Zizo", 9, "Dante", 1, 8, 0.0f, 1);
            expectEquals (plain.toString(), juce::String ("Routing 8 channels from Dante Ch. 1 to 3Zizo Ch. 9 with 0.0dB."));

            // The entry stores 2 channels, but its resolution of 8 makes the text say 8: the
            // usable count is printed.
            RoutingObject padded ("Analog", 1, "HRTF", 3, 2, -6.0f, 8);
            padded.Overlay = true;
            expectEquals (padded.toString(), juce::String ("Overlay-Routing 8 channels from HRTF Ch. 3 to Analog Ch. 1 with -6.0dB."));

            // The merge form names the second source and drops the pad, although PaddB is still
            // -6.
            padded.setMerge ("CUE in", 5);
            expectEquals (padded.toString(), juce::String ("Overlay-Merging 8 channels from HRTF Ch. 3 and CUE in Ch. 5 to Analog Ch. 1"));
        }

        beginTest ("short text form: source and sink with their first channels, \"+\" for more than one, a merge as the long form");
        {
            struct Case { int channels, minRes; const char* expected; };
            const Case cases[] = {
                { 2, 1, "+A Ch:1 to B Ch:3" },
                { 1, 1, "A Ch:1 to B Ch:3" },
                { 1, 8, "+A Ch:1 to B Ch:3" },   // the resolution makes it carry 8
            };

            for (auto& c : cases)
                expectEquals (RoutingObject ("B", 3, "A", 1, c.channels, 0.0f, c.minRes).toShortString(), juce::String (c.expected));

            // Starting at channel 1024 there is room for one channel only, so the stored count of
            // 4 does not produce the plus sign.
            RoutingObject cut ("B", 1024, "A", 1, 4, 0.0f, 1);
            expectEquals (cut.toShortString(), juce::String ("A Ch:1 to B Ch:1024"), "a run cut to one channel at the limit");

            RoutingObject merged ("Analog", 1, "HRTF", 3, 2, 0.0f, 1);
            merged.setMerge ("CUE in", 5);
            expectEquals (merged.toShortString(), merged.toString());
        }

        beginTest ("connect message: address, argument types and values");
        {
            // Stored count 2 and resolution 8 differ on purpose: the message has to carry the
            // usable count, 8.
            RoutingObject r ("XJQ1", 3, "Dante", 17, 2, -3.5f, 8);
            r.Overlay = true;
            r.setMerge ("CUE in", 1);

            // Disconnecting sends the same message with Silence as source name; the channels,
            // count, pad and overlay flag stay unchanged.
            for (const bool connect : { true, false })
            {
                const auto m = r.makeConnectMessage (connect);
                expectEquals (juce::String (m.addressPattern()), juce::String ("/VORNAgorvel/Hardware/Route"));
                // In OSC a boolean travels in the type tag itself, T or F, with no argument data.
                // That is why the overlay flag changes the tag string when it is cleared below.
                expectEquals (juce::String (m.typeTags()), juce::String ("sisiifT"));

                std::string sink, source;
                std::int32_t sinkCh = 0, sourceCh = 0, count = 0;
                float pad = 0;
                bool overlay = false;
                // The values are popped in the order in which they were sent; the closing call
                // also fails if an argument is left over.
                expect (m.arg().popStr (sink).popInt32 (sinkCh).popStr (source).popInt32 (sourceCh)
                            .popInt32 (count).popFloat (pad).popBool (overlay).isOkNoMoreArgs());
                expect (sink == "XJQ1" && sinkCh == 3 && sourceCh == 17 && count == 8 && overlay);
                // The pad can be compared exactly because -3.5 has an exact binary form.
                expectEquals (pad, -3.5f);
                expectEquals (juce::String (source), juce::String (connect ? "Dante" : "Silence"));
            }

            r.Overlay = false;
            expectEquals (juce::String (r.makeConnectMessage (true).typeTags()), juce::String ("sisiifF"));
        }

        beginTest ("Node XML: attribute order, round trip, defaults of missing attributes");
        {
            RoutingObject r ("3Zizo", 9, "MADI", 33, 16, -6.0f, 8);
            r.setMerge ("Dante", 5);
            r.Overlay = true;

            const auto node = r.toXml();
            // The comparison is on the whole text, so the order of the attributes and the number
            // format count as well as the values.
            expectEquals (node->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                          juce::String ("<Node Snk=\"3Zizo\" SnkCh=\"9\" Src=\"MADI\" SrcCh=\"33\" nCh=\"16\" PaddB=\"-6.0\""
                                        " Mrg=\"Dante\" MrgCh=\"5\" Overlay=\"1\" MinRes=\"8\"/>"));

            const RoutingObject back (*node);
            expect (back == r);
            // The equality operator ignores merge and resolution, so the round trip of these three
            // fields has to be checked on its own.
            expect (back.Mrg == "Dante" && back.MrgCh == 5 && back.MinRes == 8);

            // The parsed element is a temporary that is gone after this statement, so the checks
            // below read values the entry holds itself. A missing channel becomes -1, a missing
            // resolution 1.
            const RoutingObject sparse (*juce::parseXML ("<Node Snk=\"HRTF\" nCh=\"4\" PaddB=\"1.5\"/>"));
            expect (sparse.Snk == "HRTF" && sparse.nCh == 4 && sparse.PaddB == 1.5f);
            expect (sparse.SnkCh == -1 && sparse.Src.isEmpty() && sparse.MrgCh == -1 && ! sparse.Overlay && sparse.MinRes == 1);
        }

        beginTest ("splitting into aligned channel blocks");
        {
            struct Case { int sourceChannel, sinkChannel, mergeChannel, channels, blockSize; juce::String expected; };
            // Blocks start on a fixed grid of the block size. At size 8, source 5 falls into the
            // block starting at 1 and sink 13 into the one starting at 9. The run 5 to 12 touches
            // two grid blocks, yet 8 channels make one block. A merge channel moves along with the
            // others, 11 then 13, while -1 stays -1.
            const Case cases[] = {
                { 1, 1, -1, 16, 8, "1/1/-1 9/9/-1" },
                { 5, 13, -1, 8, 8, "1/9/-1" },          // grid blocks, count by nCh alone
                { 3, 3, 11, 4, 2, "3/3/11 5/5/13" },
                { 1, 1, -1, 0, 2, "1/1/-1" },           // 0 channels: one block at n >= 2
                { 1, 1, -1, 0, 1, "" },                 // ... none at n = 1
            };

            for (auto& c : cases)
            {
                // The table lists the source channel first, the constructor takes the sink first,
                // so the two are swapped here.
                RoutingObject r ("S", c.sinkChannel, "R", c.sourceChannel, c.channels, 0.0f, 1);
                r.MrgCh = c.mergeChannel;

                juce::StringArray blocks;
                for (auto& b : r.splitIntoChannelBlocks (c.blockSize))
                {
                    expectEquals (b.nCh, c.blockSize);
                    blocks.add (juce::String (b.SrcCh) + "/" + juce::String (b.SnkCh) + "/" + juce::String (b.MrgCh));
                }

                expectEquals (blocks.joinIntoString (" "), c.expected);
            }

            RoutingObject port;
            port.setSinkFromPortIndex (12);
            port.setSourceFromPortIndex (3);
            // Filling an entry from port indices also sets its count and resolution to 8, which
            // makes exactly one block.
            expectEquals (port.splitIntoMinimumResolutionBlocks().size(), 1);
        }

        beginTest ("port table and port conversions");
        {
            // The number in a name is the 8-channel block. 3Zizo lies in two separate runs, so
            // block 4 is port 8 but block 5 is port 19. Case does not matter, and both CueInput
            // pairs share port 39. Names without a port give 40, as does Dante 9, since Dante ends
            // at block 8.
            const std::pair<const char*, int> names[] = {
                { "NONE 1", 0 }, { "Optical 1", 1 }, { "3Zizo 4", 8 }, { "Dante 1", 9 }, { "Dante 3", 11 },
                { "dante 3", 11 }, { "Analog 2", 18 }, { "3Zizo 5", 19 }, { "MADI 8", 30 }, { "MADI2 1", 31 },
                { "CUEINPUT7-8", 39 }, { "CueInput1-2", 39 }, { "none at all", 0 }, { "Silence", 0 },
                { "UNKNOWN 7", 40 }, { "Dante 9", 40 }, { "", 40 },
            };

            for (auto& [name, index] : names)
                expectEquals (portNameToIndex (name), index, name);

            // Includes 40, the index for unknown names. The round trip also shows that no two
            // indices share a name.
            for (int i = 0; i <= 40; ++i)
                expectEquals (portNameToIndex (portIndexToName (i)), i);

            // An index outside the table on either side gives the unknown name instead of reading
            // beyond the table.
            expectEquals (portIndexToName (41), juce::String ("UNKNOWN 1"));
            expectEquals (portIndexToName (-1), juce::String ("UNKNOWN 1"));

            RoutingObject r;
            r.setSinkFromPortIndex (9);
            r.setSourceFromPortIndex (5);
            expect (r.Snk == "Dante" && r.SnkCh == 1 && r.Src == "3Zizo" && r.SrcCh == 1 && r.nCh == 8 && r.MinRes == 8);
            expectEquals (r.getSinkPortIndex(), 9);
            expectEquals (r.getSourcePortIndex(), 5);

            // Port 22 is 3Zizo block 8, so its first channel is 7 * 8 + 1 = 57, and converting
            // back has to find the second run of 3Zizo ports.
            r.setSinkFromPortIndex (22);
            expect (r.Snk == "3Zizo" && r.SnkCh == 57);
            expectEquals (r.getSinkPortIndex(), 22);
        }

        beginTest ("sink overlap");
        {
            // The two neighbouring ports cover Dante 1 to 8 and 9 to 16, so they meet without
            // sharing a channel.
            RoutingObject dante1, dante2;
            dante1.setSinkFromPortIndex (9);
            dante2.setSinkFromPortIndex (10);
            expect (! dante1.sinkOverlaps (dante2));
            expect (dante1.sinkOverlaps (dante1));

            // Main and overlay entries live side by side on the same sink, so a differing overlay
            // flag means no overlap even on identical channels.
            RoutingObject overlay (dante1);
            overlay.Overlay = true;
            expect (! dante1.sinkOverlaps (overlay));

            // Runs touching by one channel overlap; the count is nCh, not the usable count.
            expect (RoutingObject ("X", 1, "Y", 1, 8, 0, 1).sinkOverlaps (RoutingObject ("X", 8, "Y", 1, 1, 0, 1)));
            expect (! RoutingObject ("X", 1, "Y", 1, 2, 0, 8).sinkOverlaps (RoutingObject ("X", 3, "Y", 1, 1, 0, 8)));
            // Sink names are compared with their case here, unlike in portNameToIndex.
            expect (! RoutingObject ("X", 1, "Y", 1, 8, 0, 1).sinkOverlaps (RoutingObject ("x", 1, "Y", 1, 8, 0, 1)));
        }

        beginTest ("equality ignores merge and resolution; tables compare in order");
        {
            RoutingObject a ("3Zizo", 1, "Dante", 1, 8, 0.0f, 1);
            RoutingObject b (a);
            b.setMerge ("MADI", 3);
            b.MinRes = 8;
            expect (a == b);

            // The unary plus turns each lambda into a plain function pointer. Without it the four
            // lambdas would have four different types and the list could not be deduced.
            for (auto change : { +[] (RoutingObject& r) { r.PaddB = 0.5f; }, +[] (RoutingObject& r) { r.Overlay = true; },
                                 +[] (RoutingObject& r) { r.Src = "dante"; }, +[] (RoutingObject& r) { r.SnkCh = 2; } })
            {
                RoutingObject c (a);
                change (c);
                expect (a != c);
            }

            // The second table gets the same entries in reverse order, with b standing in for a,
            // which it equals despite its merge and resolution. Only the order keeps the tables
            // apart, so the swap makes them equal.
            RoutingTable t1, t2;
            t1.add (a);
            t1.add (RoutingObject ("HRTF", 1, "3Zizo", 1, 2, 0.0f, 1));
            t2.add (t1[1]);
            t2.add (b);
            expect (t1 != t2);
            t2.swap (0, 1);
            expect (t1 == t2);

            const RoutingTable copy (t1);
            expect (copy == t1);
        }

        beginTest ("table operations: defaults outside, search, removal, insertion");
        {
            RoutingTable table;
            // Reading from an empty table, or beyond its end, gives a default entry, so callers
            // need no range check before reading.
            expect (table.getLast() == RoutingObject());
            expect (table[3] == RoutingObject());

            const RoutingObject a ("A", 1, "X", 1, 1, 0.0f, 1), b ("B", 1, "X", 1, 1, 0.0f, 1);
            table.add (a);
            table.add (b);
            table.add (a);
            table.insert (10, b); // beyond the end: appended
            expectEquals (table.size(), 4);
            expect (table.getLast() == b);
            expectEquals (table.indexOf (b), 1);
            expectEquals (table.indexOf (RoutingObject ("C", 1, "X", 1, 1, 0.0f, 1)), -1);
            // The table held a, b, a, b, so two entries of b remain. The removal at index 7 then
            // takes nothing out and returns a default entry, which leaves the size at 2.
            expectEquals (table.removeAllInstancesOf (a), 2);
            expect (table.removeAndReturn (7) == RoutingObject());
            expectEquals (table.size(), 2);

            // The owning thread may enter the table's section again.
            const RoutingTable::ScopedLockType lock (table.getLock());
            // removeRange takes a start and a count, so one of the two entries goes. If the
            // section could not be entered twice by one thread, this call would hang, as the lock
            // above is held until the block ends.
            table.removeRange (0, 1);
            expectEquals (table.size(), 1);
        }
    }
};

static RoutingObjectTests routingObjectTests;
