/*
 * Checks how a sender is identified and classified: the key and kind derived from a message, the
 * address parsed from its source text, and whether that address counts as the local application.
 * It also checks the waiting time that refused passwords earn per address. The identity functions
 * are tested through tables of inputs and expected results, while the back-off object carries its
 * counts from call to call, so its steps depend on their order.
 */
#include "EngineClientsTestSupport.h"
#include "TestHelpers.h"
#include "server/ClientIdentity.h"
#include "server/PasswordRefusalBackoff.h"

namespace
{
    // The integer comes first, so even a message without strings has an argument that is not an
    // identifier.
    oscpkt::Message messageWith (const char* address, std::initializer_list<const char*> strings)
    {
        oscpkt::Message m (address);
        m.pushInt32 (9111);
        for (auto* s : strings)
            m.pushStr (s);
        return m;
    }
}

class ClientIdentityTests : public juce::UnitTest
{
public:
    ClientIdentityTests() : juce::UnitTest ("ClientIdentity", "server") {}

    void runTest() override
    {
        using namespace ClientIdentity;

        beginTest ("the key is the trailing 4- or 32-character identifier, else the source without its port");
        {
            const juce::String full32 ("0123456789abcdef0123456789abcdef");
            struct Case { const char* source; std::initializer_list<const char*> strings; juce::String key; };
            // Only a last string of exactly 4 or 32 characters counts: "abc" and "abcde" fall back
            // to the source, cut before the port. The source "local" stays the key even when a
            // valid identifier follows.
            const Case cases[] = {
                { "192.168.1.20:50123", { "macOS", "ab12" }, "ab12" },
                { "192.168.1.20:50123", { "0123456789abcdef0123456789abcdef" }, full32 },
                { "192.168.1.20:50123", { "abc" }, "192.168.1.20" },
                { "192.168.1.20", { "abcde" }, "192.168.1.20" },
                { "192.168.1.20", {}, "192.168.1.20" },
                { "local", { "ab12" }, "local" },
            };

            for (const auto& c : cases)
                expectEquals (getClientKey (c.source, messageWith ("/Vg/Ping", c.strings)), c.key, c.source);
        }

        beginTest ("the kind follows the address first, then the key");
        {
            struct Case { const char* address; const char* key; const char* kind; };
            // The quasel address wins over the key Vg-1, but it must match as a whole path part,
            // so quaselX is only an app. Under /Vg/ the key decides: Vg-77 gives vorna:gorvel,
            // ab12 gives Unknown.
            const Case cases[] = {
                { "/VORNAgorvel/quasel/Orientation", "Vg-1", "vorna:quasel" },
                { "/VORNAgorvel/quaselX", "ab12", "vorna:app" },
                { "/VORNAgorvel/control/ConnectRequest", "Vg-1", "vorna:app" },
                { "/Vg/ui/1/ch/3/gaindB", "Vg-77", "vorna:gorvel" },
                { "/Vg/ui/1/ch/3/gaindB", "ab12", "Unknown" },
                { "/VORNAapp/control/UserInfo", "ab12", "Unknown" },
            };

            for (const auto& c : cases)
                expectEquals (getClientKind (c.address, c.key), juce::String (c.kind), c.address);
        }

        beginTest ("the sender's address: 0.0.0.0 for the in-process source; what is no address counts as remote");
        {
            expect (parseSourceAddress ("192.168.1.20:50123") == juce::IPAddress ("192.168.1.20"));
            expect (parseSourceAddress ("127.0.0.2") == juce::IPAddress ("127.0.0.2"));
            expect (parseSourceAddress ("local") == juce::IPAddress());

            for (auto* text : { "", "host.example", "1.2.3", "1.2.3.256", "::1", "0.0.0.0.0" })
            {
                expect (parseSourceAddress (text) == unreadableAddress(), text);
                expect (! isLocalApplicationAddress (parseSourceAddress (text)), text);
                expect (! isRoutableSource (parseSourceAddress (text)), text);
            }
        }

        beginTest ("the local application is the in-process source or an own address, nothing else");
        {
            // Fixes the list of own addresses, so the result does not depend on the machine's
            // network interfaces.
            ScopedOwnAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("192.168.1.5") });
            expect (isLocalApplicationAddress (juce::IPAddress()));
            expect (isLocalApplicationAddress (juce::IPAddress ("127.0.0.1")));
            expect (isLocalApplicationAddress (juce::IPAddress ("192.168.1.5")));
            expect (! isLocalApplicationAddress (juce::IPAddress ("127.0.0.2")));
            expect (! isLocalApplicationAddress (juce::IPAddress ("192.168.1.6")));
        }

        beginTest ("refused passwords wait 1 s, doubling after five refusals up to 60 s; success resets");
        {
            PasswordRefusalBackoff backoff;
            // The first five refusals cost 1000 ms each, the sixth 2000 and the tenth 32000. The
            // eleventh would be 64000 and is capped at 60000.
            const juce::uint32 expected[] = { 1000, 1000, 1000, 1000, 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 };
            for (auto delay : expected)
                expectEquals ((int) backoff.noteRefusal ("127.0.0.2"), (int) delay);

            // Refusals are counted per address, so a second address starts at the beginning.
            expectEquals ((int) backoff.noteRefusal ("127.0.0.3"), 1000);
            backoff.noteSuccess ("127.0.0.2");
            expectEquals (backoff.getRefusalCount ("127.0.0.2"), 0);
            expectEquals ((int) backoff.noteRefusal ("127.0.0.2"), 1000);
            // The success of the other address left this count alone.
            expectEquals (backoff.getRefusalCount ("127.0.0.3"), 1);
        }
    }
};

static ClientIdentityTests clientIdentityTests;
