#pragma once

#include "gui/toolkit/LevelMeter.h"
#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/TextButtonAdjustableFont.h"
#include "model/RscUser.h"

#include <memory>
#include <vector>

// One group's strip on FADERS page 2: name, colour, icon and state text, a meter of the
// group's loudest channel, + and - for the level of all its channels (absolute, or relative
// to the other channels with "RelativeGroupMixing"), solo and mute for the whole group, and
// a transparent button over the icon that opens the group's faders. Every change goes into
// the window's copy of the mix at once and to the processor.
class GroupControl : public juce::Component,
                     public OscGUIElement,
                     public juce::Button::Listener
{
public:
    GroupControl (RscUser* user, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* sender);
    ~GroupControl() override;

    void setGroup (int group) noexcept { groupNumber = group; }
    int getGroup() const noexcept { return groupNumber; }

    void updateFromState (bool force) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void testModeStep() override;

    // The loudest audible channel of the group in dB: its gain plus its input level.
    float getGroupLevel();

    // Set by the screen for each refresh: whether the window's meter levels can be read now
    // (each channel then reads -120 dB without waiting for the busy lock), and the copy of
    // the window's input levels taken under one try of its lock for every strip (channel N
    // at N - 1; null: each channel asks the window).
    bool levelsReadable = true;
    const std::vector<float>* levelSnapshot = nullptr;

    juce::DrawableButton& getPlusButton() noexcept { return *plusButton; }
    juce::DrawableButton& getMinusButton() noexcept { return *minusButton; }
    TextButtonAdjustableFont& getSoloButton() noexcept { return *soloButton; }
    TextButtonAdjustableFont& getMuteButton() noexcept { return *muteButton; }
    juce::DrawableButton& getSwitchToFadersButton() noexcept { return *switchToFadersButton; }
    juce::Label& getGroupLabel() noexcept { return *groupLabel; }
    juce::Label& getGainLabel() noexcept { return *gainLabel; }
    LevelMeter& getMeter() noexcept { return *meter; }
    float getSmoothedLevel() const noexcept { return smoothedLevel; }
    juce::Rectangle<int> getIconArea() const noexcept { return iconArea; }

    // The firmware from which the processor takes one group message instead of every gain.
    static constexpr int groupMessageFirmware = 50111;
    static constexpr const char* muteSoloAvailableKey = "PvrxMuteSoloAvailable";

private:
    void stepGroup (bool up, RscUser& mix, std::vector<oscpkt::Message>& messages);
    void handleSolo (RscUser& mix, std::vector<oscpkt::Message>& messages);
    void handleMute (RscUser& mix, std::vector<oscpkt::Message>& messages);
    juce::Colour getGroupColour (const RscUser& mix) const;

    std::unique_ptr<juce::DrawableButton> plusButton, minusButton;
    std::unique_ptr<TextButtonAdjustableFont> soloButton, muteButton;
    std::unique_ptr<LevelMeter> meter;
    std::unique_ptr<juce::DrawableButton> switchToFadersButton;
    std::unique_ptr<juce::Label> groupLabel, gainLabel;
    juce::Rectangle<int> iconArea;
    int groupNumber = 0;
    float smoothedLevel = -200.0f;

    // The messages of a click, collected through the nested handling of the other button.
    std::vector<oscpkt::Message>* pendingMessages = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupControl)
};

// FADERS page 2: a grid of GroupControl strips, one per group of the bound mix, built
// again when a forced refresh finds another number of groups (or after a resize).
class GroupLevels : public juce::Component,
                    public OscGUIElement
{
public:
    GroupLevels (RscUser* user, OscMsgSenderAdvanced* sender);
    ~GroupLevels() override;

    void resized() override;
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void testModeStep() override;
    void updateFromState (bool force) override;

    int getNumStrips() const noexcept { return strips.size(); }
    GroupControl* getStrip (int index) const noexcept { return strips[index]; }
    int getNumBuilds() const noexcept { return builds; }
    int getNumRefreshes() const noexcept { return refreshes; }

private:
    void buildStrips (int groupCount);

    juce::OwnedArray<GroupControl> strips;
    std::vector<float> levelSnapshot;
    int builtGroupCount = 0;
    int builds = 0;
    int refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GroupLevels)
};
