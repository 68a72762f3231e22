/*
 * Derives a client's key, kind and address from the source text and the message, and decides which
 * addresses count as this computer. Source text that cannot be read becomes one sentinel address,
 * which the routable and local checks both refuse. The computer's own addresses come from a
 * replaceable function kept in lock-guarded static state, or from the system when none is set. The
 * last functions pack the rights of delegated work into a source text and read them back.
 */
#include "ClientIdentity.h"

#include "messaging/OscMessageHandler.h"
#include "messaging/OwnIpAddresses.h"

namespace ClientIdentity
{
    namespace
    {
        struct OwnAddressState
        {
            juce::CriticalSection lock;
            OwnAddressSource source;
        };

        OwnAddressState& getOwnAddressState()
        {
            static OwnAddressState state;
            return state;
        }

        bool isIpv4Text (const juce::String& text)
        {
            juce::StringArray parts;
            // Adjacent dots produce empty tokens, so "1..2.3" also has four parts and is turned
            // down by the emptiness check below.
            parts.addTokens (text, ".", {});

            if (parts.size() != 4)
                return false;

            // The length check comes before getIntValue, so the number cannot overflow; "256"
            // fails the range while "001" passes.
            for (auto& p : parts)
                if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
                    return false;

            return true;
        }
    }

    juce::String withoutPort (const juce::String& source)
    {
        return source.upToFirstOccurrenceOf (":", false, false);
    }

    juce::IPAddress unreadableAddress()
    {
        return juce::IPAddress::broadcast();
    }

    juce::IPAddress parseSourceAddress (const juce::String& source)
    {
        // Must come before the IPv4 check, which would turn "local" into the unreadable address. A
        // default IPAddress is 0.0.0.0.
        if (source == localSource)
            return juce::IPAddress();

        const auto text = withoutPort (source);
        return isIpv4Text (text) ? juce::IPAddress (text) : unreadableAddress();
    }

    bool isRoutableSource (const juce::IPAddress& address)
    {
        return address != juce::IPAddress() && address != juce::IPAddress ("1.1.1.1") && address.address[0] != 0
               && address != unreadableAddress();
    }

    juce::String getClientKey (const juce::String& source, const oscpkt::Message& message)
    {
        if (source == localSource)
            return localSource;

        const auto id = getTrailingIdArgument (message);
        return id.isNotEmpty() ? id : withoutPort (source);
    }

    juce::String getClientKind (const std::string& address, const juce::String& key)
    {
        // The longer path is tested first, because its addresses also lie under "/VORNAgorvel" and
        // would otherwise be classed as the app.
        if (oscpkt::partialPatternMatch (address, "/VORNAgorvel/quasel"))
            return kindSensor;

        if (oscpkt::partialPatternMatch (address, "/VORNAgorvel"))
            return kindApp;

        if (key.startsWith ("Vg-"))
            return kindProcessor;

        return kindUnknown;
    }

    void setOwnAddressSourceForTesting (OwnAddressSource source)
    {
        auto& state = getOwnAddressState();
        const juce::ScopedLock sl (state.lock);
        state.source = std::move (source);
    }

    juce::Array<juce::IPAddress> getOwnAddresses()
    {
        // The function is copied under the lock and called after its release, so a slow source, or
        // one that uses these functions itself, does not hold the lock.
        OwnAddressSource source;
        {
            auto& state = getOwnAddressState();
            const juce::ScopedLock sl (state.lock);
            source = state.source;
        }

        return source ? source() : getOwnIpAddresses();
    }

    bool isOwnAddress (const juce::IPAddress& address)
    {
        return getOwnAddresses().contains (address);
    }

    bool isLocalApplicationAddress (const juce::IPAddress& address)
    {
        // Refused before the own addresses are consulted, so that an address list containing the
        // broadcast address cannot make unreadable sources local.
        if (address == unreadableAddress())
            return false;

        return address == juce::IPAddress() || address == juce::IPAddress::local() || isOwnAddress (address);
    }

    //==============================================================================
    namespace
    {
        // "onbehalf:<mode>:<local|remote>:<identifier>"; the identifier comes last, so that
        // any text it holds reads back.
        const juce::String delegatedPrefix ("onbehalf:");
    }

    juce::String makeDelegatedSource (const DelegatedRights& rights)
    {
        // Mode 40 for a remote client "ab:cd" gives "onbehalf:40:remote:ab:cd"; parsing splits at
        // the first colons and leaves the one in the identifier alone.
        return delegatedPrefix + juce::String (rights.mode) + ":" + (rights.localApplication ? "local" : "remote") + ":"
               + rights.clientId;
    }

    bool parseDelegatedSource (const juce::String& source, DelegatedRights& rights)
    {
        if (! source.startsWith (delegatedPrefix))
            return false;

        const auto rest = source.substring (delegatedPrefix.length());
        const auto modeText = rest.upToFirstOccurrenceOf (":", false, false);
        const auto afterMode = rest.fromFirstOccurrenceOf (":", false, false);
        const auto where = afterMode.upToFirstOccurrenceOf (":", false, false);

        // The colon test rejects "onbehalf:40:local", which ends before the identifier, while
        // "onbehalf:40:local:" is valid and yields an empty one.
        if (modeText.isEmpty() || ! modeText.containsOnly ("-0123456789") || (where != "local" && where != "remote")
            || ! afterMode.containsChar (':'))
            return false;

        // The rights are written after all checks have passed, so a false return leaves the
        // caller's struct as it was.
        rights.mode = modeText.getIntValue();
        rights.localApplication = where == "local";
        rights.clientId = afterMode.fromFirstOccurrenceOf (":", false, false);
        return true;
    }

    bool isDelegatedSource (const juce::String& source)
    {
        DelegatedRights ignored;
        return parseDelegatedSource (source, ignored);
    }
}
