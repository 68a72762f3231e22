#pragma once

#include "LevelMeter.h"
#include "OscGUIElement.h"
#include "RscSlider.h"
#include "TextButtonAdjustableFont.h"

#include <memory>

// The strip of one input channel of one mix: fader, value read-out, name, icon, level
// meter(s), step buttons and Solo/Mute. A fader move writes the gain into the window's mix
// model and sends "/Vg/ui/<mix>/ch/<input>/gaindB" to the processor; sends from drags are
// spaced at least 20 ms, repeated every 200 ms while held and sent once at release. The
// strip pulls everything else from the model on the window's refresh calls.
class ChannelSlider : public juce::Component,
                      public OscGUIElement,
                      public juce::Button::Listener,
                      public juce::Slider::Listener,
                      public juce::MultiTimer,
                      public juce::Label::Listener
{
public:
    ChannelSlider (RscUser* user, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* sender);
    ~ChannelSlider() override;

    // Component
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    virtual bool isAllMixesGesture();

    // OscGUIElement
    void testModeStep() override;
    void updateFromState (bool force) override;
    bool isHelpModeActive() override;
    void handleButtonClick (juce::Button* button) override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void timerCallback (int timerId) override;
    using OscGUIElement::timerCallback;
    void labelTextChanged (juce::Label*) override;

    void sendGain();
    void changeGainBy (float stepDb);
    bool isBeingTouched() const;
    bool shouldShowSoloMute();

    // The value-label text as a gain in dB, or nothing when no number is left.
    static std::optional<float> parseGainText (const juce::String& text);

    RscSlider& getSlider() noexcept { return *slider; }
    juce::Label& getNameLabel() noexcept { return *nameLabel; }
    juce::Label& getValueLabel() noexcept { return *valueLabel; }
    juce::Component& getIconButton() noexcept { return *iconButton; }
    juce::Button& getPlusButton() noexcept { return *plusButton; }
    juce::Button& getMinusButton() noexcept { return *minusButton; }
    TextButtonAdjustableFont& getSoloButton() noexcept { return *soloButton; }
    TextButtonAdjustableFont& getMuteButton() noexcept { return *muteButton; }
    LevelMeter& getMeter() noexcept { return *meter; }
    LevelMeter* getPartnerMeter() noexcept { return partnerMeter.get(); }
    bool isPending() const noexcept { return pending; }
    void setSweepStep (float stepDb) noexcept { sweepStep = stepDb; }
    juce::String getIconName() const { return iconName; }

    static constexpr int maxNameLength = 18;

private:
    RscUsersChannelSettings* findPartner() const;
    void toggleSoloOrMute (bool solo, int mixNumber);
    void refreshRemoteBank();
    void applyHelpModeToValueLabel (bool help);
    void setStepIconColours (bool warning);
    void showGainText();

    bool pending = false;
    juce::uint32 lastSendTime = 0;
    int valueChangeHoldOff = 20;
    int refreshHoldOff = 20;
    std::unique_ptr<LevelMeter> meter, partnerMeter;
    float level = -200.0f, partnerLevel = -200.0f;
    bool allMixesShown = false;
    int measuredSoloWidth = -1;
    juce::Font measuredFont;
    bool shortSoloTexts = false;
    std::unique_ptr<juce::DrawableButton> iconButton, plusButton, minusButton;
    std::unique_ptr<TextButtonAdjustableFont> soloButton, muteButton;
    float sweepStep = 0.0f;
    int unit = 10;
    bool onRemoteBank = false;
    juce::String iconName;
    std::unique_ptr<RscSlider> slider;
    std::unique_ptr<juce::Label> nameLabel, valueLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelSlider)
};

// The step buttons of both strips: the plus and minus icons, recoloured, repeating while
// held (first after 500 ms, then every 150 ms) and triggered on mouse-down.
std::unique_ptr<juce::DrawableButton> makeStepButton (bool plus, const juce::String& helpText);

// Whether an icon name has an embedded icon (or is cached).
bool isIconAvailable (const juce::String& name);
