#pragma once

#include "OscPacket.h"

#include <juce_core/juce_core.h>

// Address ranges: a path element written first:last, first:step:last or ":" stands for one
// message per value, so that "/Vg/ui/1:3/mute" means users 1, 2 and 3.

// The most messages that one received datagram may expand into; the rest is dropped.
constexpr int maxExpandedMessagesPerDatagram = 4096;

// Appends one new message per combination of values to output (the first range element
// varying slowest); each keeps the time tag and copies the arguments of message. Returns
// false when the address holds no ":". At most maxMessages messages are made; *truncated
// tells whether the expansion was cut there.
bool expandAddressRanges (const oscpkt::Message& message, juce::OwnedArray<oscpkt::Message>& output,
                          int maxMessages = maxExpandedMessagesPerDatagram, bool* truncated = nullptr);
