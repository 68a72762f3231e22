/*
 * Gives the packer made-up meter readings and checks the input and output messages it builds. A
 * call to update reads the levels, holds back small rises and returns whether a message is due;
 * the make functions then pack the values it stored, so update has to come first. Each message
 * holds two arrays, each a channel count followed by ints with four channels apiece. The time is
 * handed in as milliseconds, which lets the tests cover the resend interval without waiting.
 */
#include "TestHelpers.h"
#include "messaging/OscAddresses.h"
#include "server/MeterPacker.h"

#include <map>

namespace
{
    // Meter readings set per channel; everything unset reads -100 dB (silent).
    struct FakeMeters : MeterPacker::Source
    {
        std::map<int, float> peakIn, averageIn, peakLeft, peakRight, rmsLeft, rmsRight;

        // Looks the index up with find, because operator[] does not work on a const map and would
        // otherwise insert 0 dB, full scale, for an unset channel.
        static float read (const std::map<int, float>& m, int i)
        {
            auto it = m.find (i);
            return it != m.end() ? it->second : -100.0f;
        }

        float getPeakInput (int i) override     { return read (peakIn, i); }
        float getAverageInput (int i) override  { return read (averageIn, i); }
        float getPeakUserLeft (int u) override  { return read (peakLeft, u); }
        float getPeakUserRight (int u) override { return read (peakRight, u); }
        float getRMSUserLeft (int u) override   { return read (rmsLeft, u); }
        float getRMSUserRight (int u) override  { return read (rmsRight, u); }
    };

    std::vector<std::int64_t> intsOf (const oscpkt::Message& m)
    {
        std::vector<std::int64_t> values;
        for (auto& a : m.getArguments())
            values.push_back (a.intValue);
        return values;
    }

    // The predicate is asked with mix numbers that start at 1, while the meter maps above are
    // indexed from 0.
    const auto allMixes = [] (int) { return true; };

    // The byte of channel k in an array of packed ints that starts at argument offset.
    int channelByte (const oscpkt::Message& m, int offset, int channel)
    {
        // The offset skips the count in front of the array. With offset 1, channel 5 is in
        // argument 1 + 5 / 4 = 2, shifted down by 8 * (5 % 4) = 8 bits.
        const auto packed = (juce::uint32) intsOf (m)[(size_t) (offset + channel / 4)];
        return (int) ((packed >> (8 * (channel % 4))) & 0xff);
    }
}

class MeterPackerTests : public juce::UnitTest
{
public:
    MeterPackerTests() : juce::UnitTest ("MeterPacker", "server") {}

