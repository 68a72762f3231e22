#pragma once

#include "ControllerTextWithChannelSettings.h"

// The channel edit screen's name element (display 1): shows the channel's name, turning
// steps to the previous or next listed channel (wrapping) and rebuilds the screen for it;
// pushing returns to the last mix bank.
class ControllerChannelEditName : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelEditName (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (1, sender, controller) {}

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;
};

// The channel mode element (display 3): MONO, STEREO, 3D or q7V; turning switches between
// stereo and 3D, pushing sets 3D. The user's mode is raised to the channel's when lower.
class ControllerChannelWithMode : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelWithMode (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (3, sender, controller) {}

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

private:
    void raiseUserMode (int mode);
};

// The group assignment element (display 7): turning chooses a group (the LED blinks until
// confirmed), pushing moves the channel (and its stereo partner) into it.
class ControllerChannelWithAssign : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelWithAssign (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (7, sender, controller) {}

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    int getChosenGroup() const noexcept { return chosenGroup; }

private:
    int shownGroup() const;
    int chosenGroup = -1;
};

// The channel colour element: turning steps through the 64 indexed channel colours
// (wrapping), pushing takes the colour of the channel's group.
class ControllerChannelWithColour : public ControllerTextWithChannelSettings
{
public:
    using ControllerTextWithChannelSettings::ControllerTextWithChannelSettings;

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    static constexpr int numTurnColours = 64;
};
