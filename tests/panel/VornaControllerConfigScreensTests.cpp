/*
 * Builds the network, expert, address and menu screens of the panel from a small settings tree and
 * checks the texts, ranges and messages they yield. A test switches screen, alters a slot or the
 * controller's network edit, refreshes, then reads slots or recorded messages. The network edit
 * lives in the controller and outlasts a screen switch, so what screen 30 leaves in it is what
 * screens 21 and 27 start from. For that reason the order of switches in a test matters as much as
 * the values.
 */
#include "PanelTestSupport.h"
#include "gui/toolkit/ColourTheme.h"
#include "panel/ControllerLocalPropertySet.h"
#include "panel/ControllerTriggers.h"
#include "panel/ControllerWithIndex.h"

namespace
{
    // The text is parsed as it stands, so a malformed setting gives a null tree. JUCE's parser
    // keeps the prefix with its colon as part of the tag name.
    std::unique_ptr<juce::XmlElement> unitSettingsTree (const juce::String& settings)
    {
        return juce::parseXML ("<VORNA:gorvel><Status></Status><Settings>" + settings + "</Settings></VORNA:gorvel>");
    }

    // Nothing is escaped: a quote, ampersand or angle bracket in either argument would break the
    // parse. The results are plain strings, so several can be joined before they go into the tree.
    juce::String unitSetting (const juce::String& name, const juce::String& value)
    {
        return "<VALUE name=\"" + name + "\" val=\"" + value + "\"/>";
    }

    // The unit's settings for a controller's life.
    struct ConfigFixture : PanelMixFixture
    {
        // The base class has already built the controller when the tree is parsed, so the start
        // screen is built without these settings; a test must switch screen afterwards to see
        // them.
        explicit ConfigFixture (const juce::String& settings) : tree (unitSettingsTree (settings))
        {
            // The controller gets a bare pointer; the fixture stays the owner.
            controller->setStatusXml (tree.get());
            // The source reads the member at each call, so a test may assign other addresses after
            // construction and the next query sees them.
            controller->setOwnAddressSource ([this] { return own; });
        }

        // Members of a derived class are destroyed before its base, so the tree goes before the
        // controller does. Taking the pointer back here keeps the controller from holding a freed
        // tree during its own destruction.
        ~ConfigFixture() { controller->setStatusXml (nullptr); }

        juce::String line (int slot, int which)
        {
            auto* t = slotAs<ControllerText> (*controller, slot);
            if (t == nullptr)
                return "<none>";
            return which == 1 ? t->getTitle() : (which == 2 ? t->getLine2Text() : t->getLine3Text());
        }

        std::unique_ptr<juce::XmlElement> tree;
        // Loopback alone stands for a unit that has no network address yet.
        juce::Array<juce::IPAddress> own { juce::IPAddress ("127.0.0.1") };
    };
}

class VornaControllerConfigScreensTests : public juce::UnitTest
{
public:
    VornaControllerConfigScreensTests() : juce::UnitTest ("Front-panel configuration screens", "panel") {}

