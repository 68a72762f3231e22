/*
 * Holds the unit choice, the conversion to dB per volt, the text form and the hardware message of
 * a headphone sensitivity. The impedance field steers them: above 0 the number counts per
 * milliwatt, at 0 per volt. setFromText takes the same unit texts that toString writes.
 */
#include "HeadphoneSensitivity.h"

#include "HardwareMessages.h"

#include <cmath>
#include <limits>
#include <sstream>

const juce::String HeadphoneSensitivity::perVoltUnitText ("dB re 1V (dB/V SPL)");
const juce::String HeadphoneSensitivity::perMilliwattUnitText ("dB re 1mW (dB/mW SPL) + impedance");
const std::string HeadphoneSensitivity::messageAddress ("/VORNAgorvel/Hardware/HeadphoneSensitivity");

juce::String HeadphoneSensitivity::getUnitText() const
{
    return impedance > 0.0f ? perMilliwattUnitText : perVoltUnitText;
}

float HeadphoneSensitivity::getDbPerVolt() const
{
    if (impedance == 0.0f)
        return std::numeric_limits<float>::infinity();

    // One milliwatt into 32 ohm needs about 0.179 V, so r is 5.59 and the term is +14.9 dB: 100
    // dB/mW becomes about 114.9 dB/V. A negative impedance makes r NaN, which fails the comparison
    // below.
    const float r = std::sqrt (1000.0f / impedance);

    if (r > 0.0f)
        return sensitivity + std::max (20.0f * std::log10 (r), -100.0f);

    return sensitivity - 100.0f; // a negative impedance
}

juce::String HeadphoneSensitivity::toString() const
{
    auto text = juce::String (sensitivity, 1) + getUnitText();

    // Shown as 50 ohm, the usual default; the record keeps 0 so that no later message
    // sends a value the user never set.
    const float shownImpedance = impedance == 0.0f ? 50.0f : impedance;

    if (shownImpedance > 0.0f)
    {
        // Stream output drops trailing zeros, giving "50" or "32.5".
        std::ostringstream number;
        number << shownImpedance;
        text << " and " << juce::String (number.str()) << getOhmSign();
    }

    return text;
}

void HeadphoneSensitivity::setFromText (const juce::String& text)
{
    if (text.contains (perVoltUnitText))
    {
        sensitivity = text.getFloatValue();
        impedance = 0.0f;
    }
    else if (text.contains (perMilliwattUnitText))
    {
        // The impedance is not read from the text; the field keeps its value.
        sensitivity = text.getFloatValue();
    }
}

oscpkt::Message HeadphoneSensitivity::makeMessage() const
{
    oscpkt::Message m (messageAddress);
    m.pushStr ("Sensitivity").pushStr (toSixDecimalsText (sensitivity).toStdString());
    m.pushStr ("Impedance").pushStr (toSixDecimalsText (impedance).toStdString());
    return m;
}

juce::String getOhmSign()
{
    return juce::String::charToString ((juce::juce_wchar) 0x03A9);
}
