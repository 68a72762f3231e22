/*
 * Checks the 36 by 24 pixel display element: what it paints, the hex text it sends as its picture,
 * its text lines and where its messages go. PaintedElement lets a case paint exact pixels or fall
 * back on the base class's texts. A render yields a bitmap, a two-tone display image and a
 * DisplayContent message, and decode() and sameImages() serve to compare the sent text with the
 * image. The last two cases check the same picture from outside the element, through a PNG file
 * read by Python and through a real UDP port.
 */
#include "PanelTestSupport.h"
#include "messaging/DataFolders.h"
#include "panel/ControllerText.h"

namespace
{
    // An element that paints what the test gives it.
    struct PaintedElement : ControllerText
    {
        PaintedElement (int n, OscMsgSenderAdvanced* s) : ControllerText (n, s, nullptr) {}

        // An unset painter means the normal text drawing. An empty lambda counts as set, so it
        // gives a blank picture rather than the texts.
        void paintDisplay (juce::Graphics& g) override
        {
            if (painter)
                painter (g);
            else
                ControllerText::paintDisplay (g);
        }

        std::function<void (juce::Graphics&)> painter;
    };

    juce::String contentOf (const RecordingConnection& c, int n)
    {
        const auto sent = c.withAddress ("/VORNAgorvel/Hardware/DisplayContent" + juce::String (n));
        return sent.empty() ? juce::String ("<none>") : firstStringOf (sent.back().message);
    }

    // The picture a hex text stands for: bit 24·x + y for pixel (x, y).
    juce::Image decode (const juce::String& hex)
    {
        // The text carries no leading zeros, and bits above the highest one set read as false, so
        // short texts decode correctly. Pixel (1, 2) is bit 24 + 2 = 26, which is the text
        // "4000000".
        juce::BigInteger bits;
        bits.parseString (hex, 16);
        // The last argument clears the image to transparent; the loop writes only the dark pixels
        // and relies on that.
        juce::Image image (juce::Image::ARGB, 36, 24, true);
        for (int x = 0; x < 36; ++x)
            for (int y = 0; y < 24; ++y)
                if (bits[24 * x + y])
                    image.setPixelAt (x, y, juce::Colours::black);
        return image;
    }

    // Compares alpha too, so a transparent pixel and a white one count as different.
    bool sameImages (const juce::Image& a, const juce::Image& b)
    {
        for (int x = 0; x < 36; ++x)
            for (int y = 0; y < 24; ++y)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    return false;
        return true;
    }
}

class ControllerDisplayWithRGBLEDTests : public juce::UnitTest
{
public:
    ControllerDisplayWithRGBLEDTests() : juce::UnitTest ("Display element base", "panel") {}

    void runTest() override
    {
        beginTest ("render: the bitmap's places, the threshold, inversion and the message's form");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            PaintedElement e (1, &connection);
            e.painter = [] (juce::Graphics&) {};
            e.renderDisplay (false);
            expectEquals (contentOf (connection, 1), juce::String ("0"));
            const auto sent = connection.withAddress ("/VORNAgorvel/Hardware/DisplayContent1");
            expect (sent.size() == 1 && sent[0].withoutId && ! sent[0].deliverLocally && sent[0].port == 9110,
                    "without identifier, to the LED server");
            expect (! e.isDirty());

            // The setter returns whether anything changed. The render before it left the element
            // clean, so the dirty flag seen here comes from the inversion.
            expect (e.setInverted (true) && e.isDirty());
            expect (! e.setInverted (true));
            e.renderDisplay (false);
            // A blank picture inverted sets all 36 * 24 = 864 bits, which is 864 / 4 = 216 hex
            // digits of f.
            expectEquals (contentOf (connection, 1), juce::String::repeatedString ("f", 216));

            struct Pixel { int x, y; juce::Colour colour; bool dark; };
            // Alpha 204 and 205 lie on either side of the threshold: 204 / 255 is exactly 0.8 and
            // stays light, the next value is dark. White and the light grey are opaque yet stay
            // light, so opacity alone does not make a pixel dark. The pixel (35, 23) is bit 863,
            // the last one.
            const Pixel pixels[] = {
                { 0, 0, juce::Colours::black, true },
                { 1, 2, juce::Colours::black, true },
                { 35, 23, juce::Colours::black, true },
                { 3, 4, juce::Colours::black.withAlpha ((juce::uint8) 204), false },
                { 3, 5, juce::Colours::black.withAlpha ((juce::uint8) 205), true },
                { 5, 5, juce::Colours::white, false },
                { 6, 6, juce::Colour::greyLevel (0.81f), false },
            };
            // Has to be undone first, otherwise each picture below would come out with all other
            // pixels set.
            e.setInverted (false);
            for (auto& p : pixels)
            {
                e.painter = [p] (juce::Graphics& g) { g.setColour (p.colour); g.fillRect (p.x, p.y, 1, 1); };
                e.renderDisplay (false);
                juce::BigInteger expected;
                if (p.dark)
                    expected.setBit (24 * p.x + p.y);
                // The whole text is compared, not just one bit, so a pixel left from the previous
                // picture or swapped coordinates would show up as well.
                expectEquals (contentOf (connection, 1), expected.toString (16),
                              juce::String (p.x) + "," + juce::String (p.y));
                // The display image holds the result of the threshold, not the painted colour:
                // alpha 205 becomes 255 and opaque white becomes 0.
                expect (e.getDisplayImage().getPixelAt (p.x, p.y).getAlpha() == (p.dark ? 255 : 0));
            }

            RecordingConnection other;
            PaintedElement outside (9, &other);
            outside.renderDisplay (false);
            expect (other.getSent().empty(), "displays beyond 8 never send their picture");
        }

