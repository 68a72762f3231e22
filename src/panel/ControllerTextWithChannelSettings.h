#pragma once

#include "ControllerText.h"
#include "model/RscUsersChannelSettings.h"

// An element bound to one channel of the mix; pushed in channel-select mode it opens that
// channel's settings screen. The channel editing itself comes with the channel elements.
class ControllerTextWithChannelSettings : public ControllerText
{
public:
    ControllerTextWithChannelSettings (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller,
                                       RscUsersChannelSettings* channelToShow = nullptr)
        : ControllerText (displayNumber, sender, controller), channel (channelToShow)
    {
    }

    RscUsersChannelSettings* getChannel() const { return channel.get(); }
    void setChannel (RscUsersChannelSettings* c) { channel = c; }

private:
    juce::WeakReference<RscUsersChannelSettings> channel;
};
