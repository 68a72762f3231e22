#pragma once

#include "OscGUIElement.h"

// The image button of menus and tool bars: text below, right of or over its image, a row
// of status indicators, a page indicator and the help badge.
class RscDrawableButton : public juce::DrawableButton,
                          public OscGUIElement
{
public:
    RscDrawableButton (const juce::String& name, juce::DrawableButton::ButtonStyle style);

    void resized() override { juce::DrawableButton::resized(); }
    void testModeStep() override {}
    void updateFromState (bool) override {}

    void setImageScale (float scale);
    void setIndicatorText (int index, const juce::String& text, bool append);
    void setIndicatorValue (int index, juce::Colour colour, bool append);
    juce::Colour getIndicatorColour (int index) const;
    juce::String getIndicatorText (int index) const { return indicatorTexts[index]; }
    int getNumIndicators() const noexcept { return indicatorColours.size(); }
    void removeThirdIndicator();

    void setIndicatorCount (int n);
    void setCurrentPage (int n);
    int getIndicatorCount() const noexcept { return pageCount; }
    int getCurrentPage() const noexcept { return currentPage; }

    juce::Rectangle<float> getImageBounds() const override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int textLayout = 0;
    int getNumRepaints() const noexcept { return repaints; }

    // Held repeats: the first click initialDelayMs after the press, then one every
    // repeatDelayMs, each counted on the program clock from the press or the last repeat.
    // The framework's repeat timer counts from its timer thread's last tick, so after a late
    // tick its repeats came early; such an early repeat is held back until it is due.
    void setRepeatSpeed (int initialDelayMs, int repeatDelayMs);
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    void requestRepaint() { ++repaints; repaint(); }

    void buttonStateChanged() override;
    void internalClickCallback (const juce::ModifierKeys&) override;
    void handleCommandMessage (int commandId) override;

    float imageScale = 1.0f;
    int pageCount = 1, currentPage = 1;
    bool indicatorsShown = false;
    juce::Array<juce::Colour> indicatorColours;
    juce::StringArray indicatorTexts;
    int repaints = 0;

private:
    struct HeldRepeat : juce::Timer
    {
        explicit HeldRepeat (RscDrawableButton& b) : button (b) {}
        void timerCallback() override { button.repeatWhenDue(); }
        RscDrawableButton& button;
    };

    void repeatWhenDue();

    int repeatInitialMs = -1, repeatEveryMs = -1;
    bool held = false, directClick = false;
    int repeatsSincePress = 0;
    juce::uint32 lastClickAt = 0;
    HeldRepeat heldRepeat { *this };
};

// The sub-menu style: image above a label, toggling, radio group 78, joined at the top.
class VORNAsubmenuDrawableButton : public RscDrawableButton
{
public:
    explicit VORNAsubmenuDrawableButton (const juce::String& name);
};

// A fitted-image button with an off and an on icon.
class VornaDrawableButton : public juce::DrawableButton
{
public:
    VornaDrawableButton (const juce::String& name, const juce::String& offIcon, const juce::String& onIcon);

    virtual void setIcons (const juce::String& offIcon, const juce::String& onIcon);
    virtual void setIcons (const juce::Drawable* off, const juce::Drawable* on);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