        beginTest ("texts: alignment places, change flags and the cleared state");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            PaintedElement e (2, &connection);

            // A text 10 pixels wide leaves 36 - 10 = 26 free, so centred starts at 26 / 2 = 13.
            // Right-aligned starts at 27, one pixel further than the free space.
            expectEquals (ControllerText::getLineX (10, ControllerText::centred), 13);
            expectEquals (ControllerText::getLineX (10, ControllerText::right), 27);
            expectEquals (ControllerText::getLineX (10, ControllerText::left), 0);
            expectEquals (e.getLine2Alignment(), (int) ControllerText::right);
            expectEquals (e.getLine3Alignment(), (int) ControllerText::right);

            e.renderDisplay (false);
            expect (e.setLine3TextRight ("12"));
            // Clears the dirty flag set by the text, so that the next check sees only what the
            // repeated setter does.
            e.renderDisplay (false);
            expect (! e.setLine3TextRight ("12") && ! e.isDirty(), "the same text and alignment change nothing");
            expect (e.setLine3TextLeft ("12") && e.isDirty(), "another alignment is a change");
            expect (e.clearTexts(), "clearing always changes line 3's alignment");
            expect (e.getLine3Text().isEmpty() && e.getLine3Alignment() == ControllerText::right);

            expect (ControllerText::getTitleFont().getStringWidthFloat ("J") > 4.9f
                    && ControllerText::getTitleFont().getStringWidthFloat ("J") < 5.1f, "J is 5 pixels wide");
            expect (ControllerText::getValueFont().getStringWidthFloat ("J") > 4.9f
                    && ControllerText::getValueFont().getStringWidthFloat ("J") < 5.1f);

            expect (e.setIpAddressText (192, 168, 1, 20));
            expectEquals (e.getLine2Text(), juce::String ("192.168"));
            expectEquals (e.getLine3Text(), juce::String (".1.20"));

            // The bar is 34 pixels for 68 dB, half a pixel per dB: -68 gives 0, 0 gives 34 and -1
            // gives about 33.5.
            expectEquals (ControllerText::levelToBarLength (-68.0f, 0.0f), 0.0f);
            expectEquals (ControllerText::levelToBarLength (0.0f, 0.0f), 34.0f);
            expectWithinAbsoluteError (ControllerText::levelToBarLength (-1.0f, 0.0f), 33.5f / 1.0f, 0.2f);

            // A text drawn in the display face is dark where it lies, and line 3 right-aligned
            // ends at the right edge.
            e.setTitle ("CH 1");
            e.setLine2Text ("-12");
            e.setLine3TextRight ("dB");
            e.renderDisplay (false);
            expect (e.getBitmap().countNumberOfSetBits() > 20, "the texts leave dark pixels");
            int rightmost = -1;
            for (int x = 0; x < 36; ++x)
                for (int y = 16; y < 24; ++y)
                    if (e.getBitmap()[24 * x + y])
                        rightmost = x;
            expect (rightmost >= 30, "line 3 lies at the right edge: " + juce::String (rightmost));

            const auto decoded = decode (contentOf (connection, 2));
            expect (sameImages (decoded, e.getDisplayImage()), "the hex text decodes into the display image");

