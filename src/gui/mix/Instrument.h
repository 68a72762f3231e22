#pragma once

#include "gui/toolkit/LevelMeter.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/Quaternion.h"

class StageLayout;

// The icon of one channel on the stage view: the instrument image inside a coloured
// outline, the name label under it and a small level meter. The icon follows the mix model
// on every refresh and, when the user drags it, writes the channel's mode, azimuth,
// elevation and width into the model and sends the changes (InstrumentDragging.cpp).
//
// Stage coordinates: x toward the listener's front (+1 at the top of STAGE1), y toward the
// listener's left; the model's azimuth is positive to the right, so on the stage a channel
// at azimuth a lies at angle -a.
class Instrument : public juce::Component,
                   public OscGUIElement
{
public:
    Instrument (RscUser* mix, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* connection);
    ~Instrument() override;

    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void enablementChanged() override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void moved() override;

    void testModeStep() override;
    void updateFromState (bool force) override;

    //==============================================================================
    // Placement: the centre of the image area goes to the point of a stage position.
    void setStagePosition (juce::Point<float> p);
    juce::Point<float> getStagePosition() const;
    juce::Point<float> getStagePositionForSend() const;

    void updateLabelVisibility();

    // Writes the icon's position into the model and sends what changed, at most once per
    // commitInterval unless forced.
    void commitPosition (bool force, bool movePartner);
    void updatePairWidth();
    void snapToGrid (float stepDegrees);
    void selectOnStage();

    bool isDragging() const noexcept { return dragging; }
    bool hasImage() const noexcept { return image != nullptr; }
    juce::String getIconName() const { return iconName; }
    juce::Label& getLabel() noexcept { return label; }
    LevelMeter& getMeter() noexcept { return meter; }
    float getMeterLevel() const noexcept { return meterLevel; }
    int getImageSize() const noexcept { return imageSize; }
    int getImageX() const noexcept { return imageX; }
    juce::Colour getOutlineColour() const noexcept { return colour; }

    // The image centre in the parent's coordinates (before any transform).
    juce::Point<int> getImageCentre() const noexcept { return { getX() + getWidth() / 2, getY() + imageSize / 2 }; }

    // Written by the stage view.
    juce::Component::SafePointer<StageLayout> stageView;
    Instrument* partner = nullptr;
    float scale = 1.0f;
    int viewMode = 0;
    bool groupRotation = false;
    int focusGroup = -1;

    // Cleared by the stage view for a refresh in which the window's levels cannot be read,
    // so that the icons keep their meters instead of each waiting for the meter lock.
    bool levelsReadable = true;
    // The window's input levels as the stage view copied them for this refresh (channel N at
    // N - 1); null: the icon asks the window.
    const std::vector<float>* levelSnapshot = nullptr;

    int commitInterval = 10;
    float azimuthDrift = 0.0f;
    float elevationDrift = 0.0f;
    float pairAngle = 0.0f;

    // The mix's tracker orientation as the stage uses it: yaw 0 while the mix is frozen.
    static Quaternion getStageOrientation (const RscUser& mix);

private:
    struct Units
    {
        int u = 10, L = 30, s = 0;
    };
    Units getUnits() const;
    juce::Point<float> getStagePointOfChannel();
    bool isIconAvailable (const juce::String& name) const;
    void setImageFrom (const juce::String& name);
    juce::Path makeOutline() const;
    void paintOutlineAndImage (juce::Graphics&, const RscUsersChannelSettings& channel);

    // What the outline, the image and the L/R mark depend on: their image is drawn again
    // only when one of them changes (the icon is painted again for every meter step).
    struct PaintKey
    {
        int width = 0, imageSize = 0, imageX = 0;
        float scale = 0.0f;
        bool enabled = false, linked = false, primary = false, dragged = false;
        juce::uint32 colour = 0, fill = 0;
        const juce::Drawable* image = nullptr;
        juce::Font markFont;
        bool operator== (const PaintKey&) const;
    };
    juce::Image outlineImage;
    PaintKey outlineKey;
    juce::AffineTransform getLabelCounterTransform() const;
    void placePartner (juce::Point<float> point, bool force);
    void sendPositionMessages (RscUsersChannelSettings& channel, int mixNumber, bool sendMode, bool sendAzimuth,
                               bool sendElevation, bool sendWidth);
    bool isPartnerDragging() const noexcept { return partner != nullptr && partner->dragging; }
    RscUsersChannelSettings* getPartnerChannel() const;
    int countRotationChannels() const;

    juce::ComponentDragger dragger;
    std::unique_ptr<juce::Drawable> image;
    bool dragging = false;
    juce::uint32 lastCommitTime = 0;
    LevelMeter meter { -40.0f, 0.0f, 2 };
    float meterLevel = 0.0f;
    int imageSize = 48;
    int imageX = 16;
    juce::Colour colour;
    juce::String iconName;
    juce::String shownName;
    int rotationHoldoff = 0;
    juce::uint32 lastGroupSendTime = 0;
    juce::Label label { "label" };
    int layoutDepth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Instrument)
};
