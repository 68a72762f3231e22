// The status accessors of the unit's network addresses, its Dante devices and
// subscriptions, the interface cards in its slots, its router ports and its clock, and the
// writer of the Dante network address.

#include "OscGUIElement.h"

#include "devices/VORNAdeviceConfig.h"
#include "messaging/CodeTexts.h"
#include "messaging/HardwareMessages.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/OwnIpAddresses.h"
#include "messaging/RscLockGuards.h"
#include "messaging/UntrustedXml.h"
#include "messaging/VornaLog.h"
#include "messaging/SecretRedaction.h"
#include "model/ValueTexts.h"
#include "messaging/ClientModes.h"

using namespace ClientModes;

namespace
{
    constexpr int interfaceCardChannels = 64;

    const juce::String subnetMismatchPrefix ("              <WARN>Subnet Mismatch ");
    const juce::String renewIpsAddress ("/VORNAgorvel/Hardware/renewIPs");

    // A read of the status tree that logs the call site's time-out line when the lock stays busy.
    struct StatusRead
    {
        // The line comes from the caller, since __LINE__ written in here would name this
        // constructor in every log entry.
        explicit StatusRead (int line) : guard (OscGUIElement::getStatusLock(), OscGUIElement::statusLockTimeoutMs)
        {
            if (! guard.isEntered())
                VornaLog::write (VornaLog::timeoutText ("INFO: ", "OscGUIElementNetwork", line));
        }

        bool ok() const noexcept { return guard.isEntered(); }

        ReadLockTryGuard guard;
    };

    // Tag names of the tree are compared without regard to case.
    const juce::XmlElement* childByTag (const juce::XmlElement* parent, const char* tag)
    {
        if (parent != nullptr)
            for (auto* child : parent->getChildIterator())
                if (child->getTagName().equalsIgnoreCase (tag))
                    return child;

        return nullptr;
    }

    // The value is compared with regard to case, unlike the tag names above. A missing attribute
    // reads as empty text, so an empty value matches the first child that lacks the attribute.
    const juce::XmlElement* childWithAttribute (const juce::XmlElement* parent, const char* attribute,
                                                const juce::String& value)
    {
        if (parent != nullptr)
            for (auto* child : parent->getChildIterator())
                if (child->getStringAttribute (attribute) == value)
                    return child;

        return nullptr;
    }

    // The address part of "address/prefix" as the unit or the computer writes it.
    juce::String addressPart (const juce::String& cidr)
    {
        return cidr.upToFirstOccurrenceOf ("/", false, false).trim();
    }

    // Null stands both for a missing network text and for one that does not parse. The parser's
    // error text is dropped, so callers can't tell the two apart.
    std::unique_ptr<juce::XmlElement> parseDanteNetwork (const juce::PropertySet& danteStatus)
    {
        const auto text = danteStatus.getValue ("Network");
        juce::String error;
        return text.isNotEmpty() ? parseUntrustedXml (text, error) : nullptr;
    }

    // Endings of model identifiers that getDanteDeviceList() leaves out of its lists.
    const char* const hiddenUnitModels[] = { "0000000000000998", "0000000000000009", "0000000000000002" };

    juce::String describeUnitModel (const juce::String& model)
    {
        struct Entry { const char* suffix; int type; };
        static const Entry entries[] = { { "0000000000000001", 1000 }, { "0000000000000003", 400 },
                                         { "0000000000000075", 5000 }, { "0000000000000005", 5000 } };

        // Only the ending is compared, so whatever precedes these 16 digits plays no part. Two
        // endings share type 5000, and an unknown model is shown as its raw identifier.
        for (auto& e : entries)
            if (model.endsWithIgnoreCase (e.suffix))
                return " | " + getDeviceTypeName (e.type);

        return " | " + model;
    }
}

