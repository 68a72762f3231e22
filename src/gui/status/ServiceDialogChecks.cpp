/*
 * Turns the texts typed or chosen in the network dialogs into addresses, wizard entries and
 * verdicts, keeping no state between calls. The wizard's functions share one text form, an
 * address, "/" and prefix, then optionally ";" and a gateway. The entry makers write this form,
 * some with a note after a blank, and readWizardPreset takes it apart into the fields that
 * checkWizardFields judges. makeLastFixedIpSetting writes the same form without a note, as
 * makeNextAddressEntry expects it. A change to the form must be made on both the writing and the
 * reading side.
 */
#include "ServiceDialogChecks.h"

#include "StatusReportText.h"

#include "gui/toolkit/DisplayHelpers.h"
#include "messaging/IpAddressTexts.h"

namespace ServiceDialogChecks
{
    namespace
    {
        // Both notes must begin with a blank, because readWizardPreset cuts an entry at its first
        // blank to get rid of them.
        constexpr const char* currentSettingsSuffix = " (Current Fixed IP Settings)";
        constexpr const char* nextAddressSuffix = " (Next IP with your last settings)";
    }

    juce::IPAddress parseDirectAddress (const juce::String& entry)
    {
        const auto address = parseIpv4Strictly (entry);
        if (address.isNull() || address.toString() != entry)
            return {};
        return address;
    }

    juce::String describeDirectAddress (const juce::String& entry,
                                        const std::function<bool (const juce::IPAddress&)>& isInOwnSubnet)
    {
        const auto address = parseDirectAddress (entry);
        if (address.isNull())
            return addressInvalidText;

        // Without a subnet function the address counts as not local, so the subnet note is shown.
        const bool local = isInOwnSubnet != nullptr && isInOwnSubnet (address);
        return (local ? juce::String() : juce::String (notInSubnetText)) + pingErrorText;
    }

    juce::String getInterfaceOfEntry (const juce::String& entry)
    {
        return entry.contains (": ") ? entry.fromFirstOccurrenceOf (": ", false, false) : juce::String();
    }

    juce::String getScannedSubnet (const juce::String& interfaceCidr, bool& widened)
    {
        widened = getPrefixLengthFromCidr (interfaceCidr) < shortestScannedPrefix;
        if (! widened)
            return interfaceCidr;

        return getIpAddressFromCidr (interfaceCidr).toString() + "/" + juce::String (shortestScannedPrefix);
    }

    //==============================================================================
    WizardFields readWizardPreset (const juce::String& entryText, int hostNumber)
    {
        const auto preset = entryText.upToFirstOccurrenceOf (" ", false, false);
        if (preset == "NONE")
            return { "0.0.0.0", "16", {} };

        WizardFields fields;
        fields.ip = preset.upToFirstOccurrenceOf ("/", false, false).replace ("x.", "1.").replace ("x", juce::String (hostNumber));
        fields.subnet = preset.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (";", false, false);
        fields.gateway = preset.fromFirstOccurrenceOf (";", false, false);
        return fields;
    }

    juce::String makeCurrentSettingsEntry (const juce::String& ip, const juce::String& subnet, const juce::String& gateway)
    {
        // This must stay the exact word that readWizardPreset compares with.
        if (ip == "0.0.0.0")
            return "NONE";

        return ip + "/" + juce::String (getPrefixLengthFromSubnetText (subnet))
             + (isNullAddressText (gateway) ? juce::String() : ";" + gateway) + currentSettingsSuffix;
    }

    juce::String makeNextAddressEntry (const juce::String& lastSetting)
    {
        if (lastSetting.isEmpty())
            return {};

        const auto address = lastSetting.upToFirstOccurrenceOf ("/", false, false);
        const auto prefix = lastSetting.fromFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf (";", false, false);
        // The ";" is kept in this part, so it can be appended as it is, and without a gateway
        // nothing is added.
        const auto gatewayPart = lastSetting.contains (";") ? lastSetting.fromFirstOccurrenceOf (";", true, false)
                                                            : juce::String();

        // The last byte counts up; "x" (the default setting's) reads 0.
        const auto last = (juce::int64) StatusReportText::toInt (address.fromLastOccurrenceOf (".", false, false));
        return address.upToLastOccurrenceOf (".", false, false) + "." + juce::String (last + 1) + "/" + prefix
             + gatewayPart + nextAddressSuffix;
    }

    juce::StringArray makeOwnAddressEntries (const juce::String& verboseAddresses)
    {
        juce::StringArray entries;
        for (auto& part : juce::StringArray::fromTokens (verboseAddresses, ";", {}))
        {
            // Parts without a prefix are left out, among them the empty one after a closing ";".
            if (! part.containsChar ('/'))
                continue;

            // The last point of the address itself: an interface name may hold points too.
            const auto address = part.upToFirstOccurrenceOf ("/", false, false);
            entries.add (address.upToLastOccurrenceOf (".", false, false) + ".x/" + part.fromFirstOccurrenceOf ("/", false, false));
        }
        return entries;
    }

    juce::String makeMaskText (int prefixLength)
    {
        if (prefixLength <= 0)
            return "0.0.0.0";
        return numberToIpv4 (prefixLengthToMask (juce::jmin (32, prefixLength))).toString();
    }

    WizardCheck checkWizardFields (const WizardFields& fields, WizardField changed)
    {
        WizardCheck check;
        check.verdict = validateIpAndSubnet (fields.ip, fields.subnet, fields.gateway);
        const int prefix = getPrefixLengthFromSubnetText (fields.subnet);

        // The verdict is searched for its wording, so these checks depend on the texts of
        // validateIpAndSubnet. A complaint about the gateway leaves the subnet text as it is.
        if (changed == WizardField::subnet && ! check.verdict.contains ("Gateway"))
        {
            check.showsSubnet = true;
            check.subnetText = "/" + juce::String (prefix) + " = " + makeMaskText (prefix);
        }

        // A gateway is proposed only when another field was changed; otherwise the user's own
        // typing in the gateway field would be overwritten.
        if (changed != WizardField::gateway && check.verdict.contains ("Gateway "))
        {
            check.fillsGateway = true;
            check.gateway = getFirstHostAddress (ipv4FromText (fields.ip), prefix).toString();
        }

        return check;
    }

    juce::String makeLastFixedIpSetting (const juce::String& ip, int prefixLength, const juce::String& gateway)
    {
        return ip + "/" + juce::String (prefixLength) + (isNullAddressText (gateway) ? juce::String() : ";" + gateway);
    }

    //==============================================================================
    juce::String makeMessagePreview (const juce::String& name, const juce::String& message)
    {
        return "[" + wrapTextToDisplayLines (name + ":  " + message).joinIntoString ("] [") + "]";
    }

    int readTypedInteger (const juce::String& text)
    {
        return StatusReportText::toInt (text, 0);
    }
}
