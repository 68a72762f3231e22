#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscDrawableButton.h"

#include <memory>

class VORNAdeviceConfig;

// The SYSTEM page of the CONFIG screen: the processor settings that need a restart (clock
// speed, EQ, number of mixes and with it the inputs, the second MADI port's direction), and
// with the offline editor the processor model it simulates. Edits go to a private copy of
// the model's configuration, which applies the model's rules; nothing is sent before
// RESTART.
class SystemSettings : public juce::Component,
                       public OscGUIElement,
                       public juce::Button::Listener,
                       public juce::ComboBox::Listener
{
public:
    explicit SystemSettings (OscMsgSenderAdvanced* connection);
    ~SystemSettings() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override {}
    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void comboBoxChanged (juce::ComboBox* box) override;

    // Makes the working configuration from the connected unit's (also when the page shows).
    void makeWorkingConfig();

    VORNAdeviceConfig* getWorkingConfig() const noexcept { return workingConfig.get(); }
    bool hasChangesPending() const noexcept { return changesPending; }
    bool isModelChanged() const noexcept { return modelChanged; }
    int getSrMode() const noexcept { return srMode; }
    bool isEqOn() const noexcept { return eqEnabled; }
    bool isMadiSecondInput() const noexcept { return madiSecondInput; }
    int getShownInputs() const { return inputsLabel.getText().getIntValue(); }
    int getShownMixes() const { return mixesLabel.getText().getIntValue(); }

    juce::ComboBox& getTypeList() noexcept { return typeList; }
    juce::TextButton& getSingleButton() noexcept { return singleButton; }
    juce::TextButton& getDoubleButton() noexcept { return doubleButton; }
    juce::TextButton& getAutoButton() noexcept { return autoButton; }
    juce::TextButton& getEqOnButton() noexcept { return eqOnButton; }
    juce::TextButton& getEqOffButton() noexcept { return eqOffButton; }
    juce::TextButton& getMadiOutputButton() noexcept { return madiOutputButton; }
    juce::TextButton& getMadiInputButton() noexcept { return madiInputButton; }
    juce::TextButton& getRestartButton() noexcept { return restartButton; }
    RscDrawableButton& getMixesMinusButton() noexcept { return mixesMinus; }
    RscDrawableButton& getMixesPlusButton() noexcept { return mixesPlus; }

    static constexpr const char* restartReason = "We asked the device to restart";
    static constexpr const char* offlineEditorReason = "We asked the Offline Editor to change config.";

private:
    void recompute();
    void restartProcessor();
    void applyOfflineEditor();
    juce::String getRestartText() const;

    std::unique_ptr<VORNAdeviceConfig> workingConfig;
    bool changesPending = false, modelChanged = false;
    int srMode = 1;
    bool eqEnabled = false, madiSecondInput = false, madiEnabled = false, madiBidirectional = false;
    // RESTART stays off until the labels show the working configuration.
    bool labelsFromConfig = false;

    juce::ComboBox typeList;
    juce::TextButton singleButton, doubleButton, autoButton, eqOnButton, eqOffButton, madiOutputButton,
                     madiInputButton, restartButton, mockUpButton;
    RscDrawableButton mixesMinus { "minusButton", juce::DrawableButton::ImageFitted },
                      mixesPlus { "plusButton", juce::DrawableButton::ImageFitted };
    juce::Label mixesLabel { {}, "8" }, inputsLabel { {}, "24" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemSettings)
};
