#pragma once

#include "messaging/OscPacket.h"

#include <vector>

// The packed meter frames a processor streams ("/VORNAgorvel/user/InputMeters" and
// "/VORNAgorvel/user/OutputMeters"): a count n and n levels packed four to an int32 (the
// least significant byte first, byte b meaning -b dB), then optionally a second block the
// same way (its count m, where a 0 followed by another int32 means that int32 is m), and
// for inputs a trailing bool, the processor's compressed-user-info flag.
namespace MeterFrame
{
    // Counts from 0 to this are taken as array sizes; others keep the arrays' sizes.
    constexpr int maxCount = 999;
    constexpr float unsetLevelDb = -120.0f;

    // The processor version from which input frames carry a second block (above 4.2.0).
    constexpr int secondBlockVersion = 40200;

    struct Result
    {
        bool hasFlag = false, flag = false;
        int count = 0;
    };

    // Decodes a frame in place. Inputs write the first block into both arrays and read the
    // second block only from processors above 4.2.0; outputs write the first block into the
    // first array alone and read a second block whenever one follows a count below 1000.
    // Missing int32s end the decoding with what was read; values beyond an array are
    // dropped. A second block longer than the first starts as a copy of the first with the
    // rest at -120 dB.
    Result decode (const oscpkt::Message& message, bool inputs, int unitVersion, std::vector<float>& first,
                   std::vector<float>& second);
}