//==============================================================================
juce::String OscGUIElement::getFixedIp() const { return getUnitSettingText ("FixedIP", "0.0.0.0"); }
juce::String OscGUIElement::getFixedGateway() const { return getUnitSettingText ("FixedGateway", {}); }
juce::String OscGUIElement::getFixedSubnet() const { return getUnitSettingText ("FixedSubnet", {}); }
juce::String OscGUIElement::getFixedDanteIp() const { return getUnitSettingText ("FixedDanteIP", "0.0.0.0"); }
juce::String OscGUIElement::getFixedDanteGateway() const { return getUnitSettingText ("FixedDanteGateway", {}); }
juce::String OscGUIElement::getFixedDanteSubnet() const { return getUnitSettingText ("FixedDanteSubnet", {}); }

// Control surfaces of the second generation get the address as three separate properties, while
// other units get one message that carries all three values.
void OscGUIElement::setFixedDanteIp (const juce::String& ip, const juce::String& subnet, const juce::String& gateway)
{
    if (isSecondGenControlSurface())
    {
        sendToUnit (makeHardwareSetPropertyMessage ("FixedDanteIP", ip));
        sendToUnit (makeHardwareSetPropertyMessage ("FixedDanteSubnet", subnet));
        sendToUnit (makeHardwareSetPropertyMessage ("FixedDanteGateway", gateway));
        // The renew request has to follow the three properties, so that address, subnet and
        // gateway have all been handed over before it.
        sendToUnit (oscpkt::Message (renewIpsAddress.toStdString()));
        return;
    }

    sendToUnit (makeDanteIpMessage (ip, subnet, gateway));
}

// Gives the unit's addresses as one text joined by "; ", or "x" if the unit has reported none.
// dropFixed takes out the configured fixed address, and annotate adds how each remaining address
// came about.
juce::String OscGUIElement::getUnitIpDescription (bool dropFixed, bool annotate) const
{
    auto* unit = findStatusEntry (statusXml, "VORNAgorvel");
    if (unit == nullptr || unit->getStringAttribute ("LocalIP").isEmpty())
        return "x";

    // Spaces go first, so each token starts directly with its address and the prefix test for the
    // annotation works.
    auto entries = juce::StringArray::fromTokens (unit->getStringAttribute ("LocalIP").removeCharacters (" "), ";", "");

    // The fixed address is one entry's address exactly: 192.168.1.1 is not 192.168.1.10.
    const auto fixed = getFixedIp();
    auto isFixed = [&fixed] (const juce::String& entry) { return addressPart (entry) == fixed; };

    if (dropFixed)
        for (int i = 0; i < entries.size(); ++i)
            if (isFixed (entries[i]))
            {
                // Only the first match is dropped. The loop ends here because removal shifts the
                // later entries down by one index.
                entries.remove (i);
                break;
            }

    if (annotate)
        for (auto& entry : entries)
            entry << (isFixed (entry) ? " (Fixed)" : entry.startsWith ("169.254") ? " (Zeroconf)" : " (DHCP)");

    return entries.joinIntoString ("; ");
}

// Compares each unit address with each address of this computer and adds one line per conflicting
// pair. Two unit addresses and three own ones make six comparisons, and no conflict gives an empty
// text.
juce::String OscGUIElement::describeSubnetMismatches (const juce::String& unitAddresses, const juce::String& ownAddresses)
{
    juce::String warnings;

    for (auto& u : juce::StringArray::fromTokens (unitAddresses, ";", ""))
        for (auto& a : juce::StringArray::fromTokens (ownAddresses, ";", ""))
        {
            // The own list ends with ";": an empty entry would read as 0.0.0.0/0.
            if (u.trim().isEmpty() || a.trim().isEmpty())
                continue;

            const auto unitAddress = getIpAddressFromCidr (u.trim());
            const auto ownAddress = getIpAddressFromCidr (a.trim());
            const int unitPrefix = getPrefixLengthFromCidr (u.trim());
            const int ownPrefix = getPrefixLengthFromCidr (a.trim());

            // Equal prefix lengths are never reported. A /24 on the unit against a /16 here is,
            // provided the range check also finds that the two belong together.
            if (unitPrefix != ownPrefix && isInSubnetRange (unitAddress, unitPrefix, ownAddress, ownPrefix))
                warnings << subnetMismatchPrefix << makeCidrText (unitAddress, unitPrefix) << " vs. THIS app: "
                         << makeCidrText (ownAddress, ownPrefix) << "\n";
        }

    return warnings;
}

