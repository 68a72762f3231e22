/*
 * Checks an analytic two-channel filter model through the 64-tap impulse responses it writes. One
 * lambda renders a direction into two shared buffers; others reduce a buffer to an impulse
 * position and gain, or to its response at DC and Nyquist. Delays and gains are pinned down
 * without EQ first, and the EQ section then takes a flat render as its reference. Each render
 * overwrites both buffers, so a result needed later has to be copied before the next call.
 */
#include "engine/VornaAnalyticHRTF.h"

#include <juce_core/juce_core.h>

#include <cmath>

class VornaAnalyticHRTFTests : public juce::UnitTest
{
public:
    VornaAnalyticHRTFTests() : juce::UnitTest ("VornaAnalyticHRTF", "engine") {}

    void runTest() override
    {
        float first[64], second[64];

        // Elevation is fixed at 25 degrees, so the expected values below vary with azimuth alone.
        auto render = [&] (VornaAnalyticHRTF& model, float azimuth)
        {
            // Filling with 99 exposes a tap the model fails to write: impulse() would count it as
            // nonzero, whereas zeros left by an earlier call would hide it.
            std::fill (first, first + 64, 99.0f);
            std::fill (second, second + 64, 99.0f);
            model.getFilterForDirection (azimuth, 25.0f, first, second);
        };

        // The single impulse of a flat buffer.
        auto impulse = [] (const float* taps, int& position, float& gain)
        {
            // An all-zero buffer leaves -1 and 0 here. With several nonzero taps the last one
            // wins, so position and gain describe the buffer only when the returned count is 1.
            position = -1;
            gain = 0.0f;
            int count = 0;
            for (int i = 0; i < 64; ++i)
                if (taps[i] != 0.0f)
                {
                    position = i;
                    gain = taps[i];
                    ++count;
                }
            return count;
        };

        beginTest ("delays and level differences of the 185 mm head, without EQ");
        {
            struct Case
            {
                float azimuth;
                int firstTap;
                float firstGain;
                int secondTap;
                float secondGain;
            };

            // The two gains of a row add up to 1, as in 0.65821 + 0.34179 at 30 degrees, and the
            // delayed channel gets the smaller one. 135 repeats the 45 row because back folds onto
            // front; 270 repeats -90 because the angle wraps.
            const Case cases[] {
                { 0, 0, 0.5f, 0, 0.5f },
                { 30, 0, 0.65821f, 13, 0.34179f },
                { 45, 0, 0.71642f, 20, 0.28358f },
                { 90, 0, 0.78762f, 38, 0.21238f },
                { -90, 38, 0.21238f, 0, 0.78762f },
                { 135, 0, 0.71642f, 20, 0.28358f },
                { 180, 0, 0.5f, 0, 0.5f },
                { -180, 0, 0.5f, 0, 0.5f },
                { 270, 38, 0.21238f, 0, 0.78762f },
                { -270, 0, 0.78762f, 38, 0.21238f },
            };

            VornaAnalyticHRTF flat (0.185f, false);
            expect (flat.isLoaded());

            for (const auto& c : cases)
            {
                const auto what = "azimuth " + juce::String (c.azimuth);
                render (flat, c.azimuth);

                int tap = -1;
                float gain = 0.0f;
                expectEquals (impulse (first, tap, gain), 1, what + ": one impulse in the first buffer");
                expectEquals (tap, c.firstTap, what);
                expectWithinAbsoluteError (gain, c.firstGain, 0.00002f, what);

                expectEquals (impulse (second, tap, gain), 1, what + ": one impulse in the second buffer");
                expectEquals (tap, c.secondTap, what);
                expectWithinAbsoluteError (gain, c.secondGain, 0.00002f, what);
            }
        }

        beginTest ("delay at +-90 for every spacing of the catalogue, never beyond L - 1");
        {
            // At -90 the second channel leads at tap 0 and the first carries the delay, so the
            // listed number is an index into first. The largest, 62, still fits into 64 taps.
            const std::pair<float, int> spacings[] { { 0.185f, 38 }, { 0.2f, 41 }, { 0.23f, 48 }, { 0.25f, 52 }, { 0.3f, 62 } };
            for (const auto& [spacing, delay] : spacings)
            {
                VornaAnalyticHRTF model (spacing, false);
                render (model, -90.0f);
                expect (first[delay] != 0.0f && second[0] != 0.0f, "spacing " + juce::String (spacing));
            }

            // A spacing of 1 m is far past the 0.3 m that already needs 62 taps, so the delay has
            // to stop at 63, the last index of the buffer.
            VornaAnalyticHRTF wide (1.0f, false);
            expectEquals (wide.computeDelaySamples (90.0f, 1.0f), 63);
        }

        beginTest ("the shelf: +3 dB ahead, 0 dB at the side, -3 dB behind, from the unfolded azimuth");
        {
            // The values fit a straight line from 50 to 130 degrees: 70 is a quarter of the way,
            // so 3 - 6 / 4 = 1.5 dB. 270 and -270 give -3 dB, not the 0 dB of the side they fold
            // to for the delay, so folding the angle before this call would change the result.
            const std::pair<float, float> shelf[] { { 0, 3 }, { 50, 3 }, { -50, 3 }, { 70, 1.5f }, { 90, 0 },
                                                    { 110, -1.5f }, { 130, -3 }, { 180, -3 }, { 270, -3 }, { -270, -3 } };
            for (const auto& [azimuth, db] : shelf)
                expectWithinAbsoluteError (VornaAnalyticHRTF::computeShelfGainDb (azimuth), db, 0.0001f,
                                           "azimuth " + juce::String (azimuth));
        }

        beginTest ("with EQ each impulse carries the shelf: unity at DC, the shelf gain at Nyquist");
        {
            VornaAnalyticHRTF flat (0.185f, false), shelved (0.185f, true);

            // DC is the plain sum of the taps; Nyquist is the sum with alternating signs. An
            // impulse at an odd tap therefore gives a negative Nyquist value, which is why its
            // magnitude is compared below.
            auto response = [] (const float* taps, float& dc, float& nyquist)
            {
                dc = nyquist = 0.0f;
                for (int i = 0; i < 64; ++i)
                {
                    dc += taps[i];
                    nyquist += (i % 2 == 0 ? taps[i] : -taps[i]);
                }
            };

            for (float azimuth : { 0.0f, 30.0f, 180.0f, -150.0f })
            {
                const auto what = "azimuth " + juce::String (azimuth);
                render (flat, azimuth);
                float flatFirst[64];
                // Rendering the shelved model reuses first, so the flat response is saved to
                // supply the reference tap and gain.
                std::copy (first, first + 64, flatFirst);
                int tap;
                float gain;
                impulse (flatFirst, tap, gain);

                render (shelved, azimuth);
                float dc, nyquist;
                response (first, dc, nyquist);

                // Converts dB to a linear factor. At azimuth 0 the flat gain is 0.5 and the shelf
                // +3 dB, or about 1.4125, so DC should stay at 0.5 while Nyquist rises to about
                // 0.706.
                const float shelfGain = std::pow (10.0f, VornaAnalyticHRTF::computeShelfGainDb (azimuth) / 20.0f);
                expectWithinAbsoluteError (dc, gain, 0.01f, what + " DC");
                expectWithinAbsoluteError (std::abs (nyquist), gain * shelfGain, 0.01f, what + " Nyquist");

                int nonZero = 0;
                for (int i = 0; i < 64; ++i)
                    nonZero += first[i] != 0.0f;
                expect (nonZero > 10, what + ": the shelf rings after the impulse");
                // With the impulse at tap 0 there is no earlier tap, so index 0 is read instead
                // and must be nonzero. Otherwise the tap just before the impulse must be exactly
                // zero.
                expect ((first[tap == 0 ? 0 : tap - 1] == 0.0f) == (tap != 0), what + ": nothing before the impulse");
            }

            // At +-90 the shelf gain is 0 dB, so the shelved model equals the flat one.
            render (flat, 90.0f);
            // At 90 degrees the second channel is the delayed one, so this comparison covers the
            // delay as well as the gain.
            float flatSecond[64];
            std::copy (second, second + 64, flatSecond);
            render (shelved, 90.0f);
            for (int i = 0; i < 64; ++i)
                expectWithinAbsoluteError (second[i], flatSecond[i], 1.0e-6f);
        }
    }
};

// Constructing a juce::UnitTest adds it to JUCE's global list, which is how a runner finds this
// one.
static VornaAnalyticHRTFTests vornaAnalyticHRTFTests;
