#pragma once

#include "Instrument.h"
#include "VORNAorbitButton.h"

#include "gui/toolkit/RscDrawableButton.h"

#include <vector>

// One stage image of the top view, fitted into its bounds. It paints nothing itself: the
// stage view draws its visible layers, with their transforms, into the one image of its
// background (StageLayout::paint), so that a meter or an icon that moves does not draw the
// images' paths again.
class StageBackgroundLayer : public juce::Component
{
public:
    explicit StageBackgroundLayer (const juce::String& imageName);

    void paint (juce::Graphics&) override {}
    void resized() override {}

    // The image fitted into the layer's own bounds, in the layer's coordinates.
    void drawImage (juce::Graphics&) const;

    const juce::String& getImageName() const noexcept { return imageName; }

private:
    juce::String imageName;
    std::unique_ptr<juce::Drawable> drawable;
};

// The STAGE screen: a top view of one mix with one draggable icon per shown channel around
// the listener's head, in two views: STAGE1, the stage seen from above with its rings, and
// STAGE2, the unrolled height map (azimuth across, elevation up). Beside it the group focus
// buttons (one per group, then Solo-Link), the orbit tools (tracker freeze, the view from
// front of house, group rotation, flip, and the button that shows them) and the orbit
// display of the icon being dragged. The view changes the mix only through its icons and
// the group operations of the element base. Geometry and painting: StageLayoutPainting.cpp.
class StageLayout : public juce::Component,
                    public OscGUIElement,
                    public juce::ComponentListener,
                    public juce::Button::Listener
{
public:
    StageLayout (RscUser* mix = nullptr, OscMsgSenderAdvanced* connection = nullptr);
    ~StageLayout() override;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void handleCommandMessage (int id) override;

    void testModeStep() override;
    void updateFromState (bool force) override;
    void handleButtonClick (juce::Button* button) override;

    void componentMovedOrResized (juce::Component&, bool, bool) override {}
    void buttonClicked (juce::Button* button) override { handleButtonClick (button); }

    //==============================================================================
    void setViewMode (int mode);
    int getViewMode() const noexcept { return viewMode; }

    // Multiplies the icon size, kept within 0.04..0.25 and stored as "InstSize".
    void scaleInstrumentSize (float factor);
    float getInstrumentSize() const noexcept { return instSize; }

    void setFocusChannel (int channel);
    int getFocusChannel() const noexcept { return focusChannel; }
    int getFocusGroup() const noexcept { return focusGroup; }

    Instrument* findInstrument (int inputChannel) const;
    void setSelectedInstrument (Instrument* icon);
    Instrument* getSelectedInstrument() const { return selectedIcon.getComponent(); }

    void rebuildInstruments();
    void updateFocus (bool sendOutOfFocusToBack);
    bool isChannelInFocus (const RscUsersChannelSettings* channel) const;
    bool isInstrumentInFocus (int iconIndex) const;
    bool isAnyInstrumentDragging() const;
    void updateOrbitHeightDisplay();

    // The stage scale e and the base icon size d.
    float getScale() const noexcept { return scale; }
    int getBaseIconSize() const;

    // The front-of-house transform of an icon of height h.
    juce::AffineTransform getFohTransform (int iconHeight) const;

    int getNumInstruments() const noexcept { return icons.size(); }
    Instrument* getInstrument (int index) const noexcept { return icons[index]; }
    int getNumGroupButtons() const noexcept { return groupButtons.size(); }
    juce::TextButton* getGroupButton (int index) const noexcept { return groupButtons[index]; }
    StageBackgroundLayer& getLayer (int k) noexcept { return *layers[juce::jlimit (1, 4, k) - 1]; }
    VornaDrawableButton& getFreezeButton() noexcept { return freezeButton; }
    VornaDrawableButton& getFohButton() noexcept { return fohButton; }
    VornaDrawableButton& getGroupRotateButton() noexcept { return groupRotateButton; }
    VornaDrawableButton& getFlipButton() noexcept { return flipButton; }
    VornaDrawableButton& getOrbitToolsButton() noexcept { return orbitToolsButton; }
    VORNAorbitButton& getOrbitDisplay() noexcept { return orbitDisplay; }
    bool isToolBackgroundWarning() const noexcept { return orbitToolsButton.backgroundAlways; }
    juce::String getGroupRotateImageName() const { return groupRotateImage; }

    // The snapping step of the grid in degrees (45 with Ctrl, 15 with the second function),
    // 0 for none.
    int getGridStep();

    static constexpr int soloLinkId = 666;
    // The refresh's one try of the window's meter lock (10 Hz: a longer wait would cost the
    // message thread more than the meters are worth).
    static constexpr juce::uint32 meterTryMs = 1;

private:
    // A tool button that can draw its background in both states (the warning look).
    struct ToolButton : public VornaDrawableButton
    {
        ToolButton (const juce::String& off, const juce::String& on) : VornaDrawableButton ({}, off, on) {}
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        bool backgroundAlways = false;
    };

    struct Units
    {
        int u = 10, L = 30, s = 0;
    };
    Units getUnits() const;

    // Everything that the background (the stage's own painting and its visible layers)
    // depends on: the cached image of it is drawn again when one of them changes.
    struct BackgroundKey
    {
        int width = 0, height = 0, viewMode = 0, gridStep = 0, mode = 0, azimuthWidth = 0, u = 0, s = 0;
        float scale = 0.0f;
        bool hasChannels = false, foh = false;
        juce::uint32 background = 0, purple = 0, userBar = 0;
        juce::Font font;
        int visibleLayers = 0;
        juce::AffineTransform layerTransform;
        juce::Rectangle<int> layerBounds;
        bool operator== (const BackgroundKey&) const;
    };
    BackgroundKey makeBackgroundKey (float scale);
    void paintBackground (juce::Graphics&);
    void paintDotsAndGrid (juce::Graphics&);

    void createGroupButtons();
    void layoutGroupButtons();
    void layoutTools();
    void applyLayerTransforms();
    void applyIconTransforms (bool forcedRefresh);
    int getIconWidthFor (bool inFocus) const;
    int getAzimuthAreaWidth() const;
    void updateToolVisibility();
    void updateGroupButtonStates();
    void assignPartners();
    void initialiseToolButton (VornaDrawableButton& button, const juce::String& tooltip);

    juce::OwnedArray<Instrument> icons;
    float scale = 1.0f;
    juce::Component::SafePointer<Instrument> selectedIcon;
    std::unique_ptr<StageBackgroundLayer> layers[4];
    juce::OwnedArray<juce::TextButton> groupButtons;
    ToolButton freezeButton { "vorna_q7Vlock", "vorna_q7Vlock_on" };
    ToolButton fohButton { "vorna_mixFromFOH_svg", "vorna_mixFromFOH_on_svg" };
    ToolButton groupRotateButton { "vorna_groupROTall_svg", "vorna_groupROTall_on_svg" };
    ToolButton flipButton { "vorna_flipLR_svg", {} };
    ToolButton orbitToolsButton { "vorna_orbitTools_svg", "vorna_orbitTools_on_svg" };
    bool lastFohState = false;
    bool fohStateSeen = false;
    VORNAorbitButton orbitDisplay { "orbitHeightDisplay" };
    int lastUserMode = 0;
    float instSize = 0.14f;
    int viewMode = 0;
    int focusGroup = -1;
    int lastFocusGroupImage = -2;
    bool lastSoloActive = false;
    int lastSoloCount = -1;
    int lastModifiers = 0;
    bool lastSecondFunction = false;
    bool lastFreezeState = false;
    std::vector<float> levelSnapshot; // the window's input levels of the last readable refresh
    juce::Image backgroundImage;
    BackgroundKey backgroundKey;
    int focusChannel = -1;
    juce::String groupRotateImage { "vorna_groupROTall_svg" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StageLayout)
};
