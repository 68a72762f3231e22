/*
 * Checks how the list of status subscribers reacts to OSC messages, without any network: messages
 * are built in memory and handed straight to the list with a made-up sender address. The sections
 * cover which subscriptions are accepted, which key a client gets, how later messages change its
 * record, and the limit on the number of records. Most sections use a fresh list, because records
 * stay in a list from one message to the next. The last section tests the reading of sender
 * addresses by itself.
 */
#include "HardwareTestSupport.h"
#include "hardware/RscOscDeviceListHardware.h"
#include "messaging/OscAddresses.h"

namespace
{
    // Each argument is a small function that pushes one typed value. They run in the order
    // written, which becomes the order in the message, so a test can leave out, swap or mistype
    // single arguments.
    oscpkt::Message keepMePosted (std::initializer_list<std::function<void (oscpkt::Message&)>> arguments)
    {
        oscpkt::Message m (OscAddresses::hardwareKeepMePosted.getText().toStdString());
        for (auto& a : arguments)
            a (m);
        return m;
    }

    std::function<void (oscpkt::Message&)> b (bool v)                 { return [v] (oscpkt::Message& m) { m.pushBool (v); }; }
    std::function<void (oscpkt::Message&)> i (int v)                  { return [v] (oscpkt::Message& m) { m.pushInt32 (v); }; }
    std::function<void (oscpkt::Message&)> f (float v)                { return [v] (oscpkt::Message& m) { m.pushFloat (v); }; }
    // The text is captured as a copy, so it may come from a temporary.
    std::function<void (oscpkt::Message&)> s (const std::string& v)   { return [v] (oscpkt::Message& m) { m.pushStr (v); }; }

    void deliverToList (RscOscDeviceListHardware& list, const juce::String& source, const oscpkt::Message& message)
    {
        // The address is taken from the message itself, so the two cannot disagree.
        list.handleOSC (source, message, OscAddress (juce::String (message.addressPattern())), false);
    }
}

class RscOscDeviceListHardwareTests : public juce::UnitTest
{
public:
    RscOscDeviceListHardwareTests() : juce::UnitTest ("RscOscDeviceListHardware", "hardware") {}

