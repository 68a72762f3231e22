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
            parts.addTokens (text, ".", {});

            if (parts.size() != 4)
                return false;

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

    juce::IPAddress parseSourceAddress (const juce::String& source)
    {
        const auto text = withoutPort (source);

        if (source == localSource || ! isIpv4Text (text))
            return juce::IPAddress();

        return juce::IPAddress (text);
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
        return address == juce::IPAddress() || isOwnAddress (address);
    }
}
