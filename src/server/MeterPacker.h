#pragma once

#include "messaging/OscAddress.h"
#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The level meters of the applications, quantised to whole dB below full scale (0 to 62,
// 80 for silence or clipping), held back by a 1 dB hysteresis against rising levels,
// packed four channels to an int and sent only when a packed value moved, or at least
// every 2 s. Used by one thread (the engine's meter cycle).
class MeterPacker
{
public:
    // The engine's meter readings in dB.
    struct Source
    {
        virtual ~Source() = default;
        virtual float getPeakInput (int input) = 0;
        virtual float getAverageInput (int input) = 0;
        virtual float getPeakUserLeft (int user) = 0;
        virtual float getPeakUserRight (int user) = 0;
        virtual float getRMSUserLeft (int user) = 0;
        virtual float getRMSUserRight (int user) = 0;
    };

    static constexpr int silentValue = 80;
    static constexpr int loudestValue = 0;
    static constexpr int quietestValue = 62;
    static constexpr juce::uint32 refreshIntervalMs = 2000;

    // A level in dB as the number of dB below full scale; 80 outside 0 to 62.
    static int quantise (float levelDb);

    // Int index and bit shift of channel k in a packed array.
    static int packedSize (int channels) { return channels / 4 + 1; }

    // One cycle for numMixes mixes and numInputs inputs; mixHasUser tells which mixes have a
    // user (the inputs follow mix 1). Without a source every value is silent. True when the
    // meters are to be sent now: a packed array changed or the last send is 2 s old.
    bool update (Source* source, int numMixes, int numInputs, const std::function<bool (int mix)>& mixHasUser,
                 juce::uint32 nowMs);

    // "/VORNAgorvel/user/OutputMeters" and "/VORNAgorvel/user/InputMeters" of the last update.
    oscpkt::Message makeOutputMetersMessage() const;
    oscpkt::Message makeInputMetersMessage() const;

    // The form of both messages once the mixes are gone: the single int 0.
    static oscpkt::Message makeEmptyMessage (const OscAddress& address);

    int meterHysteresis = -2;

private:
    // The value shown for a channel: a change of -1 or 0 against the previous value keeps
    // the previous one; anything else becomes the new previous value.
    int applyHysteresis (std::vector<int>& previous, int channel, int value) const;
    static void pack (std::vector<int>& packed, int channel, int value);

    std::vector<int> previousInputPeak, previousInputAverage, previousOutputPeak, previousOutputRms;
    std::vector<int> inputPeak, inputAverage, outputPeak, outputRms;
    std::vector<int> sentInputPeak, sentInputAverage, sentOutputPeak, sentOutputRms;
    int mixes = 0, inputs = 0;
    juce::uint32 refreshAt = 0;
    bool everSent = false;
};
