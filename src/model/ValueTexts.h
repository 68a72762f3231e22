#pragma once

#include <juce_core/juce_core.h>

// Texts of values as the mix views, the front panel and the logs show them.

// The value rounded to the given number of decimals, with "+" before a positive value,
// its own "-" before a negative one, and never a negative zero; then the suffix.
juce::String formatSignedDecimal (double value, int decimals, const juce::String& suffix);

// The text juce::String (value, decimals) gives (with decimals 0: juce::String (value)),
// made without the framework's stream, which costs most of writing a document's numbers.
juce::String formatNumber (double value, int decimals);

// The text juce::String (value) gives; the texts of 0 to 1024 (flags, modes, channel
// numbers and positions, which documents hold thousands of times) are made once and shared.
juce::String integerText (int value);

// The text a double attribute gets from juce::XmlElement::setAttribute (name, double),
// remembered for the values this thread wrote last: documents repeat a few values (flat
// filter bands, default places) many times, and the framework makes each through a stream.
juce::String formatXmlDouble (double value);

// A gain in dB with one decimal (and " dB" when asked) from -80 dB up, "OFF" below -80 dB,
// "-INF" at -200 dB and below.
juce::String gainDbToText (float dB, bool withUnit);

// A name without its stereo side: "Keys L" and "Keys R" become "Keys".
juce::String stripStereoSideSuffix (const juce::String& name);

// A unit name cleaned for network audio device naming: letters, digits and "-" only,
// at most 30 characters, one leading and one trailing "-" dropped.
juce::String sanitiseUnitName (const juce::String& text);
