#pragma once

#include "AppSettingScopes.h"
#include "TestHelpers.h"
#include "messaging/AppSettings.h"
#include "messaging/OscPacket.h"
#include "model/RscUser.h"

#include <vector>

// Two messages are the same when their wire forms are.
inline bool isSameMessage (const oscpkt::Message& a, const oscpkt::Message& b)
{
    return a.addressPattern() == b.addressPattern() && a.typeTags() == b.typeTags() && a.serialise() == b.serialise();
}

inline juce::StringArray addressesOf (const std::vector<oscpkt::Message>& messages)
{
    juce::StringArray addresses;
    for (const auto& m : messages)
        addresses.add (m.addressPattern());
    return addresses;
}

// A user on outputs 1 and 2 whose list holds channels "Ch<n>" on the given inputs.
struct MixFixture
{
    explicit MixFixture (std::initializer_list<int> inputs)
    {
        for (auto input : inputs)
            list().getOrAddChannel ("Ch" + juce::String (input), input);
    }

    RscUsersChannelSettingsList& list() { return user.getChannelSettingsList(); }
    RscUsersChannelSettings& channel (int input) { return *list().getChannelByNumber (input); }

    RscUser user { "Mix" };
};
