/*
 * Checks expandAddressRanges, which turns a message whose address holds number ranges such as 1:3
 * into one message per combination. A helper flattens the resulting list into a space-separated
 * string, so tables of addresses can be compared as text. The later tests look at what depends on
 * more than the address: the device configuration that closes open ranges, the copied arguments
 * and time tag, and the message limit with its truncation flag.
 */
#include "TestHelpers.h"
#include "ScopedTestDeviceConfig.h"
#include "messaging/OscAddressRanges.h"

namespace
{
    // Returns "(none)" when expandAddressRanges returns false, as it must for an address without a
    // range. An expansion that returned true with an empty list would give an empty string
    // instead, so the two outcomes stay distinct.
    juce::String expandedAddresses (const char* address, int maxMessages = maxExpandedMessagesPerDatagram,
                                    bool* truncated = nullptr)
    {
        juce::OwnedArray<oscpkt::Message> out;
        if (! expandAddressRanges (oscpkt::Message (address), out, maxMessages, truncated))
            return "(none)";

        juce::StringArray addresses;
        for (auto* m : out)
            addresses.add (m->addressPattern());
        return addresses.joinIntoString (" ");
    }
}

class OscAddressRangesTests : public juce::UnitTest
{
public:
    OscAddressRangesTests() : juce::UnitTest ("Address ranges", "messaging") {}

    void runTest() override
    {
        beginTest ("range elements expand in order, the first varying slowest");
        {
            struct Case { const char* address; const char* expected; };
            // With three numbers the middle one is the step: 1:2:7 gives 1, 3, 5, 7. Without a
            // step the values run towards the end, so 3:1 counts down. A step of 0 acts as 1, a
            // start that is no number reads as 0, and in :3 the missing start reads as 1.
            const Case cases[] = {
                { "/Vg/ui/1/mute", "(none)" },
                { "/Vg/ui/1:3/mute", "/Vg/ui/1/mute /Vg/ui/2/mute /Vg/ui/3/mute" },
                { "/Vg/ui/3:1/mute", "/Vg/ui/3/mute /Vg/ui/2/mute /Vg/ui/1/mute" },
                { "/Vg/ui/1:2:7/mute", "/Vg/ui/1/mute /Vg/ui/3/mute /Vg/ui/5/mute /Vg/ui/7/mute" },
                { "/Vg/ui/7:-2:1/mute", "/Vg/ui/7/mute /Vg/ui/5/mute /Vg/ui/3/mute /Vg/ui/1/mute" },
                { "/Vg/ui/1:0:2/mute", "/Vg/ui/1/mute /Vg/ui/2/mute" },
                { "/Vg/ui/4:4/mute", "/Vg/ui/4/mute" },
                { "/Vg/ui/-1:1/mute", "/Vg/ui/-1/mute /Vg/ui/0/mute /Vg/ui/1/mute" },
                { "/Vg/ui/x:2/mute", "/Vg/ui/0/mute /Vg/ui/1/mute /Vg/ui/2/mute" },
                { "/Vg/ui/1:2/ch/3:4/mute", "/Vg/ui/1/ch/3/mute /Vg/ui/1/ch/4/mute /Vg/ui/2/ch/3/mute /Vg/ui/2/ch/4/mute" },
                { "/Vg/ui/1:2/:3", "/Vg/ui/1/1 /Vg/ui/1/2 /Vg/ui/1/3 /Vg/ui/2/1 /Vg/ui/2/2 /Vg/ui/2/3" },
            };

            for (auto& c : cases)
                expectEquals (expandedAddresses (c.address), juce::String (c.expected), c.address);
        }

        beginTest ("an open end: users after ui, inputs after ch, else 16");
        {
            // Counts the space-separated addresses. A refused expansion would count as 1, for
            // "(none)", and so fail against the sizes expected here.
            auto count = [] (const char* address)
            {
                return juce::StringArray::fromTokens (expandedAddresses (address), " ", "").size();
            };

            {
                const ScopedTestDeviceConfig config (16, 24);
                expectEquals (count ("/Vg/ui/:/mute"), 16);
                expectEquals (count ("/Vg/ui/1/ch/:/mute"), 24);
            }

            const ScopedTestDeviceConfig config (32, 64);
            expectEquals (count ("/Vg/ui/:/mute"), 32);
            expectEquals (count ("/Vg/ui/1/ch/:/mute"), 64);
            // The open end closes at the 64 inputs configured above: 3 to 64 is 62 values.
            expectEquals (count ("/Vg/ui/1/ch/3:/mute"), 62);
            expectEquals (count ("/Vg/grp/:/mute"), 16);
            expectEquals (count ("/Vg/ui/1:2/:/mute"), 2 * 16); // after a range element: 16
        }

        beginTest ("arguments and the time tag are copied to every message");
        {
            oscpkt::Message m ("/Vg/ui/1:2/ch/5/gaindB", oscpkt::TimeTag (77));
            m.pushFloat (-6.5f).pushStr ("ab12");
            juce::OwnedArray<oscpkt::Message> out;
            expect (expandAddressRanges (m, out));
            expectEquals (out.size(), 2);

            for (auto* e : out)
            {
                expectEquals ((int) e->timeTag().v, 77);
                float gain = 0;
                std::string id;
                // isOkNoMoreArgs also fails on a surplus argument, so this proves that both values
                // arrived and nothing was added.
                expect (e->arg().popFloat (gain).popStr (id).isOkNoMoreArgs());
                expectEquals (gain, -6.5f);
                expectEquals (juce::String (id), juce::String ("ab12"));
            }
        }

        beginTest ("huge or nested ranges stop at the message limit");
        {
            struct Case { const char* address; int limit; int expected; bool truncated; };
            // The third case spans 2^32 values, more than a 32-bit count can hold, and the fourth
            // has a positive step between descending ends. 64 * 64 is exactly 4096, so reaching
            // the limit without dropping a message must not count as truncation.
            const Case cases[] = {
                { "/Vg/ui/1:2000000000/mute", 4096, 4096, true },
                { "/Vg/ui/1:1000/ch/1:1000/x/1:1000/mute", 4096, 4096, true },
                { "/Vg/ui/-2147483648:2147483647/mute", 10, 10, true },
                { "/Vg/ui/2147483647:1:-2147483648/mute", 3, 3, true },
                { "/Vg/ui/1:64/ch/1:64/mute", 4096, 4096, false },
                { "/Vg/ui/1:3/mute", 0, 0, true },
            };

            for (auto& c : cases)
            {
                bool truncated = false;
                juce::OwnedArray<oscpkt::Message> out;
                expandAddressRanges (oscpkt::Message (c.address), out, c.limit, &truncated);
                expectEquals (out.size(), c.expected, c.address);
                expect (truncated == c.truncated, c.address);
            }

            // The messages kept are the first in expansion order, starting at the lowest int.
            expectEquals (expandedAddresses ("/Vg/ui/-2147483648:2147483647/mute", 2),
                          juce::String ("/Vg/ui/-2147483648/mute /Vg/ui/-2147483647/mute"));
            expectEquals (expandedAddresses ("/Vg/ui/1:1000/ch/1:1000/mute", 3),
                          juce::String ("/Vg/ui/1/ch/1/mute /Vg/ui/1/ch/2/mute /Vg/ui/1/ch/3/mute"));
        }
    }
};

// The juce::UnitTest constructor enters the object in JUCE's global test list, so this instance is
// what makes the tests run.
static OscAddressRangesTests oscAddressRangesTests;
