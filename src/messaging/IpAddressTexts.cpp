/*
 * Converts IPv4 addresses between text, juce::IPAddress and 32-bit numbers, and builds the subnet
 * and validity checks on the numbers. Range tests mask both sides with prefixLengthToMask and
 * compare, so its treatment of a zero length reaches them all. Listing pingable hosts goes through
 * a replaceable pinger, the one piece of shared state here, guarded by a spin lock. The validators
 * return at the first failed check, so their order decides which message the user sees.
 */
#include "IpAddressTexts.h"

#include "VornaLog.h"
#include "platform/IcmpEcho.h"

namespace
{
    constexpr int pingWaitMs = 1000;

    struct PingerHolder
    {
        juce::SpinLock lock;
        HostPinger pinger;
    };

    PingerHolder& getPingerHolder()
    {
        static PingerHolder holder;
        return holder;
    }

    std::vector<bool> pingFromPlatform (const juce::Array<juce::IPAddress>& hosts)
    {
        // The exit request polled is that of the thread that called getSubnetHostAddresses,
        // provided the pinger runs the callback there.
        return VornaPlatform::pingIpv4Hosts (hosts, pingWaitMs, [] { return juce::Thread::currentThreadShouldExit(); });
    }

    HostPinger getHostPinger()
    {
        auto& holder = getPingerHolder();
        const juce::SpinLock::ScopedLockType sl (holder.lock);
        // Returns a copy, so the slow ping runs without the spin lock and setHostPinger can swap
        // the pinger meanwhile.
        return holder.pinger ? holder.pinger : HostPinger (pingFromPlatform);
    }

    bool inRange (const juce::IPAddress& address, const char* network, int prefixLength)
    {
        const auto mask = prefixLengthToMask (prefixLength);
        return (ipv4ToNumber (address) & mask) == (ipv4ToNumber (ipv4FromText (network)) & mask);
    }
}

juce::IPAddress ipv4FromText (const juce::String& text)
{
    if (! text.containsChar ('.') || text.containsChar (':'))
        return {};

    return juce::IPAddress (text.trim());
}

juce::IPAddress parseIpv4Strictly (const juce::String& text)
{
    // Empty tokens are kept, so "1..2.3" yields four parts and fails on the empty one below.
    const auto parts = juce::StringArray::fromTokens (text.trim(), ".", {});
    if (parts.size() != 4)
        return {};

    juce::uint8 bytes[4] {};

    for (int i = 0; i < 4; ++i)
    {
        const auto& part = parts[i];
        // The digit test rejects signs and inner blanks, and the length limit keeps getIntValue
        // far from overflow.
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return {};

        bytes[i] = (juce::uint8) part.getIntValue();
    }

    return juce::IPAddress (bytes[0], bytes[1], bytes[2], bytes[3]);
}

juce::uint32 ipv4ToNumber (const juce::IPAddress& a) noexcept
{
    return ((juce::uint32) a.address[0] << 24) | ((juce::uint32) a.address[1] << 16)
         | ((juce::uint32) a.address[2] << 8) | (juce::uint32) a.address[3];
}

juce::IPAddress numberToIpv4 (juce::uint32 n)
{
    return juce::IPAddress ((juce::uint8) (n >> 24), (juce::uint8) (n >> 16), (juce::uint8) (n >> 8), (juce::uint8) n);
}

juce::uint32 prefixLengthToMask (int prefixLength) noexcept
{
    // Keeps the shift within 0 to 31 for each length near the valid range, since shifting a 32-bit
    // value by 32 is undefined. Length 24 gives shift 8 and 0xffffff00; length 0 gives shift 0 and
    // all ones.
    const int shift = ((32 - prefixLength) % 32 + 32) % 32;
    return 0xffffffffu << shift;
}

int netmaskToPrefixLength (const juce::IPAddress& mask)
{
    int length = 0;

    for (int i = 0; i < 4; ++i)
    {
        int bits = 0;
        switch (mask.address[i])
        {
            case 128: bits = 1; break;
            case 192: bits = 2; break;
            case 224: bits = 3; break;
            case 240: bits = 4; break;
            case 248: bits = 5; break;
            case 252: bits = 6; break;
            case 254: bits = 7; break;
            case 255: bits = 8; break;
            default: return length;
        }

        length += bits;
    }

    return length;
}

int getPrefixLengthFromSubnetText (const juce::String& text)
{
    if (text.isEmpty())
        return 0;

    // The number is returned as read, without a range check; validateIpAddressText later limits it
    // to 2 to 31.
    if (! text.containsChar ('.'))
        return text.removeCharacters (" /").getIntValue();

    const int length = netmaskToPrefixLength (ipv4FromText (text));
    return numberToIpv4 (prefixLengthToMask (length)).toString() == text ? length : 0;
}

int getPrefixLengthFromCidr (const juce::String& cidrText)
{
    if (! cidrText.containsChar ('/'))
        return 0;

    return cidrText.fromFirstOccurrenceOf ("/", false, false).getIntValue();
}

juce::IPAddress getIpAddressFromCidr (const juce::String& cidrText)
{
    return ipv4FromText (cidrText.upToFirstOccurrenceOf ("/", false, false));
}

juce::String makeCidrText (const juce::IPAddress& address, int prefixLength)
{
    return address.toString() + "/" + juce::String (prefixLength);
}

bool isNullAddressText (const juce::String& text)
{
    return text.isEmpty() || text == "0.0.0.0";
}

