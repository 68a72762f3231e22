/*
 * Checks the free functions that compare a routing with a table and rewrite tables, mostly through
 * lists of cases with an input and its expected short text. The order of a table matters: a later
 * entry is the newer one and wins when sink channels are shared. The rewriting functions change
 * the table they are given, so each run works on a copy of its input. Two configurations serve all
 * blocks, and a block that adds routings to one must clear them again.
 */
#include "TestHelpers.h"
#include "DeviceTestHelpers.h"
#include "RoutingTestHelpers.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/RoutingConflicts.h"

// Connection states of a routing against a table, and the merging, joining and expanding
// of routing tables.
class RoutingConflictsTests : public juce::UnitTest
{
public:
    RoutingConflictsTests() : juce::UnitTest ("Routing conflicts and merging", "devices") {}

    // Port numbers stand for blocks of 8 channels: portRouting (9, 5) is Dante 1 to 8 from 3Zizo 1
    // to 8, and sink port 10 continues at Dante 9.
    static RoutingObject portRouting (int sinkPort, int sourcePort)
    {
        RoutingObject routing;
        routing.setSinkFromPortIndex (sinkPort);
        routing.setSourceFromPortIndex (sourcePort);
        return routing;
    }

    // Adds in the order given, which the merge cases depend on: the last routing in the braces is
    // the newest.
    static RoutingTable tableOf (std::initializer_list<RoutingObject> routings)
    {
        RoutingTable table;
        for (auto& r : routings)
            table.add (r);
        return table;
    }

