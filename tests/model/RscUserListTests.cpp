/*
 * Exercises RscUserList apart from its snapshots: creating, trimming, finding and renaming users,
 * the template for new ones, the change flags, the device configuration, the peak gains and the
 * parsing of a user number from an address. runTest calls one private method per topic, and as
 * each test there builds its own lists, the order of the topics carries no meaning. Of the two
 * helpers above the class, one makes users tied to a mix and the other reads back the mixes in
 * list order.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUserList.h"

namespace
{
    // A user on the outputs of mix n, owned by the list once added.
    RscUser* userOnMix (int mix, const juce::String& name)
    {
        auto* user = new RscUser (name);
        // Mix n sits on outputs 2n - 1 and 2n, so mix 3 takes 5 and 6; getMixNumber and
        // getUserForMix work back from these channels.
        user->setOutputChannels (2 * mix - 1, 2 * mix);
        return user;
    }

    // Keeps the order of the list, so a comparison fails on a wrong order as well as on a wrong
    // set of mixes.
    juce::Array<int> mixNumbers (const RscUserList& list)
    {
        juce::Array<int> mixes;
        for (auto* user : list)
            mixes.add (user->getMixNumber());
        return mixes;
    }
}

class RscUserListTests : public juce::UnitTest
{
public:
    RscUserListTests() : juce::UnitTest ("RscUserList", "model") {}

    void runTest() override
    {
        testMixCounts();
        testLookups();
        testCreationAndRenaming();
        testTemplateAndFlags();
        testPeakGains();
        testParseUiUserNumber();
    }

private:
    void testMixCounts()
    {
        beginTest ("setChannelAndMixCount creates the missing mixes on their output pairs");
        {
            RscUserList list;
            list.setChannelAndMixCount (16, 3);
            expectEquals (list.size(), 3);
            expectEquals (list.getNumInputs(), 16);
            expectEquals (list.getNumMixes(), 3);

            for (int n = 1; n <= 3; ++n)
            {
                auto* user = list.getUserForMix (n);
                expect (user != nullptr);
                expectEquals (user->getName(), "Mix " + juce::String (n));
                expectEquals (user->getOutChannelLeft(), 2 * n - 1);
                expectEquals (user->getOutChannelRight(), 2 * n);
                expectEquals (user->getChannelSettingsList().getNumberOfInputs(), 16);
            }

            // The new name shows whether the second call keeps the user or builds a new one, which
            // would be called "Mix 2" again.
            list.getUserForMix (2)->setName ("Drums", false, false);
            list.setChannelAndMixCount (16, 3);
            expectEquals (list.size(), 3, "existing mixes are kept");
            expectEquals (list.getUserForMix (2)->getName(), juce::String ("Drums"));
        }

        beginTest ("setChannelAndMixCount trims mixes above the count first, then from the end");
        {
            struct Case
            {
                std::vector<int> before;
                int count;
                std::vector<int> after;
            };

            // Counts of 0 and -1 both empty the list. In the fourth row 3 and 5 exceed the count
            // of 2 and go, leaving 1 and 2. In the last row 4 goes, 2 stays, and the missing mixes
            // 1 and 3 are added behind it, hence 2, 1, 3.
            const Case cases[] = {
                { { 1, 2, 3, 4 }, 2, { 1, 2 } },
                { { 1, 2, 3, 4 }, 0, {} },
                { { 1, 2, 3, 4 }, -1, {} },
                { { 3, 1, 2, 5 }, 2, { 1, 2 } },  // by array order alone mix 1 would stay beside mix 3
                { { 4, 2 }, 3, { 2, 1, 3 } },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                for (auto mix : c.before)
                    list.addUserObject (userOnMix (mix, "M" + juce::String (mix)));

                list.setChannelAndMixCount (8, c.count);

                juce::Array<int> expected;
                for (auto mix : c.after)
                    expected.add (mix);

                expect (mixNumbers (list) == expected, "count " + juce::String (c.count));
            }
        }
    }

    // Fills one list with deliberate duplicates and near misses: two users on mix 2 share the name
    // "Bass", and a third differs from them by case alone. The indices used below follow the order
    // of adding, with zero at 0, b at 1, bass2 at 2 and c at 3.
    void testLookups()
    {
        beginTest ("Lookups by index, mix, name, tracker and linked mix");
        {
            RscUserList list;
            expect (list.getUserForMix (3) == nullptr);
            expect (list.getFirstUser() == nullptr);
            expect (list.getUserLinkedToMix (1) == nullptr);
            expect (list.begin() == list.end());

            auto* zero = new RscUser ("Zero");
            zero->setOutputChannels (0, 1);
            list.addUserObject (zero);
            auto* b = list.addUserObject (userOnMix (2, "Bass"));
            auto* bass2 = list.addUserObject (userOnMix (2, "Bass"));
            auto* c = list.addUserObject (userOnMix (3, "bass"));
            b->setTracker ("10.1.1.2");
            c->setLinkedMix (2);

            expect (list.getUser (-1) == nullptr);
            expect (list.getUser (list.size()) == nullptr);
            expect (list.getUser (1) == b);
            expect (list.getUnchecked (3) == c);
            expect (list.getFirstUser() == zero);
            expect (list.getUserForMix (1) == zero, "OutChannelLeft 0 is mix 1");
            expect (list.getUserForMix (2) == b, "the first of two users of a mix");
            expect (list.getUserForMix (9) == nullptr);
            expectEquals (list.countUsersNamed ("Bass"), 2, "names compare case-sensitively");
            expect (list.getUserByName ("bass") == c);
            expect (list.getUserByName ("Nobody") == nullptr);
            expect (list.getUserByTracker ("10.1.1.2") == b);
            expect (list.getUserByTracker ("10.9.9.9") == nullptr);
            expect (list.getUserLinkedToMix (2) == c);
            expect (list.getUserLinkedToMix (5) == nullptr);

            // Takes out b, the first "Bass", so the lookup for mix 2 moves on to bass2. The list
            // owns its users, and b is not used after this line.
            list.removeUser ("Bass");
            expect (list.getUserForMix (2) == bass2, "only the first of that name goes");
            list.clear();
            expectEquals (list.size(), 0);
        }

        beginTest ("getUserDeprecated warns on every call and creates only when asked");
        {
            RscUserList list;
            // Collects the log while the three calls run; the count below shows that a call warns
            // whether it finds, creates or returns nothing.
            LogCapture log;
            expect (list.getUserDeprecated ("Anna", false) == nullptr);
            auto* anna = list.getUserDeprecated ("Anna", true);
            expect (anna != nullptr);
            expect (list.getUserDeprecated ("Anna", true) == anna);
            expectEquals (list.size(), 1);
            expectEquals (log.countStartingWith ("WARNING: Depreceated call RscUserList.cpp:"), 3);
        }
    }

    void testCreationAndRenaming()
    {
        beginTest ("getOrCreateUserForOutputs names a new mix after its outputs");
        {
            RscUserList list;
            list.setChannelAndMixCount (8, 1);
            // The name comes from the outputs and not from the number of users: outputs 5 and 6
            // belong to mix 3, although this is just the second user in the list.
            auto* user = list.getOrCreateUserForOutputs ({}, 5, 6);
            expect (user != nullptr);
            expectEquals (user->getName(), juce::String ("Mix 3"));
            expectEquals (user->getOutChannelLeft(), 5);
            expect (list.getUserForMix (3) == user);
            expect (list.addOrUpdateUserForOutputs ("Other", 5, 6) == user, "an existing mix is reused");
            expectEquals (list.size(), 2);
        }

        beginTest ("renameMix cuts long names unless allowed; an empty name changes nothing");
        {
            struct Case
            {
                const char* name;
                bool allowLong;
                const char* expected;
            };

            // The uncut name has 12 characters and the result 10, which is the limit when long
            // names are not allowed. The empty name leaves "Mix 2" in place.
            const Case cases[] = {
                { "Percussions!", false, "Percussion" },
                { "Percussions!", true, "Percussions!" },
                { "Keys", false, "Keys" },
                { "", false, "Mix 2" },
            };

            for (const auto& c : cases)
            {
                RscUserList list;
                list.setChannelAndMixCount (8, 2);
                // Clears whatever creating the mixes left in the flag, so the check at the end of
                // the loop speaks for renameMix. It holds for the empty name too, where the name
                // stays the same.
                list.setChanged (false);
                list.renameMix (2, c.name, c.allowLong);
                expectEquals (list.getUserForMix (2)->getName(), juce::String (c.expected));
                expectEquals (list.getUserForMix (1)->getName(), juce::String ("Mix 1"));
                expect (list.isChanged());
            }
        }

        beginTest ("addUserObject keeps one entry per object and always marks the list changed");
        {
            RscUserList list;
            auto* user = list.addUserObject (userOnMix (1, "A"));
            list.setChanged (false);
            // Adding the same pointer again gives it back without a second entry, but still sets
            // the changed flag cleared just before. A null pointer comes back as null and adds
            // nothing.
            expect (list.addUserObject (user) == user);
            expectEquals (list.size(), 1);
            expect (list.isChanged());
            expect (list.addUserObject (nullptr) == nullptr);
            expectEquals (list.size(), 1);
        }
    }

    void testTemplateAndFlags()
    {
        beginTest ("addUser takes the template's channel settings");
        {
            // The template is made by writing a real user, so its channel list has the form that
            // is read back for a new one. Channel 3 gets a name that marks where the settings came
            // from.
            RscUser source ("Template");
            addNamedChannels (source, 4);
            channelOf (source, 3).setChannelName ("Kick");
            juce::XmlElement holder ("Holder");
            auto* written = source.writeToXml (&holder, 200, -1, -1);
            expect (written != nullptr && written->getChildByName ("ChannelSettingsList") != nullptr);

            auto settings = std::make_unique<juce::XmlElement> ("DefaultSettings");
            // An XmlElement deletes its children, so the template gets a copy; the element that
            // came from writeToXml is left where it is.
            settings->addChildElement (new juce::XmlElement (*written->getChildByName ("ChannelSettingsList")));

            RscUserList list;
            list.setDefaultSettings (std::move (settings));
            auto* user = list.addUser ("New");
            expectEquals (user->getName(), juce::String ("New"));
            expectEquals (channelOf (*user, 3).getChannelName(), juce::String ("Kick"));

            RscUserList plain;
            auto* bare = plain.addUser ("Bare");
            expect (bare != nullptr);
            expectEquals (plain.size(), 1);
        }

        beginTest ("Change flags are read and cleared once; hasAnyChangeForUID covers every user");
        {
            RscUserList list;
            // A new list starts with the snapshot and channel filter flags set but the user list
            // flag clear, and reading a flag clears it.
            expect (list.getAndClearSnapshotsChanged());
            expect (! list.getAndClearSnapshotsChanged());
            expect (list.getAndClearChannelFiltersChanged());
            expect (! list.getAndClearUserListChanged());

            list.setChanged (false);
            list.setUserListChanged (true);
            expect (list.isChanged());
            expect (list.getAndClearUserListChanged());
            expect (! list.getAndClearUserListChanged());

            list.setChannelAndMixCount (4, 2);
            // There are two users, and this first ask has to record the id with both of them.
            // Stopping at the first changed one would leave the second still reporting a change on
            // the next line.
            expect (list.hasAnyChangeForUID ("ab12"));
            expect (! list.hasAnyChangeForUID ("ab12"), "every monitor recorded the first ask");
            list.getUserForMix (2)->setMode (2);
            expect (list.hasAnyChangeForUID ("ab12"));
            expect (list.hasAnyChangeForUID ("cd34"), "another client has not fetched yet");
        }

        beginTest ("setDeviceConfig reaches every user and the reference lapses with the configuration");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 2);
            {
                // The inner block ends the model's life before the last check, which expects null
                // and not a pointer to a destroyed object.
                TestProcessorModel model (6, 6);
                list.setDeviceConfig (&model);
                expect (list.getDeviceConfig() == &model);
                for (auto* user : list)
                    expect (user->getDeviceConfig() == &model);
            }
            expect (list.getDeviceConfig() == nullptr);
        }
    }

    void testPeakGains()
    {
        beginTest ("copyPeakGainsFromFirstMix gives every mix the limits of mix 1");
        {
            RscUserList list;
            list.setChannelAndMixCount (4, 3);
            list.getUserForMix (1)->setChannelPeakGainDb (-3.0f);
            list.getUserForMix (1)->setMasterPeakGainDb (-1.5f);
            list.getUserForMix (3)->setChannelPeakGainDb (6.0f);
            list.copyPeakGainsFromFirstMix();

            for (auto* user : list)
            {
                expectWithinAbsoluteError (user->getChannelPeakGainDb(), -3.0f, 1e-6f);
                expectWithinAbsoluteError (user->getMasterPeakGainDb(), -1.5f, 1e-6f);
            }

            // With no user on mix 1 there is nothing to copy from, and the limits of the user on
            // mix 2 stay as they were.
            RscUserList noFirst;
            auto* two = noFirst.addUserObject (userOnMix (2, "Two"));
            two->setChannelPeakGainDb (4.0f);
            noFirst.copyPeakGainsFromFirstMix();
            expectWithinAbsoluteError (two->getChannelPeakGainDb(), 4.0f, 1e-6f);
        }
    }

    void testParseUiUserNumber()
    {
        beginTest ("parseUiUserNumber reads the number after the short user prefix");
        {
            // Just the part right after the prefix counts, so the 3 behind ch is ignored. A part
            // that is missing or not a number gives 0, and a minus sign is kept, so a caller can
            // get a number below 1.
            const std::pair<const char*, int> cases[] = {
                { "/Vg/ui/12/ch/3/gaindB", 12 },
                { "/Vg/ui/7", 7 },
                { "/Vg/ui/abc/ch", 0 },
                { "/Vg/ui/", 0 },
                { "/Vg/ui/-3/grp/1", -3 },
                { "", 0 },
            };

            for (const auto& [address, expected] : cases)
                expectEquals (parseUiUserNumber (address), expected, address);

            expect (approximatelyEqual (1.0f, 1.00005f));
            expect (! approximatelyEqual (1.0f, 1.0002f));
        }
    }
};

static RscUserListTests rscUserListTests;
