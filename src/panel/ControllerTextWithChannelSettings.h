#pragma once

#include "ControllerText.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

// An element bound to one channel of a user's mix (both held weakly): the base of the
// channel edit, fader and position elements. Turning and pushing need both the channel and
// the user; without the channel the display is switched off. Pushed in channel-select mode
// it opens that channel's settings screen (the controller reads getChannel).
class ControllerTextWithChannelSettings : public ControllerText
{
public:
    ControllerTextWithChannelSettings (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller,
                                       RscUsersChannelSettings* channelToShow = nullptr)
        : ControllerText (displayNumber, sender, controller), channel (channelToShow)
    {
    }

    void updateDisplayText() override
    {
        if (getChannel() == nullptr)
            switchOff();
    }

    /** Replaces the user reference. */
    void setUser (RscUser* newUser) { user = newUser; }

    /** Replaces the channel reference (may be null); dirty unless the same live channel of a
        live user is set again. */
    void setChannelSettings (RscUsersChannelSettings* newChannel)
    {
        if (getChannel() == nullptr || getUser() == nullptr || newChannel != getChannel())
            setDirty (true);
        channel = newChannel;
    }

    RscUsersChannelSettings* getChannel() const { return channel.get(); }
    RscUser* getUser() const { return user.get(); }
    void setChannel (RscUsersChannelSettings* c) { setChannelSettings (c); }

    /** The colour text AARRGGBB read as the LED's r, g, b; not quiet. */
    void showChannelColour()
    {
        if (auto* c = getChannel())
            setColour ((juce::uint32) c->getColour().getHexValue64(), false);
    }

protected:
    bool bothPresent() const { return getChannel() != nullptr && getUser() != nullptr; }
    int getMixNumber() const { auto* u = getUser(); return u != nullptr ? u->getMixNumber() : 0; }

private:
    juce::WeakReference<RscUser> user;
    juce::WeakReference<RscUsersChannelSettings> channel;
};
