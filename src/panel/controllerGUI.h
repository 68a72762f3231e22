#pragma once

#include "ControllerDisplayWithRGBLED.h"
#include "VornaController.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The on-screen simulator of the personal-mixer control surface, owned by the window while
// open: the whole front-panel logic runs in it (it is the controller). It shows the eight
// displays over their LED colours and the eight button LEDs as the colours of transparent
// buttons laid over the panel picture, and turns the 32 buttons (8 mode and bank buttons,
// and per encoder a push, a rotate-right and a rotate-left button) into the same "/Vq/Vz"
// messages the hardware sends. All positions are fractions of the width.
class controllerGUI : public juce::Component,
                      public juce::Button::Listener,
                      public VornaController
{
public:
    enum ModeButton { groupsButton, ch1to8Button, ch9to16Button, ch17to24Button, ambButton, soloButton, muteButton,
                      configButton, numModeButtons };

    controllerGUI (RscUser* user, void* unused, OscMsgSenderAdvanced* sender);
    controllerGUI (RscUser* user, OscMsgSenderAdvanced* sender) : controllerGUI (user, nullptr, sender) {}
    ~controllerGUI() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonStateChanged (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override;

    /** The controller's refresh, then the button LEDs as button colours and a repaint when
        a display changed. */
    void mirrorLeds();
    void updateFromState (bool) override { mirrorLeds(); }

    /** One step of the automatic interface test: a click on a random visible button. */
    void testModeStep() override;
    /** Starts or stops the automatic interface test of the simulator. */
    void setTestMode (bool on);

    void sendButtonMessage (juce::Button* button, const juce::String& baseAddress, int encoder, int rotation);
    void sendLongPress (juce::Button* button, const juce::String& address);

    void setPicture (const juce::Image& image) { picture = image; repaint(); }

    juce::TextButton& getModeButton (int which) { return *modeButtons[which]; }
    juce::TextButton& getPushButton (int encoder) { return *pushButtons[encoder]; }
    juce::TextButton& getRotateRightButton (int encoder) { return *rightButtons[encoder]; }
    juce::TextButton& getRotateLeftButton (int encoder) { return *leftButtons[encoder]; }

    /** The colour a mode button shows for its LED's brightness. */
    static juce::Colour ledButtonColour (int which, float brightness);

    VornaController& getController() noexcept { return *this; }
    int getNumRefreshes() const noexcept { return refreshes; }
    int getNumTestSteps() const noexcept { return testSteps; }

    static constexpr float longPressMs = 500.0f;

private:
    void migratePresetFiles();

    juce::OwnedArray<juce::TextButton> modeButtons;
    juce::OwnedArray<juce::TextButton> pushButtons, rightButtons, leftButtons;
    juce::Image picture;
    juce::Array<int> checksums;
    float longPressThreshold = longPressMs;
    int refreshes = 0;
    int testSteps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (controllerGUI)
};