juce::String OscGUIElement::getSubnetMismatchWarning() const
{
    auto* connection = sender.get();
    const int port = connection != nullptr ? connection->getReceivePort() : 0;
    // The unannotated form is needed here, because a suffix such as " (DHCP)" would become part of
    // the prefix text that is parsed.
    return describeSubnetMismatches (getUnitIpDescription (false, false), describeOwnIpAddresses (port, true));
}

//==============================================================================
juce::String OscGUIElement::readReadyTirneDante (const char* attribute)
{
    const StatusRead read (__LINE__);
    if (! read.ok())
        return {};

    auto* dante = findStatusEntry (statusXml, "TirneDante");
    return dante != nullptr && dante->getIntAttribute ("Ready") > 0 ? dante->getStringAttribute (attribute) : juce::String();
}

juce::String OscGUIElement::getTirneDanteProtocolVersion() { return readReadyTirneDante ("ProtocolVersion"); }
juce::String OscGUIElement::getTirneDanteIp() { return readReadyTirneDante ("IP"); }
juce::String OscGUIElement::getTirneDanteName() { return readReadyTirneDante ("DanteName"); }

juce::String OscGUIElement::getDanteModuleLabel()
{
    const StatusRead read (__LINE__);
    if (! read.ok())
        return {};

    auto* dante = findStatusEntry (statusXml, "TirneDante");
    if (dante == nullptr)
        return {};

    // An entry that is present but not ready gives "HC". Empty text is left for a missing entry or
    // a busy lock.
    return dante->getIntAttribute ("Ready") > 0 ? "VORNTE" : "HC";
}

juce::String OscGUIElement::getDanteDeviceName()
{
    if (statusXml == nullptr)
        return {};

    // Control surfaces and applications keep the name in the remote application's settings, other
    // units in their own.
    const auto settings = isConnectedDeviceTypeIn ({ controlSurfaceType, applicationType }) ? getRemoteAppSettings()
                                                                                           : getUnitSettings();
    // The name to follow takes precedence, and the module's own name stands in when it is empty.
    auto name = settings.getValue ("DanteFollowName");
    if (name.isEmpty())
        name = settings.getValue ("VornteName");

    return sanitiseUnitName (name);
}

bool OscGUIElement::isDanteAutoConnect()
{
    if (statusXml == nullptr)
        return false;

    return getRemoteAppSettings().getValue ("DanteAutoConnect").getIntValue() != 0;
}

// Unlike getDanteDeviceName(), this reads the remote application's settings whatever the device
// type, and falls back to GorvelName instead of following another device.
juce::String OscGUIElement::getUnitDanteName()
{
    const auto settings = getRemoteAppSettings();
    auto name = settings.getValue ("VornteName");
    if (name.isEmpty())
        name = settings.getValue ("GorvelName");

    return sanitiseUnitName (name);
}

bool OscGUIElement::isDanteDeviceVisible (const juce::String& name)
{
    // First-generation control surfaces skip the search and always count the device as visible,
    // even without a network list.
    if (isFirstGenControlSurface())
        return true;

    const auto network = parseDanteNetwork (getDanteStatus());
    if (network == nullptr)
        return false;

    // The wanted name is sanitised before the comparison, the names in the list are not. Case
    // makes no difference.
    const auto wanted = sanitiseUnitName (name);
    for (auto* device : network->getChildWithTagNameIterator ("Device"))
        if (device->getStringAttribute ("Name").equalsIgnoreCase (wanted))
            return true;

    return false;
}

bool OscGUIElement::isOwnDanteDeviceVisible()
{
    return isDanteDeviceVisible (getUnitDanteName());
}

