#pragma once

#include "devices/VORNAdeviceConfigVORNAdemoMode.h"
#include "model/RscUser.h"

// Gives the user's list inputs 1..n named "Ch1".."Chn" at 0 dB in group 0, placed in
// input order.
inline void addNamedChannels (RscUser& user, int n)
{
    auto& list = user.getChannelSettingsList();
    list.setNumberOfInputs (n);

    for (int i = 1; i <= n; ++i)
    {
        auto* channel = list.getChannelByNumber (i);
        channel->setChannelName ("Ch" + juce::String (i));
        channel->setIndex (i - 1);
        channel->setChannelGainDb (0.0f);
        channel->setGroup (0);
    }

    list.sortByIndex();
}

inline RscUsersChannelSettings& channelOf (RscUser& user, int number)
{
    return *user.getChannelSettingsList().getChannelByNumber (number);
}

// A processor model with chosen input and listed-channel counts.
class TestProcessorModel : public VORNAdeviceConfigVORNAdemoMode
{
public:
    TestProcessorModel (int numInputs, int maxListed) : inputs (numInputs), maxActive (maxListed) {}
    ~TestProcessorModel() override { withdrawFromUse(); }

    int getNumberOfInputs() override { return inputs; }
    int getMaxActiveChannels() override { return maxActive; }

private:
    int inputs, maxActive;
};

// The tag names of an element's children, in order.
inline juce::StringArray childTags (const juce::XmlElement& e)
{
    juce::StringArray tags;
    for (auto* child : e.getChildIterator())
        tags.add (child->getTagName());
    return tags;
}
