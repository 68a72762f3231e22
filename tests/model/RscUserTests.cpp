/*
 * Exercises a single mix object through its setters and getters, from the values it starts with to
 * its OSC-style messages. Each section builds its own user, so no state passes between sections,
 * but inside a section the order of calls matters because later checks rest on what earlier calls
 * left behind. Several sections go through the user's channel list as well, since peak limits,
 * reset and change tracking act on the mix and its channels together. Expected numbers are worked
 * out by hand and compared with a tolerance where decibel or angle conversions round.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUser.h"

#include <cmath>

namespace
{
}

class RscUserTests : public juce::UnitTest
{
public:
    // The second argument is the category, by which JUCE can run a group of tests on its own.
    RscUserTests() : juce::UnitTest ("RscUser", "model") {}

    void runTest() override
    {
        beginTest ("A new user has the documented defaults");
        {
            RscUser user ("Anna");
            expectEquals (user.getMode(), 4);
            expect (user.getUseTracking());
            expectEquals (user.getOutChannelLeft(), 1);
            expectEquals (user.getOutChannelRight(), 2);
            expectEquals (user.getMixNumber(), 1);
            // A linear level of 0.5 is 20 * log10 (0.5) = -6.02 dB, which the text form rounds to
            // one decimal.
            expectWithinAbsoluteError (user.getOutputLevel(), 0.5f, 1e-7f);
            expectEquals (user.getOutputLevelText(), juce::String ("-6.0 dB"));
            expectEquals (user.getIcon(), juce::String ("VORNA_G"));
            expectEquals (user.getTracker(), juce::String ("127.0.0.1"));
            expectEquals (user.getStereoType(), juce::String ("STEREO"));
            expectEquals (user.getBinauralType(), juce::String ("BINAURAL"));
            expectEquals (user.getGroupCount(), 6);
            for (int g = 0; g < 6; ++g)
            {
                expectEquals (user.getGroupName (g), "Group " + juce::String (g + 1));
                expectEquals (user.getGroupIcon (g), juce::String ("VORNA_G"));
                expectEquals (user.getGroupColour (g), juce::String ("FF333333"));
                expect (! user.getGroupFlag (g));
            }
            expectEquals (user.getMaxGroups(), 16);
            expectEquals (user.getChannelPeakGainDb(), 0.0f);
            expectEquals (user.getMasterPeakGainDb(), 0.0f);
            expectEquals (user.getUserFilterBandCount(), 0);
        }

        beginTest ("Mix numbers and default names follow the output pair");
        {
            // Each row holds left output, right output and the expected mix number. The pair 5/6
            // is the third pair, so it gives mix 3.
            const int table[][3] = { { 1, 2, 1 }, { 3, 4, 2 }, { 5, 6, 3 }, { 31, 32, 16 } };
            for (auto& row : table)
            {
                RscUser user;
                user.setOutputChannels (row[0], row[1]);
                expectEquals (user.getMixNumber(), row[2]);
                expectEquals (user.getDefaultMixName(), "Mix " + juce::String (row[2]));
            }
        }

        beginTest ("setName cuts, keeps or defaults");
        {
            RscUser user ("old");
            user.setOutputChannels (3, 4);
            // With both flags false the name is cut to ten characters, so the last letter of the
            // eleven goes. The third argument set to true keeps the full length.
            user.setName ("ElevenChars", false, false);
            expectEquals (user.getName(), juce::String ("ElevenChar"));
            user.setName ("ElevenChars", false, true);
            expectEquals (user.getName(), juce::String ("ElevenChars"));
            // An empty name is ignored when the second argument is true. When it is false, the
            // name falls back to the default of the output pair, here 3/4 and so "Mix 2".
            user.setName ({}, true, false);
            expectEquals (user.getName(), juce::String ("ElevenChars"));
            user.setName ({}, false, false);
            expectEquals (user.getName(), juce::String ("Mix 2"));
        }

        beginTest ("setMode clamps and derives tracking from the value given");
        {
            // Rows are the mode given, the mode stored and the tracking flag. Modes are held in
            // 1..4, so 0 becomes 1 and 7 becomes 4, and tracking comes out on for 4 and above.
            const int table[][3] = { { 0, 1, 0 }, { 7, 4, 1 }, { 3, 3, 0 }, { 4, 4, 1 } };
            for (auto& row : table)
            {
                RscUser user;
                // Starts from a mode other than the one under test, because setting the mode
                // already in force changes nothing, as the end of this section shows.
                user.setMode (row[0] == 4 ? 1 : 2);
                user.setMode (row[0]);
                expectEquals (user.getMode(), row[1]);
                expectEquals ((int) user.getUseTracking(), row[2]);
            }

            RscUser user;
            user.setChanged (false);
            user.setMode (4);
            expect (! user.isChanged());
        }

        beginTest ("Output level: -200 dB is silence, and a change clears the temporary mute");
        {
            RscUser user;
            user.setTempMute (true);
            // The floor of -200 dB maps to exactly 0.0 rather than a tiny factor, and 0.0 reads
            // back as -200 dB. That is why both checks can compare without a tolerance.
            user.setOutputLevelDb (-200.0f);
            expectEquals (user.getOutputLevel(), 0.0f);
            expectEquals (user.getOutputLevelDb(), -200.0f);
            expect (! user.isTempMuted());

            user.setTempMute (true);
            user.setOutputLevel (0.0f);
            expect (user.isTempMuted()); // same value, nothing happens
            // The top of the fader is 0 dB. This is a real change from silence, so the temporary
            // mute that survived the previous call is cleared now.
            user.setOutputFaderPosition (1.0f);
            expectWithinAbsoluteError (user.getOutputLevelDb(), 0.0f, 1e-4f);
            expect (! user.isTempMuted());
        }

        beginTest ("Peak limits move gain from loud channels to the output");
        {
            RscUser user;
            addNamedChannels (user, 3);
            auto& list = user.getChannelSettingsList();
            list.getChannelByNumber (1)->setChannelGainDb (6.0f);
            list.getChannelByNumber (3)->setVisible (false);
            list.getChannelByNumber (3)->setChannelGainDb (12.0f); // hidden: not measured, still moved
            user.setOutputLevelDb (-20.0f);

            // The loudest visible channel is 6 dB over the default channel limit of 0 dB. That
            // excess leaves every channel (6 to 0, 0 to -6, 12 to 6) and goes to the output, which
            // rises from -20 to -14, so the balance and the overall loudness stay the same.
            expect (user.applyPeakGainLimits());
            expectWithinAbsoluteError (list.getChannelByNumber (1)->getChannelGainDb(), 0.0f, 0.01f);
            expectWithinAbsoluteError (list.getChannelByNumber (2)->getChannelGainDb(), -6.0f, 0.01f);
            expectWithinAbsoluteError (list.getChannelByNumber (3)->getChannelGainDb(), 6.0f, 0.01f);
            expectWithinAbsoluteError (user.getOutputLevelDb(), -14.0f, 0.01f);
        }

        beginTest ("Peak limits move gain from a too loud output to channels with headroom");
        {
            RscUser user;
            addNamedChannels (user, 2);
            auto& list = user.getChannelSettingsList();
            list.getChannelByNumber (1)->setChannelGainDb (-4.0f);
            list.getChannelByNumber (2)->setChannelGainDb (-10.0f);
            // The output is 6 dB over its ceiling, but the louder channel has only 4 dB of
            // headroom. Channels go from -4 to 0 and from -10 to -6, the output drops the full 6
            // dB, and the mix ends up 2 dB quieter.
            user.setOutputLevelDb (6.0f);

            // The channels rise by their headroom (4 dB); the output never stays above its ceiling.
            expect (user.applyPeakGainLimits());
            expectWithinAbsoluteError (user.getOutputLevelDb(), 0.0f, 0.01f);
            expectWithinAbsoluteError (list.getChannelByNumber (1)->getChannelGainDb(), 0.0f, 0.01f);
            expectWithinAbsoluteError (list.getChannelByNumber (2)->getChannelGainDb(), -6.0f, 0.01f);
        }

        beginTest ("Tracker orientation keeps only the yaw, and a new tracker resets it");
        {
            RscUser user;
            const float yaw = 0.8f, pitch = 0.3f;
            // yaw about z, then pitch about y
            const float cy = std::cos (yaw / 2), sy = std::sin (yaw / 2), cp = std::cos (pitch / 2), sp = std::sin (pitch / 2);
            // The arguments are in the order w, x, y, z and hold the product of the yaw rotation
            // and the pitch rotation.
            user.setTrackerOrientation (cy * cp, -sy * sp, cy * sp, sy * cp);
            auto q = user.getTrackerOrientation();
            // Pitch and roll are ignored by default. Dropping x and y leaves w = cy * cp and z =
            // sy * cp, and scaling back to unit length removes cp, so only the half-angle terms of
            // the yaw remain.
            expectEquals (q.x, 0.0f);
            expectEquals (q.y, 0.0f);
            expectWithinAbsoluteError (q.z, std::sin (yaw / 2), 1e-4f);
            expectWithinAbsoluteError (q.w, std::cos (yaw / 2), 1e-4f);

            user.setTracker ("10.1.1.9");
            q = user.getTrackerOrientation();
            expect (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f && q.w == 1.0f);

            // With the flag off the quaternion is kept as given, so x survives.
            user.setIgnorePitchAndRoll (false);
            user.setTrackerOrientation (0.5f, 0.5f, 0.5f, 0.5f);
            expectEquals (user.getTrackerOrientation().x, 0.5f);
        }

        beginTest ("Output EQ bands pad with None bands; a single band can be read");
        {
            RscUser user;
            user.setUserFilterBand (0, "PeakFilter", 1000.0f, 0.7f, 2.0f, 5, 0.0f, 1.0f);
            expectEquals (user.getUserFilterBandCount(), 1);
            auto one = user.getUserFilterBand (0);
            expect (one.has_value());
            expectEquals (one->type, juce::String ("PeakFilter"));
            expect (! user.getUserFilterBand (1).has_value());

            // Band 1 does not exist yet, so it is filled with a None band that takes over the root
            // value 0.5 of the band being written.
            user.setUserFilterBand (2, "HighPass", 80.0f, 0.7f, 0.0f, 3, 0.5f, 2.0f);
            expectEquals (user.getUserFilterBandCount(), 3);
            expectEquals (user.getUserFilterBand (1)->type, juce::String ("None"));
            expectEquals (user.getUserFilterBand (1)->root, 0.5f);
            expectEquals (user.getUserFilterBand (2)->c1, 80.0f);

            // Neither of these two calls takes effect: band 1 stays a None band, and the count
            // stays 3, so no padding up to band 4 is made either.
            user.setUserFilterBand (1, "LowPass", 100.0f, 1.0f, -1.0f, 1, 0.0f, 1.0f);
            user.setUserFilterBand (4, "LowPass", 100.0f, 1.0f, 1.0f, 1, 0.0f, 1.0f);
            expectEquals (user.getUserFilterBandCount(), 3);
            expectEquals (user.getUserFilterBand (1)->type, juce::String ("None"));

            // Marks band 2 as no longer pending and notes the sample rate it was applied at. The
            // refresh below makes it pending again.
            user.setUserFilterBandState (2, false, 48000);
            expect (! user.areUserFiltersPending());
            expect (! user.isUserFilterBandPending (0));
            expectEquals (user.getUserFilterBand (2)->appliedSampleRate, 48000);
            user.refreshUserFilters();
            expect (user.isUserFilterBandPending (2));
        }

        beginTest ("resetToDefaults gives the reset mix");
        {
            RscUser user ("Bob");
            addNamedChannels (user, 4);
            user.setPhaseInvert (true);
            user.setMixHide (25);
            user.setUserFilterBand (0, "PeakFilter", 1000.0f, 0.7f, 2.0f, 5, 0.0f, 1.0f);
            // The values set above differ from the reset ones, so a field that the reset skipped
            // would show. The reset mix is not the same as a new user: it has eight groups named
            // in capitals, mode 3 and a channel peak limit of 10 dB. The channels themselves stay.
            user.resetToDefaults ({});

            expectEquals (user.getName(), juce::String ("Mix 1"));
            expectEquals (user.getGroupCount(), 8);
            for (int g = 0; g < 8; ++g)
                expectEquals (user.getGroupName (g), "GROUP " + juce::String (g + 1));
            expectEquals (user.getIcon(), juce::String ("inst_x1"));
            expectEquals (user.getStereoType(), juce::String ("STEREOD1"));
            expectWithinAbsoluteError (user.getOutputLevelDb(), 0.0f, 1e-5f);
            expectEquals (user.getMode(), 3);
            expect (! user.getUseTracking());
            expectEquals (user.getChannelPeakGainDb(), 10.0f);
            expectEquals (user.getMixHide(), 0);
            expect (! user.getPhaseInvert());
            expectEquals (user.getTracker(), juce::String());
            expectEquals (user.getUserFilterBandCount(), 0);
            expectEquals (user.getChannelSettingsList().size(), 4);
        }

        beginTest ("Change tracking reaches the channels");
        {
            RscUser user;
            addNamedChannels (user, 2);
            // The first question under a given UID reports a change and also records the state as
            // seen, so the same question straight after it gives false.
            expect (user.hasAnyChangeForUID ("A"));
            expect (! user.hasAnyChangeForUID ("A"));
            user.getChannelSettingsList().getChannelByNumber (2)->setChannelGainDb (-3.0f);
            expect (user.hasAnyChangeForUID ("A"));
            expect (! user.hasAnyChangeForUID ("A"));

            user.setChangedRecursive (false);
            expect (! user.isChanged());
            expect (! user.getChannelSettingsList().getChannelByNumber (1)->isChanged());
        }

        beginTest ("Messages of the mix carry its number");
        {
            RscUser user ("M");
            // Outputs 5/6 make this mix 3, the number expected in the message addresses.
            user.setOutputChannels (5, 6);
            addNamedChannels (user, 2);
            RscUser::MessageList messages;
            user.appendAllMessages (messages);
            expect (messages.size() > 4);
            // The position in the list is checked too: the icon message has to stay the fourth.
            expectEquals (juce::String (messages[3].addressPattern()), juce::String ("/Vg/ui/3/icon"));
            expect (juce::String (messages[0].addressPattern()).startsWith ("/Vg/ui/3/"));
            expectEquals ((int) user.makeMuteMessages().size(), 2);
        }
    }
};

// Constructing this object enters the test in JUCE's global list, where a runner finds it.
static RscUserTests rscUserTests;
