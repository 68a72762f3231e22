/*
 * Drives the single and RGB LED classes through brightness, colour, blink and dimming changes and
 * compares what they store with what they send. A RecordingConnection stands between the LEDs and
 * the network, so the tests read messages back by OSC address instead of listening on a socket.
 * One block builds that connection with true and receives a real datagram on port 9110, to see the
 * arguments as they leave. A stored change and a sent message are checked apart, because an LED
 * can change without sending and can send without changing.
 */
#include "PanelTestSupport.h"
#include "panel/VornaOSCLEDs.h"

// The blocks share no LED, connection or settings object. Each one builds its own, so a block can
// be moved or removed without changing the result of another.
class VornaOSCLEDsTests : public juce::UnitTest
{
public:
    VornaOSCLEDsTests() : juce::UnitTest ("Front-panel LEDs", "panel") {}

    static constexpr const char* address = "/VORNAgorvel/Hardware/LEDs/Mute";

    void runTest() override
    {
        beginTest ("single LED: what each brightness change stores and sends");
        {
            // Declared first and so destroyed last, after the connection and the LEDs that run
            // under these settings.
            ScopedPanelSettings settings;
            RecordingConnection connection;

            struct Case
            {
                const char* what;
                bool dim, dimmed;
                std::vector<float> steps;
                // Can be shorter than steps, since a step that changes too little sends nothing.
                std::vector<float> sent;
                float brightness;
            };
            const Case cases[] = {
                { "first 0 sends 0, then 0.03 nothing", false, false, { 0.0f, 0.03f }, { 0.0f }, 0.0f },
                { "dimming on: 1 becomes 0.2", true, false, { 1.0f }, { 0.2f }, 0.2f },
                { "dimming on wins over the LED's level", true, true, { 1.0f }, { 0.2f }, 0.2f },
                { "dimmed LED: 1 becomes 0.4", false, true, { 1.0f }, { 0.4f }, 0.4f },
                { "below 0 counts as 0", false, false, { -3.0f }, { 0.0f }, 0.0f },
                { "steps of 0.05 or less are not made", false, false, { 0.5f, 0.54f, 0.46f, 0.6f }, { 0.5f, 0.6f }, 0.6f },
            };

            for (auto& c : cases)
            {
                // Set before the LED is built, so it holds for the LED's whole life. The cases set
                // it to false as well as true, which keeps one case from leaking into the next.
                getAppSettings()->setValue ("PvrxDisplayDim", c.dim);
                // The connection is shared by the cases and they use the same address, so messages
                // left from the last case would be counted here.
                connection.clearSent();
                VornaOSCSingleLED led ("127.0.0.1", address, &connection);
                if (c.dimmed)
                    led.setDimmed();

                for (auto s : c.steps)
                    led.setBrightness (s);

                const auto sent = connection.withAddress (address);
                expectEquals ((int) sent.size(), (int) c.sent.size(), c.what);
                // A failed expectEquals does not end the test, so the loop runs to the shorter of
                // the two lists and cannot index past either one.
                for (size_t i = 0; i < juce::jmin (sent.size(), c.sent.size()); ++i)
                {
                    expectWithinAbsoluteError (floatsOf (sent[i].message)[0], c.sent[i], 1.0e-6f, c.what);
                    // The test passes only the host and the address. Port 9110 comes from the LED
                    // itself.
                    expect (sent[i].target == juce::IPAddress ("127.0.0.1") && sent[i].port == 9110, c.what);
                    expect (! sent[i].withoutId && ! sent[i].deliverLocally && sent[i].copies, c.what);
                }
                expectWithinAbsoluteError (led.getBrightness(), c.brightness, 1.0e-6f, c.what);
            }
        }

        beginTest ("single LED: blinking never sends by itself; the message carries the identifier last");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            VornaOSCSingleLED led ("127.0.0.1", address, &connection);
            led.setBrightness (1.0f);
            // Drops the message sent by setBrightness, so that the count of 0 below speaks only
            // for the blink and on/off calls.
            connection.clearSent();

            led.toggleOn (false);
            expect (! led.isOn() && led.isBlinking(), "an LED that is off reports blinking");
            led.setBlinking (false);
            expect (led.isOn(), "setBlinking (false) on an LED that is off turns it on");
            expectEquals (connection.count (address), 0);

            led.setBlinking (true);
            led.toggleOn (false);
            // Off reads as brightness 0 although 1 was set before. sendState sends this 0, not the
            // 1.
            expectEquals (led.getBrightness(), 0.0f);
            led.sendState();
            expectEquals ((int) connection.withAddress (address).size(), 1);
            expectEquals (floatsOf (connection.withAddress (address)[0].message)[0], 0.0f);

            // Through the real send path the identifier is the last argument.
            RecordingConnection passing (true);
            // Bound before the LED sends, because a UDP datagram to a port without a listener is
            // lost. The port check makes sure the receiver really got 9110, the port the LED sends
            // to.
            UdpTestReceiver peer (9110);
            expectEquals (peer.getPort(), 9110);
            VornaOSCSingleLED real ("127.0.0.1", address, &passing);
            real.setBrightness (1.0f);
            expect (waitUntil ([&] { return peer.getNumDatagrams() >= 1; }));
            const auto received = messagesOf (peer.getDatagrams());
            // The tags "fs" mean a float followed by a string, and the reader must pop them in
            // that order.
            expect (! received.empty() && received[0].typeTags() == "fs");
            if (! received.empty())
            {
                auto reader = received[0].arg();
                float v = 0;
                std::string id;
                reader.popFloat (v).popStr (id);
                expectEquals (v, 1.0f);
                expectEquals (juce::String (id), passing.getUuid());
            }
        }