    void runTest() override
    {
        beginTest ("network settings: mask and gateway filled from a fixed IP; apply sends them to 127.0.0.1:9110");
        {
            // Settings are declared before the fixture: the controller is built with them absent
            // and is gone before they are put back.
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            ConfigFixture f (unitSetting ("FixedIP", "192.168.1.10"));
            auto& c = *f.controller;
            // The unit already holds the configured address, the state in which slot 7 is expected
            // to read "Fixed" and not "Apply".
            f.own = { juce::IPAddress ("192.168.1.10"), juce::IPAddress ("127.0.0.1") };
            c.switchScreen (30);
            expectEquals (c.getCurrentScreen(), 30);
            c.updateFromState (true);
            expectEquals (f.line (5, 1), juce::String ("Mask/24"));
            expectEquals (VornaController::ipBytesToText (c.getNetworkEdit().mask), juce::String ("255.255.255.0"));
            expectEquals (VornaController::ipBytesToText (c.getNetworkEdit().gateway), juce::String ("192.168.1.1"));
            expectEquals (f.line (7, 1), juce::String ("Fixed"), "fixed mode, nothing pending");

            f.connection.clearSent();
            // Encoders count from 1 and slots from 0, so encoder 8 pushes slot 7.
            f.input ("/Vq/Vz/rotaryPush/8/Down");
            const auto sent = f.connection.withAddress ("/VORNAgorvel/Hardware/FixedIP");
            expect (sent.size() == 1 && sent[0].target == juce::IPAddress ("127.0.0.1") && sent[0].port == 9110);
            // A failed expect is recorded and the test runs on, so the index needs its own guard.
            if (sent.size() == 1)
            {
                auto args = sent[0].message.arg();
                std::string a, m, g;
                args.popStr (a).popStr (m).popStr (g);
                expect (a == "192.168.1.10" && m == "255.255.255.0" && g == "192.168.1.1", a + " " + m + " " + g);
            }
        }

        beginTest ("the FixedIP message reaches a peer on 127.0.0.1:9110 over the wire");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            // The receiver has to be bound before the push, as UDP does not repeat a datagram that
            // found no listener.
            UdpTestReceiver peer (9110);
            RecordingConnection wire (true);
            wire.setConnectionState (true, true, {});
            RscUser user;
            auto tree = unitSettingsTree (unitSetting ("FixedIP", "192.168.1.10"));
            VornaController c (&user, nullptr, &wire);
            c.juce::MultiTimer::stopTimer (VornaController::timerId);
            c.setStatusXml (tree.get());
            c.switchScreen (30);
            // Handled at once, without the inbox and the refresh that the fixture's input goes
            // through.
            c.handleInput (oscpkt::Message ("/Vq/Vz/rotaryPush/8/Down"));
            expect (waitUntil ([&]
                    {
                        // Each poll decodes the whole collection again; messages with other
                        // addresses are passed over.
                        for (auto& m : messagesOf (peer.getDatagrams()))
                            if (juce::String (m.addressPattern()) == "/VORNAgorvel/Hardware/FixedIP")
                                return true;
                        return false;
                    }), "the peer receives /VORNAgorvel/Hardware/FixedIP");
            c.setStatusXml (nullptr);
        }

        beginTest ("expert settings: the VLAN id left by screen 30 is logged and replaced; the VLAN apply");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            // Capturing starts before the switches, since the lines are written while screen 21 is
            // entered.
            LogCapture log;
            ConfigFixture f (unitSetting ("VLAN_ID_CONTROL", "1"));
            auto& c = *f.controller;
            // Visiting 30 first leaves both VLAN ids at -1, which is what 21 then finds out of
            // range.
            c.switchScreen (30);
            c.updateFromState (true);
            c.switchScreen (21);
            expectEquals (log.countContaining (" controlVLAN id out of range was: -1 now: 1"), 1);
            // The search text stops before the new Dante id; the "42/1" on the Apply element below
            // shows that it became 1.
            expectEquals (log.countContaining ("CRITICAL: DanteVLAN id out of range was: -1 now: "), 1);
            expectEquals (c.getNetworkEdit().controlVlanId, 1);

