#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// IPv4 address texts, subnet masks and "address/prefix" texts, as the configuration
// screens check and convert them. Addresses compare as 32-bit numbers in network order.
// A mask made from a prefix length n is all ones shifted left by (32 - n) modulo 32, so
// a length of 0 gives the full mask, like 32.

// The address of a dotted IPv4 text; the null address for anything else.
juce::IPAddress ipv4FromText (const juce::String& text);

// The address of exactly four decimal numbers 0-255 separated by points (blanks around the
// text ignored); the null address for anything else.
juce::IPAddress parseIpv4Strictly (const juce::String& text);

juce::uint32 ipv4ToNumber (const juce::IPAddress& address) noexcept;
juce::IPAddress numberToIpv4 (juce::uint32 number);
juce::uint32 prefixLengthToMask (int prefixLength) noexcept;

// Leading one bits of a mask, counted byte by byte; the first other byte ends the count.
int netmaskToPrefixLength (const juce::IPAddress& mask);

// "24", "/24" or a dotted mask that is exactly the mask of its length; 0 otherwise.
int getPrefixLengthFromSubnetText (const juce::String& text);

int getPrefixLengthFromCidr (const juce::String& cidrText);
juce::IPAddress getIpAddressFromCidr (const juce::String& cidrText);
juce::String makeCidrText (const juce::IPAddress& address, int prefixLength);

bool isNullAddressText (const juce::String& text);

// Whether a and b agree under the mask of the smaller of the two prefix lengths.
bool isInSubnetRange (const juce::IPAddress& a, int prefixA, const juce::IPAddress& b, int prefixB);

// (address AND mask) + 1.
juce::IPAddress getFirstHostAddress (const juce::IPAddress& address, int prefixLength);

// The host addresses of an "address/prefix" subnet in ascending order; with onlyPingable
// only those that answer the host pinger. Empty for a missing or zero prefix (the whole
// address space). The ping takes up to a second per 256 hosts: call it from a worker thread,
// whose exit request ends it early.
juce::StringArray getSubnetHostAddresses (const juce::String& cidrText, bool onlyPingable);

// Tells which of the hosts answer a ping: one flag per host, in order.
using HostPinger = std::function<std::vector<bool> (const juce::Array<juce::IPAddress>& hosts)>;

// Replaces the process-wide pinger of getSubnetHostAddresses (an empty one puts the
// platform's ICMP echo back) and returns the one it replaced; any thread.
HostPinger setHostPinger (HostPinger pinger);

// A negative prefix length asks whether the text is a usable subnet mask.
bool isUsableIpAddress (const juce::String& text, int prefixLength);

// "IP settings are valid. " with the private class, or the first "ERROR: " that applies.
juce::String validateIpAddressText (const juce::String& ipText, int prefixLength, const juce::String& gatewayText);
juce::String validateIpAndSubnet (const juce::String& ipText, const juce::String& maskText, const juce::String& gatewayText);