    void runTest() override
    {
        beginTest ("KeepMePosted lists a subscriber of this major version, keyed, typed and with its reply port");
        {
            // The port is compared only for listed cases; the 0 in the others is a filler.
            struct Case
            {
                const char* what;
                oscpkt::Message message;
                bool listed;
                int port;
            };

            // The accepted messages start with flag, port and version in that order, the version
            // as an integer. 50000 is accepted and 49999 is not; a port of 0 or below becomes
            // 9111. Extra values between the version and the last text do no harm.
            const Case cases[] = {
                { "version 50000", keepMePosted ({ b (true), i (10601), i (50000), s ("pyAA") }), true, 10601 },
                { "version 50612, port 0", keepMePosted ({ b (true), i (0), i (50612), s ("pyAA") }), true, 9111 },
                { "a negative port", keepMePosted ({ b (true), i (-5), i (50612), s ("pyAA") }), true, 9111 },
                { "version 49999", keepMePosted ({ b (true), i (10601), i (49999), s ("pyAA") }), false, 0 },
                { "version 200000 (stored 20200)", keepMePosted ({ b (true), i (10601), i (200000), s ("pyAA") }), false, 0 },
                { "no version", keepMePosted ({ b (true), i (10601), s ("pyAA") }), false, 0 },
                { "no arguments", keepMePosted ({}), false, 0 },
                { "the version as a float", keepMePosted ({ b (true), i (10601), f (50612.0f), s ("pyAA") }), false, 0 },
                { "a port before the flag", keepMePosted ({ i (10601), i (50612), s ("pyAA") }), false, 0 },
                { "extra arguments", keepMePosted ({ b (true), i (10601), i (50612), i (7), f (1.0f), s ("pyAA") }), true, 10601 },
            };

            for (auto& c : cases)
            {
                // A new list for each case, as all cases use the same key and an earlier record
                // would hide a refusal.
                RscOscDeviceListHardware list;
                deliverToList (list, "127.0.0.1", c.message);

                expectEquals (list.hasDevice ("pyAA") ? 1 : 0, c.listed ? 1 : 0, c.what);
                // A refused case has no record, so its details are skipped; the check above has
                // already judged it.
                if (auto device = list.getDevice ("pyAA"))
                {
                    expectEquals (device->getClientType(), juce::String ("VORNAgorvelGUI"), c.what);
                    expectEquals (device->getPort(), c.port, c.what);
                    expect (device->getIpAddress() == juce::IPAddress ("127.0.0.1"), c.what);
                    expect (device->wantsUpdates(), c.what);
                }
            }
        }

        beginTest ("only a 4- or 32-character last text keys a subscriber; anything else keys it by its address");
        {
            const std::string full (32, 'z');
            struct Case
            {
                std::string last;
                juce::String key;
            };

            // Lengths 3, 5, 31 and 33 sit right beside the two accepted ones, so a rule such as
            // "at least 4" would fail here.
            const Case cases[] = {
                { "abcd", "abcd" },
                { full, juce::String (full) },
                { "abc", "10.0.0.7" },
                { "abcde", "10.0.0.7" },
                { std::string (31, 'y'), "10.0.0.7" },
                { std::string (33, 'y'), "10.0.0.7" },
            };

            for (auto& c : cases)
            {
                RscOscDeviceListHardware list;
                // The sender carries a port, but the expected key is the bare address.
                deliverToList (list, "10.0.0.7:5000", keepMePosted ({ b (true), i (10601), i (50612), s (c.last) }));
                expect (list.hasDevice (c.key), juce::String (c.last.size()) + " characters");
                // Also rules out a second record under the same name.
                expectEquals (list.countDevicesNamed (c.key), 1);
            }

            RscOscDeviceListHardware list;
            // Here the last argument is the version, an integer, so there is no text that could
            // serve as a key.
            deliverToList (list, "10.0.0.8", keepMePosted ({ b (true), i (10601), i (50612) }));
            expect (list.hasDevice ("10.0.0.8"), "without any text the address is the key");
        }

        beginTest ("pings shorten the silence times; later subscriptions and status requests update the record");
        {
            RscOscDeviceListHardware list;
            deliverToList (list, "127.0.0.1", keepMePosted ({ b (true), i (10601), i (50612), s ("pyAA") }));
            // Taken once and read after every later message, so the checks also show that this
            // same record is updated rather than replaced.
            auto device = list.getDevice ("pyAA");
            expect (device != nullptr);
            expectEquals ((int) device->getTimeoutMs(), 30000);
            expectEquals ((int) device->getRemoveAfterMs(), 70000);

            // Carries the key as its text, which ties it to the record. The ping cuts the timeout
            // from 30 s to 5 s and the removal time from 70 s to 30 s, and changes the client
            // type.
            oscpkt::Message ping (OscAddresses::shortPing.getText().toStdString());
            ping.pushStr ("pyAA");
            deliverToList (list, "127.0.0.1", ping);
            expectEquals ((int) device->getTimeoutMs(), 5000);
            expectEquals ((int) device->getRemoveAfterMs(), 30000);
            expectEquals (device->getClientType(), juce::String ("vorna:app"));

            // Has no version, which would be refused from a new client as in the first section; a
            // client already listed may still change its flag and port this way.
            deliverToList (list, "127.0.0.1", keepMePosted ({ b (false), i (10602), s ("pyAA") }));
            expect (! device->wantsUpdates());
            expectEquals (device->getPort(), 10602);

            oscpkt::Message status (OscAddresses::hardwareStatusUpdate.getText().toStdString());
            // Port 0 falls back to 9111 here as well, replacing the 10602 set before.
            status.pushBool (true).pushInt32 (0).pushStr ("pyAA");
            deliverToList (list, "127.0.0.1", status);
            expect (device->wantsUpdates());
            expectEquals (device->getPort(), 9111);

            LogCapture log;
            // The same key from another address: the record is found by its text, and its address
            // is then changed.
            deliverToList (list, "127.0.0.2", ping);
            expect (log.getLines().contains ("DEBUG: Device IP changed!"));
            expect (device->getIpAddress() == juce::IPAddress ("127.0.0.2"), "a moved client is followed");

            // After each of these the address must still be the one from the last accepted move.
            deliverToList (list, "1.1.1.1", ping);
            deliverToList (list, "0.9.9.9", ping);
            deliverToList (list, "not an address", ping);
            expect (device->getIpAddress() == juce::IPAddress ("127.0.0.2"), "1.1.1.1 and addresses beginning 0 are not stored");

            oscpkt::Message listing (OscAddresses::hardwareListDevices.getText().toStdString());
            listing.pushStr ("pyAA");
            deliverToList (list, "127.0.0.2", listing);
            // One line is expected because the list holds one device; the messages above added no
            // further record.
            expectEquals (log.countStartingWith ("CRITICAL: RemoteDevice in HardwareList: "), 1);
        }

        beginTest ("a status request or ping from a client that never subscribed creates no record");
        {
            RscOscDeviceListHardware list;
            oscpkt::Message status (OscAddresses::hardwareStatusUpdate.getText().toStdString());
            status.pushBool (true).pushInt32 (10601).pushStr ("pyZZ");
            deliverToList (list, "127.0.0.1", status);
            // This ping has no text, so its key would be the sender address; hence both keys are
            // looked up below.
            oscpkt::Message ping (OscAddresses::shortPing.getText().toStdString());
            deliverToList (list, "127.0.0.1", ping);
            expect (! list.hasDevice ("pyZZ") && ! list.hasDevice ("127.0.0.1"));
        }

        beginTest ("the list holds at most 256 subscribers; the refusal is logged once while it is full");
        {
            RscOscDeviceListHardware list;
            LogCapture log;

            // The keys run from "1000" to "1109" in hexadecimal. Each must have exactly 4
            // characters, or all clients would share the address as their key and make a single
            // record.
            for (int n = 0; n < RscOscDeviceListHardware::maxSubscribers + 10; ++n)
                deliverToList (list, "127.0.0.1", keepMePosted ({ b (true), i (10601), i (50612), s (juce::String::toHexString (0x1000 + n).toStdString()) }));

            int listed = 0;
            // Asks for every key that was sent and counts the hits, since which clients got in
            // matters less than how many.
            for (int n = 0; n < RscOscDeviceListHardware::maxSubscribers + 10; ++n)
                listed += list.hasDevice (juce::String::toHexString (0x1000 + n)) ? 1 : 0;

            expectEquals (listed, RscOscDeviceListHardware::maxSubscribers);
            // Ten clients are turned away, yet one warning is expected.
            expectEquals (log.countStartingWith ("WARNING: Status subscriber refused"), 1);
        }

        beginTest ("sender addresses are read strictly as four decimal numbers");
        {
            const std::pair<const char*, juce::IPAddress> cases[] = {
                { "127.0.0.1", juce::IPAddress (127, 0, 0, 1) },
                { "10.1.2.3:9111", juce::IPAddress (10, 1, 2, 3) },
                { "255.255.255.255", juce::IPAddress (255, 255, 255, 255) },
                { "256.1.1.1", {} },
                { "1.2.3", {} },
                { "1.2.3.4.5", {} },
                { "a.b.c.d", {} },
                { "-1.2.3.4", {} },
                { "local", {} },
                { "", {} },
            };

            for (auto& c : cases)
                expect (RscOscDeviceListHardware::readSenderAddress (c.first) == c.second, c.first);
        }
    }
};

static RscOscDeviceListHardwareTests rscOscDeviceListHardwareTests;
