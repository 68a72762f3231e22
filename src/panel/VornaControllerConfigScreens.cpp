// The configuration screens of the front panel: the menu (20), the expert network settings
// (21), audio (23), the address, mask and gateway editors (27-29) and the network settings
// (30), and their refresh.
#include "VornaController.h"

#include "ControllerLocalPropertySet.h"
#include "ControllerPresetHandling.h"
#include "ControllerText.h"
#include "ControllerTriggers.h"
#include "ControllerWithIndex.h"
#include "gui/toolkit/ColourTheme.h"
#include "hardware/UnitConfiguration.h"
#include "messaging/AppSettings.h"
#include "messaging/HardwareMessages.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"

namespace
{
    // Shown as plain text in the fourth element of the menu screen; nothing in these functions
    // compares it.
    constexpr const char* versionText = "5.6.12";
    // The number getDeviceTypeFromSerial must return for this unit's own serial to count as the
    // control surface with IP core; the menu then shows "JQZ U" instead of "JQZ I".
    constexpr int controlSurfaceWithIpCoreType = 6000;

    void ledOf (ControllerDisplayWithRGBLED& e, juce::Colour c) { e.setColour (c.getARGB(), false); }

    // The number k given to an element counts from 1, while Slots is indexed from 0, so element 8
    // is slots[7]. The pointer returned here has no owner until the caller adds it to slots, an
    // OwnedArray that deletes it.
    ControllerScreenChange* back (int k, OscMsgSenderAdvanced* s, VornaController* c, int target)
    {
        auto* e = new ControllerScreenChange (k, s, c);
        e->setLine3TextLeft ("<< BACK");
        e->setScreen (target);
        return e;
    }

    // Leaves the message unset, because each caller supplies its own with setMessage. The target
    // may be the screen already shown, as on screen 23, where a push sends a message and stays on
    // the page.
    ControllerOscToLocalTriggerWithScreenChange* trigger (int k, OscMsgSenderAdvanced* s, VornaController* c,
                                                          const juce::String& title, const juce::String& line2,
                                                          const juce::String& line3, int target)
    {
        auto* e = new ControllerOscToLocalTriggerWithScreenChange (k, s, c);
        e->setTitle (title);
        e->setLine2Text (line2);
        e->setLine3TextRight (line3);
        e->setScreen (target);
        return e;
    }

    // The options of the Dante follow selector.
    juce::StringArray danteFollowOptions (VornaController& c, const juce::String& deviceName)
    {
        // The list comes out as "default", then possibly the configured name, "*OFF*", the own,
        // console and other devices, and three fixed names. The order matters, since selectors
        // store their position as an index into it.
        juce::StringArray own, console, other;
        c.getDanteDeviceList (own, console, other, false);
        juce::StringArray options ("*OFF*");
        options.addArray (own);
        options.addArray (console);
        options.addArray (other);
        options.addArray ({ "Device1", "Device2", "Device3" });
        options.insert (0, "default");
        // A configured device that is not in the device list still gets an entry, so the selector
        // can show it. With "Stage" configured and only "Desk" listed, the result starts
        // "default", "Stage", "*OFF*", "Desk". The name goes in after "default" so that index 0
        // keeps its meaning.
        if (deviceName.isNotEmpty() && ! options.contains (deviceName))
            options.insert (1, deviceName);
        return options;
    }

    // Slot 8 of the audio screen when a device is named or the own Dante device is not visible. It
    // is also called from the refresh, so it must build a complete element without help from
    // buildConfigScreen.
    ControllerLocalPropertySetFromSelection* danteFollowSelector (VornaController& c, const juce::String& deviceName)
    {
        auto* e = new ControllerLocalPropertySetFromSelection (8, c.getSender(), &c);
        e->setTitle ("Dante");
        e->setLine2Text ("Follow");
        e->setScreen (23);
        const auto options = danteFollowOptions (c, deviceName);
        e->setOptions ("DanteFollowName", options, "default");
        // An empty name means position 0, "default". Otherwise the name is found in the list, as
        // danteFollowOptions inserts it when it is absent; jmax keeps a failed search (-1) from
        // becoming a position.
        e->setPosition (deviceName.isEmpty() ? 0 : juce::jmax (0, options.indexOf (deviceName)));
        return e;
    }

