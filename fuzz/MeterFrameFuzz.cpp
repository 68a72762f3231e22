// The meter-frame decoder fed random frames: counts, packed words, the zero rule, bools and
// other types, against arrays of random earlier sizes. Nothing may read or write outside
// the arrays, and the sizes follow only counts from 0 to 999. No sockets.
//
// Input: byte 0 picks inputs or outputs and the version gate, bytes 1-2 the earlier sizes,
// then typed arguments.

#include "FuzzBytes.h"
#include "gui/app/MeterFrame.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    FuzzBytes in (data, size);
    const auto mode = in.next();
    std::vector<float> first (in.next() * 4u, -1.0f), second (in.next() * 4u, -2.0f);

    oscpkt::Message message ("/VORNAgorvel/user/InputMeters");
    for (int n = 0; n < 300 && ! in.empty(); ++n)
    {
        switch (in.next() % 8)
        {
            case 0: message.pushInt32 ((int32_t) (in.next() % 16)); break;
            case 1: message.pushInt32 ((int32_t) (in.next() * 8)); break;
            case 2: message.pushBool ((in.next() & 1) != 0); break;
            case 3: message.pushStr (in.nextPrintableText (8)); break;
            case 4: message.pushFloat ((float) in.nextInt()); break;
            default: message.pushInt32 (in.nextInt()); break;
        }
    }

    const auto before1 = first.size(), before2 = second.size();
    const auto result = MeterFrame::decode (message, (mode & 1) != 0, (mode & 2) != 0 ? 40201 : 40200, first, second);

    // Sizes change only to counts in range.
    if (first.size() != before1 && (result.count < 0 || result.count > MeterFrame::maxCount))
        std::abort();
    if (second.size() > (size_t) MeterFrame::maxCount && second.size() != before2)
        std::abort();

    for (auto v : first)
        if (! (v <= 0.0f && v >= -255.0f))
            std::abort();

    return 0;
}