// Looks for failure words in both receive subscriptions. A busy lock or a missing Dante entry
// counts as not resolved, so false does not prove that a subscription failed.
bool OscGUIElement::areDanteSubscriptionsResolved()
{
    const StatusRead read (__LINE__);
    if (! read.ok())
        return false;

    if (childByTag (statusXml, "Status") == nullptr)
    {
        // The whole tree goes to the log to find out what the unit sent; secrets stay out.
        if (statusXml != nullptr)
            VornaLog::write ("ERROR: " + SecretRedaction::toRedactedDocument (*statusXml));
        return false;
    }

    auto* entry = findStatusEntry (statusXml, "Dante");
    // The property list sits in a Dante element nested inside the status entry of the same name,
    // hence the second lookup.
    auto* dante = childByTag (entry, "Dante");
    if (dante == nullptr)
        return false;

    const auto subscriptions = readPropertyList (dante);

    for (auto* key : { "SubscriptionRX1", "SubscriptionRX2" })
    {
        // A subscription that is absent reads as empty text and passes, so only a reported problem
        // gives false.
        const auto text = subscriptions.getValue (key);
        if (text.containsIgnoreCase ("unresolved") || text.containsIgnoreCase ("ERROR"))
            return false;
    }

    return true;
}

// Sorts the devices of the network list by manufacturer and appends one display text for each. The
// arrays are not cleared here, and without a readable network list they stay as they were, so
// callers pass empty arrays if they want only the current devices.
void OscGUIElement::getDanteDeviceList (juce::StringArray& ownDevices, juce::StringArray& consoleDevices,
                                        juce::StringArray& otherDevices, bool tagDefault)
{
    const auto unitName = getRemoteAppSettings().getValue ("GorvelName");
    const auto network = parseDanteNetwork (getDanteStatus());
    if (network == nullptr)
        return;

    const bool detailed = isDetailedInfoMode();

    for (auto* device : network->getChildWithTagNameIterator ("Device"))
    {
        const auto name = device->getStringAttribute ("Name");
        const auto manu = device->getStringAttribute ("Manu");
        const auto model = device->getStringAttribute ("Model");
        // The mark goes to the device whose name equals the unit's GorvelName, regardless of case.
        const auto defaultTag = tagDefault && name.equalsIgnoreCase (unitName) ? juce::String (" (default)") : juce::String();
        const auto idTag = detailed ? " ID:" + model : juce::String();

        if (manu.equalsIgnoreCase ("VORNA"))
        {
            // Hidden models are skipped altogether and don't fall through to the other devices.
            if (std::any_of (std::begin (hiddenUnitModels), std::end (hiddenUnitModels),
                             [&model] (const char* suffix) { return model.endsWithIgnoreCase (suffix); }))
                continue;

            // The parts follow a fixed order: name, model, identifier in detailed mode, default
            // mark. A model ending in 3 after fifteen zeros gets the name of type 400.
            ownDevices.add (name + describeUnitModel (model) + idTag + defaultTag);
        }
        else if (manu.equalsIgnoreCase ("DiGiCo"))
        {
            juce::String label (" | DiGiCo");
            // Models other than these two keep the plain DiGiCo label and are still listed.
            if (model.endsWithIgnoreCase ("0000000600000001"))
                label << " | XJQ-Dante";
            else if (model.endsWithIgnoreCase ("0000000800000001"))
                label << " | XJQ-Dante 64@96";

            consoleDevices.add (name + label + idTag + defaultTag);
        }
        else
        {
            // Devices of other makers show their manufacturer, and their model identifier stays
            // out even in detailed mode.
            otherDevices.add (name + " | " + manu + defaultTag);
        }
    }
}

//==============================================================================
const juce::XmlElement* OscGUIElement::findReadyCardPort (int slot, bool needsDetails) const
{
    // Both sections have to be present before card data counts as usable.
    if (childByTag (statusXml, "Status") == nullptr || childByTag (statusXml, "Settings") == nullptr)
        return nullptr;

    auto* cards = findStatusEntry (statusXml, "XJQInterface");
    if (cards == nullptr)
        return nullptr;

    // A port without an ID reads as -1 and so can't pass for slot 0.
    for (auto* port : cards->getChildIterator())
        if (port->getTagName().equalsIgnoreCase ("XjqPort") && port->getIntAttribute ("ID", -1) == slot
            && port->getBoolAttribute ("Ready"))
        {
            if (! needsDetails || childByTag (port, "CardDetails") != nullptr)
                return port;
        }

    return nullptr;
}

