#pragma once

#include "gui/toolkit/OscGUIElement.h"
#include "gui/toolkit/RscColourSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The settings page of one mix, the right half of the CONNECT page: the mix's name and
// icon, its head tracker, output EQ preset, output polarity, whether it is hidden on the
// network, and the console aux that drives it; and, on a processor, the applications and
// control surfaces connected to the mix. When the window's connection talks to a
// personal-mixer control surface (type 6000) or another application (type 200) instead,
// the same page names that device, assigns it a processor's mix or lets it follow this
// application, jumps to its mix, sets its user mode and, on a second-generation surface,
// its Dante Follow settings.
//
// The connect page creates and owns it, hands it the window's status tree and refreshes
// it. Everything runs on the message thread; the page pulls what it shows from the mix
// model, the connection's known devices, the status tree and the console links.
class UserSettingsScreen : public juce::Component,
                           public OscGUIElement,
                           public juce::Label::Listener,
                           public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public OscMsgSender::ConnectionChangeListener
{
public:
    // Entry ids of the selectors that are not plain numbers.
    static constexpr int noAuxId = 999, rippleAuxesId = 1000;
    static constexpr int noTrackerId = 999, pitchAndRollId = 888;
    static constexpr int followThisAppId = 999, notConnectedId = 998;
    static constexpr int defaultDanteNameId = 2, firstDanteDeviceId = 3;

    // The highest console aux the page lists, and where a ripple stops.
    static constexpr int maxConsoleAux = 998;

    // How long a choice keeps the refresh from overwriting it.
    static constexpr int choiceHoldOffMs = 3000;

    UserSettingsScreen (RscUser* user, OscMsgSenderAdvanced* connection);
    ~UserSettingsScreen() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;

    void labelTextChanged (juce::Label* label) override;
    void editorShown (juce::Label*, juce::TextEditor&) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override {}
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }
    void buttonStateChanged (juce::Button*) override {}
    void comboBoxChanged (juce::ComboBox* box) override;
    void connectionChanged (int kind, bool async) override;

    //==============================================================================
    // What decides what the page shows.
    bool isControlSurfaceOrAppConnection() const;
    bool showsDiagnosticSettings();
    bool isDanteFollowSelectable();

    // The captions as paint draws them: (row, x, text), in drawing order.
    struct Caption
    {
        int row = 0, x = 0;
        juce::String text;
    };
    juce::Array<Caption> getCaptions();

    //==============================================================================
    // The controls, for the connect page and tests.
    juce::Label& getMixNameLabel() noexcept { return mixNameLabel; }
    IconSelector& getIconSelector() noexcept { return *iconSelector; }
    juce::ComboBox& getTrackerCombo() noexcept { return trackerCombo; }
    juce::ComboBox& getMixCombo() noexcept { return mixCombo; }
    juce::ComboBox& getUserModeCombo() noexcept { return userModeCombo; }
    juce::ComboBox& getOutputEqCombo() noexcept { return outputEqCombo; }
    juce::ComboBox& getAuxCombo() noexcept { return auxCombo; }
    juce::ComboBox& getDevicesCombo() noexcept { return devicesCombo; }
    juce::ComboBox& getDanteFollowCombo() noexcept { return danteFollowCombo; }
    juce::DrawableButton& getPhaseInvertButton() noexcept { return phaseInvertButton; }
    juce::DrawableButton& getHideMixButton() noexcept { return hideMixButton; }
    juce::DrawableButton& getSwitchToMixButton() noexcept { return switchToMixButton; }
    juce::DrawableButton& getDanteFollowButton() noexcept { return danteFollowButton; }

    int getAssignedMixId() const noexcept { return assignedMixId; }
    juce::String getAssignedMixText() const { return assignedMixText; }
    juce::String getLastTrackerText() const { return lastTrackerText; }
    juce::uint32 getHoldOffUntil() const noexcept { return holdOffUntil; }
    juce::int64 getKnownMixListHash() const noexcept { return knownMixListHash; }
    int getInteractionHoldOff() const noexcept { return interactionHoldOff; }

    // The top of grid row n: n units and n + 1 spacings.
    int getRowY (int n) const;

private:
    int getUserMode() const;
    int getMixNumber() const;
    bool hasRemoteConsole() const;
    bool isConsoleTemplate (const char* part);
    juce::uint32 now() const;
    bool isHoldOffOver() const;

    // Refresh steps, in order; false ends the refresh.
    void refreshNameTooltip();
    void refreshModeAndDevicesVisibility();
    void refreshNameAndIcon();
    bool refreshAuxCombo();
    void refreshOutputButtons();
    bool refreshLinkVisibility();
    void refreshTrackerCombo (bool force);
    void refreshDanteFollowCombo();
    bool refreshMixAssignment();
    void refreshUserMode();
    bool refreshConnectedDevices (bool force);

    // Choices and clicks.
    void mixNameChanged (const juce::String& text);
    void iconClicked (juce::Button& button);
    void phaseInvertClicked();
    void hideMixClicked();
    void outputEqChosen();
    void trackerChosen();
    void auxChosen();
    void mixChosen();
    void userModeChosen();
    void deviceChosen();
    void danteFollowClicked();
    void danteFollowNameChosen();

    void sendToTargetPort (const oscpkt::Message& message, int port);
    void rebuildConnectList();

    //==============================================================================
    juce::String lastTrackerText;
    juce::Label mixNameLabel;
    std::unique_ptr<IconSelector> iconSelector;
    juce::ComboBox trackerCombo { "TrackerCombo" };
    juce::ComboBox mixCombo { "mixCombo" };
    juce::ComboBox userModeCombo { "new combo box" };
    juce::ComboBox outputEqCombo { "new combo box" };
    juce::ComboBox auxCombo { "" };
    juce::ComboBox devicesCombo { "devicesConnectedToMix" };
    juce::DrawableButton phaseInvertButton { "PhaseInvert", juce::DrawableButton::ImageFitted };
    juce::DrawableButton hideMixButton { "Hidden", juce::DrawableButton::ImageFitted };
    juce::DrawableButton switchToMixButton { "ShowMix", juce::DrawableButton::ImageFitted };
    juce::DrawableButton danteFollowButton { "DanteFollow", juce::DrawableButton::ImageFitted };
    juce::ComboBox danteFollowCombo { "Dante Follow" };

    int leftColumnX = 0, rightColumnX = 0;
    juce::String assignedMixText;
    juce::int64 knownMixListHash = -1;
    int trackerListSize = -1;
    int assignedMixId = 0;
    juce::uint32 holdOffUntil = 0;

    // Bounds the re-runs that a rebuilt selector starts within one refresh.
    int refreshDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserSettingsScreen)
};
