/*
 * Checks how the program's own IPv4 addresses, their broadcast addresses and the descriptions
 * shown to the user are derived from the network interfaces. The first blocks feed made-up
 * interface records to the functions of OwnIpAddresses, so their results do not depend on the
 * machine. The later ones work on the process-wide lists, which are filled from the real
 * interfaces, and expect exact texts only where loopback is the sole interface. Those that change
 * the lists clear them first, trigger a refresh, look at the lists and the log, and have
 * ScopedAddressListReset rebuild them at the end.
 */
#include "TestHelpers.h"
#include "messaging/AppSettings.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/VornaTime.h"

namespace
{
    using Records = juce::Array<VornaPlatform::InterfaceAddress>;

    juce::IPAddress ip (const char* text) { return ipv4FromText (text); }

    // Without a broadcast argument the record stands for an interface that reports none, and the
    // broadcast list has to fall back on addresses worked out from its own address.
    VornaPlatform::InterfaceAddress record (const char* name, const char* address, const char* mask, const char* broadcast = "")
    {
        return { name, ip (address), ip (mask), ip (broadcast) };
    }

    // Keeps the order of the list, so a comparison of the joined text checks order and duplicates
    // along with the contents.
    juce::String joinedAddresses (const juce::Array<juce::IPAddress>& list)
    {
        juce::StringArray texts;
        for (auto& a : list)
            texts.add (a.toString());
        return texts.joinIntoString (" ");
    }

    // Rebuilds both process-wide lists from the machine's interfaces at the end of a test.
    struct ScopedAddressListReset
    {
        // Clears before updating, so that nothing a test put into the lists is taken over into the
        // rebuilt ones.
        ~ScopedAddressListReset()
        {
            OwnIpAddresses::clearForTesting();
            updateOwnIpAddresses();
        }
    };

    // Also true when there is no interface at all. The tests use it to decide whether the exact
    // texts for a machine without a network can be expected.
    bool onlyLoopbackInterfaces()
    {
        for (auto& r : VornaPlatform::getIpv4InterfaceAddresses())
            if (r.address.address[0] != 127)
                return false;
        return true;
    }
}

// Goes from pure list building to the cached lists of the process and last to the stored broadcast
// setting.
class OwnIpAddressesTests : public juce::UnitTest
{
public:
    OwnIpAddressesTests() : juce::UnitTest ("Own and broadcast addresses", "messaging") {}

