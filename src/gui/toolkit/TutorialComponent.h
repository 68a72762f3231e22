#pragma once

#include "OscGUIElement.h"

// The kiosk-mode overlay (user mode 15): the kiosk skin's footer picture across the bottom of
// the window; holding the footer down for more than three seconds leaves kiosk mode.
class TutorialComponent : public juce::Component,
                          public juce::Button::Listener,
                          public OscGUIElement
{
public:
    TutorialComponent (RscUser* user, OscMsgSenderAdvanced* connection);
    ~TutorialComponent() override;

    // The window's preset page, which the snapshot buttons would recall through.
    void setPresetPage (juce::Component* page) { presetPage = page; }
    juce::Component* getPresetPage() const { return presetPage.getComponent(); }

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;
    void handleButtonClick (juce::Button* button) override { buttonClicked (button); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void testModeStep() override {}
    void updateFromState (bool) override {}

    juce::DrawableButton& getFooterButton() noexcept { return footerButton; }
    float getFooterAspect() const noexcept { return footerAspect; }

    static constexpr juce::uint32 leaveHoldMs = 3000;
    static constexpr const char* footerPicture = "KioskMode_footer";

private:
    juce::DrawableButton footerButton { "footer", juce::DrawableButton::ImageFitted };
    float footerAspect = 1.0f;
    juce::uint32 footerDownTime = 0;
    bool footerDown = false;
    int snapshotCount = 0;
    juce::Component::SafePointer<juce::Component> presetPage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TutorialComponent)
};
