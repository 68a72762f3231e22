/*
 * Checks how a mix is written to XML and read back. Writing is steered by a level and a channel
 * range, and the sections compare which attributes and children appear for each, in which order
 * and with what precision. Reading is steered by a list of exclusion words and an optional user
 * list, and the sections check defaults, clamping, refusals and log lines. Round trips load the
 * written element into a second user with different starting values, so a field that was not
 * carried across shows up as a difference.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "devices/VORNAdeviceConfig.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

namespace
{
    // Returns the names in the order the element stores them, so comparing the joined text checks
    // the order as well as the set of attributes.
    juce::StringArray attributeNames (const juce::XmlElement& e)
    {
        juce::StringArray names;
        for (int i = 0; i < e.getNumAttributes(); ++i)
            names.add (e.getAttributeName (i));
        return names;
    }
}

class RscUserXmlTests : public juce::UnitTest
{
public:
    RscUserXmlTests() : juce::UnitTest ("RscUser XML", "model") {}

    void runTest() override
    {
        beginTest ("A new user at level 200 keeps the attribute and child order");
        {
            RscUser user ("Anna");
            addNamedChannels (user, 3);
            juce::XmlElement parent ("UserList");
            // A range of -1, -1 asks for all channels. The returned element belongs to the parent
            // and is only valid while the parent lives.
            auto* e = user.writeToXml (&parent, 200, -1, -1);

            expectEquals (attributeNames (*e).joinIntoString (","),
                          juce::String ("Name,MasterPeakGaindB,ChannelPeakGaindB,MixHide,SType,BType,OutChannelLeft,OutChannelRight,"
                                        "OutputLeveldB,Mode,UseTracking,Tracker,Icon,Screeninfo,Screenlink,Credits,HardwareInputs,"
                                        "PhaseInvert,Qw,Qx,Qy,Qz"));
            // XML carries the level with two decimals, finer than the one decimal of the display
            // text.
            expectEquals (e->getStringAttribute ("OutputLeveldB"), juce::String ("-6.02"));
            // A new user faces straight ahead, which is the identity quaternion with w = 1.
            expectEquals (e->getStringAttribute ("Qw"), juce::String ("1.00000"));
            expectEquals (childTags (*e).joinIntoString (","), juce::String ("Groups,IIRFilters,ChannelSettingsList"));

            auto* groups = e->getChildByName ("Groups");
            expectEquals (groups->getNumChildElements(), 6);
            // The group limit is left out at its default of 16. With a limit of 20, further down,
            // it is written.
            expect (! groups->hasAttribute ("MaxGroups"));
            // Group IDs count from 0, so the sixth group has ID 5.
            expectEquals (groups->getChildElement (5)->getIntAttribute ("ID"), 5);
            expectEquals (attributeNames (*groups->getChildElement (0)).joinIntoString (","), juce::String ("ID,Name,Icon,Colour"));

            // Writing again into the same list finds the same element.
            expect (user.writeToXml (&parent, 200, -1, -1) == e);
            expectEquals (parent.getNumChildElements(), 1);
        }

        beginTest ("Lower levels and later segments leave out what they do not carry");
        {
            RscUser user ("Anna");
            addNamedChannels (user, 12);

            // The head orientation is written at level 200 but not at level 100.
            juce::XmlElement p100 ("UserList");
            expect (! user.writeToXml (&p100, 100, -1, -1)->hasAttribute ("Qw"));

            for (int level : { 1, 75 })
            {
                juce::XmlElement p ("UserList");
                auto* e = user.writeToXml (&p, level, -1, -1);
                expect (! e->hasAttribute ("OutChannelLeft") && ! e->hasAttribute ("OutChannelRight"));
            }

            juce::XmlElement p40 ("UserList");
            // Level 40 carries the mixing values without the descriptive parts: name, groups and
            // filters are absent, while output level and mode are there.
            auto* e40 = user.writeToXml (&p40, 40, -1, -1);
            expect (! e40->hasAttribute ("Name") && e40->getChildByName ("Groups") == nullptr && e40->getChildByName ("IIRFilters") == nullptr);
            expect (e40->hasAttribute ("OutputLeveldB") && e40->hasAttribute ("Mode"));

            juce::XmlElement p ("UserList");
            auto* e = user.writeToXml (&p, 200, 0, 8);
            // Plants a value the user would not write itself, since its level is -6.02 dB. If the
            // next segment wrote the output level, the planted text would be gone.
            e->setAttribute ("OutputLeveldB", "-1.00");
            // A range that does not start at 0 is a later segment. Written into the same element,
            // it has to leave no name, orientation or groups there and must not touch the output
            // level.
            user.writeToXml (&p, 200, 9, 12);
            expect (! e->hasAttribute ("Name") && ! e->hasAttribute ("Qw") && e->getChildByName ("Groups") == nullptr);
            expectEquals (e->getStringAttribute ("OutputLeveldB"), juce::String ("-1.00"));
        }

        beginTest ("24 channels in segments of 8: LastSeg only on the last, also after moves");
        {
            RscUser user ("Seg");
            addNamedChannels (user, 24);

            // Writes the list in ranges of eight, each into a fresh parent so that nothing left
            // from another segment can hide an error. The end of a range is exclusive: 0 to 8, 8
            // to 16, 16 to 24. Only the range starting at 16 reaches the end of the 24 channels.
            auto checkSegments = [&]
            {
                for (int start = 0; start < 24;)
                {
                    juce::XmlElement parent ("UserList");
                    auto* e = user.writeToXml (&parent, 200, start, start + 8);
                    auto* list = e->getChildByName ("ChannelSettingsList");
                    expectEquals (list->getNumChildElements(), 8);
                    expectEquals (list->getIntAttribute ("LastSeg", 0), start == 16 ? 1 : 0);
                    start += 8;
                }
            };

            checkSegments();
            // Moves input 4 to position 22 and later back to 12. The segments must still hold
            // eight channels each after a move, with no gap or double entry in the positions.
            user.getChannelSettingsList().setChannelIndexAndGroup (4, 22, 5);
            checkSegments();
            user.getChannelSettingsList().setChannelIndexAndGroup (4, 12, 5);
            checkSegments();
        }

        beginTest ("A user written at level 200 reads back equal within the written precision");
        {
            // Nearly every value set below differs from what a new user has, so that the copy can
            // only match by reading it.
            RscUser source ("Anna");
            addNamedChannels (source, 10);
            source.setOutputChannels (3, 4);
            // Written as -3.46. Two decimals can be off by up to 0.005 dB, which is why the level
            // and gain checks allow 0.006.
            source.setOutputLevelDb (-3.456f);
            source.setMode (2);
            source.setIcon ("inst_drums");
            source.setTracker ("127.0.0.7");
            // Has to come before the orientation is set, because by default x and y are dropped
            // and the check of x on the copy would fail.
            source.setIgnorePitchAndRoll (false);
            source.setTrackerOrientation (0.5f, 0.5f, 0.5f, 0.5f);
            source.setMasterPeakGainDb (-1.5f);
            source.setChannelPeakGainDb (3.25f);
            source.setMixHide (3);
            source.setStereoType ("STEREOD2");
            source.setPhaseInvert (true);
            source.setCredits ("credits");
            source.setGroupName (2, "Keys");
            source.setGroupColour (2, "FF102030");
            // Setting band 1 on an empty set also creates band 0 as padding, which is why the copy
            // has two bands.
            source.setUserFilterBand (1, "PeakFilter", 1234.5f, 0.707f, 1.5f, 14, 0.25f, 1.5f);
            source.getChannelSettingsList().getChannelByNumber (4)->setChannelGainDb (-7.25f);
            // Puts input 2 near the end of the list in group 1 and then raises any later group
            // that is lower, so the round trip covers a list that is not in input order and has
            // more than one group.
            source.getChannelSettingsList().setChannelIndexAndGroup (2, 8, 1);
            source.getChannelSettingsList().enforceGroupOrder (-1);

            juce::XmlElement parent ("UserList");
            auto* e = source.writeToXml (&parent, 200, -1, -1);

            RscUser copy ("x");
            // No exclusions and no user list, so every attribute in the element may be applied.
            copy.loadFromXml (e, {}, nullptr);

            expectEquals (copy.getName(), juce::String ("Anna"));
            expectEquals (copy.getMixNumber(), 2);
            expectWithinAbsoluteError (copy.getOutputLevelDb(), -3.46f, 0.006f);
            expectEquals (copy.getMode(), 2);
            expectEquals (copy.getIcon(), juce::String ("inst_drums"));
            expectEquals (copy.getTracker(), juce::String ("127.0.0.7"));
            expectWithinAbsoluteError (copy.getTrackerOrientation().x, 0.5f, 1e-5f);
            expectEquals (copy.getMasterPeakGainDb(), -1.5f);
            expectEquals (copy.getChannelPeakGainDb(), 3.25f);
            expectEquals (copy.getMixHide(), 3);
            expectEquals (copy.getStereoType(), juce::String ("STEREOD2"));
            expect (copy.getPhaseInvert());
            expectEquals (copy.getCredits(), juce::String ("credits"));
            expectEquals (copy.getGroupCount(), 6);
            expectEquals (copy.getGroupName (2), juce::String ("Keys"));
            expectEquals (copy.getGroupColour (2), juce::String ("FF102030"));
            expectEquals (copy.getUserFilterBandCount(), 2);
            expectEquals (copy.getUserFilterBand (1)->type, juce::String ("PeakFilter"));
            expectWithinAbsoluteError (copy.getUserFilterBand (1)->c1, 1234.5f, 0.01f);
            expectEquals (copy.getUserFilterBand (1)->templateId, 14);
            expectWithinAbsoluteError (copy.getUserFilterBand (1)->intensity, 1.5f, 0.001f);

            auto& list = copy.getChannelSettingsList();
            expectEquals (list.size(), 10);
            expectEquals (list.getNumberOfInputs(), 10);
            // Compares by position rather than by input number, so the order of the channels has
            // to survive too.
            for (int i = 0; i < 10; ++i)
            {
                auto* a = source.getChannelSettingsList().getChannel (i);
                auto* b = list.getChannel (i);
                expectEquals (b->getInputChannel(), a->getInputChannel());
                expectEquals (b->getChannelName(), a->getChannelName());
                expectEquals (b->getGroup(), a->getGroup());
                expectWithinAbsoluteError (b->getChannelGainDb(), a->getChannelGainDb(), 0.006f);
            }
        }

        beginTest ("18 groups with MaxGroups 20 write GroupsBonus, read back, and drop it at 16");
        {
            RscUser user ("G");
            // The limit is raised before the count, because 18 groups do not fit under the default
            // limit of 16.
            user.setMaxGroups (20);
            user.setNumberOfGroups (18, false);
            juce::XmlElement parent ("UserList");
            auto* e = user.writeToXml (&parent, 200, -1, -1);

            // The first 16 groups, IDs 0 to 15, go into Groups, and the rest into GroupsBonus with
            // their IDs running on from 16. Both elements carry the total count and the limit.
            auto* groups = e->getChildByName ("Groups");
            auto* bonus = e->getChildByName ("GroupsBonus");
            expect (bonus != nullptr);
            expectEquals (childTags (*e).joinIntoString (","), juce::String ("Groups,GroupsBonus,IIRFilters,ChannelSettingsList"));
            expectEquals (groups->getNumChildElements(), 16);
            expectEquals (bonus->getNumChildElements(), 2);
            expectEquals (bonus->getChildElement (0)->getIntAttribute ("ID"), 16);
            expectEquals (bonus->getChildElement (1)->getIntAttribute ("ID"), 17);
            for (auto* g : { groups, bonus })
            {
                expectEquals (g->getIntAttribute ("NumGroups"), 18);
                expectEquals (g->getIntAttribute ("MaxGroups"), 20);
            }

            RscUser copy ("c");
            copy.loadFromXml (e, {}, nullptr);
            expectEquals (copy.getGroupCount(), 18);
            expectEquals (copy.getMaxGroups(), 20);
            // Names count from 1 while positions count from 0, so the group at position 17 is
            // number 18.
            expectEquals (copy.getGroupName (17), juce::String ("GROUP 18"));

            // Writing again into the same parent must take the old GroupsBonus away. If it stayed,
            // the element would still hold two groups that the user no longer has.
            user.setNumberOfGroups (16, false);
            user.writeToXml (&parent, 200, -1, -1);
            expect (e->getChildByName ("GroupsBonus") == nullptr);
        }

        beginTest ("Reading: defaults of absent attributes, exclusions and odd values");
        {
            RscUser user ("u");
            user.setStereoType ("STEREOD3");
            user.setMixHide (5);

            // Without a Name attribute the element is taken as a partial update: what it does not
            // mention, here the stereo type and the mix hide value, keeps its present value.
            juce::XmlElement noName ("User");
            noName.setAttribute ("Mode", 0);
            noName.setAttribute ("OutputLeveldB", "-200");
            user.loadFromXml (&noName, {}, nullptr);
            expectEquals (user.getStereoType(), juce::String ("STEREOD3"));
            expectEquals (user.getMixHide(), 5);
            expectEquals (user.getMode(), 1);
            expectEquals (user.getOutputLevel(), 0.0f);

            // With a Name, absent attributes go back to their defaults, so STEREOD3 becomes STEREO
            // and 5 becomes 0. The name itself is taken over without the cut to ten characters.
            juce::XmlElement named ("User");
            named.setAttribute ("Name", "A very long mix name");
            user.loadFromXml (&named, {}, nullptr);
            expectEquals (user.getName(), juce::String ("A very long mix name"));
            expectEquals (user.getStereoType(), juce::String ("STEREO"));
            expectEquals (user.getMixHide(), 0);

            juce::XmlElement levels ("User");
            levels.setAttribute ("OutputLevel", 0.25);
            levels.setAttribute ("OutputLeveldB", "-3.00");
            user.setOutputLevel (0.5f);
            // Excluding OutputLevel also shuts out the decibel form. Neither 0.25 nor -3 dB is
            // applied, and the level stays at 0.5.
            user.loadFromXml (&levels, { "OutputLevel" }, nullptr);
            expectEquals (user.getOutputLevel(), 0.5f);

            LogCapture log;
            juce::XmlElement odd ("User");
            odd.setAttribute ("Colour", "FF00FF00");
            // An attribute the reader does not know is logged and otherwise passed over.
            user.loadFromXml (&odd, {}, nullptr);
            expectEquals (log.countStartingWith ("DEBUG: Unknown Attribute : Colour"), 1);
        }

        beginTest ("A MaxGroups outside 1..256 refuses the whole element on every reader of a user");
        {
            // The first two numbers go into the element. The other two are the expected return
            // value and the group count afterwards, where 6 is the untouched count of a new user.
            struct Case { int maxGroups; int numGroups; bool applied; int groups; };
            // The limits 256 and 1 are the ends of the accepted range. Within it an excessive
            // group count is not an error but is clamped, so 100000 becomes 256 and 5 becomes 1.
            const Case cases[] = { { 2000000000, 2000000000, false, 6 }, { 0, 3, false, 6 }, { -1, 3, false, 6 },
                                   { 257, 10, false, 6 }, { 256, 100000, true, 256 }, { 1, 5, true, 1 } };

            for (const auto& c : cases)
            {
                const auto what = juce::String (c.maxGroups) + "/" + juce::String (c.numGroups);
                juce::XmlElement e ("User");
                e.setAttribute ("Name", "Changed");
                auto* groups = e.createNewChildElement ("Groups");
                groups->setAttribute ("MaxGroups", c.maxGroups);
                groups->setAttribute ("NumGroups", c.numGroups);

                RscUser user ("Kept");
                LogCapture log;
                // A refusal covers the whole element. The Name attribute is valid in each case,
                // yet it must not be applied when MaxGroups is out of range.
                expect (user.loadFromXml (&e, {}, nullptr) == c.applied, what);
                expectEquals (user.getGroupCount(), c.groups, what);
                expectEquals (user.getName(), juce::String (c.applied ? "Changed" : "Kept"), what);
                expectEquals (log.countStartingWith ("ERROR: User element with MaxGroups "), c.applied ? 0 : 1, what);

                // With Groups excluded its limit is not looked at, so even the refused values load
                // successfully.
                RscUser excluded ("Kept");
                expect (excluded.loadFromXml (&e, { "Groups" }, nullptr), "the groups are not read: " + what);
            }
        }

        beginTest ("HardwareInputs of 0 or less is ignored from a client and applied from a file");
        {
            for (auto* value : { "0", "-3" })
            {
                juce::XmlElement e ("User");
                e.setAttribute ("HardwareInputs", value);
                e.setAttribute ("Name", "Applied");

                RscUser fromClient;
                addNamedChannels (fromClient, 4);
                LogCapture log;
                // The extra word in the exclusion list tells the reader that the element comes
                // from a client. A count of 0 or -3 would otherwise remove all four channels, as
                // the file case below shows.
                expect (fromClient.loadFromXml (&e, { RscUser::fromClientWord }, nullptr));
                expectEquals (fromClient.getChannelSettingsList().size(), 4, value);
                expectEquals (fromClient.getName(), juce::String ("Applied"), "the rest is applied");
                expectEquals (log.countStartingWith ("WARNING: HardwareInputs "), 1, value);

                RscUser fromFile;
                addNamedChannels (fromFile, 4);
                fromFile.loadFromXml (&e, {}, nullptr);
                expectEquals (fromFile.getChannelSettingsList().size(), 0, value);
            }
        }

        beginTest ("Reading group counts clamps to 1..MaxGroups");
        {
            // Rows are the count in the element and the count expected. There is no MaxGroups
            // attribute, so the default limit turns 20 into 16.
            const int table[][2] = { { 20, 16 }, { 0, 1 }, { 9, 9 } };
            for (auto& row : table)
            {
                juce::XmlElement e ("User");
                e.createNewChildElement ("Groups")->setAttribute ("NumGroups", row[0]);
                RscUser user;
                user.loadFromXml (&e, {}, nullptr);
                expectEquals (user.getGroupCount(), row[1]);
            }

            juce::XmlElement e ("User");
            e.createNewChildElement ("Groups")->setAttribute ("NumGroups", 3);
            RscUser kept;
            kept.loadFromXml (&e, { "Groups" }, nullptr);
            expectEquals (kept.getGroupCount(), 6);
        }

        beginTest ("ZeroLatency off in the element removes channels beyond the inputs");
        {
            RscUser user;
            addNamedChannels (user, 4);
            // With zero latency on, a channel may exist beyond the known inputs: input 9 next to
            // the four named ones makes five. Switching it off through the element drops input 9
            // again.
            user.setZeroLatency (true);
            user.getChannelSettingsList().getOrAddChannel ("extra", 9);
            expectEquals (user.getChannelSettingsList().size(), 5);

            juce::XmlElement e ("User");
            e.setAttribute ("ZeroLatency", false);
            user.loadFromXml (&e, {}, nullptr);
            expectEquals (user.getChannelSettingsList().size(), 4);
        }

        beginTest ("HardwareInputs beyond the processor's inputs is refused with a log line");
        {
            juce::XmlElement e ("User");
            e.setAttribute ("HardwareInputs", 5000);

            RscUser user;
            addNamedChannels (user, 4);
            LogCapture log;
            // No processor is set here, and 5000 is still refused. The four channels stay, and the
            // log names the value.
            user.loadFromXml (&e, {}, nullptr);
            expectEquals (user.getChannelSettingsList().size(), 4);
            expectEquals (log.countContaining ("HardwareInputs 5000"), 1);

            e.setAttribute ("HardwareInputs", 8);
            // The PresetLoad word keeps the input count out of the load, so 8 is not applied
            // although it is a usable number.
            user.loadFromXml (&e, { "PresetLoad" }, nullptr);
            expectEquals (user.getChannelSettingsList().getNumberOfInputs(), 4);

            TestProcessorModel model (32, 32);
            user.setDeviceConfig (&model);
            e.setAttribute ("HardwareInputs", 40);
            // Now the model sets the bound: 40 is more than its 32 inputs, whereas 24 further down
            // fits and is applied exactly.
            user.loadFromXml (&e, {}, nullptr);
            expect (user.getChannelSettingsList().getNumberOfInputs() <= 32);

            e.setAttribute ("HardwareInputs", 24);
            user.loadFromXml (&e, {}, nullptr);
            expectEquals (user.getChannelSettingsList().getNumberOfInputs(), 24);
        }

        beginTest ("ExcludeRemoteData keeps the name of a mix mapped to a remote output");
        {
            RscUserList owners;
            // A new user sits on outputs 1/2 and is mix 1, which this map entry concerns. The
            // exclusion word only has an effect through the map: when the same element is loaded
            // with no user list, the name is applied.
            owners.setOutputMapEntry (1, 7, 16);

            juce::XmlElement e ("User");
            e.setAttribute ("Name", "Remote");
            RscUser user ("Local");
            user.loadFromXml (&e, { "ExcludeRemoteData" }, &owners);
            expectEquals (user.getName(), juce::String ("Local"));
            user.loadFromXml (&e, { "ExcludeRemoteData" }, nullptr);
            expectEquals (user.getName(), juce::String ("Remote"));
        }
    }
};

// Registers the test with JUCE when the program starts.
static RscUserXmlTests rscUserXmlTests;
