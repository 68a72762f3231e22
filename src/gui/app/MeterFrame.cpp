/*
 * Unpacks one meter message into two level arrays owned by the caller, in a single forward pass.
 * One argument reader travels through all steps, so their order is fixed: count, first block,
 * optional second count and block, then the inputs' flag. An out-of-range count leaves the array
 * sizes alone, yet its block is still read so that the reader stays in step.
 */
#include "MeterFrame.h"

#include <algorithm>
#include <cstdint>

namespace
{
    // Reads up to words int32s into the levels, four values each.
    void decodeBlock (oscpkt::Message::ArgReader& reader, std::int64_t values, std::vector<float>* a,
                      std::vector<float>* b)
    {
        // Rounds up, so 5 values take 2 words; in 64 bits the + 3 cannot overflow even for the
        // largest int32 count.
        const std::int64_t words = values <= 0 ? 0 : (values + 3) / 4;

        for (std::int64_t i = 0; i < words && reader.isInt32(); ++i)
        {
            std::int32_t packed = 0;
            reader.popInt32 (packed);

            for (int k = 0; k < 4; ++k)
            {
                const auto index = (size_t) (4 * i + k);
                // For example, 0x00000A05 yields -5, -10, 0 and 0 for k from 0 to 3.
                const float level = -(float) ((((std::uint32_t) packed) >> (8 * k)) & 0xffu);

                if (a != nullptr && index < a->size())
                    (*a)[index] = level;
                if (b != nullptr && index < b->size())
                    (*b)[index] = level;
            }
        }
    }

    bool inRange (std::int64_t count)
    {
        return count >= 0 && count <= MeterFrame::maxCount;
    }
}

MeterFrame::Result MeterFrame::decode (const oscpkt::Message& message, bool inputs, int unitVersion,
                                       std::vector<float>& first, std::vector<float>& second)
{
    Result result;
    auto reader = message.arg();

    std::int32_t n = 0;
    if (reader.isInt32())
        reader.popInt32 (n);
    result.count = n;

    // An unchanged count keeps the old levels until they are overwritten; a new one clears both
    // arrays, for outputs too.
    if (inRange (n) && first.size() != (size_t) n)
    {
        first.assign ((size_t) n, 0.0f);
        second = first;
    }

    decodeBlock (reader, n, &first, inputs ? &second : nullptr);

    const bool secondBlock = reader.isInt32() && (inputs ? unitVersion > secondBlockVersion : n < 1000);
    if (secondBlock)
    {
        std::int32_t m = 0;
        reader.popInt32 (m);
        if (m == 0 && reader.isInt32())
            reader.popInt32 (m);

        if (inRange (m) && second.size() != (size_t) m)
        {
            // A second block longer than the first has nothing to copy beyond it.
            second.assign ((size_t) m, unsetLevelDb);
            std::copy_n (first.begin(), std::min (first.size(), (size_t) m), second.begin());
        }

        decodeBlock (reader, m, &second, nullptr);
    }

    if (inputs)
    {
        // Steps over what was left unread, such as a second block that the version check skipped.
        while (reader.nbArgRemaining() > 0 && ! reader.isBool())
            reader.pop();

        if (reader.isBool())
        {
            result.hasFlag = true;
            reader.popBool (result.flag);
        }
    }

    return result;
}
