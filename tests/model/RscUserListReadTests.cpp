/*
 * Checks that a RscUserList survives being written to XML and read back, that bad or partial XML
 * leaves existing state alone, and that snapshot recalls touch just what they should. Lists are
 * sized with setChannelAndMixCount first, because those counts decide which channels and mixes a
 * load accepts. Expected results are read through the list's getters, with LogCapture counting the
 * lines that report refusals and finished recalls.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUserList.h"

namespace
{
    // juce::parseXML gives a null pointer for malformed text, so a typing mistake in a literal
    // would reach loadFromXml as null instead of stopping here.
    std::unique_ptr<juce::XmlElement> parseXml (const char* text)
    {
        return juce::parseXML (juce::String (text));
    }
}

class RscUserListReadTests : public juce::UnitTest
{
public:
    RscUserListReadTests() : juce::UnitTest ("RscUserList XML reading and recall", "model") {}

    void runTest() override
    {
        beginTest ("A whole state written at level 100 reads back equal");
        {
            RscUserList source;
            source.setChannelAndMixCount (16, 2);
            // A "None" band with unusual numbers shows that the values are kept even for a band
            // whose type does nothing.
            source.setChannelFilterBand (1, 0, "None", 0.0f, 0.0f, 0.0f, 1, 2.6f, 5.7647f);
            source.setChannelFilterBand (2, 3, "HighShelf", 3000.0f, 0.7f, 3.0f, 2, 36.5f, 345.68f);
            source.setInputMapEntry (5, 12, 16);
            source.setOutputMapEntry (1, 7, 2);
            source.addRecallSafeScope (6);
            // Taken before the rename and before channels are added, so the stored snapshot
            // differs from the live users and a mix-up of the two sections would show.
            source.takeSnapshot ("Snapshot", -1, false);
            source.getUserForMix (2)->setName ("Drums", false, false);
            for (auto* user : source)
                addNamedChannels (*user, 16);

            juce::XmlElement written ("Show");
            source.writeToXml (&written, 100);

            RscUserList copy;
            // The copy needs the same counts before loading, or channels and mixes beyond its own
            // would be dropped and the texts would differ.
            copy.setChannelAndMixCount (16, 2);
            copy.loadFromXml (&written, {}, false, false);

            juce::XmlElement again ("Show");
            // Writing the copy again and comparing texts covers whatever the writer emits. A value
            // the writer leaves out would be missing from both texts, which is why the getters are
            // checked as well.
            copy.writeToXml (&again, 100);
            // Equal within the written precision: a zero may come back with its sign.
            const auto normalised = [] (const juce::XmlElement& e) { return e.toString().replace ("\"-0.00000\"", "\"0.00000\""); };
            expectEquals (normalised (again), normalised (written));
            expectEquals (copy.getInputMapEntry (5), 12);
            expectEquals (copy.getOutputMapEntry (1), 7);
            expectEquals (copy.getUserForMix (2)->getName(), juce::String ("Drums"));
            expect (copy.getRecallSafeSettings() == juce::StringArray ({ "Solo", "Mute" }));
            expectEquals (copy.getNumSnapshots(), 1);
            expectEquals (copy.getLastSnapshotId(), 1);
            const auto shelf = copy.getChannelFilterBand (2, 3);
            expect (shelf->type == "HighShelf" && shelf->pending);
            // The value has passed through decimal text, so it is compared with a tolerance
            // instead of exactly.
            expectWithinAbsoluteError (shelf->intensity, 345.68f, 1e-3f);
        }

        beginTest ("Hostile sections are refused and leave the list as it was");
        {
            RscUserList list;
            list.setChannelAndMixCount (16, 8);
            list.setInputMapEntry (3, 30, 16);

            LogCapture log;
            // Channel IDs in the XML count from zero while the getters count from one: ID 3 is
            // channel 4, and ID 16 would be channel 17 of 16. OutChannelLeft is the left output of
            // a stereo mix, so 17 means mix (17 + 1) / 2 = 9, one past the eight set above.
            const auto element = parseXml (
                "<Show><IIRFilters>"
                "<ChannelFilters ID=\"-1\"><Filter ID=\"0\" Type=\"LowPass\" C1=\"100\"/></ChannelFilters>"
                "<ChannelFilters ID=\"16\"><Filter ID=\"0\" Type=\"LowPass\" C1=\"100\"/></ChannelFilters>"
                "<ChannelFilters><Filter ID=\"0\" Type=\"LowPass\" C1=\"100\"/></ChannelFilters>"
                "<ChannelFilters ID=\"3\"><Filter ID=\"1\"/></ChannelFilters>"
                "</IIRFilters><UserList>"
                "<User OutChannelLeft=\"17\" Name=\"Nine\"/>"
                "<RemoteSettings><InputMap><Channel Local=\"2000000000\" Remote=\"4\"/></InputMap></RemoteSettings>"
                "</UserList></Show>");
            list.loadFromXml (element.get(), {}, false, false);

            // The three are ID -1, ID 16 and the element with no ID. ID 3 is in range and is
            // accepted.
            expectEquals (log.countStartingWith ("DEBUG: Dismissing invalid channel IIR"), 3);
            expectEquals (list.getChannelFilterBandCount (17), 0);
            // Channel 1 is where a missing ID would land if it were read as zero.
            expect (list.getChannelFilterBand (1, 0)->type == "None");
            const auto defaulted = list.getChannelFilterBand (4, 1);
            expect (defaulted->type == "None" && defaulted->intensity == 1.0f, "a filter without Type is a None band");
            expectEquals (list.size(), 8, "mix 9 of an 8-mix device is ignored");
            expect (list.getUserByName ("Nine") == nullptr);
            // The list has a link at entry 3 and the XML names a different entry, so finding 30
            // here shows that the old map was not replaced by an emptied one.
            expectEquals (list.getInputMapEntry (3), 30, "a refused map leaves the old one");

            list.loadFromXml (nullptr, {}, false, false);
            // Covers text where numbers are expected and a User with no attributes. Neither may
            // add, remove or renumber a mix.
            const auto broken = parseXml ("<Show><UserList><User OutChannelLeft=\"abc\"/><User/></UserList><Snapshots LastId=\"x\"/></Show>");
            list.loadFromXml (broken.get(), {}, false, false);
            expectEquals (list.size(), 8);
        }

        beginTest ("A map entry pads with zeros that read as no link; ExcludeRemoteData keeps the maps");
        {
            RscUserList list;
            list.setChannelAndMixCount (16, 2);
            const auto element = parseXml ("<Show><UserList><RemoteSettings><InputMap><Channel Local=\"5\" Remote=\"12\"/></InputMap>"
                                           "</RemoteSettings></UserList></Show>");
            // The same element is loaded twice, so the option alone accounts for entry 5 staying
            // at 999, the value for no link, and then becoming 12.
            list.loadFromXml (element.get(), { "ExcludeRemoteData" }, false, false);
            expectEquals (list.getInputMapEntry (5), 999);
            list.loadFromXml (element.get(), {}, false, false);
            expectEquals (list.getInputMapEntry (5), 12);
            // Entry 5 forces the map to hold the four entries before it. Those are filled with
            // zero, which the getter turns into 999.
            expectEquals (list.getInputMapEntry (4), 999);
        }

        beginTest ("A recall changes only what the snapshot carries, minus the recall-safe settings and mixes");
        {
            struct Case
            {
                juce::StringArray safe;
                int safeMix;
                // Kept means that the value set after the snapshot is still there after the
                // recall, in other words that the recall was held off.
                bool gainKept, muteKept, mix2Kept;
            };

            // Scope 6 protects Solo and Mute, scope 3 the gain. The last two rows protect mix 2 by
            // different routes, a "UserOutput:2" setting and the recall-safe mix list, and expect
            // the same outcome.
            const Case cases[] = {
                { {}, 0, false, false, false },
                { RscUserList::getRecallSafeScopeAttributes (6), 0, false, true, false },
                { RscUserList::getRecallSafeScopeAttributes (3), 0, true, false, false },
                { { "UserOutput:2" }, 0, false, false, true },
                { {}, 2, false, false, true },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                list.setChannelAndMixCount (4, 2);
                for (auto* user : list)
                    addNamedChannels (*user, 4);

                list.takeSnapshot ("Base", -1, false);
                for (auto* user : list)
                {
                    // Moves both mixes away from the "Base" snapshot, so each value tells whether
                    // it was recalled: a gain near -20 dB or a set mute is a kept value.
                    channelOf (*user, 2).setChannelGainDb (-20.0f);
                    channelOf (*user, 2).setMuteFlag (true);
                    channelOf (*user, 2).setIndex (3);
                    channelOf (*user, 4).setIndex (1);
                }

                list.addRecallSafeSettings (c.safe);
                if (c.safeMix > 0)
                    list.addRecallSafeMix (c.safeMix);

                const auto indexBefore = channelOf (*list.getUserForMix (1), 2).getIndex();
                LogCapture log;
                // The first snapshot of a new list has id 1.
                list.recallSnapshotById (1);
                expectEquals (log.countStartingWith ("INFO: Snapshot Recall took "), 1);

                auto& one = channelOf (*list.getUserForMix (1), 2);
                auto& two = channelOf (*list.getUserForMix (2), 2);
                expect ((one.getChannelGainDb() < -19.0f) == c.gainKept, c.safe.joinIntoString (","));
                expect (one.isMuted() == c.muteKept);
                // Safe settings apply to both mixes, so mix 2 also stays muted in the scope 6 row,
                // where the mix itself is not protected.
                expect (two.isMuted() == (c.mix2Kept || c.muteKept));
                expectEquals (one.getIndex(), indexBefore, "a recall never reorders channels");
                expectEquals (channelOf (*list.getUserForMix (1), 4).getIndex(), 1);
                expectEquals (list.getActiveSnapshotId(), 1);
            }
        }

        beginTest ("Relative recalls start before the first and do not wrap");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 1);
            list.takeSnapshot ("A", -1, true);
            list.takeSnapshot ("B", -1, true);
            // Taking two snapshots again after the deletion shows that ids restart: the first
            // recall below lands on id 1, not 3.
            list.deleteAllSnapshots();
            list.takeSnapshot ("A", -1, true);
            list.takeSnapshot ("B", -1, true);
            // Matches neither of the two snapshots, and must not disturb the recalls that follow.
            list.updateSnapshot (7, true);

            // Taking snapshots does not select one, so a step of +1 starts before the first and
            // lands on it.
            list.recallSnapshotRelative (1, false);
            expectEquals (list.getActiveSnapshotId(), 1);
            LogCapture log;
            list.setChanged (false);
            // A step back from the first stays there but still recalls it. The flag was cleared
            // and the log opened after the earlier recall, so the change and the single log line
            // belong to this one.
            list.recallSnapshotRelative (-1, false);
            expectEquals (list.getActiveSnapshotId(), 1);
            expect (list.isChanged());
            expectEquals (log.countStartingWith ("INFO: Snapshot Recall took "), 1);
        }
    }
};

static RscUserListReadTests rscUserListReadTests;
