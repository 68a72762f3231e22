/*
 * Checks that loading a show is all or nothing and that a written show reads back the same. The
 * first two cases damage a complete document in one place, load it into a filled list, and compare
 * the list's state and the log with what was there before. The last fills a large list, writes it
 * to text, loads that into a second list, writes it again and compares the two texts. Loading goes
 * through loadFromXml throughout, so validation has to finish before the list is touched.
 */
#include "TestHelpers.h"
#include "UserListTestSupport.h"

#include <algorithm>
#include <functional>
#include <string>

namespace
{
    // Returns a reference into the given tree, so edits through it change the document itself. The
    // tag must exist; the assertion stops a debug build when a test document lacks it.
    juce::XmlElement& child (juce::XmlElement& parent, const char* tag)
    {
        auto* found = parent.getChildByName (tag);
        jassert (found != nullptr);
        return *found;
    }

    // The Remote value is the same for every entry, which leaves the Local number as the only
    // thing that varies between the map cases.
    void addMapEntry (juce::XmlElement& document, const char* map, int local)
    {
        auto* channel = child (child (child (document, "UserList"), "RemoteSettings"), map).createNewChildElement ("Channel");
        channel->setAttribute ("Local", local);
        channel->setAttribute ("Remote", 4);
    }

    // Creates the Groups element if the user has none, so the damage takes effect whatever the
    // document contains. Both counts are set alike, so they never contradict each other.
    void setMaxGroups (juce::XmlElement& user, int maxGroups)
    {
        auto* groups = user.getChildByName ("Groups");
        if (groups == nullptr)
            groups = user.createNewChildElement ("Groups");
        groups->setAttribute ("NumGroups", maxGroups);
        groups->setAttribute ("MaxGroups", maxGroups);
    }
}

class RscUserListLoadTests : public juce::UnitTest
{
public:
    RscUserListLoadTests() : juce::UnitTest ("RscUserList loading", "model") {}

