#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The texts that the INFO page's service dialogs compute while the user types and chooses:
// the IP CONNECT address check and interface scan, the fixed-IP wizard's entries, presets
// and live check, the YES answer, the device-name preview and the overlay-message preview.
// Pure functions of their inputs, so that the dialogs and a fuzz target share them.
namespace ServiceDialogChecks
{
    //==============================================================================
    // IP CONNECT
    constexpr const char* addressInvalidText = "IP Address invalid!";
    constexpr const char* pingErrorText = "Ping ERROR";
    constexpr const char* notInSubnetText = "IP is NOT in any subnet | ";

    // The address of an entry written exactly as a dotted IPv4 address (no leading zeros,
    // blanks or prefix), not 0.0.0.0; the null address for anything else.
    juce::IPAddress parseDirectAddress (const juce::String& entry);

    // What "VALIDSTRING:" shows for an entry: invalid, or "Ping ERROR" with the subnet note
    // when the address lies in none of this computer's subnets. Nothing is sent for it.
    juce::String describeDirectAddress (const juce::String& entry,
                                        const std::function<bool (const juce::IPAddress&)>& isInOwnSubnet);

    // The "address/prefix" of an interface entry ("name: address/prefix"); empty for the
    // empty entry.
    juce::String getInterfaceOfEntry (const juce::String& entry);

    // The subnet a scan of an interface lists: the interface's own, or the /16 holding its
    // address when its prefix is shorter (widened is then set), so that a scan never lists
    // more than 65,534 hosts.
    constexpr int shortestScannedPrefix = 16;
    juce::String getScannedSubnet (const juce::String& interfaceCidr, bool& widened);

    //==============================================================================
    // Fixed-IP wizard
    struct WizardFields
    {
        juce::String ip, subnet, gateway;
    };

    // The three fields an entry of "Quick IP Wizard:" fills: its text up to the first blank
    // read as address "/" prefix [";" gateway], "x." turned into "1." and every other "x" into
    // the host number; "NONE" gives 0.0.0.0, 16 and no gateway.
    WizardFields readWizardPreset (const juce::String& entryText, int hostNumber);

    // The first entry: the unit's current fixed settings, or "NONE" when its address is 0.0.0.0.
    juce::String makeCurrentSettingsEntry (const juce::String& ip, const juce::String& subnet, const juce::String& gateway);

    // The entry one address above the last settings set through this application
    // ("address/prefix[;gateway]"); empty when there are none.
    juce::String makeNextAddressEntry (const juce::String& lastSetting);

    // One preset per own address of a verbose address list ("address/prefix (name);..."),
    // its last byte written "x".
    juce::StringArray makeOwnAddressEntries (const juce::String& verboseAddresses);

    // The dotted mask of the prefix length's highest bits: "0.0.0.0" for 0 or less,
    // "255.255.255.255" for 32 or more.
    juce::String makeMaskText (int prefixLength);

    enum class WizardField
    {
        ip,
        subnet,
        gateway
    };

    // The wizard's live check after one field changed: the verdict for "VALIDSTRING:", the
    // "VALIDSUBNET:" text when it is to change, and the gateway to fill in when the typed
    // gateway does not fit the address.
    struct WizardCheck
    {
        juce::String verdict;
        bool showsSubnet = false;
        juce::String subnetText;
        bool fillsGateway = false;
        juce::String gateway;
    };

    WizardCheck checkWizardFields (const WizardFields& fields, WizardField changed);

    // What the wizard remembers as "LastSetFixedIpViaApp": address/prefix[;gateway].
    juce::String makeLastFixedIpSetting (const juce::String& ip, int prefixLength, const juce::String& gateway);

    //==============================================================================
    // Field checks

    // "[" + the display lines of name + ":  " + message + "]", the lines joined with "] [".
    juce::String makeMessagePreview (const juce::String& name, const juce::String& message);

    // A typed decimal number: its leading digits after blanks and a sign, saturated to the
    // int range; 0 for a text that is not a number.
    int readTypedInteger (const juce::String& text);
}
