#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// The application's look-and-feel: the framework's colour table filled from the colour
// theme, the four embedded typefaces with a fixed scale of font styles, the layout units
// that follow the window size, and the flat drawing of the standard controls (rounded
// rectangles of the corner radius, thin outlines, disabled controls at 0.13, help badges).
// Each main window owns one; the first also installs it as the framework's default.
class VORNALookAndFeel : public juce::LookAndFeel_V3
{
public:
    VORNALookAndFeel();
    ~VORNALookAndFeel() override;

    // The level meter's own colour ids: background, normal, high, clip, off.
    enum LevelMeterColourIds
    {
        meterBackgroundColourId = 0x2004010,
        meterNormalColourId = 0x2004011,
        meterHighColourId = 0x2004012,
        meterClipColourId = 0x2004013,
        meterOffColourId = 0x2004014
    };

    // Base unit min(width / 33, height / 18), wide unit three of it, spacing, gap and
    // corner radius; nothing changes for the size of the last call.
    void setWindowSize (int width, int height);

    int getSpacing() const noexcept { return spacing; }
    int getGap() const noexcept { return gap; }
    int getBaseUnit() const noexcept { return baseUnit; }
    int getWideUnit() const noexcept { return wideUnit; }
    float getCornerRadius() const noexcept { return cornerRadius; }

    // round(base / 3 x the style's factor), a half to the even neighbour.
    static int getFontHeightForStyle (int style, int baseSize);
    // The black face for styles 6 and 7, the regular face for the others.
    static juce::Font getFontForStyle (int style, int baseSize);
    static juce::Font getBoldFontForStyle (int style, int baseSize);
    // The largest style from 5 down whose height fits, else style 0.
    static juce::Font getFontForHeight (int maxHeight, int baseSize);
    // The style that getFontForHeight picks.
    static int getStyleForHeight (int maxHeight, int baseSize);

    juce::Font getUnitFont (int style) const { return getFontForStyle (style, baseUnit); }
    juce::Font getUnitBoldFont (int style) const { return getBoldFontForStyle (style, baseUnit); }
    juce::Font getStyleFont() const { return getUnitBoldFont (5); }
    juce::Font getTooltipFont() const { return getUnitFont (3); }

    juce::PathStrokeType getOutlineStroke() const;

    // The family of the regular face: labels whose font names it keep their font.
    static const char* const regularFamilyPrefix;

    // The default travel colour of a linear slider: the thumb colour with alpha
    // v x 0.7 + 0.15, v = 1 - position / height.
    static juce::Colour getDefaultTravelColour (juce::Colour thumb, float position, int height);

    // The enabled factor: 1 when the component and its parents are enabled, else 0.13.
    static float getEnabledFactor (const juce::Component& c);

    //==============================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool highlighted, bool down) override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width,
                                         int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;
    int getPropertyPanelSectionHeaderHeight (const juce::String& sectionTitle) override;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height, double progress,
                          const juce::String& textToShow) override;

    // Alert windows and tooltips.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;
    int getAlertWindowButtonHeight() override;
    juce::Array<int> getWidthsForTextButtons (juce::AlertWindow&, const juce::Array<juce::TextButton*>&) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tip, juce::Point<int> position,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& tip, int width, int height) override;

    // The tip's text word-wrapped at maxWidth - 2 x spacing; laid out again twice as wide
    // when that is higher than wide.
    static juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour, const juce::Font& font,
                                               int maxWidth, int spacing);

private:
    // The help badge while help mode is on and the component carries a help text: the
    // icon "vorna_help_on" in a square of half the base unit, its top at -0.15 of it.
    void drawHelpBadge (juce::Graphics&, const juce::Component&, float left) const;
    int getHelpBadgeSize() const noexcept { return baseUnit / 2; }

    void fillColourTable();

    juce::Typeface::Ptr pixelTypeface, fixedTypeface, regularTypeface, boldTypeface;
    int lastWidth = 0, lastHeight = 0;
    int spacing = 16;
    int gap = 2;
    int baseUnit = 80;
    int wideUnit = 240;
    float cornerRadius = 12.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNALookAndFeel)
};
