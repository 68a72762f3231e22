#pragma once

#include "messaging/OscPacket.h"

#include <juce_core/juce_core.h>

// A processor's announcement of one mix ("/VORNAapp/control/UserInfo") read into the
// property set that the connection keeps per known mix.
namespace KnownMixAnnouncement
{
    // Ten fields in order (name, icon, output, wants password, serial, processor address,
    // port, type, version, linked output), then the optional ones, each read only when the
    // next argument has its type (texts only while the identity text remains behind them).
    // False, with the set untouched, when one of the ten is missing or of another type.
    bool read (const oscpkt::Message& message, juce::PropertySet& record);
}
