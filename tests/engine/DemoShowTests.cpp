// The built-in demo show "ZuduDi.xml" as the mix model reads it: the demo unit's mix with
// the song's tracks, a band standing around the listener.

#include "TestHelpers.h"
#include "assets/EmbeddedAssets.h"
#include "messaging/Quaternion.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"

#include <cmath>

// Loads the demo show into a 24-input, one-mix user list and compares each channel with a table of
// expected values. Positions are checked as directions computed for a listener, not as stored
// attributes, so a change in the direction maths can fail this test as well as a change in the
// show.
class DemoShowTests : public juce::UnitTest
{
public:
    DemoShowTests() : juce::UnitTest ("Demo show", "engine") {}

    void runTest() override
    {
        beginTest ("the demo show: the song's 18 tracks named, shown and placed as a band stands, with their EQ templates");
        {
            int size = 0;
            const char* data = getEmbeddedAsset ("ZuduDi_xml", size);
            expect (data != nullptr && size > 0);
            // The asset is parsed directly as UTF-8 text, with no inflating step, and the size
            // bounds the read.
            const auto show = juce::parseXML (juce::String::fromUTF8 (data, size));
            expect (show != nullptr && show->hasTagName ("BinauralMonitorSettings"));
            if (show == nullptr)
                return;
            expectEquals (show->getStringAttribute ("Name"), juce::String ("ZuduDi"));

            // The demo unit: one mix of 24 inputs; loaded as a preset is.
            LogCapture log;
            RscUserList users;
            // 24 inputs for 18 tracks leave inputs 19 to 24 spare, and the loop below expects
            // those to be hidden.
            users.setChannelAndMixCount (24, 1);
            expect (users.loadFromXml (show.get(), { "Routing", "PresetLoad" }, false, false));
            // A true result from the load is not enough here: the captured log must also be free
            // of these three messages, so the counts have to be read after loadFromXml.
            expectEquals (log.countContaining ("refused"), 0);
            expectEquals (log.countContaining ("Dismissing"), 0);
            expectEquals (log.countContaining ("Unknown Attribute"), 0);

            auto* mix = users.getUserForMix (1);
            expect (mix != nullptr);
            if (mix == nullptr)
                return;
            expectEquals (mix->getName(), juce::String ("Demo"));
            expectEquals (mix->getMode(), 4);
            expect (mix->getUseTracking());
            expectWithinAbsoluteError (mix->getOutputLevelDb(), 0.0f, 0.01f);

            struct Expected
            {
                const char* name;
                const char* icon;
                // Each place stands for a range of azimuths tested in the switch below. With
                // anywhere the azimuth is left open, though the elevation is still checked.
                enum Place { behind, left, right, front, anywhere } place;
                int eqTemplate;
            };
            // The order matters, as the entry at index 0 describes input 1 and the one at index 17
            // describes input 18. Adding or removing a track also means changing the limit of 18
            // in the loop.
            const Expected expected[] = {
                { "Kick", "bassdrum", Expected::behind, 18 },        { "Snare", "toms", Expected::behind, 19 },
                { "Hi-Hat", "hihat", Expected::behind, 23 },         { "Toms", "tomA", Expected::behind, 26 },
                { "Crash", "crash", Expected::behind, 24 },          { "Shaker", "triangle", Expected::behind, 1 },
                { "Bass", "strat", Expected::left, 14 },             { "Piano", "piano2", Expected::anywhere, 22 },
                { "Organ", "keys", Expected::anywhere, 44 },         { "Pad", "keys", Expected::anywhere, 1 },
                { "Rhythm Guitar", "acousticguitar", Expected::right, 15 }, { "Lead Guitar", "guitar", Expected::anywhere, 16 },
                { "Lead Vocal", "singer", Expected::front, 27 },     { "Backing Vocal 1", "choir", Expected::front, 39 },
                { "Backing Vocal 2", "choir", Expected::front, 39 }, { "Strings", "string2", Expected::anywhere, 1 },
                { "Brass", "sax", Expected::anywhere, 37 },          { "Claps", "metronome", Expected::behind, 1 },
            };

            auto& channels = mix->getChannelSettingsList();
            expectEquals (channels.size(), 24);
            for (int input = 1; input <= 24; ++input)
            {
                auto* channel = channels.getChannelByNumber (input);
                expect (channel != nullptr);
                if (channel == nullptr)
                    continue;

                // Leaving the loop body here for the spare inputs also keeps the table index below
                // within 0 to 17.
                if (input > 18)
                {
                    expect (! channel->isVisible(), "no track on " + juce::String (input));
                    continue;
                }

                const auto& e = expected[input - 1];
                const juce::String what (e.name);
                expect (channel->isVisible(), what);
                expect (! channel->isMuted() && ! channel->isSolo(), what);
                expectEquals (channel->getChannelName(), what);
                expectEquals (channel->getIcon(), "inst_" + juce::String (e.icon), what);
                expectEquals (channel->getChannelMode(), 4, what);
                expect (channel->getChannelGainDb() >= -18.0f && channel->getChannelGainDb() <= -5.0f, what + " level");

                // Where the listener hears it with the head straight ahead (positive is left).
                const auto direction = channel->computeRelativeDirection (makeIdentityQuaternion(), true, 4);
                const float a = direction.azimuth;
                switch (e.place)
                {
                    // The absolute value accepts both rear sides: 150 and -150 pass, while 90
                    // fails.
                    case Expected::behind: expectGreaterOrEqual (std::abs (a), 120.0f, what + " behind"); break;
                    case Expected::left:   expect (a >= 60.0f && a <= 100.0f, what + " on the left"); break;
                    // Mirror image of the left range, so -80 passes and 80 fails.
                    case Expected::right:  expect (a <= -60.0f && a >= -100.0f, what + " on the right"); break;
                    case Expected::front:  expectLessOrEqual (std::abs (a), 30.0f, what + " in front"); break;
                    case Expected::anywhere: break;
                }
                expect (direction.elevation >= -1.0f && direction.elevation <= 35.0f, what + " at ear height or above");

                // Inputs count from 1 but bands from 0, so this is the first of the four bands
                // expected below. The filter bands are asked of the user list by input, not of the
                // mix.
                const auto band = users.getChannelFilterBand (input, 0);
                expect (band.has_value() && band->templateId == e.eqTemplate, what + " EQ template");
                expectEquals (users.getChannelFilterBandCount (input), 4, what);
            }

            // The two guitars and the bass are not on the same side.
            const auto azimuthOf = [&channels] (int input)
            {
                // Uses the same head orientation and arguments as the loop above, so the signs
                // compared below follow the same convention.
                return channels.getChannelByNumber (input)->computeRelativeDirection (makeIdentityQuaternion(), true, 4).azimuth;
            };
            // The table lists input 12 as anywhere, which makes this the only check on the side it
            // stands on.
            expect (azimuthOf (12) < 0.0f, "lead guitar on the right with the rhythm guitar");
            // Inputs 14 and 15 each passed the front test, which ignores the sign: azimuths of 20
            // and 25 would satisfy it with both voices on the left. Requiring opposite signs rules
            // that out.
            expect (azimuthOf (14) > 0.0f && azimuthOf (15) < 0.0f, "backing vocals either side of the lead");
        }
    }
};

// Constructing the static object adds the test to JUCE's global list of unit tests, where a runner
// finds it, so nothing needs to refer to it by name.
static DemoShowTests demoShowTests;
