#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

#include <string>

// The headphone sensitivity of a unit: dB SPL per volt when the impedance is 0, per
// milliwatt at that impedance when it is above 0.
struct HeadphoneSensitivity
{
    float sensitivity = 0.0f;
    float impedance = 0.0f;

    static const juce::String perVoltUnitText;      // "dB re 1V (dB/V SPL)"
    static const juce::String perMilliwattUnitText; // "dB re 1mW (dB/mW SPL) + impedance"
    static const std::string messageAddress;        // "/VORNAgorvel/Hardware/HeadphoneSensitivity"

    juce::String getUnitText() const;

    // The sensitivity per volt: + 20 log10 sqrt (1000 / impedance), that term not below -100.
    float getDbPerVolt() const;

    // The sensitivity with one decimal and its unit text, then " and " + impedance + ohm
    // sign; an impedance of 0 is shown as 50, the record keeps its own value.
    juce::String toString() const;

    // Reads "<number> <unit text>"; a text with neither unit text changes nothing.
    void setFromText (const juce::String& text);

    oscpkt::Message makeMessage() const;
};

// The single character U+03A9.
juce::String getOhmSign();
