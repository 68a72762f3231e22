/*
 * Tests the channel list of a mix: creating and removing channels by input number, ordering,
 * stereo links, groups, visibility, and writing and reading the list as XML, whole or in segments.
 * Two numbers run through all of it and must not be confused: the input number says which channel
 * it is, the Index says where it is placed, and the position in the array can differ from both
 * until the list is sorted. Later sections cover change queries under a held lock and finally run
 * readers and a writer in parallel on one list.
 */
#include "LockHolder.h"
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "messaging/RscLockGuards.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettingsList.h"

#include <atomic>
#include <limits>
#include <vector>
#include <thread>

namespace
{

    // The input numbers in list order, as "1,2,3".
    juce::String numbersInOrder (const RscUsersChannelSettingsList& list)
    {
        juce::StringArray numbers;
        for (int i = 0; i < list.size(); ++i)
            numbers.add (juce::String (list.getChannel (i)->getInputChannel()));
        return numbers.joinIntoString (",");
    }
}

class RscUsersChannelSettingsListTests : public juce::UnitTest
{
public:
    RscUsersChannelSettingsListTests() : juce::UnitTest ("RscUsersChannelSettingsList", "model") {}

private:
    // Each channel of the list has exactly one child of element, holding what the channel
    // writes alone into an empty element (besides attributes the writer does not know),
    // and the children are in Index order.
    void expectOwnElements (RscUsersChannelSettingsList& list, const juce::XmlElement* element, int level,
                            const juce::String& label)
    {
        // A failed expectation does not end the test in JUCE, so the function has to return by
        // itself before it uses a null element.
        expect (element != nullptr, label);
        if (element == nullptr)
            return;

        for (int i = 0; i < list.size(); ++i)
        {
            auto* channel = list.getChannel (i);
            const auto text = label + ", input " + juce::String (channel->getInputChannel());
            const juce::XmlElement* own = nullptr;
            int copies = 0;

            // Matches by input number and goes through all children instead of stopping at the
            // first match, so that duplicates are counted. Children without the attribute read as
            // -1 and match no channel.
            for (auto* child : element->getChildIterator())
                if (child->getIntAttribute ("InputChannel", -1) == channel->getInputChannel())
                {
                    own = child;
                    ++copies;
                }

            expectEquals (copies, 1, text);
            if (own == nullptr)
                continue;

            // The reference is written into an empty element, where no older attribute can
            // influence it.
            juce::XmlElement alone ("ChannelSettingsList");
            auto* expected = channel->writeToXml (&alone, level, -1);
            for (int a = 0; a < expected->getNumAttributes(); ++a)
                expectEquals (own->getStringAttribute (expected->getAttributeName (a)), expected->getAttributeValue (a),
                              text + ", " + expected->getAttributeName (a));
            // The loop above only looks at expected attributes. Comparing the counts also catches
            // leftovers from an older element, less the marker that the test planted itself.
            expectEquals (own->getNumAttributes() - (own->hasAttribute ("Marker") ? 1 : 0), expected->getNumAttributes(),
                          text);
        }

        // Starts at the lowest integer so that the first child passes even with an Index of -1.
        // Equal neighbours are allowed, and a missing Index counts as 0.
        int previous = std::numeric_limits<int>::min();
        for (auto* child : element->getChildIterator())
        {
            expect (child->getIntAttribute ("Index", 0) >= previous, label + ": children in Index order");
            previous = child->getIntAttribute ("Index", 0);
        }
    }

public:

