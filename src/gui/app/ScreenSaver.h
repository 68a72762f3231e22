#pragma once

#include "gui/toolkit/OscGUIElement.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The full-window overlay of a main component: black, one picture button "OK" over all of
// it, and an information line along the bottom (the unit's serial and name, MADI, the
// software version and this computer's addresses). Any click dismisses it through command
// message 1 to the main component.
class ScreenSaver : public juce::Component,
                    public OscGUIElement,
                    public juce::Button::Listener
{
public:
    explicit ScreenSaver (OscMsgSenderAdvanced* connection);
    ~ScreenSaver() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void testModeStep() override {}
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    static constexpr int dismissCommand = 1;

    // One own address with the length of its network prefix.
    struct Address
    {
        juce::IPAddress address;
        int prefixLength = 0;
    };

    // The information line: serial, " | " name when it differs and is set, " | ", "MADI | "
    // when enabled, "JQZ " version " | " with a connection, then the addresses but
    // 127.0.0.1 and 198.51.100.1 as "address/prefix", joined by " , ".
    static juce::String makeInfoLine (const juce::String& serial, const juce::String& name, bool madi,
                                      bool hasConnection, const juce::Array<Address>& addresses);

    // This computer's IPv4 addresses with their prefix lengths.
    static juce::Array<Address> getOwnAddresses();

    bool isEnabled() const noexcept { return enabled; }
    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    juce::Label& getInfoLabel() noexcept { return infoLabel; }
    juce::ImageButton& getOkButton() noexcept { return okButton; }

    static constexpr const char* softwareVersion = "5.6.12";

private:
    void applyPicture();

    juce::ImageButton okButton { "OK" };
    juce::Label infoLabel;
    juce::Image picture;
    bool enabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScreenSaver)
};
