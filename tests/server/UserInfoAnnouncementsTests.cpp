/*
 * Builds the three kinds of UserInfo message from one fixed unit and compares their arguments by
 * order, type and value. No socket or clock is involved: each message is turned into a list of
 * short texts and matched against the expected list. Receivers read arguments by position, so a
 * change in order or count here is a change of the protocol.
 */
#include "TestHelpers.h"
#include "server/UserInfoAnnouncements.h"

namespace
{
    // The names and numbers all differ from each other, so a builder that mixes up two fields
    // gives a visibly wrong text.
    UserInfoAnnouncements::Unit makeUnit()
    {
        UserInfoAnnouncements::Unit unit;
        unit.serial = "ZJEDITOR";
        unit.port = 9110;
        // Each kind of message picks another of these three: a mix announcement the full name, a
        // mismatch notice the one without suffix, and an instance announcement the instance name.
        unit.typeName = "VORNA:gorvel XL";
        unit.typeNameWithoutSuffix = "VORNA:gorvel";
        unit.instanceTypeName = "VORNAapp";
        // Mix announcements and mismatch notices carry 1000, instance announcements 200.
        unit.deviceType = 1000;
        unit.instanceDeviceType = 200;
        unit.appName = "FOH-Laptop";
        unit.unitName = "Rack A";
        unit.numInputs = 48;
        unit.numOutputs = 16;
        unit.hardCueOut = 3;
        unit.wantsPassword = true;
        return unit;
    }

    // The arguments as "type:value" texts, so that a whole message compares in one line.
    juce::StringArray argumentTexts (const oscpkt::Message& m)
    {
        juce::StringArray out;
        for (auto& a : m.getArguments())
        {
            switch (a.type)
            {
                case 's': out.add ("s:" + juce::String (a.text)); break;
                case 'i': out.add ("i:" + juce::String (a.intValue)); break;
                // In OSC the tags T and F are the whole value and have no data behind them.
                case 'T': out.add ("b:1"); break;
                case 'F': out.add ("b:0"); break;
                // A type without a case shows as its bare tag letter, so an unexpected argument
                // still breaks the comparison instead of vanishing.
                default:  out.add (juce::String::charToString (a.type)); break;
            }
        }
        return out;
    }
}

class UserInfoAnnouncementsTests : public juce::UnitTest
{
public:
    UserInfoAnnouncementsTests() : juce::UnitTest ("UserInfoAnnouncements", "server") {}

    void runTest() override
    {
        const auto unit = makeUnit();

        beginTest ("a mix announcement has 18 arguments; only the first of an address carries codes and machine");
        {
            // The three numbers end up far apart in the message: 2 is the third argument, 5 the
            // tenth and 10 the sixteenth.
            UserInfoAnnouncements::Mix mix { "Drums", "inst_drums", 2, 5, 10 };
            const auto first = UserInfoAnnouncements::makeMixAnnouncement (unit, mix, "192.168.1.20", true, "2000", "M-77");
            expectEquals (first.addressPattern(), std::string ("/VORNAapp/control/UserInfo"));
            // 5.6.12 is not set by makeUnit but comes from the code under test, so the expected
            // texts in this class must follow when it changes.
            expectEquals (argumentTexts (first).joinIntoString ("|"),
                          juce::String ("s:Drums|s:inst_drums|i:2|b:1|s:ZJEDITOR|s:192.168.1.20|i:9110|s:VORNA:gorvel XL|"
                                        "s:5.6.12|i:5|i:1000|s:FOH-Laptop|i:48|i:16|i:3|i:10|s:2000|s:M-77"));

            const auto other = UserInfoAnnouncements::makeMixAnnouncement (unit, mix, "192.168.1.20", false, "2000", "M-77");
            const auto args = argumentTexts (other);
            expectEquals (args.size(), 18);
            // The codes "2000" become "0" and the machine becomes an empty text. Both arguments
            // stay in place, so the count and the positions are the same for every mix.
            expectEquals (args[16], juce::String ("s:0"));
            expectEquals (args[17], juce::String ("s:"));
        }

        beginTest ("a mix hidden for mode 20 and above shows the hidden icon");
        {
            for (auto [hide, icon] : { std::pair<int, const char*> { 19, "inst_x" }, { 20, "inst_hide_on" }, { 45, "inst_hide_on" } })
            {
                // The last field is the mode limit for hiding: 19 keeps the mix's own icon, while
                // 20 and 45 replace it. The icon is the second argument, hence index 1 below.
                UserInfoAnnouncements::Mix mix { "Bass", "inst_x", 1, 0, hide };
                expectEquals (argumentTexts (UserInfoAnnouncements::makeMixAnnouncement (unit, mix, "10.0.0.1", true, "0", ""))[1],
                              "s:" + juce::String (icon));
            }
        }

        beginTest ("an instance announcement has 17 arguments in the application's own terms");
        {
            // The unit's 48 inputs, 16 outputs and cue output 3 give way to 1, 1 and 0, and the
            // flag is b:0 where a mix of the same unit has b:1.
            const auto m = UserInfoAnnouncements::makeInstanceAnnouncement (unit, "Laptop 2", 7, "192.168.1.20", "21");
            expectEquals (argumentTexts (m).joinIntoString ("|"),
                          juce::String ("s:Laptop 2|s:inst_app|i:7|b:0|s:ZJEDITOR|s:192.168.1.20|i:9110|s:VORNAapp|"
                                        "s:5.6.12|i:0|i:200|s:FOH-Laptop|i:1|i:1|i:0|i:0|s:21"));
        }

        beginTest ("a version mismatch notice has 15 arguments and names the unit");
        {
            // The order is that of a mix announcement cut off after the fifteenth argument, with
            // the unit name where the other messages have the application name.
            const auto m = UserInfoAnnouncements::makeVersionMismatchNotice (unit, "192.168.1.20");
            expectEquals (argumentTexts (m).joinIntoString ("|"),
                          juce::String ("s:Version Mismatch|s:|i:0|b:0|s:ZJEDITOR|s:192.168.1.20|i:9110|s:VORNA:gorvel|"
                                        "s:5.6.12|i:0|i:1000|s:Rack A|i:1|i:1|i:0"));
        }
    }
};

static UserInfoAnnouncementsTests userInfoAnnouncementsTests;