    // The other form of slot 8: a plain switch that writes 1 to DanteAutoConnect, the counterpart
    // of the OFF element in slot 7, which writes 0.
    ControllerLocalPropertySet* danteFollowOn (VornaController& c)
    {
        auto* e = new ControllerLocalPropertySet (8, c.getSender(), &c);
        e->setTitle ("Dante");
        e->setLine2Text ("Follow");
        e->setLine3TextRight ("ON");
        e->setScreen (23);
        e->setProperty ("DanteAutoConnect", 1, 0);
        e->setLedColour (0);
        return e;
    }

    // Returns a bare number element; range, allowed values, preferred values and index are left to
    // the caller, since they differ for every address byte and VLAN id.
    ControllerWithLimitedNumber* number (int k, VornaController& c)
    {
        return new ControllerWithLimitedNumber (k, c.getSender(), &c);
    }

    // The gain is text without a unit. Callers append "dB" for display and compare it as a string
    // with "-12", "0" and "+12", so the plus sign is part of the match.
    juce::String phonesGain (VornaController& c) { return c.getHeadphoneGain(); }
}

//==============================================================================
VornaController::IpBytes VornaController::parseIpBytes (const juce::String& text)
{
    IpBytes bytes {};
    const auto parts = juce::StringArray::fromTokens (text.trim(), ".", {});
    if (parts.size() != 4)
        return bytes;

    for (int i = 0; i < 4; ++i)
    {
        // The empty test catches texts such as "10..0.1", which also split into four parts.
        // Limiting the length to three digits keeps getIntValue far from overflow. A bad part
        // returns a fresh zero array, so bytes already parsed do not leak out.
        if (! parts[i].containsOnly ("0123456789") || parts[i].isEmpty() || parts[i].length() > 3 || parts[i].getIntValue() > 255)
            return {};
        bytes[(size_t) i] = (juce::uint8) parts[i].getIntValue();
    }
    return bytes;
}

juce::String VornaController::ipBytesToText (const IpBytes& b)
{
    return juce::String (b[0]) + "." + juce::String (b[1]) + "." + juce::String (b[2]) + "." + juce::String (b[3]);
}

int VornaController::normaliseMask (IpBytes& mask)
{
    int prefix = 0;
    for (auto byte : mask)
    {
        // Stays -1 for 0 and for bytes whose one bits are not contiguous from the left, such as
        // 200; the count then ends before that byte.
        int ones = -1;
        switch (byte)
        {
            case 128: ones = 1; break; case 192: ones = 2; break; case 224: ones = 3; break; case 240: ones = 4; break;
            case 248: ones = 5; break; case 252: ones = 6; break; case 254: ones = 7; break; case 255: ones = 8; break;
            default: break;
        }
        if (ones < 0)
            break;
        prefix += ones;
        if (ones < 8)
            break;
    }

    for (int i = 0; i < 4; ++i)
    {
        // For a prefix of 22 the four bytes get 8, 8, 6 and 0 bits, the last one clamped up from
        // -2. Six bits give 0xff << 2 = 1020, and the & 0xff cuts that to 252.
        const int bits = juce::jlimit (0, 8, prefix - 8 * i);
        mask[(size_t) i] = (juce::uint8) (bits == 0 ? 0 : (0xff << (8 - bits)) & 0xff);
    }
    return prefix;
}

bool VornaController::isUsbDriveUsable()
{
    // Both conditions are needed: a drive state of exactly 1 and the partition sda1 mounted. The
    // menu offers the log and preset transfers on this result.
    return getUsbDriveState() == 1 && isUsbPartitionMounted ("sda1");
}

bool VornaController::isLostrepaneIPCoreDevice()
{
    return getDeviceTypeFromSerial (getOwnSerial()) == controlSurfaceWithIpCoreType;
}

