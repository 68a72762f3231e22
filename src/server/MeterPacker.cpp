/*
 * Turns the engine's dB readings into two compact meter messages and decides when they are worth
 * sending. In each cycle update reads, quantises, steadies and packs the levels into fresh arrays,
 * then compares them with the arrays last sent. The make methods read the arrays and counts that
 * update left behind, so update must run first. When it returns true the caller has to send,
 * because update already counts the new arrays as sent.
 */
#include "MeterPacker.h"

#include "messaging/OscAddresses.h"

#include <cmath>

namespace
{
    // Marks a channel that has no previous value yet.
    constexpr int noPreviousValue = -1000;

    // The reading is chosen by a pointer to member, so one helper serves all six getters and still
    // calls the source's override.
    int readLevel (MeterPacker::Source* source, float (MeterPacker::Source::*reading) (int), int index)
    {
        return source != nullptr ? MeterPacker::quantise ((source->*reading) (index)) : MeterPacker::silentValue;
    }

    // Copies current over sent when they differ; true when they did.
    bool takeIfChanged (const std::vector<int>& current, std::vector<int>& sent)
    {
        if (current == sent)
            return false;

        sent = current;
        return true;
    }

    // The count is in channels, not ints: 6 output channels give the count 6 followed by 2 packed
    // ints.
    void pushArray (oscpkt::Message& message, int count, const std::vector<int>& packed)
    {
        message.pushInt32 (count);
        for (auto value : packed)
            message.pushInt32 (value);
    }
}

int MeterPacker::quantise (float levelDb)
{
    // Infinity and NaN must be caught first, because llround gives no usable result for them.
    if (! std::isfinite (levelDb))
        return silentValue;

    // Halves round away from zero: -12.4 dB gives 12, while -62.5 dB gives 63, which is past the
    // range and becomes 80. A level of +0.4 dB gives 0, but +1 dB gives -1 and so 80 as well.
    const auto value = -(long long) std::llround ((double) levelDb);
    return (value < loudestValue || value > quietestValue) ? silentValue : (int) value;
}

int MeterPacker::applyHysteresis (std::vector<int>& previous, int channel, int value) const
{
    if ((int) previous.size() <= channel)
        previous.resize ((size_t) channel + 1, noPreviousValue);

    auto& stored = previous[(size_t) channel];
    const int change = value - stored;

    // Values count dB below full scale, so a change of -1 means 1 dB louder. With 20 stored, 19
    // still shows 20, while 18 or 21 is taken over. A suppressed change leaves the stored value
    // alone, so a slow rise shows once it adds up to 2 dB.
    if (stored != noPreviousValue && change > meterHysteresis && change <= 0)
        return stored;

    stored = value;
    return value;
}

void MeterPacker::pack (std::vector<int>& packed, int channel, int value)
{
    auto& slot = packed[(size_t) (channel / 4)];
    // Adds the value into the channel's byte, lowest byte first: channel 5 with value 20 adds 20
    // << 8 = 5120 to int 1. The slot must start at 0 and each channel be packed once per cycle;
    // values up to 80 never carry into the next byte.
    slot = (int) ((juce::uint32) slot + ((juce::uint32) value << (8 * (channel % 4))));
}

bool MeterPacker::update (Source* source, int numMixes, int numInputs, const std::function<bool (int)>& mixHasUser,
                          juce::uint32 nowMs)
{
    mixes = juce::jmax (0, numMixes);
    inputs = juce::jmax (0, numInputs);
    // The signed difference keeps the comparison right when the millisecond counter wraps.
    const bool due = ! everSent || (juce::int32) (nowMs - refreshAt) >= 0;

    // Zeroed in every cycle because pack adds to what is there. A mix without a user leaves its
    // bytes at 0.
    inputPeak.assign ((size_t) packedSize (inputs), 0);
    inputAverage.assign ((size_t) packedSize (inputs), 0);
    outputPeak.assign ((size_t) packedSize (2 * mixes), 0);
    outputRms.assign ((size_t) packedSize (2 * mixes), 0);

    for (int mix = 1; mix <= mixes; ++mix)
    {
        if (! mixHasUser (mix))
            continue;

        const int user = mix - 1;

        if (mix == 1)
            for (int j = 0; j < inputs; ++j)
            {
                pack (inputPeak, j, applyHysteresis (previousInputPeak, j, readLevel (source, &Source::getPeakInput, j)));
                pack (inputAverage, j, applyHysteresis (previousInputAverage, j, readLevel (source, &Source::getAverageInput, j)));
            }

        const int left = 2 * user, right = 2 * user + 1;
        pack (outputPeak, left, applyHysteresis (previousOutputPeak, left, readLevel (source, &Source::getPeakUserLeft, user)));
        pack (outputPeak, right, applyHysteresis (previousOutputPeak, right, readLevel (source, &Source::getPeakUserRight, user)));
        pack (outputRms, left, applyHysteresis (previousOutputRms, left, readLevel (source, &Source::getRMSUserLeft, user)));
        pack (outputRms, right, applyHysteresis (previousOutputRms, right, readLevel (source, &Source::getRMSUserRight, user)));
    }

    // Every array that differs is taken, not only the first one found.
    const bool inputPeakChanged = takeIfChanged (inputPeak, sentInputPeak);
    const bool inputAverageChanged = takeIfChanged (inputAverage, sentInputAverage);
    const bool outputPeakChanged = takeIfChanged (outputPeak, sentOutputPeak);
    const bool outputRmsChanged = takeIfChanged (outputRms, sentOutputRms);
    const bool changed = inputPeakChanged || inputAverageChanged || outputPeakChanged || outputRmsChanged;

    if (! changed && ! due)
        return false;

    // A send caused by a change also restarts the 2 s, so a pure refresh comes only after 2 s
    // without a send.
    refreshAt = nowMs + refreshIntervalMs;
    everSent = true;
    return true;
}

oscpkt::Message MeterPacker::makeOutputMetersMessage() const
{
    oscpkt::Message message (OscAddresses::userOutputMeters.getText().toStdString());
    pushArray (message, 2 * mixes, outputPeak);
    pushArray (message, 2 * mixes, outputRms);
    return message;
}

oscpkt::Message MeterPacker::makeInputMetersMessage() const
{
    oscpkt::Message message (OscAddresses::userInputMeters.getText().toStdString());

    if (mixes == 0)
    {
        message.pushInt32 (inputs);
        return message;
    }

    pushArray (message, inputs, inputPeak);
    pushArray (message, inputs, inputAverage);
    return message;
}

oscpkt::Message MeterPacker::makeEmptyMessage (const OscAddress& address)
{
    oscpkt::Message message (address.getText().toStdString());
    message.pushInt32 (0);
    return message;
}