juce::String OscGUIElement::getInterfaceCardType (int slot) const
{
    auto* port = findReadyCardPort (slot, false);
    return port != nullptr ? port->getStringAttribute ("CardTypeString") : juce::String();
}

// Two kinds of absence stay distinct: -1 means no ready card with details, while the caller's own
// value means the card is there but lacks the attribute.
int OscGUIElement::readCardDetail (int slot, const juce::String& attribute, int missing) const
{
    auto* port = findReadyCardPort (slot, true);
    if (port == nullptr)
        return -1;

    // Needs no null check, because findReadyCardPort() was asked for a port that has this child.
    auto* details = childByTag (port, "CardDetails");
    return details->hasAttribute (attribute) ? details->getIntAttribute (attribute) : missing;
}

int OscGUIElement::getOptocoreOutputs (int slot) const { return readCardDetail (slot, "OptocoreOutputs0", 0); }
int OscGUIElement::getOptocoreInputs (int slot) const { return readCardDetail (slot, "OptocoreInputs0", 0); }
int OscGUIElement::getOptocoreId (int slot) const { return readCardDetail (slot, "OptocoreID", 0); }

int OscGUIElement::getClockLockedOnPort (int slot, int port) const
{
    // Ports count from 1 here and from 0 in the attribute names, so port 1 reads
    // ClockLockedOnPort0. A missing attribute gives -1, the same as a missing card.
    return readCardDetail (slot, "ClockLockedOnPort" + juce::String (port - 1), -1);
}

juce::String OscGUIElement::getAvbModuleEthernetMode (int slot) const
{
    auto* port = findReadyCardPort (slot, true);
    return port != nullptr ? childByTag (port, "CardDetails")->getStringAttribute ("AVBModuleEthernetMode")
                           : juce::String();
}

// One ready port with a CardStatus child is enough, whichever slot it is in.
bool OscGUIElement::hasInterfaceCardStatus() const
{
    auto* cards = findStatusEntry (statusXml, "XJQInterface");
    if (cards == nullptr)
        return false;

    for (auto* port : cards->getChildIterator())
        if (port->getTagName().equalsIgnoreCase ("XjqPort") && port->getBoolAttribute ("Ready")
            && childByTag (port, "CardStatus") != nullptr)
            return true;

    return false;
}

//==============================================================================
bool OscGUIElement::isRouterPortMuted (int id)
{
    // A busy lock gives the same answer as an unmuted or unknown port.
    const StatusRead read (__LINE__);
    if (! read.ok())
        return false;

    auto* port = childWithAttribute (findStatusEntry (statusXml, "Router"), "ID", juce::String (id));
    return port != nullptr && port->getIntAttribute ("Muted") > 0;
}

bool OscGUIElement::hasRouterSignal (const juce::String& interfaceName)
{
    const StatusRead read (__LINE__);
    if (! read.ok())
        return false;

    auto* port = childWithAttribute (findStatusEntry (statusXml, "Router"), "Name", interfaceName);
    return port != nullptr && port->getIntAttribute ("Signal") > 0;
}