        beginTest ("single LED: a vanished connection silences it, its state still changes");
        {
            ScopedPanelSettings settings;
            auto connection = std::make_unique<RecordingConnection>();
            VornaOSCSingleLED led ("127.0.0.1", address, connection.get());
            // The LED was given a raw pointer to this object. After the reset it must notice that
            // the connection is gone: both calls below have to return without using it, and the
            // brightness must still become 1.
            connection.reset();
            led.setBrightness (1.0f);
            led.sendState();
            expectEquals (led.getBrightness(), 1.0f);
        }

        beginTest ("RGB LED: colours stored and sent, dimmed steps, half colour while off");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            const char* rgb = "/VORNAgorvel/Hardware/LEDs/Display1";

            VornaOSCRGBLED fresh ("127.0.0.1", rgb, &connection);
            // Differs from the single LED, whose first 0 is sent: here black equals the starting
            // colour, so setColour returns false and nothing goes out.
            expect (! fresh.setColour (0.0f, 0.0f, 0.0f, false), "black on a fresh LED is not stored");
            expectEquals (connection.count (rgb), 0);

            // Read as ff, ff, 80, 00: the first byte is dropped, red is 255 / 255 = 1, green is
            // 128 / 255 or about 0.502, and blue is 0.
            expect (fresh.setColour ((juce::uint32) 0xffff8000, false), "the top byte is ignored");
            expectEquals (fresh.getRed(), 1.0f);
            expectWithinAbsoluteError (fresh.getGreen(), 128.0f / 255.0f, 1.0e-6f);
            expectEquals (fresh.getBlue(), 0.0f);
            auto sent = connection.withAddress (rgb);
            expectEquals ((int) sent.size(), 1);
            expect (sent.size() == 1 && sent[0].deliverLocally && ! sent[0].withoutId, "RGB messages go to local handlers too");
            expect (sent.size() == 1 && floatsOf (sent[0].message) == std::vector<float> { 1.0f, 128.0f / 255.0f, 0.0f });

            // Compared with the stored 1, 0.502 and 0, the differences are 0, about 0.002 and
            // 0.04, so no channel has moved far enough.
            expect (! fresh.setColour (1.0f, 0.5f, 0.04f, false), "within 0.05 nothing changes");
            expect (fresh.setColour (0.2f, 0.2f, 0.2f, true), "quiet: stored");
            expectEquals (connection.count (rgb), 1, "quiet: not sent");

            fresh.toggleOn (false);
            expect (fresh.getColour() == juce::Colours::black, "off: black");
            expectEquals (fresh.getColourText(), juce::String ("ff000000"));
            connection.clearSent();
            fresh.sendState();
            sent = connection.withAddress (rgb);
            // Off changes what the getters report but keeps the stored 0.2, of which half is sent.
            // The exact comparison works because halving a float changes only its exponent, so
            // 0.2f / 2 is exactly 0.1f.
            expect (sent.size() == 1 && floatsOf (sent[0].message) == std::vector<float> { 0.1f, 0.1f, 0.1f }, "off sends half");

            getAppSettings()->setValue ("PvrxDisplayDim", true);
            VornaOSCRGBLED dim ("127.0.0.1", rgb, &connection);
            // One call samples three dimmed levels: 1 becomes 0.6, 0.5 becomes 0.4 and 0.1 becomes
            // 0. The single LED dims differently, with 1 becoming 0.2.
            expect (dim.setColour (1.0f, 0.5f, 0.1f, true));
            expectWithinAbsoluteError (dim.getRed(), 0.6f, 1.0e-6f);
            expectWithinAbsoluteError (dim.getGreen(), 0.4f, 1.0e-6f);
            expectWithinAbsoluteError (dim.getBlue(), 0.0f, 1.0e-6f);
        }
    }
};

// The UnitTest constructor adds the object to JUCE's global list, where a test runner finds it.
static VornaOSCLEDsTests vornaOSCLEDsTests;