            expectEquals (e.getColourText(), juce::String ("ffffffff"), "white, stored quietly at construction");
        }

        beginTest ("routing of an element's messages: own target, the connection's target, the local host");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            connection.setTarget (juce::IPAddress ("127.0.0.5"), 9110);
            PaintedElement e (3, &connection);

            e.sendMessage (oscpkt::Message ("/a"));
            // The element has no target of its own yet, so it must use the connection's target at
            // the time of sending, not the one it had when the element was made or last sent.
            connection.setTarget (juce::IPAddress ("127.0.0.6"), 9120);
            e.sendMessage (oscpkt::Message ("/b"));
            e.setTarget (juce::IPAddress ("127.0.0.7"), 9130);
            e.sendMessages ({ oscpkt::Message ("/c"), oscpkt::Message ("/d") });
            // Goes to the local host with the given port, although the element's own target was
            // set just before.
            e.sendToLocal (oscpkt::Message ("/e"), 9111);

            struct Expected { const char* address; const char* target; int port; };
            const Expected expected[] = { { "/a", "127.0.0.5", 9110 }, { "/b", "127.0.0.6", 9120 },
                                          { "/c", "127.0.0.7", 9130 }, { "/d", "127.0.0.7", 9130 },
                                          { "/e", "127.0.0.1", 9111 } };
            for (auto& x : expected)
            {
                // Each address is sent once, so it identifies its message. Unlike the display
                // pictures, these messages carry the identifier.
                const auto sent = connection.withAddress (x.address);
                expect (sent.size() == 1 && sent[0].target == juce::IPAddress (x.target) && sent[0].port == x.port
                            && ! sent[0].withoutId,
                        x.address);
            }
        }

        beginTest ("snapshot: Lostrepane-1.png in the application-data folder, read back by python3-pil");
        {
            ScopedPanelSettings settings;
            RecordingConnection connection;
            PaintedElement e (1, &connection);
            e.setTitle ("PNG");
            e.setLine2Text ("12");
            e.renderDisplay (false);

            const auto file = getAppDataFolder().getChildFile ("Lostrepane-1.png");
            // Removes a snapshot left by an earlier run, since createDirectory() could not make a
            // directory where a file already exists.
            file.deleteFile();
            file.createDirectory();
            e.saveDisplayPng();
            expect (file.existsAsFile(), "a directory of that name is replaced");

            juce::String out;
            // Prints width, height and one digit per pixel, column by column. The loop below
            // builds its text in the same x-then-y order, so the two can be compared as plain
            // strings.
            const juce::String script =
                "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGBA')\n"
                "print(im.size[0], im.size[1], ''.join('1' if im.getpixel((x, y))[3] > 128 else '0' for x in range(36) for y in range(24)))\n";
            expect (runTestCommand ({ "/usr/bin/python3", "-c", script, file.getFullPathName() }, &out), out);
            const auto parts = juce::StringArray::fromTokens (out.trim(), " ", "");
            expect (parts.size() == 3 && parts[0] == "36" && parts[1] == "24", out);
            juce::String bits;
            for (int x = 0; x < 36; ++x)
                for (int y = 0; y < 24; ++y)
                    bits << (e.getBitmap()[24 * x + y] ? "1" : "0");
            expectEquals (parts[2], bits, "python reads the display image back");
            file.deleteFile();
        }

        beginTest ("the LED server on 9110 decodes each picture into the display image");
        {
            ScopedPanelSettings settings;
            UdpTestReceiver peer (9110);
            expectEquals (peer.getPort(), 9110);
            RecordingConnection connection (true);
            PaintedElement e (4, &connection);
            e.setTitle ("PEER");
            e.setLine3TextRight ("42");
            e.renderDisplay (false);

            // Waits for the datagram to arrive. The check on hex afterwards catches the case that
            // something came in but no message had this display's address.
            expect (waitUntil ([&] { return peer.getNumDatagrams() >= 1; }));
            juce::String hex;
            for (auto& m : messagesOf (peer.getDatagrams()))
                if (m.addressPattern() == "/VORNAgorvel/Hardware/DisplayContent4")
                    hex = firstStringOf (m);
            expect (hex.isNotEmpty() && sameImages (decode (hex), e.getDisplayImage()));
        }
    }
};

static ControllerDisplayWithRGBLEDTests controllerDisplayWithRGBLEDTests;