bool isInSubnetRange (const juce::IPAddress& a, int prefixA, const juce::IPAddress& b, int prefixB)
{
    const auto mask = prefixLengthToMask (juce::jmin (prefixA, prefixB));
    return (ipv4ToNumber (a) & mask) == (ipv4ToNumber (b) & mask);
}

juce::IPAddress getFirstHostAddress (const juce::IPAddress& address, int prefixLength)
{
    return numberToIpv4 ((ipv4ToNumber (address) & prefixLengthToMask (prefixLength)) + 1);
}

HostPinger setHostPinger (HostPinger pinger)
{
    auto& holder = getPingerHolder();
    const juce::SpinLock::ScopedLockType sl (holder.lock);
    // After the swap the parameter holds the former pinger, which is handed back so that a caller
    // can restore it.
    std::swap (holder.pinger, pinger);
    return pinger;
}

juce::StringArray getSubnetHostAddresses (const juce::String& cidrText, bool onlyPingable)
{
    const int length = getPrefixLengthFromCidr (cidrText);
    if (length < 1 || length > 32)
    {
        // A zero prefix would list the whole address space.
        VornaLog::write ("WARNING: No host list for the subnet " + cidrText.quoted() + " (prefix length "
                         + juce::String (length) + ")");
        return {};
    }

    // Leaves out the network and broadcast addresses: prefix 24 gives 256 - 2 = 254. Prefix 31
    // gives 0 and 32 gives -1, so the loops do not run and the list stays empty. The 64-bit type
    // is needed because prefix 1 reaches 2^31.
    const auto hosts = ((juce::int64) 1 << (32 - length)) - 2;
    const auto first = ipv4ToNumber (getFirstHostAddress (getIpAddressFromCidr (cidrText), length));

    juce::StringArray result;
    if (! onlyPingable)
    {
        for (juce::int64 i = 0; i < hosts; ++i)
            result.add (numberToIpv4 (first + (juce::uint32) i).toString());
        return result;
    }

    juce::Array<juce::IPAddress> addresses;
    for (juce::int64 i = 0; i < hosts; ++i)
        addresses.add (numberToIpv4 (first + (juce::uint32) i));

    const auto answered = getHostPinger() (addresses);
    // A result shorter than the host list counts the remaining hosts as not answering.
    for (int i = 0; i < addresses.size(); ++i)
        if ((size_t) i < answered.size() && answered[(size_t) i])
            result.add (addresses.getReference (i).toString());

    return result;
}

bool isUsableIpAddress (const juce::String& text, int n)
{
    if (n < 0)
        return getPrefixLengthFromSubnetText (text) != 0;

    const auto a = ipv4FromText (text);
    const auto* b = a.address;

    // A text that ipv4FromText refuses arrives here as the null address and fails the first test.
    if (ipv4ToNumber (a) == 0 || b[0] == 0 || b[0] == 255 || b[1] == 255 || b[2] == 255)
        return false;

    // Prefix 0 lifts the ban on a last byte of 0 or 1; the gateway check uses this, as gateways
    // often end in 1.
    if (b[3] == 255 || (n != 0 && b[3] < 2))
        return false;

    if (a.toString() != text)
        return false;

    return ! (inRange (a, "169.254.0.0", juce::jmin (n, 16)) || inRange (a, "224.0.0.0", juce::jmin (n, 4))
              || inRange (a, "198.51.100.0", juce::jmin (n, 24)) || inRange (a, "127.0.0.0", juce::jmin (n, 8)));
}

juce::String validateIpAddressText (const juce::String& ipText, int n, const juce::String& gatewayText)
{
    const auto a = ipv4FromText (ipText);

    // Must come first: it guarantees a prefix of 2 to 31, so the range tests below never get the
    // full mask of length 0.
    if (n < 2 || n > 31)
        return "ERROR: Subnet mask invalid";
    if (a.address[0] == 0)
        return "ERROR: IP must not start with 0";
    if (a.address[3] < 2 || a.address[3] > 254)
        return "ERROR: IP must not end with 0, 1 or 255";
    if (inRange (a, "169.254.0.0", juce::jmin (n, 16)))
        return "ERROR: IP range is reserved for zero conf auto ip";
    if (inRange (a, "224.0.0.0", juce::jmin (n, 4)))
        return "ERROR: IP range is reserved for multicast";
    if (inRange (a, "240.0.0.0", juce::jmin (n, 4)))
        return "ERROR: IP range is reserved (Public Class E)";
    // Catches what has no message of its own, such as loopback addresses or a 255 in the second
    // byte, so it has to follow the specific checks.
    if (! isUsableIpAddress (ipText, n))
        return "ERROR: IP Address not valid";
    if (! isNullAddressText (gatewayText) && ! isUsableIpAddress (gatewayText, 0))
        return "ERROR: Gateway not valid";

    juce::String valid ("IP settings are valid. ");
    if (inRange (a, "10.0.0.0", juce::jmin (n, 8)))
        return valid + "(Private Class A)";
    if (inRange (a, "172.16.0.0", juce::jmin (n, 12)))
        return valid + "(Private Class B)";
    if (inRange (a, "192.168.0.0", juce::jmin (n, 16)))
        return valid + "(Private Class C)";

    return valid;
}

juce::String validateIpAndSubnet (const juce::String& ipText, const juce::String& maskText, const juce::String& gatewayText)
{
    // An unreadable mask becomes 0 and ends in the subnet mask error.
    return validateIpAddressText (ipText, getPrefixLengthFromSubnetText (maskText), gatewayText);
}