    void runTest() override
    {
        beginTest ("An element with one broken section changes nothing, whichever section it is");
        {
            struct Case
            {
                const char* name;
                std::function<void (juce::XmlElement&)> breakIt;
                // Compared as a prefix of the logged line, so it may stop before details that
                // follow.
                const char* line; // the line that names the fault
            };

            // The numbering differs by section. An EQ entry's ID counts from 0, so 5000 is input
            // 5001, while map entries count from 1. A user's mix follows from its left output:
            // outputs 301 and 302 form pair 151. The values lie far outside the limits, so a
            // loader that sized its storage from them before checking would allocate enormous
            // amounts.
            const Case cases[] = {
                { "a snapshot whose user claims 100000 groups",
                  [] (juce::XmlElement& d) { setMaxGroups (*child (child (child (d, "Snapshots"), "Snapshot"), "UserList").getChildByName ("User"), 100000); },
                  "ERROR: Snapshot " },
                { "a channel EQ entry for input 5001",
                  [] (juce::XmlElement& d) { child (d, "IIRFilters").createNewChildElement ("ChannelFilters")->setAttribute ("ID", 5000); },
                  "ERROR: Channel EQ entry 5000 above 1024 inputs refused" },
                { "an input map entry for input 2000000",
                  [] (juce::XmlElement& d) { addMapEntry (d, "InputMap", 2000000); },
                  "ERROR: Remote map entry 2000000 above 1024 refused" },
                { "an output map entry for mix 500",
                  [] (juce::XmlElement& d) { addMapEntry (d, "OutputMap", 500); },
                  "ERROR: Remote map entry 500 above 64 refused" },
                { "a user on mix 151",
                  [] (juce::XmlElement& d) { child (d, "UserList").createNewChildElement ("User")->setAttribute ("OutChannelLeft", 301); },
                  "ERROR: User element for mix 151 refused" },
                { "a user of 2000000000 groups",
                  [] (juce::XmlElement& d) { setMaxGroups (*child (d, "UserList").getChildByName ("User"), 2000000000); },
                  "ERROR: User element for mix 1 with MaxGroups 2000000000 refused" },
                { "a user of no groups at all",
                  [] (juce::XmlElement& d) { setMaxGroups (*child (d, "UserList").getChildByName ("User"), 0); },
                  "ERROR: User element for mix 1 with MaxGroups 0 refused" },
            };

            const auto document = makeWholeStateDocument();
            {
                // The control run: the undamaged document must change the target. Without this,
                // the unchanged states expected below could also come from a loader that ignores
                // the document altogether.
                RscUserList target;
                fillEverySection (target);
                const auto before = stateOf (target);
                target.loadFromXml (document.get(), {}, false, false);
                expect (stateOf (target) != before, "the unbroken element is applied");
                expectEquals (target.size(), 3);
                expectEquals (target.getNumSnapshots(), 2);
            }

            for (const auto& c : cases)
            {
                // A deep copy for each case, so the damage done by one doesn't carry over to the
                // next.
                auto broken = std::make_unique<juce::XmlElement> (*document);
                c.breakIt (*broken);

                RscUserList target;
                fillEverySection (target);
                const auto before = stateOf (target);

                // Set up after the list is filled, so only lines from the load are counted. A
                // refusal must log exactly two of the expected lines: one naming the fault and one
                // saying that the list is unchanged.
                LogCapture log;
                target.loadFromXml (broken.get(), {}, false, false);
                expectEquals (stateOf (target), before, c.name);
                expectEquals (log.countStartingWith (c.line), 1, c.name);
                expectEquals (log.countStartingWith ("ERROR: Show element refused, the user list is unchanged"), 1, c.name);
            }

            // Truncated text does not parse; nothing reaches the list.
            const auto text = document->toString().trimEnd();
            // The last length cuts just before the closing tag of the filters, so nearly all the
            // content is present and only closing tags are missing.
            for (int length : { text.length() / 3, 2 * text.length() / 3, text.lastIndexOf ("</IIRFilters>") })
            {
                RscUserList target;
                fillEverySection (target);
                const auto before = stateOf (target);
                const auto parsed = juce::parseXML (text.substring (0, length));
                expect (parsed == nullptr, "truncated at " + juce::String (length));
                // The pointer is null here, and loadFromXml has to take that as nothing to load.
                target.loadFromXml (parsed.get(), {}, false, false);
                expectEquals (stateOf (target), before);
            }
        }

        beginTest ("A recall of a snapshot that cannot be applied changes nothing");
        {
            auto document = makeWholeStateDocument();
            auto& snapshot = child (child (*document, "Snapshots"), "Snapshot");
            auto* remote = child (snapshot, "UserList").createNewChildElement ("RemoteSettings");
            auto* channel = remote->createNewChildElement ("InputMap")->createNewChildElement ("Channel");
            // The fault sits deep inside a snapshot, not in the show's own map. Input 3000 is
            // above the limit of 1024, so the snapshot is refused at load time and no recall is
            // needed to find it.
            channel->setAttribute ("Local", 3000);
            channel->setAttribute ("Remote", 1);

            RscUserList target;
            fillEverySection (target);
            LogCapture log;
            target.loadFromXml (document.get(), {}, false, false);
            expectEquals (log.countStartingWith ("ERROR: Snapshot 1 refused"), 1, "checked when the show loads");
            expectEquals (target.getUserForMix (1)->getName(), juce::String ("Keys"));
        }

        beginTest ("32 mixes x 64 channels written at level 100 read back equal: channels, users, maps, EQs, snapshots");
        {
            RscUserList source;
            source.setChannelAndMixCount (64, 32);
            // A fixed seed gives the same values on every run, so a failure can be repeated.
            juce::Random random (2024);
            const char* types[] = { "None", "LowPass", "HighShelf", "PeakFilter" };

            for (auto* user : source)
            {
                const auto mix = user->getMixNumber();
                addNamedChannels (*user, 64);
                user->setName ("Mix" + juce::String (mix) + "x", false, false);
                // Most values are derived from the mix number, so a setting restored to the wrong
                // mix shows up. Mix 5, for instance, gets -1.25 dB, mode 0 and six groups.
                user->setOutputLevelDb (-0.25f * (float) mix);
                user->setMode (mix % 5);
                user->setTracker ("127.0.0." + juce::String (mix));
                user->setNumberOfGroups (1 + mix % 12, false);
                user->setGroupName (0, "G" + juce::String (mix));
                user->setUserFilterBand (mix % 4, types[mix % 4], 100.0f * (float) mix, 0.7f, 1.5f, 2, 0.5f, 1.25f);

                auto& list = user->getChannelSettingsList();
                for (int input = 1; input <= 64; ++input)
                {
                    auto& channel = *list.getChannelByNumber (input);
                    channel.setChannelName ("In" + juce::String (input) + "m" + juce::String (mix));
                    channel.setChannelGainDb (-60.0f * random.nextFloat());
                    channel.setMuteFlag (random.nextBool());
                    channel.setSoloFlag (random.nextInt (8) == 0);
                    channel.setAzimuth (360.0f * random.nextFloat() - 180.0f);
                    channel.setElevation (60.0f * random.nextFloat() - 30.0f);
                    // Integer division spreads the inputs over the groups in falling order. With
                    // six groups, input 64 gets 0 and input 1 gets 63 * 6 / 64 = 5, so the numbers
                    // rise along the reversed list.
                    channel.setGroup ((64 - input) * (1 + mix % 12) / 64); // groups follow the list order
                    channel.setColour (juce::String::toHexString (random.nextInt()).paddedLeft ('0', 8).toUpperCase());
                    channel.setIcon ("inst_" + juce::String (random.nextInt (40)));
                    channel.setTone (random.nextFloat());
                    channel.setPhaseInvert (random.nextBool());
                    channel.setIndex (64 - input); // reversed order
                }
                // Setting the indices doesn't reorder anything by itself; the sort puts input 64,
                // with index 0, at the front. A reversed order also proves that positions are
                // restored and not rebuilt from the input numbers.
                list.sortByIndex();
                source.setOutputMapEntry (mix, 100 + mix, 32);
            }

            for (int input = 1; input <= 64; ++input)
            {
                source.setInputMapEntry (input, 200 + input, 64);
                source.setChannelFilterBand (input, input % 4, types[input % 4], 50.0f * (float) input, 0.5f + 0.01f * (float) input,
                                             1.0f + 0.1f * (float) (input % 7), input % 3, 0.125f * (float) input, 1.0f + (float) input);
            }

            source.addRecallSafeScope (4);
            source.takeSnapshot ("Intro", -1, false);
            // Changes one level between the two snapshots so that their contents differ.
            source.getUserForMix (7)->setOutputLevelDb (-12.0f);
            source.takeSnapshot ("Snapshot", -1, true);

            juce::XmlElement written ("Show");
            source.writeToXml (&written, 100);
            const auto text = written.toString();

            RscUserList copy;
            copy.setChannelAndMixCount (64, 32);
            const auto parsed = juce::parseXML (text);
            expect (parsed != nullptr);
            copy.loadFromXml (parsed.get(), {}, false, false);

            juce::XmlElement again ("Show");
            copy.writeToXml (&again, 100);
            // A zero may be written with or without a minus sign. Both texts are evened out first
            // so that this doesn't count as a difference.
            const auto expected = withoutSignedZeros (text).toStdString(), actual = withoutSignedZeros (again.toString()).toStdString();
            // The position of the first difference. The four-iterator form of std::mismatch stops
            // at the end of the shorter text, so lengths may differ.
            const auto same = (size_t) (std::mismatch (expected.begin(), expected.end(), actual.begin(), actual.end()).first - expected.begin());
            // Cuts out up to 200 characters before the difference and 80 from it onwards. The
            // position never exceeds either length, so substr gets a valid start.
            const auto around = [same] (const std::string& t) { return juce::String (t.substr (same > 200 ? same - 200 : 0, 280)); };
            expect (expected == actual, "first difference: " + around (expected) + " || read back: " + around (actual));

            // The comparison above covers what was written; these make sure it was.
            expectEquals (copy.size(), 32);
            expectEquals (copy.getUserForMix (32)->getName(), juce::String ("Mix32x"));
            // Input 64 at position 0 confirms that the reversed order was restored.
            expectEquals (copy.getUserForMix (5)->getChannelSettingsList().getChannel (0)->getInputChannel(), 64);
            expectEquals (copy.getInputMapEntry (64), 264);
            expectEquals (copy.getOutputMapEntry (32), 132);
            // Input 63 was given band 63 % 4 = 3 and the type at the same index, PeakFilter.
            expect (copy.getChannelFilterBand (63, 3)->type == "PeakFilter");
            expectEquals (copy.getNumSnapshots(), 2);
            // The second snapshot was taken under the name "Snapshot" with the last argument true,
            // and it is stored as "Snap 2".
            expect (copy.getSnapshot (1)->getStringAttribute ("Name") == "Snap 2");
            // Compares with the source list directly, because two equal texts would not reveal a
            // value that was already written wrongly. The tolerance leaves room for rounding in
            // the text.
            expectWithinAbsoluteError (channelOf (*copy.getUserForMix (9), 17).getChannelGainDb(),
                                       channelOf (*source.getUserForMix (9), 17).getChannelGainDb(), 0.005f);
        }
    }
};

static RscUserListLoadTests rscUserListLoadTests;
