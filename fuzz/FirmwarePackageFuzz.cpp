// Feeds random input to the readers of firmware and factory files: the firmware package
// check (every byte a package) and the factory list's proposals (the input as the bytes of
// "serials.csv"). Nothing may crash, hang, read outside its input or allocate without bound.
//
// The first byte picks the reader: even the package check, odd the list.
//   cmake --build build-fuzz --target vorna_fuzz_firmware_package
//   python3 tests/scripts/make_zip_cases.py package-corpus
//   nice -n 10 build-fuzz/fuzz/vorna_fuzz_firmware_package -runs=1000000 -max_len=300000 -timeout=10 package-corpus

#include "hardware/FactorySerials.h"
#include "hardware/FirmwarePackageCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;

    // A real package begins "PK": seeds keep their first byte, so a package is any input
    // whose first byte is even ('P' is 0x50).
    if ((data[0] & 1) == 0)
    {
        juce::MemoryInputStream in (data, size, false);
        const auto result = FirmwarePackageCheck::check (in);
        if (result.valid == result.reason.isNotEmpty())
            __builtin_trap();
        return 0;
    }

    const auto text = FactorySerials::textFromBytes (data + 1, size - 1);
    juce::String digits;
    FactorySerials::findFirstFreeSerial (text, "ZJ000002");
    FactorySerials::findMacDigits (text, "ZJ000007", digits);
    FactorySerials::makeFallbackSerial (text.substring (0, 8), text.substring (8, 16));
    return 0;
}
