// The network, Dante, interface-card, router and clock accessors over small status trees,
// and the messages of the Dante address writer.

#include "GuiTestSupport.h"
#include "messaging/CodeTexts.h"

namespace
{
    // A status tree with the given entries in its "Status" child and settings in "Settings".
    std::unique_ptr<juce::XmlElement> makeEntriesTree (const juce::String& statusEntries, const juce::String& settings = {})
    {
        // Both fragments are pasted in as raw markup, so a caller must pass well-formed XML:
        // juce::parseXML returns null on a parse error, and the element would then be handed no
        // tree at all.
        return juce::parseXML ("<VORNA:gorvel><Status>" + statusEntries + "</Status><Settings>" + settings
                               + "</Settings></VORNA:gorvel>");
    }

    // The value lands unescaped between double quotes; text that itself holds quotes or angle
    // brackets has to be escaped first, as danteNetwork does.
    juce::String setting (const juce::String& name, const juce::String& value)
    {
        return "<VALUE name=\"" + name + "\" val=\"" + value + "\"/>";
    }

    // An element bound to a connection, holding a tree for its life.
    struct BoundElementFixture
    {
        // The fixture owns the tree while the element gets the bare pointer. The device type is
        // set before the tree is handed over; 3000 is the default, and the Dante address case
        // passes 6000 to reach the other branch.
        explicit BoundElementFixture (std::unique_ptr<juce::XmlElement> t, int deviceType = 3000) : tree (std::move (t))
        {
            connection.setDeviceType (deviceType);
            connection.setTarget (juce::IPAddress ("127.0.0.9"), 9110);
            element.setStatusXml (tree.get());
        }

        // Runs before the members are destroyed. The tree is declared last and so is freed first,
        // which would leave the element with a dangling pointer if it were not cleared here.
        ~BoundElementFixture() { element.setStatusXml (nullptr); }

        // Declared ahead of the element, which takes its address: the connection is thus built
        // earlier and destroyed later than its user.
        RecordingConnection connection;
        TestElement element { nullptr, nullptr, &connection };
        std::unique_ptr<juce::XmlElement> tree;
    };

    // The device list is an XML text stored inside an attribute, so its angle brackets and quotes
    // are turned into entities. The outer parse restores them, and the accessor has to parse the
    // value a second time. The replacements don't disturb one another, since none of the entities
    // contains a replaced character.
    juce::String danteNetwork (const juce::String& devices)
    {
        return "<Reporter Name=\"Dante\"><Dante>"
               + setting ("Network", juce::String ("<Network>" + devices + "</Network>").replace ("<", "&lt;")
                                         .replace (">", "&gt;").replace ("\"", "&quot;"))
               + "</Dante></Reporter>";
    }

    // The name equals that of the first device in the Dante list below, so the unit finds itself
    // among the listed devices.
    const juce::String unitSettings ("<Reporter Name=\"AppSettings\"><Settings><VALUE name=\"GorvelName\" val=\"Stage-Left\"/>"
                                     "</Settings></Reporter>");
}

// Feeds hand-written status XML to the accessors and compares the exact text or number that comes
// back; the last case reads the recorded messages instead. Every block builds its own fixtures, so
// a block can be changed without touching the others.
class OscGUIElementNetworkTests : public juce::UnitTest
{
public:
    OscGUIElementNetworkTests() : juce::UnitTest ("Element network and clock accessors", "gui") {}

