// Writes a user list of 32 mixes x 64 channels at level 100 and reads it back, against a
// plain parse of the same text: the cost of our reading over the parser's own.
#include "model/RscUserList.h"

#include <juce_core/juce_core.h>

#include <iostream>

int main()
{
    RscUserList source;
    source.setChannelAndMixCount (64, 32);
    for (auto* user : source)
    {
        auto& list = user->getChannelSettingsList();
        for (int i = 1; i <= 64; ++i)
            if (auto* channel = list.getChannelByNumber (i))
                channel->setChannelGainDb (-0.5f * (float) i);
    }

    juce::XmlElement written ("Show");
    source.writeToXml (&written, 100);
    const auto text = written.toString();

    constexpr int rounds = 20;
    RscUserList target;
    target.setChannelAndMixCount (64, 32);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (int r = 0; r < rounds; ++r)
    {
        juce::XmlElement out ("Show");
        source.writeToXml (&out, 100);
        auto parsed = juce::parseXML (out.toString());
        target.loadFromXml (parsed.get(), {}, false, false);
    }
    const auto ours = (juce::Time::getMillisecondCounterHiRes() - start) / rounds;

    const auto parseStart = juce::Time::getMillisecondCounterHiRes();
    for (int r = 0; r < rounds; ++r)
    {
        auto parsed = juce::parseXML (text);
        juce::ignoreUnused (parsed);
    }
    const auto reference = (juce::Time::getMillisecondCounterHiRes() - parseStart) / rounds;

    std::cout << "user list 32x64 round trip: ours " << ours << " ms, reference " << reference
              << " ms, ratio " << (reference > 0.0 ? ours / reference : 0.0) << std::endl;
    return 0;
}
