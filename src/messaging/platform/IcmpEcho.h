#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace VornaPlatform
{
    // Sends one ICMP echo request to each IPv4 address and tells which answered: one flag per
    // address, in order. The requests go out in groups of up to 256; a group is done when all
    // of its hosts answered or waitMs passed. shouldStop, asked every 50 ms, ends the run early
    // (the hosts not yet heard from count as silent).
    //
    // On Linux an unprivileged ICMP datagram socket is tried first, then a raw ICMP socket
    // (it needs the right to open one), then the system's "ping" program, started with an
    // argument list. With none of them every flag is false and one log line says so.
    std::vector<bool> pingIpv4Hosts (const juce::Array<juce::IPAddress>& hosts, int waitMs,
                                     const std::function<bool()>& shouldStop);
}