    void runTest() override
    {
        beginTest ("setNumberOfInputs creates default-named unplaced channels and removes those beyond");
        {
            RscUser user ("u");
            auto& list = user.getChannelSettingsList();
            list.setNumberOfInputs (4);

            expectEquals (list.size(), 4);
            for (int i = 1; i <= 4; ++i)
            {
                auto* channel = list.getChannelByNumber (i);
                expect (channel != nullptr);
                expectEquals (channel->getChannelName(), "CH " + juce::String (i));
                // New channels have no place yet, which an Index of -1 expresses.
                expectEquals (channel->getIndex(), -1);
                expect (channel->getOwner() == &user);
            }

            // Lowering the count removes channels by input number, so 3 and 4 go.
            list.setNumberOfInputs (2);
            expectEquals (list.size(), 2);
            expect (list.getChannelByNumber (3) == nullptr && list.getChannelByNumber (4) == nullptr);
            expectEquals (list.getNumberOfInputs(), 2);
        }

        beginTest ("setNumberOfInputs keeps the channels there and adds the missing ones after them in ascending order");
        {
            RscUsersChannelSettingsList list;
            // Deliberately out of order, with input 1 twice and input 9 beyond the count set next.
            for (int number : { 3, 1, 9, 5, 1 })
                list.add (new RscUsersChannelSettings())->setInputChannel (number);

            list.setNumberOfInputs (6);
            // Input 9 is dropped, both channels with number 1 stay where they are, and the missing
            // 2, 4 and 6 are appended. A second call with the same count must change nothing.
            expectEquals (numbersInOrder (list), juce::String ("3,1,5,1,2,4,6"));
            list.setNumberOfInputs (6);
            expectEquals (numbersInOrder (list), juce::String ("3,1,5,1,2,4,6"));
        }

        beginTest ("Writing a whole list keeps one element per channel with its own values, whatever the Index values");
        {
            // Elements already there with Index and InputChannel values that point at other
            // channels, in no order, some without either attribute.
            auto makeMixedElement = []
            {
                auto element = std::make_unique<juce::XmlElement> ("ChannelSettingsList");
                // Pairs of Index and InputChannel, where -1 means that the attribute is left out.
                // Two entries claim input 1, and one has neither attribute.
                const int existing[][2] = { { 2, 5 }, { -1, 1 }, { 0, 7 }, { 4, -1 }, { 1, 1 }, { -1, -1 }, { 3, 2 } };
                int n = 0;
                for (auto& e : existing)
                {
                    auto* child = element->createNewChildElement ("ChannelSettings");
                    child->setAttribute ("Marker", n++);
                    if (e[0] >= 0) child->setAttribute ("Index", e[0]);
                    if (e[1] >= 0) child->setAttribute ("InputChannel", e[1]);
                }
                return element;
            };

            RscUser user ("u");
            addNamedChannels (user, 8);
            auto& list = user.getChannelSettingsList();
            // Holds each value from 0 to 7 once but in another order than the list, so a writer
            // that mixed up Index and array position would hit the wrong element.
            const int indices[] = { 3, 0, 1, 7, 2, 6, 4, 5 };
            for (int i = 0; i < list.size(); ++i)
            {
                list.getChannel (i)->setIndex (indices[i]);
                // Every channel gets its own gain, from -1 to -8 dB, so that values landing in
                // another channel's element are noticed.
                list.getChannel (i)->setChannelGainDb (-1.0f - (float) i);
            }

            for (const int level : { 0, 100, 1000 })
            {
                juce::XmlElement parent ("User");
                // The parent takes ownership of the released element and deletes it.
                parent.addChildElement (makeMixedElement().release());
                // A range of 0, 0 writes the whole list, not an empty segment.
                auto* whole = list.writeToXml (&parent, level, 0, 0);
                expectOwnElements (list, whole, level, "mixed elements, level " + juce::String (level));

                // Written again over its own output, and again after the Index values moved on.
                whole = list.writeToXml (&parent, level, 0, 0);
                expectOwnElements (list, whole, level, "rewritten, level " + juce::String (level));

                // Shifts the Index values by three places, so the first channel goes from 3 to 7.
                // The elements from the previous write now carry Index values that belong to other
                // channels.
                for (int i = 0; i < list.size(); ++i)
                    list.getChannel (i)->setIndex (indices[(i + 3) % list.size()]);
                whole = list.writeToXml (&parent, level, 0, 0);
                expectOwnElements (list, whole, level, "Index values moved, level " + juce::String (level));

                // Restores the first arrangement so that each level starts from the same state.
                for (int i = 0; i < list.size(); ++i)
                    list.getChannel (i)->setIndex (indices[i]);
            }
        }

        beginTest ("A channel whose Index is a later channel's position never takes over an element written before it");
        {
            // Channels in list order (input number, Index), elements already there (Index, input number).
            struct Case
            {
                const char* name;
                std::vector<std::pair<int, int>> channels, existing;
            };

            // In each case some channel has the Index of another one. In the first, input 1 is at
            // array position 0 with Index 1, and input 2 at position 1 with Index 0. A writer that
            // finds elements by Index alone could overwrite the one it has just written for the
            // other channel.
            const Case cases[] = {
                { "swapped Index values into an empty element", { { 1, 1 }, { 2, 0 } }, {} },
                { "a stale element of the second channel at a far Index", { { 2, 0 }, { 1, 1 } }, { { 0, 1 }, { 5, 2 } } },
                { "three channels in a ring", { { 1, 2 }, { 2, 0 }, { 3, 1 } }, { { 0, 1 }, { 1, 2 }, { 2, 3 } } },
            };

            for (auto& c : cases)
            {
                RscUser user ("u");
                auto& list = user.getChannelSettingsList();
                for (auto& [number, index] : c.channels)
                {
                    auto* channel = list.getOrAddChannelByNumber ("Ch" + juce::String (number), number);
                    channel->setIndex (index);
                    // The gain follows from the input number, for example -6 dB for input 3, so
                    // the reader below can tell whose values it got.
                    channel->setChannelGainDb (-2.0f * (float) number);
                }

                juce::XmlElement parent ("User");
                auto* element = parent.createNewChildElement ("ChannelSettingsList");
                for (auto& [index, number] : c.existing)
                {
                    auto* child = element->createNewChildElement ("ChannelSettings");
                    child->setAttribute ("Index", index);
                    child->setAttribute ("InputChannel", number);
                    // A name that no channel has. If an old element were left as it was, the name
                    // check after reading would find it.
                    child->setAttribute ("Name", "old");
                }

                expectOwnElements (list, list.writeToXml (&parent, 100, 0, 0), 100, c.name);

                // What is written reads back as the same channels.
                RscUser reader ("r");
                const LockedStringArray none;
                // Reads the child created above, not the pointer returned by the writer, so this
                // also depends on the writer filling the element already there.
                reader.getChannelSettingsList().loadFromXml (element, none, nullptr);
                for (auto& [number, index] : c.channels)
                {
                    auto* channel = reader.getChannelSettingsList().getChannelByNumber (number);
                    expect (channel != nullptr, c.name);
                    if (channel == nullptr)
                        continue;
                    expectEquals (channel->getChannelName(), "Ch" + juce::String (number), c.name);
                    expectWithinAbsoluteError (channel->getChannelGainDb(), -2.0f * (float) number, 1.0e-3f, c.name);
                }
            }
        }

        beginTest ("removeChannelsBeyondInputs keeps every channel when no input count is known");
        {
            RscUsersChannelSettingsList list;
            list.getOrAddChannel ("a", 0);
            list.getOrAddChannel ("b", 7);
            list.getOrAddChannel ("c", -2);
            // No input count was set on this list, and an unknown count must not be treated as
            // zero, or all channels would go. The number -2 ends up without a channel, while 0
            // keeps its own.
            list.removeChannelsBeyondInputs();
            expectEquals (numbersInOrder (list), juce::String ("0,7"));
        }

        beginTest ("sortByIndex is stable and renumbers by position");
        {
            RscUsersChannelSettingsList list;
            // Inputs 1 to 4 get these values in turn. Sorting gives 2, then 3 and 4, which share
            // Index 1 and keep their old order, then 1. After that the Index values are rewritten
            // as 0 to 3, which also removes the tie.
            const int indices[] = { 2, 0, 1, 1 };
            for (int i = 0; i < 4; ++i)
                list.getOrAddChannel ("c", i + 1)->setIndex (indices[i]);

            list.sortByIndex();
            expectEquals (numbersInOrder (list), juce::String ("2,3,4,1"));
            for (int i = 0; i < 4; ++i)
                expectEquals (list.getChannel (i)->getIndex(), i);
        }

        beginTest ("Visible position skips hidden, invisible, unnamed and second channels of a pair");
        {
            RscUser user ("u");
            addNamedChannels (user, 6);
            auto& list = user.getChannelSettingsList();
            list.getChannelByNumber (2)->setHide (20);
            list.getChannelByNumber (3)->setVisible (false);
            // Linking 4 with 5 makes 5 the second channel of the pair, which takes no place of its
            // own. Inputs 1, 4 and 6 remain and get the positions 1, 2 and 3.
            list.getChannelByNumber (4)->setLinkedStereoChannel (true, 5, &list);

            expectEquals (list.getVisiblePosition (1, -1), 1);
            expectEquals (list.getVisiblePosition (2, -1), -1);
            expectEquals (list.getVisiblePosition (3, -1), -1);
            expectEquals (list.getVisiblePosition (4, -1), 2);
            expectEquals (list.getVisiblePosition (5, -1), -1);
            expectEquals (list.getVisiblePosition (6, -1), 3);
            expectEquals (list.countVisibleChannels (-1), 3);
            // Visible channels are counted from 1 but the result is an array index from 0: the
            // third visible one is input 6 at index 5. Asking for a fourth gives -1.
            expectEquals (list.indexOfNthVisibleChannel (3, 20, -1), 5);
            expectEquals (list.indexOfNthVisibleChannel (4, 20, -1), -1);
            expectEquals (list.countListedChannels(), 4); // Hide is not looked at
        }

        beginTest ("validateStereoLinks unlinks pairs whose partner is missing or beyond the inputs");
        {
            RscUser user ("u");
            addNamedChannels (user, 6);
            auto& list = user.getChannelSettingsList();
            // The list is handed in so that the partner can be linked too. Both directions are
            // checked after the validation.
            list.getChannelByNumber (1)->setLinkedStereoChannel (true, 2, &list);
            list.getChannelByNumber (5)->setLinkedStereoChannel (true, 6, &list);
            list.setNumberOfInputs (5); // removes input 6, the partner of 5

            list.validateStereoLinks();
            expectEquals (list.getChannelByNumber (1)->getLinkedStereoChannel(), 2);
            expectEquals (list.getChannelByNumber (2)->getLinkedStereoChannel(), 1);
            expect (! list.getChannelByNumber (5)->isLinked());
            // Removing the link also brings the stereo width of the remaining channel back to 0.
            expectEquals (list.getChannelByNumber (5)->getWidth(), 0.0f);
        }

        beginTest ("swapChannelNumbers and the text of the list");
        {
            RscUser user ("u");
            addNamedChannels (user, 2);
            auto& list = user.getChannelSettingsList();
            list.swapChannelNumbers (1, 2);
            expectEquals (numbersInOrder (list), juce::String ("2,1"));
            // There is no input 9, so nothing may be swapped. Input 1 must not end up renumbered
            // on its own.
            list.swapChannelNumbers (1, 9);
            expectEquals (numbersInOrder (list), juce::String ("2,1"));

            const auto text = list.toString();
            expect (text.startsWith ("ChannelSettingsList:\nIndex: 0     ->  "));
            // One heading line and one line for each of the two channels. The trim keeps a final
            // line break from adding to the count.
            expectEquals (juce::StringArray::fromLines (text.trimEnd()).size(), 3);
        }

        beginTest ("enforceGroupOrder raises a decreasing group and logs it once");
        {
            RscUser user ("u");
            addNamedChannels (user, 4);
            auto& list = user.getChannelSettingsList();
            // The third channel falls from 2 to 1 and is raised to 2. The fourth, with 3, already
            // follows in order and stays.
            const int groups[] = { 0, 2, 1, 3 };
            for (int i = 0; i < 4; ++i)
                list.getChannel (i)->setGroup (groups[i]);

            LogCapture log;
            list.enforceGroupOrder (-1);
            expectEquals (list.getChannel (2)->getGroup(), 2);
            expectEquals (log.countStartingWith ("DEBUG:  Decreasing fixed group for channel: Ch3 from 1 to 2"), 1);

            // With 1 passed instead of -1 the groups 2, 2 and 3 of the later channels come down to
            // 1.
            list.enforceGroupOrder (1);
            for (int i = 1; i < 4; ++i)
                expectEquals (list.getChannel (i)->getGroup(), 1);
        }

        beginTest ("limitActiveChannels hides from the end down to the model's limit");
        {
            TestProcessorModel model (4, 2);

            RscUser user ("u");
            addNamedChannels (user, 4);
            auto& list = user.getChannelSettingsList();

            // Four channels are visible and the model allows two, so 4 and 3 are hidden. The
            // return value says whether anything was hidden, which is why the second call gives
            // false.
            expect (list.limitActiveChannels (&model));
            expectEquals (list.countListedChannels(), 2);
            expect (list.getChannelByNumber (1)->isVisible() && list.getChannelByNumber (2)->isVisible());
            expect (! list.getChannelByNumber (3)->isVisible() && ! list.getChannelByNumber (4)->isVisible());
            expect (! list.limitActiveChannels (&model));
        }

        beginTest ("Segments of 8 of a 24-channel list: LastSeg only on the last; reading them rebuilds the list");
        {
            RscUser source ("src");
            addNamedChannels (source, 24);
            // Places input 4 at position 22, in the last segment, so the order rebuilt by the
            // target cannot simply be the order of input numbers.
            source.getChannelSettingsList().setChannelIndexAndGroup (4, 22, 5);
            source.getChannelSettingsList().enforceGroupOrder (-1);

            RscUser target ("dst");
            auto& targetList = target.getChannelSettingsList();
            LockedStringArray none;

            for (int first = 0; first < 24; first += 8)
            {
                juce::XmlElement parent ("User");
                auto* element = source.getChannelSettingsList().writeToXml (&parent, 200, first, first + 8);
                expect (element != nullptr);
                expectEquals (element->getIntAttribute ("TotalChannels"), 24);
                expectEquals (element->getIntAttribute ("SegmentChannels"), 8);
                expectEquals (element->getNumChildElements(), 8);
                expectEquals (element->getIntAttribute ("LastSeg"), first == 16 ? 1 : 0);

                // All three segments go into the same target. Each load has to add its channels
                // without removing those of earlier segments, since eight children out of 24 do
                // not describe the whole list.
                targetList.loadFromXml (element, none, nullptr);
            }

            expectEquals (numbersInOrder (targetList), numbersInOrder (source.getChannelSettingsList()));
            for (int i = 0; i < 24; ++i)
            {
                expectEquals (targetList.getChannel (i)->getIndex(), i);
                expectEquals (targetList.getChannel (i)->getChannelName(),
                              source.getChannelSettingsList().getChannel (i)->getChannelName());
                expectEquals (targetList.getChannel (i)->getGroup(), source.getChannelSettingsList().getChannel (i)->getGroup());
            }
        }

        beginTest ("A first segment does not sort; the last one does");
        {
            RscUsersChannelSettingsList source;
            // Input 1 gets Index 3 and input 4 gets Index 0.
            for (int i = 1; i <= 4; ++i)
                source.getOrAddChannel ("c" + juce::String (i), i)->setIndex (4 - i);
            source.sortByIndex(); // order 4, 3, 2, 1

            juce::XmlElement parent ("User");
            auto* segment = source.writeToXml (&parent, 100, 0, 2);
            expectEquals (segment->getIntAttribute ("SegmentChannels"), 2);
            expectEquals (segment->getIntAttribute ("LastSeg"), 0);
            expectEquals (segment->getChildElement (0)->getIntAttribute ("InputChannel"), 4);

            RscUsersChannelSettingsList target;
            // Were the list sorted after the load, input 9 with Index 5 would come behind 4 and 3.
            // Finding it still in front shows that no sorting took place.
            target.getOrAddChannel ("z", 9)->setIndex (5);
            LockedStringArray none;
            target.loadFromXml (segment, none, nullptr);
            expectEquals (numbersInOrder (target), juce::String ("9,4,3")); // not yet sorted

            juce::XmlElement whole ("User");
            // A whole list is its own last segment, so a reader will sort after it.
            auto* all = source.writeToXml (&whole, 100, 0, 0);
            expectEquals (all->getIntAttribute ("LastSeg"), 1);
            expectEquals (all->getIntAttribute ("TotalChannels"), 4);
        }

        beginTest ("An element of 9 channels without LastSeg counts as the last segment");
        {
            juce::XmlElement element ("ChannelSettingsList");
            for (int i = 9; i >= 1; --i)
            {
                auto* child = element.createNewChildElement ("ChannelSettings");
                child->setAttribute ("InputChannel", i);
                child->setAttribute ("Index", 9 - i);
                child->setAttribute ("Name", "N" + juce::String (i));
            }

            expect (RscUsersChannelSettingsList::isLastSegment (element));
            // Removes and deletes the child for input 9. With eight children and no LastSeg the
            // element looks like any full segment and does not count as the last, but the
            // attribute set next decides it regardless of the count.
            element.removeChildElement (element.getChildElement (0), true);
            expect (! RscUsersChannelSettingsList::isLastSegment (element));
            element.setAttribute ("LastSeg", 1);
            expect (RscUsersChannelSettingsList::isLastSegment (element));

            RscUsersChannelSettingsList list;
            LockedStringArray none;
            list.loadFromXml (&element, none, nullptr);
            expectEquals (numbersInOrder (list), juce::String ("8,7,6,5,4,3,2,1"));
        }

        beginTest ("Out-of-range input numbers in received XML are no channel");
        {
            juce::XmlElement element ("ChannelSettingsList");
            // Only "2" is a usable input number. The reader is stricter than getOrAddChannel,
            // which accepted 0 in an earlier section: here 0 makes no channel, just like negative,
            // huge and non-numeric text.
            for (auto text : { "0", "-3", "1e30", "abc", "2" })
                element.createNewChildElement ("ChannelSettings")->setAttribute ("InputChannel", text);

            RscUsersChannelSettingsList list;
            LockedStringArray none;
            list.loadFromXml (&element, none, nullptr);
            expectEquals (numbersInOrder (list), juce::String ("2"));
        }

        beginTest ("hasAnyChangeForUIDInIndexRange looks only at the range");
        {
            RscUsersChannelSettingsList list;
            for (int i = 1; i <= 3; ++i)
                list.getOrAddChannel ("c", i)->setIndex (i - 1);

            // Asks every channel once and ignores the answers, so that "A" has seen the present
            // state and only later changes count.
            for (int i = 0; i < 3; ++i)
                list.getChannel (i)->hasChangedForUID ("A");

            list.getChannel (2)->setChannelGainDb (-12.0f);
            // The end of the range is exclusive: 0 to 2 covers Index 0 and 1 and misses the
            // changed channel at 2. The change is still there for the wider question that follows.
            expect (! list.hasAnyChangeForUIDInIndexRange (0, 2, "A"));
            expect (list.hasAnyChangeForUIDInIndexRange (0, 3, "A"));

            // A writer elsewhere that holds the list past the time limit: no change is reported.
            // The holder moves the test clock past the limit, so that nothing waits it out.
            list.getChannel (2)->setChannelGainDb (-6.0f);
            {
                const LockHolder writer (list.getListLock());
                LogCapture log;
                // The gain did change, yet the answer is false because the list could not be
                // entered. A false result therefore also covers the case that nothing could be
                // looked at, and only the log line tells them apart.
                expect (! list.hasAnyChangeForUIDInIndexRange (0, 3, "A"));
                expectEquals (log.countStartingWith ("INFO: Timeout: "), 1);
            }
        }

        beginTest ("Concurrent readers and a rebuilding writer never see a half-built list");
        {
            RscUser user ("u");
            addNamedChannels (user, 16);
            auto& list = user.getChannelSettingsList();

            juce::XmlElement parent ("User");
            list.writeToXml (&parent, 200, 0, 0);
            // A deep copy, so every round loads the same content, independent of the parent it was
            // written into.
            auto snapshot = std::make_unique<juce::XmlElement> (*parent.getChildByName ("ChannelSettingsList"));

            std::atomic<bool> stop { false };
            // Bad reads are counted across the threads and judged once, after all of them have
            // ended.
            std::atomic<int> badReads { 0 };

            auto reader = [&]
            {
                while (! stop)
                {
                    // The list is only touched while the read lock is held. After a timeout the
                    // loop tries again instead of reading without it, and the guard lives until
                    // the end of the pass, so the iteration and the size check see the same state.
                    const ReadLockTryGuard guard (list.getListLock(), 5000);
                    if (! guard.isEntered())
                        continue;

                    juce::SortedSet<int> seen;
                    for (auto* channel : list)
                    {
                        // With a complete list every input number lies in 1..16 and occurs once. A
                        // missing pointer, another number or a repeat counts as a bad read.
                        if (channel == nullptr || channel->getInputChannel() < 1 || channel->getInputChannel() > 16
                            || seen.contains (channel->getInputChannel()))
                            ++badReads;
                        seen.add (channel->getInputChannel());
                    }

                    // The writer switches between 8 and 16 inputs, so any other size would mean
                    // that a reader got in halfway through a change. The call goes straight to the
                    // array's own size while this thread holds the lock.
                    if (list.ChannelArray::size() != 16 && list.ChannelArray::size() != 8)
                        ++badReads;
                }
            };

            std::thread r1 (reader), r2 (reader);
            // Unlike the two readers, this thread takes no lock itself and relies on the locking
            // inside the list's methods. Its results are not checked, and its output goes to an
            // element of its own.
            std::thread r3 ([&]
                            {
                                while (! stop)
                                {
                                    juce::XmlElement out ("User");
                                    list.writeToXml (&out, 100, 0, 0);
                                    list.getVisiblePosition (5, -1);
                                    list.countListedChannels();
                                }
                            });

            LockedStringArray none;
            for (int round = 0; round < 150; ++round)
            {
                list.setNumberOfInputs (8);
                list.setNumberOfInputs (16);
                list.loadFromXml (snapshot.get(), none, nullptr);
                // Varies input, position and group: round 3 moves input 4 to position 21 % 16 = 5
                // in group 0. Over 16 rounds in a row every input and every position comes up
                // once.
                list.setChannelIndexAndGroup (1 + round % 16, (round * 7) % 16, round % 3);
                list.sortByIndex();
            }

            // Has to be set before joining, as the threads loop until they see it. They also use
            // the list and the counters by reference, so all three must have ended before this
            // block is left.
            stop = true;
            r1.join();
            r2.join();
            r3.join();

            expectEquals (badReads.load(), 0);
            expectEquals (list.size(), 16);
        }
    }
};

// Adds the test to the JUCE list at program start.
static RscUsersChannelSettingsListTests rscUsersChannelSettingsListTests;
