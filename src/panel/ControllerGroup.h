#pragma once

#include "ControllerText.h"
#include "model/RscUser.h"

// One channel group of the user's mix on the groups screen: turning changes the group's
// level (relative: the rest of the mix moves the other way; an excess over the channel peak
// moves to the output level), pushing solos, mutes or spills the group by the push mode;
// the display shows the name, a level bar, a meter and the group's state.
class ControllerGroup : public ControllerText
{
public:
    using ControllerText::ControllerText;

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    void setGroup (int number) { group = number; setDirty (true); }
    void setUser (RscUser* newUser) { user = newUser; setDirty (true); }
    virtual void setMeterLevel (int dB);

    int getGroup() const noexcept { return group; }
    RscUser* getUser() const { return user.get(); }
    int getMeter() const noexcept { return meter; }
    float getBarLength() const noexcept { return barLength; }

    static constexpr const char* spillAddress = "/Vq/Vz/GroupSpill";

private:
    float getGroupLevelDb() const;

    int group = -1;
    int meter = 0;
    float barLength = -1.0f;
    float lastLevel = 100.0f;
    juce::WeakReference<RscUser> user;
};