    void runTest() override
    {
        beginTest ("unit addresses: fixed, zeroconf and DHCP; the fixed address compared exactly");
        {
            // The unit reports its addresses with prefix lengths, separated by semicolons, while
            // the FixedIP setting has no prefix length; the two can match only once the length is
            // set aside.
            const auto addresses = "<Reporter Name=\"VORNAgorvel\" LocalIP=\"192.168.1.10/24; 169.254.3.4/16\"/>";
            BoundElementFixture fixed (makeEntriesTree (addresses, setting ("FixedIP", "192.168.1.10")));
            expectEquals (fixed.element.getUnitIpDescription (false, true),
                          juce::String ("192.168.1.10/24 (Fixed); 169.254.3.4/16 (Zeroconf)"));
            // The first argument leaves out the entry that equals the fixed address, the second
            // adds the label in brackets. With both set only the zeroconf entry remains.
            expectEquals (fixed.element.getUnitIpDescription (true, true), juce::String ("169.254.3.4/16 (Zeroconf)"));
            expectEquals (fixed.element.getUnitIpDescription (false, false),
                          juce::String ("192.168.1.10/24; 169.254.3.4/16"));

            // 192.168.1.1 is the beginning of 192.168.1.10 but not that address.
            BoundElementFixture prefix (makeEntriesTree (addresses, setting ("FixedIP", "192.168.1.1")));
            // An entry that is neither the fixed address nor in the 169.254 range is labelled
            // DHCP.
            expectEquals (prefix.element.getUnitIpDescription (false, true),
                          juce::String ("192.168.1.10/24 (DHCP); 169.254.3.4/16 (Zeroconf)"));
            // No entry equals the fixed address, so leaving it out removes nothing; a comparison
            // by beginning would drop the first entry here.
            expectEquals (prefix.element.getUnitIpDescription (true, false),
                          juce::String ("192.168.1.10/24; 169.254.3.4/16"));

            BoundElementFixture none (makeEntriesTree ("<Reporter Name=\"VORNAgorvel\"/>"));
            expectEquals (none.element.getUnitIpDescription (false, true), juce::String ("x"));
            // Without a status tree the accessors still answer: "x" for the description, an
            // all-zero address for both fixed addresses, but an empty string for the gateway.
            TestElement bare;
            expectEquals (bare.getUnitIpDescription (true, true), juce::String ("x"));
            expectEquals (bare.getFixedIp(), juce::String ("0.0.0.0"));
            expectEquals (bare.getFixedDanteIp(), juce::String ("0.0.0.0"));
            expectEquals (bare.getFixedDanteGateway(), juce::String());
        }

        beginTest ("subnet mismatch: only one network under two prefix lengths warns");
        {
            struct Case { const char* unit; const char* own; int lines; };
            // A pair counts when both addresses share a network but differ in prefix length. In
            // row one /8 meets /24 inside network 10, giving one line; row two has equal lengths
            // and row three different networks, giving none. In row four the two 10 addresses and
            // the two 192.168 addresses each make a pair, and the cross pairs don't, giving two.
            const Case cases[] = { { "10.0.0.5/8", "10.0.0.9/24 (eth0);", 1 },
                                   { "10.0.0.5/24", "10.0.0.9/24 (eth0);", 0 },
                                   { "10.0.0.5/8", "192.168.0.9/24 (eth0);", 0 },
                                   { "10.0.0.5/8; 192.168.0.2/16", "10.0.0.9/24 (eth0);192.168.0.9/24 (wlan0);", 2 } };

            for (auto& c : cases)
            {
                const auto text = OscGUIElement::describeSubnetMismatches (c.unit, c.own);
                auto lines = juce::StringArray::fromTokens (text, "\n", "");
                // Each warning ends in a newline, so the split leaves an empty last entry that
                // would make the count one too high.
                lines.removeEmptyStrings();
                expectEquals (lines.size(), c.lines,
                              c.unit + juce::String (" / ") + c.own);
            }

            // Pins the exact text: the indentation, the closing newline, and the interface name in
            // brackets dropped from the computer's own address.
            expectEquals (OscGUIElement::describeSubnetMismatches ("10.0.0.5/8", "10.0.0.9/24 (eth0);"),
                          juce::String ("              <WARN>Subnet Mismatch 10.0.0.5/8 vs. THIS app: 10.0.0.9/24\n"));

            // The member reads the unit's addresses and the computer's own list.
            ScopedOwnMachineAddresses own (juce::Array<juce::IPAddress> { juce::IPAddress ("127.0.0.1") });
            // The unit's address and the given own address are both loopback ones, so a 192.168
            // address in the warning could come from neither of them.
            BoundElementFixture unit (makeEntriesTree ("<Reporter Name=\"VORNAgorvel\" LocalIP=\"127.0.0.2/16\"/>"));
            expect (! unit.element.getSubnetMismatchWarning().contains ("192.168"));
        }

        beginTest ("Dante devices: own units by model, consoles, others, and the default tag");
        {
            // The second device is expected in none of the three lists: neither its lower-case
            // maker nor its model may push it among the others. The third has a model without a
            // type name, so the raw model text is shown in its place.
            const auto devices = "<Device Name=\"Stage-Left\" Manu=\"VORNA\" Model=\"0000000000000001\"/>"
                                 "<Device Name=\"Hidden\" Manu=\"vorna\" Model=\"0000000000000998\"/>"
                                 "<Device Name=\"Side\" Manu=\"VORNA\" Model=\"00000000000000AB\"/>"
                                 "<Device Name=\"Desk\" Manu=\"DiGiCo\" Model=\"0000000600000001\"/>"
                                 "<Device Name=\"Amp\" Manu=\"Other Co\" Model=\"1\"/>";
            BoundElementFixture f (makeEntriesTree (danteNetwork (devices) + unitSettings));

            // The entry already present shows that the call appends to the caller's lists and does
            // not clear them.
            juce::StringArray own, consoles, others { "kept" };
            f.element.getDanteDeviceList (own, consoles, others, true);
            expectEquals (own.joinIntoString ("|"),
                          "Stage-Left | " + getDeviceTypeName (1000) + " (default)|Side | 00000000000000AB");
            expectEquals (consoles.joinIntoString ("|"), juce::String ("Desk | DiGiCo | XJQ-Dante"));
            expectEquals (others.joinIntoString ("|"), juce::String ("kept|Amp | Other Co"));

            // Needed because the call appends: without it own[0] would still be the tagged entry
            // of the first call.
            own.clear();
            f.element.getDanteDeviceList (own, consoles, others, false);
            expectEquals (own[0], "Stage-Left | " + getDeviceTypeName (1000));

            // Asked in lower case although the list has capitals: device names are matched without
            // regard to case.
            expect (f.element.isDanteDeviceVisible ("stage-left"));
            expect (f.element.isOwnDanteDeviceVisible());
            expect (! f.element.isDanteDeviceVisible ("Nobody"));
            expectEquals (f.element.getUnitDanteName(), juce::String ("Stage-Left"));

            // Markup the safe reader refuses lists nothing.
            BoundElementFixture hostile (makeEntriesTree (danteNetwork ("<!DOCTYPE x [<!ENTITY a \"b\">]><Device Name=\"A\" Manu=\"VORNA\"/>")));
            // These lists start empty, so the check shows that the call added nothing, even though
            // a device entry follows the declaration.
            juce::StringArray a, b, c;
            hostile.element.getDanteDeviceList (a, b, c, true);
            expect (a.isEmpty() && b.isEmpty() && c.isEmpty());
        }

        beginTest ("Dante subscriptions and the Tirne module");
        {
            auto subscriptions = [] (const juce::String& rx1, const juce::String& rx2)
            {
                return "<Reporter Name=\"Dante\"><Dante>" + setting ("SubscriptionRX1", rx1)
                       + setting ("SubscriptionRX2", rx2) + "</Dante></Reporter>";
            };

            // An empty second subscription does not count as unresolved.
            BoundElementFixture fine (makeEntriesTree (subscriptions ("Desk@Dante", "")));
            expect (fine.element.areDanteSubscriptionsResolved());
            BoundElementFixture unresolved (makeEntriesTree (subscriptions ("Desk UNRESOLVED", "")));
            expect (! unresolved.element.areDanteSubscriptionsResolved());
            // The fault is now in the second subscription with the first one empty, so either of
            // the two is enough to fail the check.
            BoundElementFixture error (makeEntriesTree (subscriptions ("", "error 7")));
            expect (! error.element.areDanteSubscriptionsResolved());
            // Without a Dante entry the answer is false, not true by default. The fixture is used
            // again below for the empty module label.
            BoundElementFixture missing (makeEntriesTree ("<Reporter Name=\"Other\"/>"));
            expect (! missing.element.areDanteSubscriptionsResolved());

            // A tree without "Status" goes to the log, with its secrets left out.
            LogCapture log;
            BoundElementFixture noStatus (juce::parseXML ("<VORNA:gorvel><Settings>" + setting ("PW", "hunter2")
                                              + setting ("UnitName", "Left") + "</Settings></VORNA:gorvel>"));
            expect (! noStatus.element.areDanteSubscriptionsResolved());
            // UnitName has to appear, which proves that the tree was logged and that just the
            // password's value was left out.
            const auto lines = log.getLines().joinIntoString ("\n");
            expect (lines.contains ("ERROR: ") && lines.contains ("UnitName") && ! lines.contains ("hunter2"), lines);

            // This tree and the next carry the same address, but it is returned only for Ready 1.
            // The label tells three cases apart: a ready module, one that is not ready, and a tree
            // without the entry.
            BoundElementFixture ready (makeEntriesTree ("<Reporter Name=\"TirneDante\" Ready=\"1\" IP=\"10.1.1.1\" DanteName=\"T1\" ProtocolVersion=\"4\"/>"));
            expectEquals (ready.element.getTirneDanteIp(), juce::String ("10.1.1.1"));
            expectEquals (ready.element.getDanteModuleLabel(), juce::String ("VORNTE"));
            BoundElementFixture notReady (makeEntriesTree ("<Reporter Name=\"TirneDante\" Ready=\"0\" IP=\"10.1.1.1\"/>"));
            expectEquals (notReady.element.getTirneDanteIp(), juce::String());
            expectEquals (notReady.element.getDanteModuleLabel(), juce::String ("HC"));
            expectEquals (missing.element.getDanteModuleLabel(), juce::String());
        }

        beginTest ("interface cards and channel counts");
        {
            // Two numberings meet here: the router gives XJQ1 the ID 3, while its card is port 1
            // in the other reporter. The mute check takes the router's ID, the card accessors take
            // the card's port.
            const auto router = "<Reporter Name=\"Router\"><P Name=\"XJQ1\" ID=\"3\" nOut=\"64\" nIn=\"48\" Muted=\"1\" Signal=\"1\"/>"
                                "<P Name=\"XJQ2\" ID=\"4\" nOut=\"64\"/><P Name=\"Dante\" ID=\"5\" nOut=\"32\"/></Reporter>";
            const auto cards = "<Reporter Name=\"XJQInterface\">"
                               "<XjqPort ID=\"1\" Ready=\"1\" CardTypeString=\"Optocore\">"
                               "<CardStatus nInputs=\"32\" nOutputs=\"24\"/>"
                               "<CardDetails OptocoreOutputs0=\"16\" OptocoreInputs0=\"40\" ClockLockedOnPort1=\"1\"/></XjqPort>"
                               "<XjqPort ID=\"2\" Ready=\"1\" CardTypeString=\"none\"/></Reporter>";
            BoundElementFixture f (makeEntriesTree (juce::String (router) + cards, setting ("A", "1")));

            // The card's details win over the router: 16 is OptocoreOutputs0, not the router's
            // nOut of 64, and the output count of 24 is the card's nOutputs. XJQ2 has card type
            // "none" and Dante has no card entry, so both fall back to nOut; an unknown name gives
            // 0.
            expectEquals (f.element.getInterfaceChannelCount ("XJQ1"), 16);
            expectEquals (f.element.getInterfaceOutputChannelCount ("XJQ1"), 24);
            expectEquals (f.element.getInterfaceChannelCount ("XJQ2"), 64);
            expectEquals (f.element.getInterfaceChannelCount ("Dante"), 32);
            expectEquals (f.element.getInterfaceChannelCount ("Missing"), 0);
            expectEquals (f.element.getInterfaceCardType (1), juce::String ("Optocore"));
            expectEquals (f.element.getOptocoreOutputs (1), 16);
            // Card 1 has details but no ID among them, which gives 0; card 2 has no details at
            // all, which gives -1.
            expectEquals (f.element.getOptocoreId (1), 0);
            expectEquals (f.element.getOptocoreOutputs (2), -1);
            // The second argument counts from 1 and the attribute's suffix from 0: port 2 reads
            // ClockLockedOnPort1, while port 1 finds no attribute and gives -1.
            expectEquals (f.element.getClockLockedOnPort (1, 2), 1);
            expectEquals (f.element.getClockLockedOnPort (1, 1), -1);
            expect (f.element.hasInterfaceCardStatus());
            // A port without the Muted or Signal attribute counts as not muted and without signal.
            expect (f.element.isRouterPortMuted (3) && ! f.element.isRouterPortMuted (4));
            expect (f.element.hasRouterSignal ("XJQ1") && ! f.element.hasRouterSignal ("Dante"));
        }

        beginTest ("clock status: no signal, muted with a rate mismatch, locked, no lock");
        {
            // The master port is listed with a signal, so these trees get past the no-signal
            // answer and just the two clock flags vary.
            auto clock = [] (const juce::String& attributes)
            {
                return "<Reporter Name=\"Router\" Master=\"Dante\" SpeedMode=\"1\" ClockValue=\"44100 (ext)\" " + attributes
                       + "><P Name=\"Dante\" Signal=\"1\"/></Reporter>";
            };

            BoundElementFixture muted (makeEntriesTree (clock ("ClockMuted=\"1\" ClockLocked=\"1\"")));
            // Muting is reported even though the clock is locked. The 44100 is the number at the
            // start of ClockValue; 48000 stands nowhere in the tree and has to be derived.
            expectEquals (muted.element.getClockStatusText(), juce::String ("MUTED. Samplerate mismatch: 48000 vs 44100"));
            expectEquals (muted.element.getClockValue(), 44100);
            BoundElementFixture locked (makeEntriesTree (clock ("ClockMuted=\"0\" ClockLocked=\"1\"")));
            // The same rates as above, yet no mismatch is reported once the clock is not muted;
            // "Hz" goes between the number and its suffix.
            expectEquals (locked.element.getClockStatusText(), juce::String ("44100Hz (ext)"));
            BoundElementFixture noLock (makeEntriesTree (clock ("ClockMuted=\"0\" ClockLocked=\"0\"")));
            expectEquals (noLock.element.getClockStatusText(), juce::String ("No Lock."));
            // The master names a port that the router does not list, which counts as no signal;
            // without a tree the text is empty instead.
            BoundElementFixture noSignal (makeEntriesTree ("<Reporter Name=\"Router\" Master=\"Other\"/>"));
            expectEquals (noSignal.element.getClockStatusText(), juce::String ("NO SIGNAL. "));
            TestElement bare;
            expectEquals (bare.getClockStatusText(), juce::String());
        }

        beginTest ("the Dante address: three properties and a renewal on a second-generation surface, else one message");
        {
            BoundElementFixture surface (makeEntriesTree ("<Reporter Name=\"VORNAgorvel\" HardwareVersion=\"2.0\"/>"), 6000);
            surface.element.setFixedDanteIp ("10.2.0.5", "255.255.0.0", "10.2.0.1");
            // The joined string fixes the order as well as the count: the renewal must come after
            // all three properties. Just the message addresses are compared, not their arguments.
            expectEquals (surface.connection.getAddresses().joinIntoString (","),
                          juce::String ("/VORNAgorvel/Hardware/SetProperty,/VORNAgorvel/Hardware/SetProperty,"
                                        "/VORNAgorvel/Hardware/SetProperty,/VORNAgorvel/Hardware/renewIPs"));

            // The hardware version is the same as above and only the device type differs, so the
            // version alone must not select the property messages.
            BoundElementFixture unit (makeEntriesTree ("<Reporter Name=\"VORNAgorvel\" HardwareVersion=\"2.0\"/>"), 3000);
            unit.element.setFixedDanteIp ("10.2.0.5", "255.255.0.0", "10.2.0.1");
            expectEquals (unit.connection.getAddresses().joinIntoString (","), juce::String ("/VORNAgorvel/Hardware/DanteIP"));
        }
    }
};

// Constructing a juce::UnitTest adds it to the list the runner works through; without this object
// the class would compile but its tests would not run.
static OscGUIElementNetworkTests oscGUIElementNetworkTests;
