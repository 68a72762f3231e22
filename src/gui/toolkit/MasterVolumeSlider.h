/*
 * Declares one class that receives its callbacks from sliders, buttons, labels and timers, and
 * also the refresh and test calls of OscGUIElement. JUCE reports a click to buttonClicked, which
 * hands it to handleButtonClick, so clicks share one path with the toolkit's own entry point. The
 * child controls are owned here through unique_ptr and lent out by reference.
 */
#pragma once

#include "LevelMeter.h"
#include "OscGUIElement.h"
#include "RscSlider.h"
#include "TextButtonAdjustableFont.h"

#include <memory>

// The strip of a mix's volume (the user's output level): fader, read-out, step buttons,
// Clear Solo and a stereo level meter. Every value change reaches the model; sends are
// spaced at least 50 ms, repeated every 200 ms while held and sent once at release.
class MasterVolumeSlider : public juce::Component,
                           public OscGUIElement,
                           public juce::Slider::Listener,
                           public juce::Button::Listener,
                           public juce::MultiTimer,
                           public juce::Label::Listener
{
public:
    MasterVolumeSlider (RscUser* user, OscMsgSenderAdvanced* sender);
    ~MasterVolumeSlider() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    // MultiTimer's callback takes a timer id, while OscGUIElement's own timer calls a version
    // without arguments. Declaring this one would hide the other, hence the using line that
    // follows.
    void timerCallback (int timerId) override;
    using OscGUIElement::timerCallback;
    void labelTextChanged (juce::Label*) override;

    void sendLevel();

    // These accessors dereference the owning pointers, so call them only once the controls exist,
    // and keep no reference beyond this component's life.
    RscSlider& getSlider() noexcept { return *slider; }
    juce::Label& getValueLabel() noexcept { return *valueLabel; }
    juce::Button& getPlusButton() noexcept { return *plusButton; }
    juce::Button& getMinusButton() noexcept { return *minusButton; }
    TextButtonAdjustableFont& getClearSoloButton() noexcept { return *clearSoloButton; }
    LevelMeter& getLeftMeter() noexcept { return *meterLeft; }
    LevelMeter& getRightMeter() noexcept { return *meterRight; }

private:
    bool areButtonsShown();

    std::unique_ptr<juce::Label> titleLabel;
    bool pending = false;
    juce::uint32 lastSendTime = 0;
    int valueChangeHoldOff = 50;
    int refreshHoldOff = 20;
    std::unique_ptr<LevelMeter> meterLeft, meterRight;
    // Both start at -200, below the -130 that OscGUIElement::getChannelLevel gives without a main
    // component.
    float levelLeft = -200.0f, levelRight = -200.0f;
    bool buttonsShown = true, clearSoloEnabled = false;
    std::unique_ptr<RscSlider> slider;
    std::unique_ptr<juce::Label> valueLabel;
    std::unique_ptr<juce::DrawableButton> plusButton, minusButton;
    std::unique_ptr<TextButtonAdjustableFont> clearSoloButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MasterVolumeSlider)
};
