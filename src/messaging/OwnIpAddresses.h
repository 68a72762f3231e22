#pragma once

#include "RscCriticalSection.h"
#include "platform/NetworkInterfaces.h"

#include <functional>

// This machine's IPv4 addresses and the broadcast addresses of its networks: two
// process-wide lists, each guarded by its own timed lock (the own-address list's lock
// first when both are taken). The own list is a cache, re-read at most every 15 s (2 s
// while empty); the broadcast list is rebuilt whenever the own addresses change.

// A copy of the own-address list, refreshed when due; empty when its lock times out.
juce::Array<juce::IPAddress> getOwnIpAddresses();

// Re-reads the interfaces, rebuilds both lists when the addresses changed, returns a copy.
juce::Array<juce::IPAddress> updateOwnIpAddresses();

bool isOwnIpAddress (const juce::IPAddress& address);
bool isInOwnSubnet (const juce::IPAddress& address);

// "name: address/prefix" of every own address but the loopback, sorted.
juce::StringArray getOwnIpAddressList();

// The own addresses for the top bar (short) or a report (verbose); receivePort is the
// port of the window's receive server.
juce::String describeOwnIpAddresses (int receivePort, bool verbose);

// The first host address of the address's own subnet, as text.
juce::String getFirstHostAddressText (const juce::IPAddress& address);

// The adapter's name; "local(false)" for 127.0.0.1, "local(true)" for the IPv6 loopback.
juce::String getInterfaceName (const juce::IPAddress& address);

// The adapter's mask; 255.255.255.255 for the null address, the address itself for a
// loopback address, the null address when no adapter holds it.
juce::IPAddress getInterfaceSubnetMask (const juce::IPAddress& address);

// The broadcast list. Hold its lock (timed) while working through it by index.
const RscCriticalSection& getBroadcastListLock();
juce::Array<juce::IPAddress> getBroadcastAddresses();
int getNumBroadcastAddresses();
juce::IPAddress getBroadcastAddress (int index);
void removeBroadcastAddressAt (int index);

// Runs on the message thread during each update; the sender registers itself there as a
// listener of the settings. Returns the hook it replaces.
std::function<void()> setOwnAddressUpdateHook (std::function<void()> hook);

namespace OwnIpAddresses
{
    // The own-address list from the addresses found: multicast, the loopback and repeats
    // left out (and 198.51.100.1 in the first engine of the large model), then 127.0.0.1.
    juce::Array<juce::IPAddress> makeOwnAddressList (const juce::Array<juce::IPAddress>& found, int ownDeviceType);

    // The broadcast list from every interface address found: the adapter's broadcast when
    // known, else the address with its last two bytes and with its last byte set to 255.
    juce::Array<juce::IPAddress> makeBroadcastList (const juce::Array<VornaPlatform::InterfaceAddress>& found,
                                                    int ownDeviceType);

    // describeOwnIpAddresses and getOwnIpAddressList over given interface records.
    juce::String describeAddresses (const juce::Array<VornaPlatform::InterfaceAddress>& own, int receivePort, bool verbose);
    juce::StringArray listAddresses (const juce::Array<VornaPlatform::InterfaceAddress>& own);

    // Empties both lists, so that the next reading counts as a change (tests only).
    void clearForTesting();
}
