// Feeds random texts to the INFO page's live dialog checks and the fixed-IP wizard's preset
// parsing: the IP CONNECT address check and interface scan, the wizard's entries, presets
// and live check, the typed YES, the final device name and the overlay preview. Nothing may
// crash, loop or allocate without bound, and the checks keep their promises: a direct
// address is only accepted in its own dotted form, a scan never lists a prefix below /16,
// a mask text is a dotted address.
//
// Input: byte 0 picks the host-number and subnet answers, then the texts follow, each a
// length byte and its bytes.

#include "FuzzBytes.h"
#include "gui/status/ServiceDialogChecks.h"
#include "messaging/IpAddressTexts.h"
#include "messaging/UntrustedXml.h"

#include <juce_events/juce_events.h>

namespace
{
    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Fixture
    {
        Fixture() { juce::Logger::setCurrentLogger (&logger); }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
    };

    void require (bool condition)
    {
        if (! condition)
            __builtin_trap();
    }

    // A text of the input; texts inside the process are valid UTF-8 (the field editor makes
    // no other).
    juce::String nextText (FuzzBytes& bytes, size_t maxLength)
    {
        const auto raw = bytes.nextRawText (maxLength);
        if (! isValidUtf8Bytes (raw.data(), raw.size()))
            return juce::String (raw.size());
        return juce::String::fromUTF8 (raw.data(), (int) raw.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Made once and never destroyed: the framework's shut-down at exit is no part of the
    // target (a static fixture's shut-down came after the framework's own statics had gone).
    static auto* fixture = new Fixture();
    juce::ignoreUnused (fixture);
    namespace C = ServiceDialogChecks;

    FuzzBytes bytes (data, size);
    const auto flags = bytes.next();
    const bool inOwnSubnet = (flags & 1) != 0;
    const int hostNumber = bytes.nextInt();

    // IP CONNECT: the typed entry and the chosen interface entry.
    const auto entry = nextText (bytes, 255);
    const auto address = C::parseDirectAddress (entry);
    require (address.isNull() || address.toString() == entry);
    const auto verdict = C::describeDirectAddress (entry, [inOwnSubnet] (const juce::IPAddress&) { return inOwnSubnet; });
    require (verdict == C::addressInvalidText || verdict.endsWith (C::pingErrorText));

    const auto interfaceEntry = nextText (bytes, 255);
    bool widened = false;
    const auto scanned = C::getScannedSubnet (C::getInterfaceOfEntry (interfaceEntry), widened);
    require (! widened || getPrefixLengthFromCidr (scanned) == C::shortestScannedPrefix);

    // The wizard: a preset entry, the current settings, the last setting, own addresses.
    const auto preset = C::readWizardPreset (nextText (bytes, 255), hostNumber);
    const auto ip = nextText (bytes, 64), subnet = nextText (bytes, 64), gateway = nextText (bytes, 64);
    C::makeCurrentSettingsEntry (ip, subnet, gateway);
    const auto next = C::makeNextAddressEntry (nextText (bytes, 255));
    C::readWizardPreset (next, hostNumber);
    for (auto& own : C::makeOwnAddressEntries (nextText (bytes, 255)))
        C::readWizardPreset (own, hostNumber);

    const int prefix = (int) (int8_t) bytes.next();
    require (parseIpv4Strictly (C::makeMaskText (prefix)).toString() == C::makeMaskText (prefix));
    C::makeLastFixedIpSetting (ip, prefix, gateway);

    for (auto field : { C::WizardField::ip, C::WizardField::subnet, C::WizardField::gateway })
    {
        const auto check = C::checkWizardFields (preset, field);
        const auto typed = C::checkWizardFields ({ ip, subnet, gateway }, field);
        require (check.verdict.isNotEmpty() && typed.verdict.isNotEmpty());
        require (! typed.fillsGateway || parseIpv4Strictly (typed.gateway).toString() == typed.gateway);
    }

    // The other field checks. The preview is measured per line (a few short texts only).
    C::makeMessagePreview (nextText (bytes, 48), nextText (bytes, 120));
    C::readTypedInteger (nextText (bytes, 255));
    return 0;
}