    void runTest() override
    {
        beginTest ("own-address list from the interface addresses");
        {
            const juce::Array<juce::IPAddress> found { ip ("10.1.2.3"), ip ("224.0.0.251"), ip ("127.0.0.1"), ip ("10.1.2.3"),
                                                       ip ("192.168.1.5"), ip ("239.255.213.113"), ip ("198.51.100.1") };
            expectEquals (joinedAddresses (OwnIpAddresses::makeOwnAddressList (found, 200)),
                          juce::String ("10.1.2.3 192.168.1.5 198.51.100.1 127.0.0.1"));
            expectEquals (joinedAddresses (OwnIpAddresses::makeOwnAddressList (found, 3000)),
                          juce::String ("10.1.2.3 192.168.1.5 127.0.0.1"));
            // Loopback is in the list even if no interface was found, so the list is not empty.
            expectEquals (joinedAddresses (OwnIpAddresses::makeOwnAddressList ({}, 200)), juce::String ("127.0.0.1"));
        }

        beginTest ("broadcast list: known broadcasts, fallbacks, order");
        {
            expectEquals (joinedAddresses (OwnIpAddresses::makeBroadcastList ({ record ("eth0", "10.1.2.3", "255.255.0.0") }, 200)),
                          juce::String ("10.1.255.255 10.1.2.255"));

            expectEquals (joinedAddresses (OwnIpAddresses::makeBroadcastList ({ record ("ham", "25.1.2.3", "255.0.0.0"),
                                                                      record ("eth0", "10.1.2.3", "255.255.0.0") }, 200)),
                          juce::String ("25.1.255.255 25.1.2.255 10.1.255.255 10.1.2.255 25.255.255.255"));

            const Records mixed { record ("lo", "127.0.0.1", "255.0.0.0"),
                                  record ("auto", "169.254.3.4", "255.255.0.0", "169.254.255.255"),
                                  record ("eth0", "192.168.1.5", "255.255.255.0", "192.168.1.255"),
                                  record ("eth1", "192.168.1.6", "255.255.255.0", "192.168.1.255"),
                                  record ("odd", "172.16.4.4", "255.255.0.0", "255.255.255.255"),
                                  record ("self", "172.17.4.4", "255.255.0.0", "172.17.4.4"),
                                  record ("b", "198.51.100.2", "255.255.255.0") };
            expectEquals (joinedAddresses (OwnIpAddresses::makeBroadcastList (mixed, 200)),
                          juce::String ("192.168.1.255 172.16.255.255 172.16.4.255 172.17.255.255 172.17.4.255 "
                                        "198.51.255.255 198.51.100.255 169.254.255.255"));
            expect (! joinedAddresses (OwnIpAddresses::makeBroadcastList (mixed, 3000)).contains ("198.51"),
                    "the engine addresses of the large model are left out");
        }

        beginTest ("address descriptions for the top bar and reports");
        {
            const Records own { record ("eth0", "10.1.2.3", "255.255.0.0"), record ("wlan0", "10.1.9.9", "255.255.255.0"),
                                record ("local(false)", "127.0.0.1", "127.0.0.1") };
            expectEquals (OwnIpAddresses::describeAddresses (own, 9111, false),
                          juce::String ("App IPs: eth0:10.1.2.3/16!  | wlan0:10.1.9.9/24! "));
            // A port other than 9111 is added at the end with a mark of its own, while 9111 is
            // left unmentioned.
            expectEquals (OwnIpAddresses::describeAddresses (own, 9112, false),
                          juce::String ("App IPs: eth0:10.1.2.3/16!  | wlan0:10.1.9.9/24! :9112!"));
            // With the last argument true the text takes its plain form for reports: no heading,
            // no marks, the name in brackets after the address.
            expectEquals (OwnIpAddresses::describeAddresses (own, 9111, true),
                          juce::String ("10.1.2.3/16 (eth0);10.1.9.9/24 (wlan0)"));

            // Here the networks are separate, so names and marks are gone. Loopback is left out of
            // the text as long as there is another address.
            const Records apart { record ("eth0", "10.1.2.3", "255.255.255.0"), record ("wlan0", "192.168.1.9", "255.255.255.0"),
                                  record ("local(false)", "127.0.0.1", "127.0.0.1") };
            expectEquals (OwnIpAddresses::describeAddresses (apart, 9111, false),
                          juce::String ("App IPs: 10.1.2.3/24 | 192.168.1.9/24"));
            expectEquals (OwnIpAddresses::listAddresses (apart).joinIntoString ("|"),
                          juce::String ("eth0: 10.1.2.3/24|wlan0: 192.168.1.9/24"));

            const Records loopbackOnly { record ("local(false)", "127.0.0.1", "127.0.0.1") };
            expectEquals (OwnIpAddresses::describeAddresses (loopbackOnly, 9111, false), juce::String ("App IP: 127.0.0.1"));
            expectEquals (OwnIpAddresses::describeAddresses (loopbackOnly, 9111, true), juce::String ("127.0.0.1/0 (local(false))"));
            expectEquals (OwnIpAddresses::describeAddresses ({}, 9111, false), juce::String ("UNKNOWN !"));
        }

        beginTest ("this machine: loopback only, no broadcasts, logged changes, refresh cadence");
        {
            // Declared first and so destroyed last: the lists are rebuilt after the log capture
            // and the frozen clock are gone.
            ScopedAddressListReset reset;
            ScopedFrozenClock clock; // the cache's 15 s pass only when the test says so
            int updates = 0;
            // The hook refers to the local counter, so the previous hook has to be put back before
            // this block ends.
            const auto previousHook = setOwnAddressUpdateHook ([&] { ++updates; });
            LogCapture log;

            OwnIpAddresses::clearForTesting();
            // The lists were just cleared, so this call has to refresh them, which runs the hook
            // once and logs a change from [EMPTY].
            const auto own = getOwnIpAddresses();
            expectEquals (updates, 1);
            expect (own.getLast() == ip ("127.0.0.1"));
            expectEquals (log.countStartingWith ("CRITICAL: IP changed from [EMPTY] to "), 1);
            expectEquals (log.countStartingWith ("INFO: Broadcasts changed to "), 1);

            // The exact texts hold only on a machine without a network, such as a container.
            // Elsewhere the checks outside this branch still apply.
            if (onlyLoopbackInterfaces())
            {
                expectEquals (joinedAddresses (own), juce::String ("127.0.0.1"));
                expect (getBroadcastAddresses().isEmpty());
                expectEquals (describeOwnIpAddresses (9111, false), juce::String ("App IP: 127.0.0.1"));
                expect (getOwnIpAddressList().isEmpty());
                expect (log.getLines().contains ("CRITICAL: IP changed from [EMPTY] to local(false):127.0.0.1 (127.0.0.1) "));
            }

            getOwnIpAddresses();
            expectEquals (updates, 1, "cached within 15 s");
            // One millisecond past the 15 s, so the next call refreshes again. The addresses are
            // the same as before, so the hook runs but no second line is logged.
            clock.advance (15001);
            getOwnIpAddresses();
            expectEquals (updates, 2);
            expectEquals (log.countStartingWith ("CRITICAL: IP changed"), 1, "no line without a change");

            expect (isOwnIpAddress (ip ("127.0.0.1")));
            expect (! isOwnIpAddress (ip ("10.1.2.3")));
            expect (isInOwnSubnet (ip ("127.0.0.1")));

            setOwnAddressUpdateHook (previousHook);
        }

        beginTest ("interface queries");
        {
            expectEquals (getInterfaceName (ip ("127.0.0.1")), juce::String ("local(false)"));
            // The names tell the two loopback addresses apart: false is the IPv4 one, true the
            // IPv6 one.
            expectEquals (getInterfaceName (juce::IPAddress::local (true)), juce::String ("local(true)"));
            expectEquals (getInterfaceName (juce::IPAddress()), juce::String());
            expectEquals (getInterfaceSubnetMask (juce::IPAddress()).toString(), juce::String ("255.255.255.255"));
            expectEquals (getInterfaceSubnetMask (ip ("127.0.0.1")).toString(), juce::String ("127.0.0.1"));

            if (onlyLoopbackInterfaces())
            {
                expectEquals (getInterfaceName (ip ("10.9.8.7")), juce::String());
                expectEquals (getInterfaceSubnetMask (ip ("10.9.8.7")).toString(), juce::String ("0.0.0.0"));
                expectEquals (getFirstHostAddressText (ip ("10.9.8.7")), juce::String ("10.9.8.8"));
            }
        }

        beginTest ("custom broadcast address from the settings");
        {
            // Rebuilds the lists when the block ends. The setting has been removed by then, so the
            // custom address does not come back.
            ScopedAddressListReset reset;
            auto* settings = getAppSettings();
            LogCapture log;

            settings->setValue ("Broadcast", "127.1.2.255");
            // The setting takes part when the lists are rebuilt, so each change of it is followed
            // by clearing and updating.
            OwnIpAddresses::clearForTesting();
            updateOwnIpAddresses();
            // The custom address comes after those found on the interfaces.
            expect (getBroadcastAddresses().getLast() == ip ("127.1.2.255"));
            expectEquals (log.countStartingWith ("CRITICAL: Custom Broadcast ist set to 127.1.2.255 which we interpreted as IPv4: 127.1.2.255"), 1);

            {
                // Held across counting and removing, so that the count still fits the list when it
                // is used as an index. The inner block releases the lock before the next update.
                const RscLockTryGuard guard (getBroadcastListLock(), 1000);
                expect (guard.isEntered());
                const int n = getNumBroadcastAddresses();
                // The valid indices end at n - 1, so n is the first one past the end.
                removeBroadcastAddressAt (n);
                expectEquals (getNumBroadcastAddresses(), n, "an index past the end removes nothing");
                removeBroadcastAddressAt (n - 1);
                expectEquals (getNumBroadcastAddresses(), n - 1);
            }

            // A text that is no address is read as 0.0.0.0. That is logged, and the earlier custom
            // address must be gone from the list.
            settings->setValue ("Broadcast", "no address");
            OwnIpAddresses::clearForTesting();
            updateOwnIpAddresses();
            expect (! getBroadcastAddresses().contains (ip ("127.1.2.255")));
            expectEquals (log.countContaining ("which we interpreted as IPv4: 0.0.0.0"), 1);

            // The settings outlive this test, so the value is removed and the removal saved.
            // Otherwise later tests would find a custom broadcast address.
            settings->removeValue ("Broadcast");
            settings->saveIfNeeded();
        }
    }
};

// Constructing the object enters it in JUCE's list of tests.
static OwnIpAddressesTests ownIpAddressesTests;
