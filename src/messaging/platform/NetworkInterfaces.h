#pragma once

#include <juce_core/juce_core.h>

namespace VornaPlatform
{
    // One IPv4 address of a network adapter.
    struct InterfaceAddress
    {
        juce::String name;           // the adapter's name
        juce::IPAddress address;
        juce::IPAddress netmask;     // from the on-link prefix length
        juce::IPAddress broadcast;   // null when the adapter has none
    };

    // Every IPv4 address of the machine's adapters, in the order the system lists them.
    juce::Array<InterfaceAddress> getIpv4InterfaceAddresses();
}
