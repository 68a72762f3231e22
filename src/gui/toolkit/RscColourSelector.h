#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A grid of the 64 channel colours. A click on a swatch selects its colour and tells the
// change listeners (asynchronously) when the colour changed.
class RscColourSelector : public juce::Component,
                          public juce::ChangeBroadcaster,
                          public juce::Button::Listener
{
public:
    RscColourSelector();
    ~RscColourSelector() override;

    juce::uint32 getSelectedColour() const noexcept { return selectedColour; }
    void setSelectedColour (juce::uint32 colour);
    void setGrid (int numColumns, int gapSize, int corner);

    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    int getNumSwatches() const noexcept { return swatches.size(); }
    juce::ShapeButton* getSwatch (int index) const { return swatches[index]; }
    int getCellWidth() const noexcept { return cellWidth; }
    int getCellHeight() const noexcept { return cellHeight; }

private:
    juce::uint32 selectedColour = 0;
    juce::OwnedArray<juce::ShapeButton> swatches;
    int rows = 8, columns = 8, cellWidth = 30, cellHeight = 30, swatchGap = 2, swatchCount = 64, cornerSize = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RscColourSelector)
};

// A scrollable grid of every instrument icon as toggle image buttons; the owner listens to
// the buttons and reads the icon's name from the clicked button's text.
class IconSelector : public juce::Component
{
public:
    IconSelector (juce::Button::Listener* listener);
    ~IconSelector() override;

    // The instrument icon names, built once for the process.
    static const juce::StringArray& getIconNames();

    void setColumns (int n);
    void setSelectedIcon (const juce::String& name);
    juce::String getSelectedIcon() const { return selectedIcon; }

    void resized() override;
    void paint (juce::Graphics&) override {}

    int getNumButtons() const noexcept { return iconButtons.size(); }
    juce::DrawableButton* getButton (int index) const { return iconButtons[index]; }
    int getButtonSize() const noexcept { return buttonSize; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    bool fillWidth = true;

private:
    juce::OwnedArray<juce::DrawableButton> iconButtons;
    juce::Viewport viewport;
    juce::Component content;
    int scrollBarThickness = 0;
    bool marginFromTheme = false;
    int buttonSize = 80, columns = 0;
    juce::String selectedIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconSelector)
};