//==============================================================================
void VornaController::prepareConfigScreen (int screen)
{
    // Repairs the edit buffer for screens 21 and 30 before their elements read it; other screens
    // leave it untouched.
    auto& n = networkEdit;

    if (screen == 21)
    {
        // The cast makes one comparison catch negatives as well, because -1 becomes a huge
        // unsigned number. The refresh of screen 30 sets the id to -1 on purpose, so entering
        // screen 21 from there loads the unit's current id here.
        if ((unsigned int) n.controlVlanId > 4094u)
        {
            const int unit = getControlVlanId();
            VornaLog::write (" controlVLAN id out of range was: " + juce::String (n.controlVlanId) + " now: " + juce::String (unit));
            n.controlVlanId = unit;
        }
        // 1 is the one id accepted for Dante, matching the range 1 to 1 given to its element on
        // screen 21. The -1 left by screen 30 also ends up as 1 here.
        if (n.danteVlanId != 1)
        {
            VornaLog::write ("CRITICAL: DanteVLAN id out of range was: " + juce::String (n.danteVlanId) + " now: "
                             + juce::String (getDanteVlanId()));
            n.danteVlanId = 1;
        }
    }
    else if (screen == 30)
    {
        // Only values that are still all zeros are filled in, so edits made on screens 27 to 29
        // survive the return to screen 30. The address comes first because gateway and mask
        // defaults depend on it.
        const IpBytes none {};
        if (n.ip == none)
            n.ip = parseIpBytes (getFixedIp());
        if (n.gateway == none && n.ip != none)
        {
            n.gateway = n.ip;
            n.gateway[3] = 1;
        }
        if ((n.mask == none || n.mask[0] == 0) && n.ip != none)
            n.mask = { 255, 255, 255, 0 };
    }
}