    void runTest() override
    {
        // Declared before the two configurations, so it is destroyed after them.
        const ScopedGlobalDeviceConfigRestore restore;
        auto gorvel = createDeviceConfig (1000);
        auto tirne = createDeviceConfig (5000);

        beginTest ("connection states");
        {
            const auto dante1 = portRouting (9, 5);
            const auto dante2 = portRouting (10, 5);
            const auto madiFromCue = route ("Madi", 31, "CUE out", 1, 2);
            const auto madiFromDante = route ("Madi", 33, "Dante", 17, 16);

            // The block size sets how coarsely channels are compared: 1 compares single channels,
            // 16 and 128 whole blocks of that many.
            struct Case { RoutingTable table; RoutingObject routing; int blockSize; RoutingConnectionState state; };
            // A shared sink is not enough to be connected. Madi 33 to 48 from Dante 17 to 32
            // against the same sinks from Dante 1 to 16 gives NOTCONNECTED. With 8 of 16 requested
            // channels in the table the state is PARTIALLYCONNECTED.
            const Case cases[] = {
                { tableOf ({ dante1 }), dante1, 1, LINEARCONNECTED },
                { tableOf ({ dante1 }), dante2, 1, NOTCONNECTED },
                { tableOf ({ dante1, dante2 }), dante1, 1, LINEARCONNECTED },
                { tableOf ({ dante1, dante2 }), dante2, 1, LINEARCONNECTED },
                // One identical 128-channel block pair is fewer than 128 channels.
                { tableOf ({ madiFromCue }), route ("Madi", 1, "CUE out", 1, 128), 128, PARTIALLYCONNECTED },
                { tableOf ({ madiFromDante }), route ("Madi", 33, "Dante", 1, 16), 16, NOTCONNECTED },
                { tableOf ({ madiFromDante, madiFromCue }), route ("Madi", 17, "Dante", 1, 16), 16, NOTCONNECTED },
                // Same channels with another pad: every channel overlaps, none is the same.
                { tableOf ({ route ("Dante", 1, "3Zizo", 9, 8) }), route ("Dante", 1, "3Zizo", 9, 8, 1, false, -6.0f), 1, FULLYCONNECTED },
                { tableOf ({ route ("Dante", 1, "3Zizo", 1, 8) }), route ("Dante", 1, "3Zizo", 1, 8, 1, false, -6.0f), 1, LINEARCONNECTED },
                { tableOf ({ route ("Dante", 1, "3Zizo", 1, 8) }), route ("Dante", 1, "3Zizo", 1, 16), 1, PARTIALLYCONNECTED },
                { tableOf ({ route ("Dante", 1, "Optical", 1, 8) }), route ("Dante", 1, "3Zizo", 1, 8), 1, NOTCONNECTED },
                { RoutingTable(), dante1, 1, NOTCONNECTED },
            };

            // States are compared by name so that a failure prints readable words, and the message
            // adds the routing and the table it was compared with.
            for (auto& c : cases)
                expectEquals (getRoutingConnectionStateName (findRoutingConflict (c.table, c.routing, c.blockSize)),
                              getRoutingConnectionStateName (c.state), shortText (c.routing) + " in " + shortText (c.table));

            // Numbers outside the named states must give a text too. 4 does occur: it is the
            // result for a conflict with an overlay routing in the next block.
            expectEquals (getRoutingConnectionStateName (4), juce::String ("UNKOWN"));
            expectEquals (getRoutingConnectionStateName (-1), juce::String ("UNKOWN"));
            expectEquals (getRoutingConnectionStateName (PARTIALLYCONNECTED), juce::String ("PARTIALLYCONNECTED"));
        }

        beginTest ("conflicts against the main and the overlay routings");
        {
            tirne->getMainRoutings().add (route ("Madi", 19, "Dante", 19, 1));
            tirne->getMainRoutings().add (route ("CUE in", 1, "Dante", 63, 2));
            tirne->getMainRoutings().add (route ("Madi", 33, "Dante", 17, 16));
            tirne->getOverlayRoutings().add (route ("Dante", 5, "3Zizo", 1, 2, 1, true));

            expect (hasRoutingConflict (*tirne, route ("Madi", 19, "Dante", 19, 1), 1) != 0);
            expectEquals (hasRoutingConflict (*tirne, route ("Madi", 20, "Dante", 20, 1), 1), 0);
            // The source block Dante 17 to 32 is in use, but its sinks are Madi 33 to 48. Madi 49
            // to 64 are free, so sharing a source is no conflict.
            expectEquals (hasRoutingConflict (*tirne, route ("Madi", 49, "Dante", 17, 16), 16), 0);

            const auto wideCue = route ("CUE in", 1, "Dante", 1, 64);
            expect (wideCue.sinkOverlaps (route ("CUE in", 1, "Dante", 63, 2)));
            // Channel by channel the two differ: CUE in 1 comes from Dante 1 here and from Dante
            // 63 in the table. In blocks of 64 both lie in the first sink block and the first
            // source block, so they conflict.
            expect (hasRoutingConflict (*tirne, wideCue, 64) != 0);

            // Dante 5 is a sink in the overlay table only. The result is not one of the named
            // states, so a caller that only wants to know about a conflict has to compare with 0.
            const int overlayOnly = hasRoutingConflict (*tirne, route ("Dante", 5, "3Zizo", 1, 2, 1, true), 1);
            expectEquals (overlayOnly, 4);
            expectEquals (getRoutingConnectionStateName (overlayOnly), juce::String ("UNKOWN"));

            // This configuration is used again by the last block, so the routings added here must
            // not stay in it.
            tirne->getMainRoutings().clear();
            tirne->getOverlayRoutings().clear();
        }

        beginTest ("merging: the newer routing wins on shared sink channels");
        {
            struct Case { const char* name; RoutingTable input; const char* merged; };
            // What remains of an older routing must be at least its minimum size. Of Dante 1 to 8
            // with resolution 8, a newer routing on 5 to 12 leaves only 4 channels, so the older
            // one goes. Of Dante 1 to 24, a newer one on 9 to 16 leaves 1 to 8 and 17 to 24, and
            // the second piece keeps its source offset, 3Zizo 17.
            const Case cases[] = {
                { "same start and width, other source",
                  tableOf ({ route ("Dante", 1, "3Zizo", 1, 8, 8), route ("Dante", 1, "Optical", 9, 8, 8) }),
                  "Dante 1<-Optical 9 x8" },
                { "partly covered older routing keeps its free block",
                  tableOf ({ route ("Dante", 1, "3Zizo", 1, 16, 8), route ("Dante", 9, "Optical", 1, 8, 8) }),
                  "Dante 1<-3Zizo 1 x8; Dante 9<-Optical 1 x8" },
                { "older routing at its minimum size goes entirely",
                  tableOf ({ route ("Dante", 1, "3Zizo", 1, 8, 8), route ("Dante", 5, "Optical", 1, 8, 8) }),
                  "Dante 5<-Optical 1 x8" },
                { "refused routing is dropped",
                  tableOf ({ route ("3Zizo", 1, "3Zizo", 1, 8, 8), route ("Dante", 1, "3Zizo", 1, 8, 8) }),
                  "Dante 1<-3Zizo 1 x8" },
                { "other sinks and the overlay kind do not interfere",
                  tableOf ({ route ("Dante", 1, "3Zizo", 1, 8, 8), route ("Optical", 1, "3Zizo", 1, 8, 8),
                             route ("Dante", 1, "3Zizo", 9, 8, 8, true) }),
                  "Dante 1<-3Zizo 1 x8; Optical 1<-3Zizo 1 x8; Dante 1<-3Zizo 9 x8 ov" },
                { "newer routing in the middle of an older one",
                  tableOf ({ route ("Dante", 1, "3Zizo", 1, 24, 8), route ("Dante", 9, "Optical", 1, 8, 8) }),
                  "Dante 1<-3Zizo 1 x8; Dante 17<-3Zizo 17 x8; Dante 9<-Optical 1 x8" },
            };

            for (auto& c : cases)
            {
                // The case is const and merging works in place, so both functions get their own
                // copy of the same input.
                RoutingTable merged (c.input);
                mergeRoutingTable (*gorvel, merged);
                expectEquals (shortText (merged), juce::String (c.merged), c.name);

                RoutingTable reference (c.input);
                mergeRoutingTableSimple (*gorvel, reference);
                // Only the number of entries is compared with the simple merge; the contents are
                // checked above against the written text.
                expectEquals (reference.size(), merged.size(), c.name);
            }
        }

        beginTest ("joining and expanding");
        {
            struct Case { const char* name; RoutingTable input; bool join; const char* result; };
            // Joining needs sink and source to continue together with the same pad: Dante 1 to 8
            // followed by Dante 10 leaves channel 9 out and stays apart. Expanding cuts into
            // pieces of the minimum resolution, so 16 channels at 8 give 2 entries and 4 channels
            // at 1 give 4.
            const Case cases[] = {
                { "consecutive runs join", tableOf ({ route ("Dante", 1, "3Zizo", 1, 8), route ("Dante", 9, "3Zizo", 9, 8) }),
                  true, "Dante 1<-3Zizo 1 x16" },
                { "joined in any order", tableOf ({ route ("Dante", 9, "3Zizo", 9, 8), route ("Dante", 1, "3Zizo", 1, 8) }),
                  true, "Dante 1<-3Zizo 1 x16" },
                { "different pads stay apart", tableOf ({ route ("Dante", 1, "3Zizo", 1, 8), route ("Dante", 9, "3Zizo", 9, 8, 1, false, -3.0f) }),
                  true, "Dante 1<-3Zizo 1 x8; Dante 9<-3Zizo 9 x8 pad -3.0" },
                { "a gap stays", tableOf ({ route ("Dante", 1, "3Zizo", 1, 8), route ("Dante", 10, "3Zizo", 9, 8) }),
                  true, "Dante 1<-3Zizo 1 x8; Dante 10<-3Zizo 9 x8" },
                { "an entry of no channels goes", tableOf ({ route ("Dante", 1, "3Zizo", 1, 0) }), true, "" },
                { "16 channels at resolution 8", tableOf ({ route ("Dante", 1, "3Zizo", 1, 16, 8) }),
                  false, "Dante 1<-3Zizo 1 x8; Dante 9<-3Zizo 9 x8" },
                { "4 channels at resolution 1", tableOf ({ route ("Dante", 3, "3Zizo", 5, 4) }),
                  false, "Dante 3<-3Zizo 5 x1; Dante 4<-3Zizo 6 x1; Dante 5<-3Zizo 7 x1; Dante 6<-3Zizo 8 x1" },
                { "a single port block stays", tableOf ({ portRouting (9, 5) }), false, "Dante 1<-3Zizo 1 x8" },
            };

            for (auto& c : cases)
            {
                RoutingTable table (c.input);
                if (c.join)
                    joinAdjacentRoutings (table);
                else
                    expandToMinimumResolution (table);

                expectEquals (shortText (table), juce::String (c.result), c.name);
            }

            // A port block is already at its minimum size of 8, so expanding and then joining it
            // must give back a single entry.
            RoutingTable single = tableOf ({ portRouting (9, 5) });
            expandToMinimumResolution (single);
            joinAdjacentRoutings (single);
            expectEquals (single.size(), 1);
        }

        beginTest ("merge equals the reference merge on many wide routings");
        {
            // One repeat gives 4 x 4 + 4 = 20 routings, each 128 channels wide. All routings to a
            // sink cover the same channels, so only the newest of them can survive a merge.
            const auto makeInput = [] (int repeats)
            {
                RoutingTable input;
                for (int r = 0; r < repeats; ++r)
                {
                    for (int sink = 1; sink <= 4; ++sink)
                        for (int source = 1; source <= 4; ++source)
                            input.add (RoutingObject (juce::String (sink), 1, juce::String (source), 1, 128, 0.0f, 1));
                }

                // Added last and therefore newest: these decide the first result, where each sink
                // n ends up with source n.
                for (int n = 1; n <= 4; ++n)
                    input.add (RoutingObject (juce::String (n), 1, juce::String (n), 1, 128, 0.0f, 1));

                return input;
            };

            LogCapture log;
            const auto first = makeInput (1);
            expectEquals (first.size(), 20);

            RoutingTable merged;
            expect (timeMergeAgainstReference (*tirne, first, "no conflicts", merged));
            expectEquals (shortText (merged), juce::String ("1 1<-1 1 x128; 2 1<-2 1 x128; 3 1<-3 1 x128; 4 1<-4 1 x128"));

            // Starts from the merged table and adds the 16 combinations again. Source 4 is now the
            // last one added for each sink, so it replaces the earlier winners.
            RoutingTable second (merged);
            for (int sink = 1; sink <= 4; ++sink)
                for (int source = 1; source <= 4; ++source)
                    second.add (RoutingObject (juce::String (sink), 1, juce::String (source), 1, 128, 0.0f, 1));

            RoutingTable mergedAgain;
            expect (timeMergeAgainstReference (*tirne, second, "many conflicts", mergedAgain));
            expectEquals (shortText (mergedAgain), juce::String ("1 1<-4 1 x128; 2 1<-4 1 x128; 3 1<-4 1 x128; 4 1<-4 1 x128"));

            const auto lines = log.getLines();
            int found = 0;
            for (auto& line : lines)
            {
                // The two labels differ in their first word, so a line can match only one of them
                // and is not counted twice.
                for (auto* label : { " no conflicts Speedup: ", " many conflicts Speedup: " })
                {
                    if (! line.contains (label))
                        continue;

                    ++found;
                    // A line has the form "120 vs 480 no conflicts Speedup: 4": the part before
                    // the label holds two whole numbers, the part after it the ratio. The label
                    // begins with a space, so none is left at the end of the second number.
                    const auto ticks = line.upToFirstOccurrenceOf (label, false, false);
                    const auto ratio = line.fromFirstOccurrenceOf (label, false, false);
                    expect (ticks.upToFirstOccurrenceOf (" vs ", false, false).containsOnly ("0123456789"), line);
                    expect (ticks.fromFirstOccurrenceOf (" vs ", false, false).containsOnly ("0123456789"), line);
                    // containsOnly is true for an empty string, so the ratio needs its own test
                    // for text. The letter e and the signs allow for exponent notation.
                    expect (ratio.isNotEmpty() && ratio.containsOnly ("0123456789.e+-"), line);
                    expect (ratio.getDoubleValue() > 0.0, line);
                }
            }
            // Without this count the checks in the loop would pass unnoticed if no timing line had
            // been logged at all.
            expectEquals (found, 2);
        }
    }
};

static RoutingConflictsTests routingConflictsTests;