            auto* control = slotAs<ControllerWithLimitedNumber> (c, 3);
            expect (control != nullptr && control->getTitle() == "Control");
            // The element is changed directly; the refresh then carries 42 to the Apply element,
            // whose third line shows control id, slash, Dante id.
            control->setIndex (42);
            c.updateFromState (true);
            auto* apply = slotAs<ControllerOscToLocalTriggerWithScreenChange> (c, 5);
            expect (apply != nullptr && apply->getTitle() == "Apply" && apply->getLine3Text() == "42/1" && apply->isBlinking());
            f.connection.clearSent();
            f.input ("/Vq/Vz/rotaryPush/6/Down");
            const auto sent = f.connection.withAddress ("/VORNAgorvel/Hardware/VLANFiltering");
            expect (sent.size() == 1 && sent[0].port == 9110);
            if (sent.size() == 1)
            {
                auto args = sent[0].message.arg();
                // The starting values differ from the expected ones, so an argument that could not
                // be read fails the check.
                bool flag = true;
                int a = 0, b = 0;
                args.popBool (flag).popInt32 (a).popInt32 (b);
                expect (! flag && a == 42 && b == 1);
            }
        }

        beginTest ("address editor: 172 limits byte 2 to 16..31; the gateway follows within the mask");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            ConfigFixture f (unitSetting ("FixedIP", "192.168.1.10"));
            auto& c = *f.controller;
            c.switchScreen (30);
            // Written straight into the edit, so that screen 27 takes its ranges from a first byte
            // of 172: the second byte may run from 16 to 31, which is 31 - 16 + 1 = 16 values.
            c.getNetworkEdit().ip = { 172, 20, 1, 10 };
            c.switchScreen (27);
            auto* byte2 = slotAs<ControllerWithLimitedNumber> (c, 5);
            expect (byte2 != nullptr && byte2->getMinimum() == 16 && byte2->getMaximum() == 31);
            expect (byte2 != nullptr && byte2->getAllowed().size() == 16);

            c.getNetworkEdit().ip = { 192, 168, 1, 10 };
            c.switchScreen (27);
            auto* byte3 = slotAs<ControllerWithLimitedNumber> (c, 6);
            expect (byte3 != nullptr);
            // rotate takes its step by reference and so needs a variable. One step moves the third
            // byte from 1 to 2.
            float d = 1.0f;
            byte3->rotate (d);
            c.updateFromState (true);
            expectEquals ((int) c.getNetworkEdit().ip[2], 2);
            expectEquals ((int) c.getNetworkEdit().gateway[2], 2, "the gateway follows the address");
            expect (c.getNetworkEdit().applyPending);
            // The pending change survives the way back: slot 7 now blinks as "Apply".
            c.switchScreen (30);
            c.updateFromState (true);
            auto* apply = slotAs<ControllerOscToLocalTriggerWithScreenChange> (c, 7);
            expect (apply != nullptr && apply->isBlinking() && apply->getTitle() == "Apply");
        }

        beginTest ("menu: the display contrast without a USB drive; network: auto IP in magenta");
        {
            ScopedPanelSettings panel;
            ScopedMixElementSettings settings;
            ConfigFixture f ({});
            auto& c = *f.controller;
            c.switchScreen (20);
            auto* contrast = slotAs<ControllerInstantLocalPropertySetFromSelection> (c, 4);
            expect (contrast != nullptr, c.getSlotClassName (4));
            if (contrast != nullptr)
            {
                expect (contrast->getTitle() == "DISPLY" && contrast->getLine2Text() == "Contrst");
                expectEquals (contrast->getOptions().size(), 41);
            }
            expectEquals (f.line (2, 3), juce::String ("-12dB"));
            // Either title passes; the check fixes just that slot 3 holds one of the two.
            expect (f.line (3, 1) == "JQZ I" || f.line (3, 1) == "JQZ U");

            // 169.254.x.x is the link-local range, from which a host picks an address itself when
            // no DHCP server answers.
            f.own = { juce::IPAddress ("169.254.7.8") };
            c.switchScreen (30);
            c.updateFromState (true);
            auto* dhcp = slotAs<ControllerText> (c, 1);
            expect (dhcp != nullptr && dhcp->getTitle() == "auto IP", dhcp != nullptr ? dhcp->getTitle() : "");
            if (dhcp != nullptr)
                expect (dhcp->getColour().getRed() == 255 && dhcp->getColour().getGreen() == 0 && dhcp->getColour().getBlue() == 255);
        }

        beginTest ("mask normalised to its prefix; address texts that do not parse give 0.0.0.0");
        {
            struct Case { const char* mask; int prefix; const char* normal; };
            for (auto k : { Case { "255.255.255.0", 24, "255.255.255.0" }, Case { "255.255.0.255", 16, "255.255.0.0" },
                            Case { "255.240.0.0", 12, "255.240.0.0" }, Case { "0.0.0.0", 0, "0.0.0.0" },
                            Case { "255.255.255.255", 32, "255.255.255.255" }, Case { "255.3.0.0", 8, "255.0.0.0" } })
            {
                auto bytes = VornaController::parseIpBytes (k.mask);
                // The bytes are rewritten in place and the prefix is the return value, so the text
                // is read after this call.
                expectEquals (VornaController::normaliseMask (bytes), k.prefix, k.mask);
                expectEquals (VornaController::ipBytesToText (bytes), juce::String (k.normal));
            }
            for (auto* bad : { "", "1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1.2.3.-4" })
                expectEquals (VornaController::ipBytesToText (VornaController::parseIpBytes (bad)), juce::String ("0.0.0.0"), bad);
        }
    }
};

// Construction enters the test in JUCE's global list, from which a runner takes it.
static VornaControllerConfigScreensTests vornaControllerConfigScreensTestsInstance;
