#pragma once

#include "OscButton.h"

// The button behind an information tile that shows a unit's issue codes, highest priority
// first, with the icon of the first; hidden without codes.
class ErrorCodeButton : public juce::DrawableButton,
                        public juce::Button::Listener
{
public:
    explicit ErrorCodeButton (const juce::String& name);
    ~ErrorCodeButton() override;

    // False when the sorted codes equal the current ones.
    bool setCodes (const juce::Array<int>& newCodes);
    const juce::Array<int>& getCodes() const noexcept { return codes; }
    juce::String getIconName() const { return iconName; }

    void buttonClicked (juce::Button*) override;

private:
    juce::Array<int> codes;
    juce::String iconName;
};

// The information tile of a device or user: logo, up to three text lines, a model badge and
// the error button at its right end.
class InfoImageButton : public OscTextButton
{
public:
    enum ColourIds
    {
        textOnColourId = 0x2004015,
        textOffColourId = 0x2004016
    };

    InfoImageButton (const juce::String& name, OscMsgSenderAdvanced* sender);

    // True when a text changed or an image was replaced (and then repainted).
    bool setContent (const juce::String& name, const juce::String& line1, const juce::String& line2,
                     const juce::Drawable* image1, const juce::Drawable* image2);

    void resized() override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // Where the image is drawn, and the model code of the badge ("" without one).
    juce::Rectangle<int> getImageBox() const;
    static juce::String getModelBadgeCode (const juce::String& line2);

    ErrorCodeButton& getErrorButton() noexcept { return errorButton; }
    const juce::String& getLine1() const noexcept { return line1; }
    const juce::String& getLine2() const noexcept { return line2; }
    int getNumRepaints() const noexcept { return repaints; }

private:
    juce::String line1, line2;
    std::unique_ptr<juce::Drawable> image1, image2;
    ErrorCodeButton errorButton { "error" };
    int repaints = 0;
};
