#pragma once

#include "MonitorForChangesSpecificForUID.h"
#include "RscUsersChannelSettingsList.h"

#include <juce_core/juce_core.h>

// One personal monitor mix: the mix that a processor renders to one pair of outputs.
//
// This holds what a channel needs of its user: the outputs that give the mix number, the
// stereo type, the engine's solo flag, the channel list and the clearing of every solo.
// The mix-wide settings, groups and XML come with the rest of the mix.
class RscUser : public MonitorForChangesSpecificForUID
{
public:
    explicit RscUser (const juce::String& name = {});
    ~RscUser() override;

    juce::String getName() const { return Name; }

    // (OutChannelLeft - 1) / 2 + 1: outputs 1/2 are mix 1, 3/4 mix 2.
    int getMixNumber() const noexcept { return (OutChannelLeft - 1) / 2 + 1; }
    int getOutChannelLeft() const noexcept { return OutChannelLeft; }
    void setOutputChannels (int left, int right);

    // The stereo panning law of the mix, "STEREO" when unset.
    juce::String getStereoType() const;
    void setStereoType (const juce::String& text);

    // Some channel of the mix is soloed (kept by the engine).
    bool setSoloActive (bool flag);
    bool isSoloActive() const noexcept { return soloActive; }

    // Clears the solo of every soloed, visible, named channel; the solo messages in
    // channel order.
    std::vector<oscpkt::Message> clearAllSolo();

    RscUsersChannelSettingsList& getChannelSettingsList() noexcept { return channels; }

private:
    int OutChannelLeft = 1;
    int OutChannelRight = 2;
    RscUsersChannelSettingsList channels;
    juce::String SType { "STEREO" };
    juce::String Name;
    bool soloActive = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RscUser)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscUser)
};
