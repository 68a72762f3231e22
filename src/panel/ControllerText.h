#pragma once

#include "ControllerDisplayWithRGBLED.h"

// The element with three text lines, the interface of every front-panel element class: a
// title in the fixed-width face (baseline 7, abbreviated to fit) and two value lines in the
// pixel face (baselines 15 and 24), each left-, centre- or right-aligned. Element classes
// fill the texts in updateDisplayText from their state; every change sets dirty, so that
// the controller renders the display again.
class ControllerText : public ControllerDisplayWithRGBLED
{
public:
    enum Alignment { left = 0, centred = 1, right = 2 };

    ControllerText (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller);

    void updateDisplayText() override {}
    void paintDisplay (juce::Graphics& g) override;

    bool setTitle (const juce::String& text);
    bool setLine2Text (const juce::String& text);
    bool setLine2TextRight (const juce::String& text);
    bool setLine3TextLeft (const juce::String& text);
    bool setLine3TextCentred (const juce::String& text);
    bool setLine3TextRight (const juce::String& text);
    bool setIpAddressText (juce::uint8 a, juce::uint8 b, juce::uint8 c, juce::uint8 d);
    bool clearTexts();
    void switchOff();

    const juce::String& getTitle() const noexcept { return title; }
    const juce::String& getLine1Text() const noexcept { return line1; }
    const juce::String& getLine2Text() const noexcept { return line2; }
    const juce::String& getLine3Text() const noexcept { return line3; }
    int getLine2Alignment() const noexcept { return line2Alignment; }
    int getLine3Alignment() const noexcept { return line3Alignment; }
    int getLine2Width() const noexcept { return line2Width; }
    int getLine3Width() const noexcept { return line3Width; }

    static void drawArrow (int direction, juce::Graphics& g);
    static void drawLevelBar (float length, juce::Graphics& g);
    static float levelToBarLength (float levelDb, float referenceDb);

    /** Where a line of that width starts for the alignment. */
    static int getLineX (int width, int alignment) noexcept;

    static const juce::Font& getTitleFont();
    static const juce::Font& getValueFont();

protected:
    int line1Baseline = 7, line2Baseline = 15, line3Baseline = 24;
    bool line2KnockOut = false;
    int line2Alignment = right;
    int line3Alignment = right;

private:
    bool setLine3 (const juce::String& text, int alignment);

    juce::String title, line1, line2, line3;
    int line2Width = 0, line3Width = 0;
};

// The element that shows nothing: a blank display and a black LED.
class ControllerTextOff : public ControllerText
{
public:
    ControllerTextOff (int displayNumber, OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerText (displayNumber, sender, controller)
    {
        switchOff();
    }
};