// Each branch adds its elements strictly from slot 1 to slot 8, because the position in slots is
// what refreshConfigScreen later uses to find them. Adding, dropping or reordering an element here
// means changing the indices there. The branch ends with a return so that the fallback at the
// bottom does not add eight more.
void VornaController::buildConfigScreen (VornaController& controller, int screen, Slots& slots)
{
    auto* s = controller.getSender();
    auto* c = &controller;
    auto& n = controller.networkEdit;
    const bool connected = controller.isConnectedNow();
    const auto purple = getVornaPurpleColour();

    // Fills unused positions, both ends included, so that later elements keep their index.
    auto offs = [&] (int from, int to)
    {
        for (int k = from; k <= to; ++k)
            slots.add (new ControllerTextOff (k, s, c));
    };

    if (screen == 20)
    {
        auto* assign = new ControllerScreenChange (1, s, c);
        assign->setTitle ("ASSIGN");
        assign->setLine2Text (s != nullptr ? s->getUserName() : juce::String());
        if (auto* user = controller.getUser())
            assign->setLine3TextRight (user->getName());
        // Without a connection the first element blinks red and leads to the mix selection, where
        // a user can be assigned.
        assign->setBlinking (! connected);
        ledOf (*assign, connected ? purple : juce::Colours::red);
        assign->setScreen (mixSelectionScreen);
        slots.add (assign);

        // No address is set here; refreshConfigScreen writes this unit's last own address into the
        // element.
        auto* net = new ControllerScreenChange (2, s, c);
        net->setTitle ("NET");
        net->setScreen (30);
        slots.add (net);

        auto* audio = new ControllerScreenChange (3, s, c);
        audio->setTitle ("AUDIO");
        audio->setLine2Text ("Phones");
        audio->setLine3TextRight (phonesGain (controller) + "dB");
        audio->setScreen (23);
        slots.add (audio);

        auto* version = new ControllerScreenChange (4, s, c);
        version->setTitle (juce::String ("JQZ") + (isLostrepaneIPCoreDevice() ? " U" : " I"));
        version->setLine2Text (getOwnUnitName());
        version->setLine3TextRight (versionText);
        // The LED test screen can be reached from here only when the factory test setting is on;
        // otherwise the element is given no target screen.
        if (getAppSettings()->getBoolValue ("PvrxFactoryTest", false))
            version->setScreen (24);
        slots.add (version);

        // Slot 5 has two uses: log and preset transfers while a USB drive is usable, the display
        // contrast otherwise. The USB element takes no slot number, but being added fifth it still
        // lands in slots[4].
        if (controller.isUsbDriveUsable())
        {
            auto* usb = new ControllerOscToMultipleLocalTrigger (s, c);
            usb->addOption ("USB", "Log", "<>", oscpkt::Message ("/Vg/co/CopyLogToUSB"));
            usb->addOption ("USB", "Export", "<>", oscpkt::Message ("/VORNAgorvel/Hardware/LostrepanePresetTransferInternaltoUSB"));
            usb->addOption ("USB", "Import", "<>", oscpkt::Message ("/VORNAgorvel/Hardware/LostrepanePresetTransferUSBtoInternal"));
            usb->setOverlayText ("DONE.");
            slots.add (usb);
        }
        else
        {
            auto* contrast = new ControllerInstantLocalPropertySetFromSelection (5, s, c);
            contrast->setTitle ("DISPLY");
            contrast->setLine2Text ("Contrst");
            contrast->setLedColour (juce::Colours::white.getARGB());
            contrast->setScreen (20);
            juce::StringArray options;
            // Gives 41 entries, so position = value + 20: "-5" is at 15 and "0" at 20. A stored
            // text outside the list is not found and falls to position 0, which is "-20".
            for (int v = -20; v <= 20; ++v)
                options.add (juce::String (v));
            contrast->setOptions ("DisplayContrast", options, "0");
            const int at = options.indexOf (getAppSettings()->getValue ("DisplayContrast", "0"));
            contrast->setPosition (juce::jlimit (0, 40, juce::jmax (0, at)));
            slots.add (contrast);
        }

        if (connected)
        {
            // Slots 6, 7 and 8 get remove, save and load in that order, picked by k - 6. Presets
            // are offered only while connected.
            const int modes[] = { ControllerPresetHandling::remove, ControllerPresetHandling::save, ControllerPresetHandling::load };
            for (int k = 6; k <= 8; ++k)
            {
                auto* preset = new ControllerPresetHandling (k, s, c);
                preset->setMode (modes[k - 6]);
                slots.add (preset);
            }
        }
        else
        {
            offs (6, 8);
        }
        return;
    }

    if (screen == 21)
    {
        slots.add (back (1, s, c, 30));

        auto* reset = trigger (2, s, c, "Reset!", "Factory", "Defaults", 20);
        reset->setOverlayText ("REVERTING TO FACTORY SETTINGS NOW...");
        // The message carries this unit's own serial number.
        reset->setMessage (makeFactoryResetMessage (getOwnSerial(), false));
        slots.add (reset);

        offs (3, 3);

        // The index comes from the edit buffer, which prepareConfigScreen must have brought into
        // range first. The refresh reads this element back as slots[3].
        auto* control = number (4, controller);
        control->setTitle ("Control");
        control->setLine2Text ("VLAN ID");
        control->setRange (1, 4094);
        control->setPreferred (1);
        control->setPreferred (controller.getControlVlanId());
        control->setIndex (n.controlVlanId);
        slots.add (control);

        auto* dante = number (5, controller);
        dante->setTitle ("Dante");
        dante->setLine2Text ("VLAN ID");
        dante->setPreferred (1);
        // A range of one value pins the id to 1, and with the id at 1 the element is switched off
        // a few lines below; it still fills slots[4] for the refresh.
        dante->setRange (1, 1);
        dante->fillAllowedFromRange();
        dante->setIndex (n.danteVlanId);
        if (n.danteVlanId <= 1)
            dante->switchOff();
        slots.add (dante);

        // Starts switched off. The refresh gives it its title, message and target once a VLAN id
        // has been changed.
        auto* apply = new ControllerOscToLocalTriggerWithScreenChange (6, s, c);
        apply->switchOff();
        slots.add (apply);

        offs (7, 7);

        auto* danteIp = trigger (8, s, c, "Reset", "Dante", "IP", 20);
        ledOf (*danteIp, juce::Colours::white);
        danteIp->setOverlayText ("RESETTING DANTE IP ADDRESS");
        danteIp->setMessage (makeDanteIpDhcpMessage());
        slots.add (danteIp);
        return;
    }

    if (screen == 23)
    {
        const auto gain = phonesGain (controller);
        const float boost = controller.getMicBoost();
        slots.add (back (1, s, c, 20));

        // line3 is the text for the display, value is what gets sent and what the current gain is
        // compared with; both must be kept in step, as must the gains array in
        // refreshConfigScreen.
        struct Phones { const char* line2; const char* line3; const char* value; };
        const Phones phones[] = { { "for IEMs", "-12dB", "-12" }, { "regular", "0dB", "0" }, { "loud", "+12dB", "+12" } };
        for (int i = 0; i < 3; ++i)
        {
            auto* e = trigger (2 + i, s, c, "Phones", phones[i].line2, phones[i].line3, 23);
            e->setMessage (makeHeadphoneGainSelectMessage (phones[i].value));
            if (gain == phones[i].value)
                ledOf (*e, purple);
            slots.add (e);
        }

        auto* micRegular = trigger (5, s, c, "Amb Mic", "regular", "0dB", 23);
        micRegular->setMessage (makeMicBoostMessage (0.0f));
        // The two microphone choices send 0 and 20, and the threshold of 10 lies between them, so
        // any ordinary reading lights one of the pair; exactly 10 counts as regular.
        if (boost <= 10.0f)
            ledOf (*micRegular, purple);
        slots.add (micRegular);

        auto* micLoud = trigger (6, s, c, "Amb Mic", "loud", "+20dB", 23);
        micLoud->setMessage (makeMicBoostMessage (20.0f));
        if (boost > 10.0f)
            ledOf (*micLoud, purple);
        slots.add (micLoud);

        auto* off = new ControllerLocalPropertySet (7, s, c);
        off->setTitle ("Dante");
        off->setLine2Text ("Follow");
        off->setLine3TextRight ("OFF");
        off->setScreen (23);
        off->setProperty ("DanteAutoConnect", 0, 0);
        slots.add (off);

        const auto deviceName = controller.getDanteDeviceName();
        // The refresh repeats this same test to decide whether slot 8 must change its type. If the
        // two differ, the element is replaced on the refresh that follows the build.
        if (deviceName.isEmpty() && controller.isOwnDanteDeviceVisible())
            slots.add (danteFollowOn (controller));
        else
            slots.add (danteFollowSelector (controller, deviceName));
        return;
    }

    if (screen == 27 || screen == 28 || screen == 29)
    {
        auto* b = back (1, s, c, 30);
        if (screen == 27)
            ledOf (*b, juce::Colours::white);
        slots.add (b);
        offs (2, 3);

        auto* label = new ControllerText (4, s, c);
        label->setTitle ("CHANGE");
        label->setLine2Text (screen == 27 ? "IP" : (screen == 28 ? "Subnet" : "default"));
        label->setLine3TextLeft (screen == 27 ? "Address" : (screen == 28 ? "Mask" : "GW"));
        slots.add (label);

        // The allowed values confine the address to the private ranges 10.x, 172.16 to 172.31 and
        // 192.168. The bytes are built from left to right because each choice narrows the next.
        if (screen == 27)
        {
            auto* b1 = number (5, controller);
            for (int v : { 192, 172, 10 })
                b1->addAllowed (v);
            b1->setPreferred (172);
            b1->setPreferred (10);
            b1->setIndex (n.ip[0]);
            // Reads back what the element accepted, since the element may not hold the byte it was
            // given. The branches for the second byte and the preferred third byte then work from
            // the accepted value.
            n.ip[0] = (juce::uint8) b1->getIndex();
            slots.add (b1);

            auto* b2 = number (6, controller);
            if (n.ip[0] == 192)
            {
                b2->setPreferred (168);
                b2->addAllowed (168);
            }
            else if (n.ip[0] == 10)
            {
                b2->setPreferred (10);
                b2->addAllowed (10);
            }
            else if (n.ip[0] == 172)
            {
                // The 172 range covers 16 to 31 in the second byte, whereas 192 and 10 leave a
                // single choice, 168 and 10.
                b2->setRange (16, 31);
                b2->fillAllowedFromRange();
                b2->setPreferred (16);
            }
            b2->setIndex (n.ip[1]);
            n.ip[1] = (juce::uint8) b2->getIndex();
            slots.add (b2);

            auto* b3 = number (7, controller);
            b3->setRange (0, 255);
            b3->setPreferred (n.ip[0] == 10 ? 10 : 1);
            b3->setIndex (n.ip[2]);
            n.ip[2] = (juce::uint8) b3->getIndex();
            slots.add (b3);

            auto* b4 = number (8, controller);
            // Excludes 0 and 255, the network and broadcast addresses of a /24 network. This byte
            // is not read back here; the refresh copies it into the buffer if the element's index
            // differs.
            b4->setRange (1, 254);
            b4->setIndex (n.ip[3]);
            slots.add (b4);
        }
        else if (screen == 28)
        {
            auto* m1 = number (5, controller);
            m1->setIndex (n.mask[0]);
            // One possible value, so an edited mask has at least the first eight bits set. The
            // other bytes are set independently and may not form a continuous mask; the refresh of
            // screen 30 puts that right with normaliseMask.
            m1->setRange (255, 255);
            slots.add (m1);

            auto* m2 = number (6, controller);
            m2->setIndex (n.mask[1]);
            m2->setPreferred (255);
            m2->setNetmaskValues();
            slots.add (m2);

            auto* m3 = number (7, controller);
            m3->setIndex (n.mask[2]);
            m3->setPreferred (0);
            m3->setPreferred (255);
            m3->setNetmaskValues();
            slots.add (m3);

            auto* m4 = number (8, controller);
            m4->setIndex (n.mask[3]);
            m4->setPreferred (0);
            m4->setPreferred (192);
            m4->setNetmaskValues();
            slots.add (m4);
        }
        else
        {
            for (int i = 0; i < 4; ++i)
            {
                auto* g = number (5 + i, controller);
                g->setIndex (n.gateway[(size_t) i]);
                // Suggests a gateway inside the address's own network: the first three bytes of
                // the address, then 1.
                g->setPreferred (i < 3 ? n.ip[(size_t) i] : 1);
                slots.add (g);
            }
        }
        return;
    }

    if (screen == 30)
    {
        slots.add (back (1, s, c, 20));

        auto* dhcp = new ControllerOscToLocalTriggerWithScreenChange (2, s, c);
        dhcp->setScreen (20);
        dhcp->setMessage (makeFixedIpMessage ("0.0.0.0", "0.0.0.0", "0.0.0.0"));
        dhcp->setOverlayText ("USING DHCP OR ZERO CONF IP CONFIGURATION");
        if (controller.getFixedIp() == "0.0.0.0")
            ledOf (*dhcp, purple);
        slots.add (dhcp);

        auto* expert = new ControllerScreenChange (3, s, c);
        expert->setTitle ("Expert");
        expert->setScreen (21);
        slots.add (expert);

        auto* renew = trigger (4, s, c, "Renew", "IPs", {}, 20);
        renew->setMessage (oscpkt::Message ("/VORNAgorvel/Hardware/renewIPs"));
        renew->setOverlayText ("RENEWING IPs IN PROGRESS");
        slots.add (renew);

        // The address and mask elements carry no message and serve as links to their editors. The
        // refresh writes the current bytes into them.
        auto* ip = new ControllerOscToLocalTriggerWithScreenChange (5, s, c);
        ip->setTitle ("IP");
        ip->setScreen (27);
        slots.add (ip);

        auto* mask = new ControllerOscToLocalTriggerWithScreenChange (6, s, c);
        mask->setTitle ("Mask");
        mask->setScreen (28);
        slots.add (mask);

        auto* gateway = new ControllerOscToLocalTriggerWithScreenChange (7, s, c);
        gateway->setScreen (20);
        gateway->switchOff();
        slots.add (gateway);

        auto* apply = new ControllerOscToLocalTriggerWithScreenChange (8, s, c);
        apply->setPort (9110);
        // The message is put together here, once, from the edit buffer as it stands when the
        // screen is built. The refresh changes this element's text, LED and overlay text but not
        // its message, so changed bytes reach it only through another build.
        apply->setMessage (makeFixedIpMessage (ipBytesToText (n.ip), ipBytesToText (n.mask), ipBytesToText (n.gateway)));
        apply->setScreen (20);
        slots.add (apply);
        return;
    }

    // A screen number without a branch above still gets eight elements, all switched off.
    offs (1, numSlots);
}