// Starts from the router port's count and lowers it by what the card in the slot reports. The line
// of the public caller is passed in so that a time-out in the log points to the input or the
// output query.
int OscGUIElement::countInterfaceChannels (const juce::String& name, bool outputs, int line)
{
    const StatusRead read (line);
    if (! read.ok())
        return 0;

    auto* port = childWithAttribute (findStatusEntry (statusXml, "Router"), "Name", name);
    if (port == nullptr)
        return 0;

    // A port that is found but has no count attribute counts as one channel, whereas an unknown
    // port gives 0.
    int result = port->getIntAttribute (outputs ? "nIn" : "nOut", 1);

    // An interface-card slot ("XJQ" and its number) carries no more than its card does.
    if (name.startsWith ("XJQ") && name.length() > 3)
    {
        // "XJQ2" gives slot 2, which is then used both for the card type and for the ID lookup.
        const int slot = name.substring (3).getIntValue();
        const auto type = getInterfaceCardType (slot);
        // Without a known card there is nothing to limit by, so 64 is returned and the router's
        // count is not used.
        if (type.isEmpty() || type.equalsIgnoreCase ("none"))
            return interfaceCardChannels;

        auto* card = childWithAttribute (findStatusEntry (statusXml, "XJQInterface"), "ID", juce::String (slot));
        if (card != nullptr)
        {
            // The limits apply one after the other. For the non-output query, nOut 128 with
            // nInputs 56 gives 56, and OptocoreOutputs0 of 32 then brings it down to 32.
            if (auto* cardStatus = childByTag (card, "CardStatus"))
                result = juce::jmin (result, cardStatus->getIntAttribute (outputs ? "nOutputs" : "nInputs",
                                                                          interfaceCardChannels));
            else
                result = juce::jmin (result, interfaceCardChannels);

            // The current result serves as the default, so details without the Optocore attribute
            // change nothing.
            if (auto* details = childByTag (card, "CardDetails"))
                result = juce::jmin (result, details->getIntAttribute (outputs ? "OptocoreInputs0" : "OptocoreOutputs0",
                                                                       result));
        }
    }

    return result;
}

int OscGUIElement::getInterfaceChannelCount (const juce::String& interfaceName)
{
    return countInterfaceChannels (interfaceName, false, __LINE__);
}

int OscGUIElement::getInterfaceOutputChannelCount (const juce::String& interfaceName)
{
    return countInterfaceChannels (interfaceName, true, __LINE__);
}

int OscGUIElement::getClockValue()
{
    const StatusRead read (__LINE__);
    if (! read.ok())
        return 0;

    auto* router = findStatusEntry (statusXml, "Router");
    // The attribute is text that can carry more than the number, as getClockStatusText() shows.
    // getIntValue() takes the leading digits only.
    return router != nullptr ? router->getStringAttribute ("ClockValue").getIntValue() : 0;
}

juce::String OscGUIElement::getClockSource() const
{
    auto* connection = sender.get();
    if (connection == nullptr)
        return {};

    const auto config = connection->getDeviceConfig();
    return config != nullptr ? config->getClockSource() : juce::String();
}

// Checks run from the most basic problem to the normal case: signal at the master port, then
// muting, then lock. The first that applies decides the text, so a muted clock is never shown as
// locked.
juce::String OscGUIElement::getClockStatusText()
{
    const bool detailed = isDetailedInfoMode();

    const StatusRead read (__LINE__);
    if (! read.ok())
        return {};

    auto* router = findStatusEntry (statusXml, "Router");
    if (router == nullptr)
        return {};

    // The router names its master port, and the signal flag is read from the port of that name.
    auto* master = childWithAttribute (router, "Name", router->getStringAttribute ("Master"));
    if (master == nullptr || ! master->getBoolAttribute ("Signal"))
        return "NO SIGNAL. ";

    const auto clockValue = router->getStringAttribute ("ClockValue");

    if (router->getBoolAttribute ("ClockMuted"))
    {
        juce::String text ("MUTED. ");
        // Only the part before the first space is the measured rate.
        const double measured = clockValue.upToFirstOccurrenceOf (" ", false, false).getDoubleValue();
        // SpeedMode is a multiple of 48 kHz, so 2 expects 96000.
        const double expected = router->getStringAttribute ("SpeedMode").getIntValue() * 48000.0;

        // Up to 10 Hz of deviation is tolerated: 95995 against 96000 reports only "MUTED. ", while
        // 48000 against 96000 adds the mismatch.
        if (std::abs (measured - expected) > 10.0)
            text << "Samplerate mismatch: " << juce::String (expected, 1).upToFirstOccurrenceOf (".", false, false)
                 << " vs " << juce::String (measured);

        return text;
    }

    if (router->getBoolAttribute ("ClockLocked"))
        return detailed ? juce::String ("Locked") : clockValue.replace (" (", "Hz (");

    return "No Lock.";
}