    void runTest() override
    {
        beginTest ("levels become whole dB below full scale, 80 outside 0 to 62");
        {
            // The limits apply to the rounded value: -62.4 rounds to 62 and stays, -62.6 rounds to
            // 63 and becomes 80; 0.6 rounds to 1 dB above full scale and becomes 80 too.
            const std::pair<float, int> cases[] = {
                { -0.4f, 0 }, { 0.6f, 80 }, { -62.4f, 62 }, { -62.6f, 80 }, { -20.0f, 20 },
                { -100.0f, 80 }, { std::numeric_limits<float>::quiet_NaN(), 80 },
                { -std::numeric_limits<float>::infinity(), 80 },
            };

            for (auto [level, value] : cases)
                expectEquals (MeterPacker::quantise (level), value, juce::String (level));
        }

        beginTest ("four channels to an int, channel 4i in the low byte; four inputs give two ints");
        {
            FakeMeters meters;
            for (int i = 0; i < 4; ++i)
                meters.peakIn[i] = -(float) (10 + i);
            meters.peakLeft[0] = -3.0f;
            meters.peakRight[0] = -4.0f;

            MeterPacker packer;
            expect (packer.update (&meters, 1, 4, allMixes, 1000));

            const auto in = packer.makeInputMetersMessage();
            expectEquals (in.addressPattern(), OscAddresses::userInputMeters.getText().toStdString());
            const auto inInts = intsOf (in);
            // Two arrays of a count and two ints each. The second int of the first array has no
            // channel to carry and stays 0. The peaks come first; the averages were never set, so
            // their four bytes read 80.
            expectEquals ((int) inInts.size(), 6);
            expectEquals ((int) inInts[0], 4);
            expectEquals ((int) inInts[1], 10 | (11 << 8) | (12 << 16) | (13 << 24));
            expectEquals ((int) inInts[2], 0);
            expectEquals ((int) inInts[3], 4);
            expectEquals ((int) inInts[4], 80 | (80 << 8) | (80 << 16) | (80 << 24));

            const auto out = packer.makeOutputMetersMessage();
            const auto outInts = intsOf (out);
            // One mix has two channels, left in the low byte and right in the next, so one int per
            // array is enough. Its two upper bytes stay 0.
            expectEquals ((int) outInts.size(), 4);
            expectEquals ((int) outInts[0], 2);
            expectEquals ((int) outInts[1], 3 | (4 << 8));
            expectEquals ((int) outInts[2], 2);
            expectEquals ((int) outInts[3], 80 | (80 << 8));
        }

        beginTest ("a 1 dB rise is held back, 2 dB or any fall is shown, per channel and array");
        {
            struct Step { float level; int shown; };
            // A rise is measured from the value shown, not from the last reading. After 20 is
            // shown, -19 is held back; -18 is just 1 dB above that reading but 2 dB above the
            // shown 20, so it appears. Likewise -20.2 rounds to 20 and is held at 21.
            const Step steps[] = { { -20.0f, 20 }, { -19.0f, 20 }, { -18.0f, 18 }, { -19.0f, 19 }, { -21.0f, 21 },
                                   { -20.2f, 21 }, { -19.0f, 19 } };

            FakeMeters meters;
            MeterPacker packer;
            juce::uint32 now = 1000;

            for (const auto& s : steps)
            {
                // The right side of the second mix is channel 2 * 1 + 1 = 3. Channel 2, its left
                // side, stays silent and must not be affected.
                meters.peakRight[1] = s.level;
                packer.update (&meters, 2, 1, allMixes, now += 75);
                expectEquals (channelByte (packer.makeOutputMetersMessage(), 1, 3), s.shown, juce::String (s.level));
                expectEquals (channelByte (packer.makeOutputMetersMessage(), 1, 2), 80);
            }
        }

        beginTest ("unchanged meters go out only every 2 s, a change at once");
        {
            FakeMeters meters;
            meters.peakIn[0] = -30.0f;
            MeterPacker packer;
            juce::uint32 now = 5000;

            expect (packer.update (&meters, 1, 1, allMixes, now));
            int sends = 0;
            // 26 steps of 75 ms reach 1950 ms after the first send, still below 2 s. The 27th
            // reaches 2025 ms and is due although nothing changed.
            for (int i = 0; i < 26; ++i)
                sends += packer.update (&meters, 1, 1, allMixes, now += 75) ? 1 : 0;
            expectEquals (sends, 0);
            expect (packer.update (&meters, 1, 1, allMixes, now += 75));

            // A fall is never held back, so this change has to go out after 75 ms.
            meters.peakIn[0] = -33.0f;
            expect (packer.update (&meters, 1, 1, allMixes, now += 75));
            expect (! packer.update (&meters, 1, 1, allMixes, now += 75));
        }

        beginTest ("mixes without a user stay zero and keep their previous values; no source is silence");
        {
            FakeMeters meters;
            meters.peakLeft[1] = -5.0f;
            meters.peakIn[0] = -7.0f;
            MeterPacker packer;

            // Only mix 2 has a user. The bytes of mix 1 keep the 0 they began with instead of the
            // 80 for silence, and the input's reading of -7 dB is not stored either.
            packer.update (&meters, 2, 1, [] (int mix) { return mix == 2; }, 100);
            auto out = packer.makeOutputMetersMessage();
            expectEquals (channelByte (out, 1, 0), 0);
            expectEquals (channelByte (out, 1, 2), 5);
            expectEquals ((int) intsOf (packer.makeInputMetersMessage())[1], 0);

            // With no source, silence replaces both the zeros of mix 1 and the 5 shown for mix 2.
            packer.update (nullptr, 2, 1, allMixes, 200);
            out = packer.makeOutputMetersMessage();
            for (int ch = 0; ch < 4; ++ch)
                expectEquals (channelByte (out, 1, ch), 80);
        }

        beginTest ("the empty form carries the single int 0");
        {
            // The function is static and needs no packer. Its 0 stands where the full form has the
            // channel count.
            const auto m = MeterPacker::makeEmptyMessage (OscAddresses::userOutputMeters);
            expectEquals ((int) m.getArguments().size(), 1);
            expectEquals ((int) m.getArguments()[0].intValue, 0);
        }
    }
};

static MeterPackerTests meterPackerTests;
