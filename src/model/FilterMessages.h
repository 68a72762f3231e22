#pragma once

#include "IIRParams.h"
#include "messaging/OscPacket.h"

#include <vector>

// The EQ band messages of the per-mix namespace. The kind "Input" addresses an input
// channel's band, always through mix 1 since every mix shares the channel EQ:
// "/Vg/ui/1/ch/<channel>/inputFilter/<band>"; "Output" a mix's output band:
// "/Vg/ui/<mix>/outputFilter/<band>". The kind is compared without regard to letter case;
// any other kind gives the empty message (`makeEmptyMessage`).
// Arguments: i band index, s type, f frequency, f Q, f gain factor, i template id,
// f root, f intensity.
oscpkt::Message makeFilterBandMessage (const juce::String& kind, int userOrChannel, int bandIndex, const IIRParams& band,
                                       int templateId, float root, float intensity);

// One band message per band of the instrument EQ template, band 0 first.
std::vector<oscpkt::Message> makeFilterTemplateMessages (const juce::String& kind, int userOrChannel, int templateId,
                                                         float root, float intensity);
