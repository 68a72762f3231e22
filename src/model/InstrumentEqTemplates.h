#pragma once

#include "IIRParams.h"

#include <vector>

// The built-in instrument EQ templates: numbered sets of four bands (ids 1 to 50, 47 is
// none), adjusted by root (a frequency shift in octaves, -10 to +10) and intensity (a
// factor on the boosts and cuts in dB, -20 to +20).

// The template's four adjusted bands, band 1 first; empty for an unknown id, which logs
// "Unknown Filter Template".
juce::Array<IIRParams> getInstrumentEqTemplate (int templateId, float root, float intensity);

// One entry of a template selector; a separator has the template id 0 and no label.
struct EqTemplateChoice
{
    juce::String label;
    int templateId = 0;

    bool isSeparator() const noexcept { return templateId == 0; }
};

// The templates that the channel editor's EQ selector offers, in its order.
const std::vector<EqTemplateChoice>& getChannelEqTemplateChoices();

// The templates that a mix's output EQ selector offers, in its order.
const std::vector<EqTemplateChoice>& getOutputEqTemplateChoices();
