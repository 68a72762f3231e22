// Feeds random status elements of a head-tracking sensor to the status panel's reader.
// Nothing may crash or hang; a text that is read gives finite battery values cut to two
// decimals, and valid UTF-8 texts.

#include "gui/connect/Status.h"

#include <cmath>

namespace
{
    void check (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    bool isUtf8 (const juce::String& text)
    {
        return juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    SensorStatusValues values;
    values.ssid = "unchanged";

    if (! Status::readStatusText (text, values))
    {
        check (values.ssid == "unchanged");
        return 0;
    }

    check (std::isfinite (values.battery));
    check (std::abs (values.battery * 100.0f - std::round (values.battery * 100.0f)) < 0.5f);

    for (auto* t : { &values.ssid, &values.targetIp, &values.targetSerial, &values.userId })
        check (isUtf8 (*t));

    for (auto& s : values.offeredSsids)
        check (isUtf8 (s));

    return 0;
}
