/*
 * Feeds NaN and both infinities to the setters of a user's mix and proves that nothing moved by
 * comparing the user's XML before and after. A table of small lambdas gives the channel, output,
 * ceiling and group setters one common signature, so a single loop can run the same steps for all
 * rows: build a user, take a snapshot, start the log capture, call, compare. A second test takes
 * the loading path, where the bad numbers arrive as XML attributes.
 */
#include "MixTestSupport.h"
#include "TestHelpers.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettingsList.h"

#include <functional>
#include <limits>

// Non-finite gains, levels, steps, ceilings and targets from clients leave the mix as it was.
class FiniteValuesTests : public juce::UnitTest
{
public:
    FiniteValuesTests() : juce::UnitTest ("FiniteValues", "model") {}

    void runTest() override
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();

        beginTest ("every setter refuses NaN and infinities, keeps its value and logs one DEBUG line");
        {
            using Setter = std::function<void (RscUser&, float)>;
            struct Case { const char* name; Setter set; };
            // In each row v is the only non-finite argument. The "group floor" row pairs a valid
            // step of 0.5 with a bad floor, so a check of the step alone would not be enough to
            // pass. A new setter needs only a new row here.
            const Case cases[] = {
                { "channel gain dB", [] (RscUser& u, float v) { channelOf (u, 2).setChannelGainDb (v); } },
                { "channel gain", [] (RscUser& u, float v) { channelOf (u, 2).setChannelGain (v); } },
                { "gain step up", [] (RscUser& u, float v) { channelOf (u, 2).adjustChannelGainDb (v); } },
                { "gain step down", [] (RscUser& u, float v) { channelOf (u, 2).reduceChannelGainDb (v); } },
                { "fader", [] (RscUser& u, float v) { channelOf (u, 2).setFaderPosition (v); } },
                { "tone", [] (RscUser& u, float v) { channelOf (u, 2).setTone (v); } },
                { "HRTF mix", [] (RscUser& u, float v) { channelOf (u, 2).setHrtfStereoMix (v); } },
                { "output level", [] (RscUser& u, float v) { u.setOutputLevel (v); } },
                { "output level dB", [] (RscUser& u, float v) { u.setOutputLevelDb (v); } },
                { "output fader", [] (RscUser& u, float v) { u.setOutputFaderPosition (v); } },
                { "channel ceiling", [] (RscUser& u, float v) { u.setChannelPeakGainDb (v); } },
                { "master ceiling", [] (RscUser& u, float v) { u.setMasterPeakGainDb (v); } },
                { "group step", [] (RscUser& u, float v) { u.getChannelSettingsList().adjustGroupGainDb (0, v, 10.0f, true); } },
                { "group target", [] (RscUser& u, float v) { u.getChannelSettingsList().setGroupGainDb (0, v, 10.0f, true); } },
                { "group step with floor", [] (RscUser& u, float v) { u.getChannelSettingsList().stepGroupGainDb (0, v, 10.0f, -80.0f); } },
                { "group floor", [] (RscUser& u, float v) { u.getChannelSettingsList().stepGroupGainDb (0, 0.5f, 10.0f, v); } },
                { "whole mix step", [] (RscUser& u, float v) { u.getChannelSettingsList().adjustAllChannelGainsDb (v); } },
            };

            for (const auto& c : cases)
            {
                // Minus infinity is refused like the others: a decibel setter that took it as
                // silence would change the XML and fail.
                for (float value : { nan, inf, -inf })
                {
                    const auto what = juce::String (c.name) + " " + juce::String (value);
                    // Each of the 17 * 3 = 51 combinations gets its own user, so a value that
                    // slipped through cannot disturb the next case.
                    RscUser user;
                    addNamedChannels (user, 4);
                    for (int input = 1; input <= 4; ++input)
                        channelOf (user, input).setChannelGainDb (-6.0f);
                    user.setOutputLevelDb (-3.0f);

                    // The text is returned by value and outlives the parent element. Only what
                    // writeToXml writes is compared, so the value behind a new row must appear
                    // there for the comparison to mean anything.
                    const auto state = [&user]
                    {
                        juce::XmlElement parent ("UserList");
                        return user.writeToXml (&parent, 100, -1, -1)->toString();
                    };
                    const auto before = state();

                    // The capture starts after the setup calls, so that only lines from the setter
                    // under test are counted.
                    LogCapture log;
                    c.set (user, value);

                    expectEquals (state(), before, what);
                    // Exactly one line is expected even when a call addresses a group or the whole
                    // mix, not one per channel.
                    expectEquals (log.countStartingWith ("DEBUG: Ignoring a non-finite "), 1, what);
                }
            }
        }

        beginTest ("ceilings read from a user's XML are refused when not finite");
        {
            RscUser user;
            // A known ceiling is set first, so that a refused attribute can be seen to leave -1 in
            // place.
            user.setMasterPeakGainDb (-1.0f);
            juce::XmlElement e ("User");
            e.setAttribute ("MasterPeakGaindB", "nan");
            e.setAttribute ("ChannelPeakGaindB", "inf");
            user.loadFromXml (&e, {}, nullptr);
            expectEquals (user.getMasterPeakGainDb(), -1.0f);
            // No channel ceiling was set on this user, so the check asks only for a finite value,
            // not a particular one.
            expect (std::isfinite (user.getChannelPeakGainDb()));
        }
    }
};

// JUCE's UnitTest constructor adds the object to the list of tests, so this instance is what makes
// the class run.
static FiniteValuesTests finiteValuesTests;
