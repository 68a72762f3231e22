/*
 * Checks the conversions between IPv4 addresses, subnet masks, prefix lengths and address/prefix
 * texts, and then the functions built on such values: subnet comparison, host lists, and the tests
 * for whether an address can be used. Most cases are tables of input and expected result. A prefix
 * length of 0 often stands for a missing or invalid one, and several functions treat it specially.
 * The host list can be filtered by a replaceable pinger that all callers share, so the test that
 * replaces it has to restore the previous one.
 */
#include "TestHelpers.h"
#include "messaging/IpAddressTexts.h"

class IpAddressTextsTests : public juce::UnitTest
{
public:
    IpAddressTextsTests() : juce::UnitTest ("IP address texts", "messaging") {}

    void runTest() override
    {
        beginTest ("masks and prefix lengths");
        {
            expectEquals (netmaskToPrefixLength (ipv4FromText ("255.255.255.0")), 24);
            // Only the leading run of ones counts. The zero octet ends it after 8 bits, and the
            // ones behind the gap are ignored.
            expectEquals (netmaskToPrefixLength (ipv4FromText ("255.0.255.0")), 8);
            expectEquals (netmaskToPrefixLength (ipv4FromText ("255.255.255.255")), 32);
            expectEquals (netmaskToPrefixLength (ipv4FromText ("255.255.128.0")), 17);
            expectEquals (netmaskToPrefixLength (ipv4FromText ("0.0.0.0")), 0);

            // Unlike the conversion above, the text version rejects a mask with a gap and returns
            // 0. It also takes a bare length, with or without a slash and surrounding spaces. An
            // octet written as 000 is not accepted.
            struct Case { const char* text; int length; };
            const Case cases[] = {
                { "255.255.254.0", 23 }, { "255.255.0.255", 0 }, { "/24", 24 }, { "24", 24 },
                { " / 16", 16 }, { "", 0 }, { "255.255.255.000", 0 }, { "0.0.0.0", 0 },
            };
            for (auto& c : cases)
                expectEquals (getPrefixLengthFromSubnetText (c.text), c.length, c.text);

            // Length 0 gives the same mask as 32, all ones, and not the empty mask one might
            // expect.
            expectEquals (numberToIpv4 (prefixLengthToMask (0)).toString(), juce::String ("255.255.255.255"));
            expectEquals (numberToIpv4 (prefixLengthToMask (32)).toString(), juce::String ("255.255.255.255"));
            // 20 bits fill two octets and the upper four bits of the third, 11110000 or 240.
            expectEquals (numberToIpv4 (prefixLengthToMask (20)).toString(), juce::String ("255.255.240.0"));
        }

        beginTest ("address/prefix texts and subnets");
        {
            expectEquals (getPrefixLengthFromCidr ("10.1.2.3/16"), 16);
            // Without a slash the length is 0, which callers cannot tell from an explicit /0.
            expectEquals (getPrefixLengthFromCidr ("10.1.2.3"), 0);
            expectEquals (getIpAddressFromCidr ("10.1.2.3/16").toString(), juce::String ("10.1.2.3"));
            expectEquals (makeCidrText (ipv4FromText ("10.1.2.3"), 8), juce::String ("10.1.2.3/8"));

            expect (isNullAddressText ("") && isNullAddressText ("0.0.0.0"));
            expect (! isNullAddressText ("0.0.0.1"));

            expect (isInSubnetRange (ipv4FromText ("192.168.1.7"), 24, ipv4FromText ("192.168.1.200"), 24));
            expect (! isInSubnetRange (ipv4FromText ("192.168.1.7"), 24, ipv4FromText ("192.168.2.7"), 24));
            // With 24 bits the two addresses would differ in the third octet. The smaller length,
            // 16, compares only 192.168, so they match.
            expect (isInSubnetRange (ipv4FromText ("192.168.1.7"), 24, ipv4FromText ("192.168.2.7"), 16), "the smaller prefix");
            expectEquals (getFirstHostAddress (ipv4FromText ("192.168.1.77"), 24).toString(), juce::String ("192.168.1.1"));
            // Length 0 leads to the mask of all ones, so the address counts as its own network and
            // the first host is simply the next address.
            expectEquals (getFirstHostAddress (ipv4FromText ("10.20.30.40"), 0).toString(), juce::String ("10.20.30.41"));
        }

        beginTest ("subnet host lists");
        {
            // A /30 spans four addresses. The first names the network and the last is for
            // broadcast, which leaves two. By the same rule a /31 and a /32 leave none.
            expectEquals (getSubnetHostAddresses ("192.168.1.0/30", false).joinIntoString (" "),
                          juce::String ("192.168.1.1 192.168.1.2"));
            expect (getSubnetHostAddresses ("192.168.1.0/31", false).isEmpty());
            expect (getSubnetHostAddresses ("192.168.1.0/32", false).isEmpty());

            const auto hosts = getSubnetHostAddresses ("10.1.2.77/23", false);
            expectEquals (hosts.size(), 510);
            expectEquals (hosts[0], juce::String ("10.1.2.1"));
            expectEquals (hosts[509], juce::String ("10.1.3.254"));

            LogCapture log;
            // Both calls end up with length 0, which is refused with a warning and not expanded
            // into a huge list.
            expect (getSubnetHostAddresses ("10.1.2.3/0", false).isEmpty(), "a zero prefix lists nothing");
            expect (getSubnetHostAddresses ("10.1.2.3", false).isEmpty(), "nor a missing one");
            expectEquals (log.countStartingWith ("WARNING: No host list for the subnet"), 2);
        }

        beginTest ("only pingable hosts: those the pinger hears, in order; the real echo on 127.0.0.0/29");
        {
            juce::Array<juce::IPAddress> asked;
            // Setting a pinger returns the one used until now. The lambda refers to the local
            // array above, so it must not stay installed after this block.
            const auto previous = setHostPinger ([&asked] (const juce::Array<juce::IPAddress>& hosts)
            {
                asked = hosts;
                std::vector<bool> answered;
                for (auto& h : hosts)
                    answered.push_back (h.address[3] % 2 == 0);
                return answered;
            });

            expectEquals (getSubnetHostAddresses ("192.168.1.0/29", true).joinIntoString (" "),
                          juce::String ("192.168.1.2 192.168.1.4 192.168.1.6"));
            // The pinger gets the complete list in a single call. The array is overwritten on each
            // call, so several calls with parts of the list would leave fewer than six.
            expectEquals (asked.size(), 6, "every host is asked once");
            expectEquals (asked.getFirst().toString() + " " + asked.getLast().toString(), juce::String ("192.168.1.1 192.168.1.6"));

            // A pinger that answers for fewer hosts than it was asked about counts the rest as silent.
            setHostPinger ([] (const juce::Array<juce::IPAddress>&) { return std::vector<bool> { true }; });
            expectEquals (getSubnetHostAddresses ("192.168.1.0/29", true).joinIntoString (" "), juce::String ("192.168.1.1"));

            // The platform's echo: every address of 127.0.0.0/8 is this machine's loopback, so all
            // six hosts answer inside the loopback-only namespace (there through a raw socket).
            setHostPinger ({});
            expectEquals (getSubnetHostAddresses ("127.0.0.0/29", true).joinIntoString (" "),
                          juce::String ("127.0.0.1 127.0.0.2 127.0.0.3 127.0.0.4 127.0.0.5 127.0.0.6"));
            // The pinger is shared, so without this line later code would not get back the one it
            // started with.
            setHostPinger (previous);
        }

        beginTest ("usable addresses");
        {
            struct Case { const char* text; int prefix; bool usable; };
            const Case cases[] = {
                { "192.168.1.10", 24, true },  { "0.0.0.0", 24, false },      { "0.1.2.3", 24, false },
                { "255.1.2.3", 24, false },    { "10.255.2.3", 8, false },    { "10.2.255.3", 8, false },
                { "10.2.3.255", 8, false },    { "10.2.3.1", 8, false },      { "10.2.3.1", 0, true },
                { "10.2.3.01", 8, false },     { "169.254.7.7", 16, false },  { "198.51.100.7", 24, false },
                { "127.0.0.5", 8, false },     { "230.1.2.3", 4, false },     { "not an ip", 24, false },
                { "255.255.255.0", -1, true }, { "255.255.0.255", -1, false },
            };
            for (auto& c : cases)
                expect (isUsableIpAddress (c.text, c.prefix) == c.usable, juce::String (c.text) + "/" + juce::String (c.prefix));
        }

        beginTest ("validation texts");
        {
            struct Case { const char* ip; int prefix; const char* gateway; const char* result; };
            const Case cases[] = {
                { "192.168.1.10", 24, "", "IP settings are valid. (Private Class C)" },
                { "10.0.0.1", 8, "", "ERROR: IP must not end with 0, 1 or 255" },
                { "10.0.0.5", 8, "0.0.0.0", "IP settings are valid. (Private Class A)" },
                { "172.20.1.5", 16, "172.20.1.1", "IP settings are valid. (Private Class B)" },
                { "8.8.4.7", 24, "", "IP settings are valid. " },
                { "198.51.100.7", 24, "", "ERROR: IP Address not valid" },
                { "192.168.1.10", 32, "", "ERROR: Subnet mask invalid" },
                { "192.168.1.10", 1, "", "ERROR: Subnet mask invalid" },
                { "0.168.1.10", 24, "", "ERROR: IP must not start with 0" },
                { "192.168.1.255", 24, "", "ERROR: IP must not end with 0, 1 or 255" },
                { "169.254.3.4", 16, "", "ERROR: IP range is reserved for zero conf auto ip" },
                { "230.1.2.3", 8, "", "ERROR: IP range is reserved for multicast" },
                { "245.1.2.3", 8, "", "ERROR: IP range is reserved (Public Class E)" },
                { "192.168.1.10", 24, "192.168.1.255", "ERROR: Gateway not valid" },
            };
            // The result is compared as a whole text, so any change of wording or spacing in these
            // messages shows up here.
            for (auto& c : cases)
                expectEquals (validateIpAddressText (c.ip, c.prefix, c.gateway), juce::String (c.result),
                              juce::String (c.ip) + "/" + juce::String (c.prefix));

            expectEquals (validateIpAndSubnet ("192.168.1.10", "255.255.255.0", ""),
                          juce::String ("IP settings are valid. (Private Class C)"));
            // A mask with a gap is reported with the same text as a prefix length that is out of
            // range.
            expectEquals (validateIpAndSubnet ("192.168.1.10", "255.255.0.255", ""), juce::String ("ERROR: Subnet mask invalid"));
        }
    }
};

static IpAddressTextsTests ipAddressTextsTests;
