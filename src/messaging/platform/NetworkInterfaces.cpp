/*
 * Lists the IPv4 addresses of the adapters, one entry per address, so an adapter with two
 * addresses appears twice. On Linux and macOS it walks the system's linked list; elsewhere the
 * framework supplies the addresses, and name and netmask stay empty.
 */
#include "NetworkInterfaces.h"

#if JUCE_LINUX || JUCE_MAC
 #include <arpa/inet.h>
 #include <ifaddrs.h>
 #include <net/if.h>
 #include <netinet/in.h>
#endif

#if JUCE_LINUX || JUCE_MAC
namespace
{
    juce::IPAddress toAddress (const sockaddr* s)
    {
        if (s == nullptr || s->sa_family != AF_INET)
            return {};

        // In host byte order the first octet is the highest byte: 0xc0a80001 gives 192.168.0.1.
        const auto n = ntohl (reinterpret_cast<const sockaddr_in*> (s)->sin_addr.s_addr);
        return juce::IPAddress ((juce::uint8) (n >> 24), (juce::uint8) (n >> 16), (juce::uint8) (n >> 8), (juce::uint8) n);
    }
}
#endif

juce::Array<VornaPlatform::InterfaceAddress> VornaPlatform::getIpv4InterfaceAddresses()
{
    juce::Array<InterfaceAddress> result;

   #if JUCE_LINUX || JUCE_MAC
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return result;

    for (auto* i = list; i != nullptr; i = i->ifa_next)
    {
        // The list also holds entries of other address families, and entries with no address at
        // all.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;

        InterfaceAddress entry;
        entry.name = juce::String::fromUTF8 (i->ifa_name);
        entry.address = toAddress (i->ifa_addr);
        entry.netmask = toAddress (i->ifa_netmask);

        // The broadcast field shares its storage with a point-to-point peer's address, so it is
        // read only when this flag is set.
        if ((i->ifa_flags & IFF_BROADCAST) != 0)
            entry.broadcast = toAddress (i->ifa_broadaddr);

        result.add (entry);
    }

    freeifaddrs (list);
   #else
    for (auto& a : juce::IPAddress::getAllAddresses (false))
        result.add ({ {}, a, {}, juce::IPAddress::getInterfaceBroadcastAddress (a) });
   #endif

    return result;
}