//==============================================================================
void VornaController::refreshConfigScreen (Slots& slots)
{
    // Runs against the screen that is built (shownScreen), so the indices match the elements in
    // slots. OwnedArray returns null for an index out of range and dynamic_cast passes null on, so
    // a missing or differently typed element is skipped.
    auto& n = networkEdit;
    const int screen = shownScreen;

    auto numberAt = [&] (int slot) { return dynamic_cast<ControllerWithLimitedNumber*> (slots[slot]); };

    if (screen == 20)
    {
        // Returning to the menu discards unapplied address edits: the pending flag is cleared and
        // all three buffers are loaded again from the unit's fixed settings. The edits therefore
        // live only while moving between screen 30 and its editors.
        n.applyPending = false;
        n.ip = parseIpBytes (getFixedIp());
        n.mask = parseIpBytes (getFixedSubnet());
        n.gateway = parseIpBytes (getFixedGateway());

        if (auto* audio = dynamic_cast<ControllerScreenChange*> (slots[2]))
        {
            audio->setTitle ("AUDIO");
            audio->setLine3TextRight (phonesGain (*this) + "dB");
        }
        if (auto* address = dynamic_cast<ControllerScreenChange*> (slots[1]))
        {
            const auto own = ownAddressSource ? ownAddressSource() : updateOwnIpAddresses();
            // With no address at all the element keeps its previous text. Of several addresses the
            // last one is shown.
            if (! own.isEmpty())
            {
                const auto last = own.getLast();
                address->setIpAddressText (last.address[0], last.address[1], last.address[2], last.address[3]);
            }
        }
    }
    else if (screen == 21)
    {
        // The elements hold what the user dials, and this copies it into the edit buffer. The flag
        // then stays set, even if the old id is dialled again, until screen 30 clears it.
        if (auto* control = numberAt (3))
            if (control->getIndex() != n.controlVlanId)
            {
                n.vlanChanged = true;
                n.controlVlanId = control->getIndex();
            }
        if (auto* dante = numberAt (4))
            if (dante->getIndex() != n.danteVlanId)
            {
                n.vlanChanged = true;
                n.danteVlanId = dante->getIndex();
            }
        if (auto* apply = dynamic_cast<ControllerOscToLocalTriggerWithScreenChange*> (slots[5]))
        {
            // Text and message are renewed on each pass, so a push sends the ids currently
            // dialled; ids 20 and 1 show as "20/1".
            if (n.vlanChanged)
            {
                apply->setLine3TextRight (juce::String (n.controlVlanId) + "/" + juce::String (n.danteVlanId));
                apply->setMessage (makeVlanFilteringMessage (n.controlVlanId, n.danteVlanId));
                apply->setBlinking (true);
                apply->setTitle ("Apply");
                apply->setLine2Text ("VLANs");
                apply->setOverlayText ("VLAN SETTINGS APPLIED");
                apply->setScreen (30);
                ledOf (*apply, juce::Colours::red);
            }
            else
            {
                apply->switchOff();
            }
        }
    }
    else if (screen == 23)
    {
        const auto gain = phonesGain (*this);
        const float boost = getMicBoost();
        const auto purple = getVornaPurpleColour();
        const char* gains[] = { "-12", "0", "+12" };
        // Elements 2 to 4 are slots[1] to slots[3]. White is set explicitly for the choices not in
        // force, so that a former choice loses its purple.
        for (int i = 0; i < 3; ++i)
            if (auto* e = slots[1 + i])
                ledOf (*e, gain == gains[i] ? purple : juce::Colours::white);
        if (auto* e = slots[4])
            ledOf (*e, boost <= 10.0f ? purple : juce::Colours::white);
        if (auto* e = slots[5])
            ledOf (*e, boost > 10.0f ? purple : juce::Colours::white);

        const auto deviceName = getDanteDeviceName();
        // Slot 8 must be the ON switch when this is true and the selector when it is false.
        // Nothing is done if the ON switch is already there.
        const bool followOwn = deviceName.isEmpty() && isOwnDanteDeviceVisible();
        auto* selector = dynamic_cast<ControllerLocalPropertySetFromSelection*> (slots[7]);
        if (followOwn && selector != nullptr)
        {
            // The old element is moved to retired instead of being deleted, because the refresh
            // may run while that element is still handling a push. Removing before inserting keeps
            // the list at eight with the new element at index 7.
            retired.add (slots.removeAndReturn (7));
            slots.insert (7, danteFollowOn (*this));
        }
        else if (! followOwn)
        {
            if (selector == nullptr)
            {
                retired.add (slots.removeAndReturn (7));
                slots.insert (7, danteFollowSelector (*this, deviceName));
            }
            else
            {
                // The position is saved before the options are renewed and set again afterwards,
                // so a choice the user is just dialling is not pulled back to the stored device
                // name.
                const int position = selector->getPosition();
                selector->setTitle ("Dante");
                selector->setLine2Text ("Follow");
                selector->setScreen (23);
                selector->setOptions ("DanteFollowName", danteFollowOptions (*this, deviceName), "default");
                selector->setPosition (position);
            }
        }
    }
    else if (screen == 27 || screen == 28 || screen == 29)
    {
        // A reference, so the loop below writes straight into the address, mask or gateway buffer
        // that belongs to the editor shown.
        auto& target = screen == 27 ? n.ip : (screen == 28 ? n.mask : n.gateway);
        for (int i = 0; i < 4; ++i)
            if (auto* e = numberAt (4 + i))
                if (e->getIndex() != target[(size_t) i])
                {
                    target[(size_t) i] = (juce::uint8) e->getIndex();
                    n.applyPending = true;
                }

        if (screen == 27)
            for (size_t i = 0; i < 4; ++i)
                if (n.mask[i] == 255 && n.gateway[i] != n.ip[i])
                {
                    n.gateway[i] = n.ip[i];
                    n.applyPending = true;
                }
    }
    else if (screen == 30)
    {
        // -1 is out of range on purpose: it makes prepareConfigScreen load fresh ids when screen
        // 21 is opened next, so unapplied VLAN edits end here.
        n.controlVlanId = -1;
        n.danteVlanId = -1;
        n.vlanChanged = false;

        // Becomes true only when the unit has more than one own address and a fixed one is
        // configured.
        bool fixedMode = false;
        auto* dhcp = dynamic_cast<ControllerText*> (slots[1]);
        const auto own = ownAddressSource ? ownAddressSource() : updateOwnIpAddresses();
        if (dhcp != nullptr && ! own.isEmpty())
        {
            auto shown = own.getFirst().toString();
            if (own.size() > 1)
            {
                shown = getUnitIpDescription (false, false).upToFirstOccurrenceOf ("/", false, false);
                const auto fixed = getFixedIp();
                if (fixed != "0.0.0.0")
                {
                    ledOf (*dhcp, juce::Colours::white);
                    fixedMode = true;
                }
                else
                {
                    ledOf (*dhcp, getVornaPurpleColour());
                }
                if (own.getLast().toString() != fixed)
                    shown = own.getLast().toString();
            }

            dhcp->setTitle (shown.startsWith ("169") ? "auto IP" : "dyn IP");
            // Addresses beginning with 169 are treated as self-assigned (link-local, 169.254.x.x).
            // The magenta must come after the white or purple set above, as it replaces that
            // colour.
            if (shown.startsWith ("169"))
                dhcp->setColour (1.0f, 0.0f, 1.0f, false);
            const auto b = parseIpBytes (shown);
            dhcp->setIpAddressText (b[0], b[1], b[2], b[3]);
        }

        auto* ip = dynamic_cast<ControllerText*> (slots[4]);
        auto* mask = dynamic_cast<ControllerText*> (slots[5]);
        auto* gateway = dynamic_cast<ControllerText*> (slots[6]);
        auto* apply = dynamic_cast<ControllerOscToLocalTriggerWithScreenChange*> (slots[7]);

        // The buffers are shown when they mean something: a fixed address is in use, or edits are
        // waiting to be applied.
        if (fixedMode || n.applyPending)
        {
            if (ip != nullptr)
                ip->setIpAddressText (n.ip[0], n.ip[1], n.ip[2], n.ip[3]);
            if (mask != nullptr)
            {
                // Besides returning the count for the title, such as "Mask/24", this corrects the
                // edit buffer itself, so the bytes shown on the next line are the normalised ones.
                const int prefix = normaliseMask (n.mask);
                mask->setTitle ("Mask/" + juce::String (prefix));
                mask->setIpAddressText (n.mask[0], n.mask[1], n.mask[2], n.mask[3]);
            }
            if (gateway != nullptr)
                gateway->setIpAddressText (n.gateway[0], n.gateway[1], n.gateway[2], n.gateway[3]);
            if (apply != nullptr)
            {
                // Pending edits show as a blinking red "Apply Fixed IP", settings already in use
                // as a steady purple "Fixed IP". The steady case must clear blinking and the third
                // line, because the same element may have shown the pending state before.
                if (n.applyPending)
                {
                    apply->setBlinking (true);
                    apply->setTitle ("Apply");
                    apply->setLine2Text ("Fixed");
                    apply->setLine3TextLeft ("IP");
                    ledOf (*apply, juce::Colours::red);
                    apply->setOverlayText ("APPLYING FIXED IP ADDRESS");
                }
                else
                {
                    apply->setBlinking (false);
                    apply->setTitle ("Fixed");
                    apply->setLine2Text ("IP");
                    apply->setLine3TextLeft ({});
                    ledOf (*apply, getVornaPurpleColour());
                }
            }
        }
        else
        {
            // Without a fixed address or edits the old bytes are wiped from the displays, while
            // the titles stay so that the editors can still be found.
            for (auto* e : { ip, mask, gateway })
                if (e != nullptr)
                {
                    e->setLine2Text ({});
                    e->setLine3TextRight ({});
                }
            if (apply != nullptr)
                apply->switchOff();
        }
    }
}
