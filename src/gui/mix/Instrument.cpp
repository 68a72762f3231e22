// The stage icon: construction, placement from the model and back, the refresh, layout
// and painting. The dragging and the commit of positions are in InstrumentDragging.cpp.

#include "Instrument.h"

#include "StageLayout.h"
#include "gui/app/MainVORNAappComponent.h"

#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/DisplayHelpers.h"
#include "assets/EmbeddedAssets.h"
#include "gui/toolkit/SvgIcons.h"
#include "model/RscUser.h"
#include "model/RscUsersChannelSettings.h"

#include <cmath>

namespace
{
    // Nearest integer, halves to even.
    int nint (double v) noexcept
    {
        // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
        return (int) std::nearbyint (v);
    }


    // A stage coordinate brought into -1..1 by adding or subtracting 2 once.
    float wrapUnit (float v) noexcept
    {
        // 1.2 becomes -0.8 and -1.3 becomes 0.7, while exactly 1 and -1 stay. One correction is
        // enough for inputs from -3 to 3.
        if (v > 1.0f)
            return v - 2.0f;
        if (v < -1.0f)
            return v + 2.0f;
        return v;
    }

    // Stage positions from outside stay on the stage.
    juce::Point<float> sanitisedPoint (juce::Point<float> p) noexcept
    {
        // NaN and infinity become 0, the middle of the stage. The limit of 2 still lets an icon
        // lie beyond the unit range.
        const auto clean = [] (float v) { return std::isfinite (v) ? juce::jlimit (-2.0f, 2.0f, v) : 0.0f; };
        return { clean (p.x), clean (p.y) };
    }

    const juce::Colour outOfFocusGrey (0xff555555);
    const juce::Colour draggedOutline (0x55ffffff);
}

Instrument::Instrument (RscUser* mix, RscUsersChannelSettings* channel, OscMsgSenderAdvanced* connection)
    : OscGUIElement (mix, channel, connection)
{
    colour = channel != nullptr ? juce::Colour::fromString (channel->getColour()) : juce::Colours::white;

    label.setJustificationType (juce::Justification::centredTop);
    label.setEditable (false, false);
    // Clicks on the name go through to the icon, so the label does not block dragging.
    label.setInterceptsMouseClicks (false, false);
    // Drawn from an image of its text, made again when the text, font or colour change.
    label.setBufferedToImage (true);
    addAndMakeVisible (label);

    meter.setColour (LevelMeter::backgroundColourId, juce::Colours::transparentBlack);
    meter.setOpaque (false);
    // Added hidden, then shown just for a channel with an input.
    addChildComponent (meter);
    meter.setVisible (channel != nullptr && channel->getInputChannel() >= 0);
    meter.setInterceptsMouseClicks (false, false);
    meterLevel = meter.getDisplayFloor() - 1.0f;

    // The size triggers resized, which computes imageSize and the child bounds that placement and
    // painting rely on.
    setSize (80, 100);

    if (channel != nullptr)
    {
        // If the icon is not available, image stays null and the painting leaves it out.
        const auto name = channel->getIconOrHidden();
        if (isIconAvailable (name))
            setImageFrom (name);
        else
            juce::Logger::writeToLog ("Icon not found: " + channel->getIcon());
    }

    setRepaintsOnMouseActivity (true);
    setAlwaysOnTop (true);
}

Instrument::~Instrument() = default;

//==============================================================================
Instrument::Units Instrument::getUnits() const
{
    // The placement keeps part of the stage's width free in these units. A unit of 20 gives an L
    // of 60.
    Units units;
    units.u = getThemeUnitSize();
    units.L = 3 * units.u;
    units.s = getThemeSpacing();
    return units;
}

Quaternion Instrument::getStageOrientation (const RscUser& mix)
{
    // A frozen tracker gives a fixed orientation, so the icons do not move with the tracker.
    if (mix.isTrackerFrozen())
        return { 1.0f, 0.0f, 0.0f, 0.0f };
    return mix.getTrackerOrientation();
}

bool Instrument::isIconAvailable (const juce::String& name) const
{
    if (name.isEmpty())
        return false;

    // Names with and without the suffix lead to the same key. The cache is asked first, which
    // spares the search in the embedded assets.
    const auto key = name.replace ("_svg", "");
    if (SvgIcons::isCached (key))
        return true;

    int size = 0;
    return getEmbeddedAsset ((key + "_svg").toRawUTF8(), size) != nullptr && size > 0;
}

void Instrument::setImageFrom (const juce::String& name)
{
    // The name is remembered so that updateFromState loads an icon again only when the name
    // changes.
    iconName = name;
    image = getSvgIcon (name, true)->createCopy();
    repaint();
}

//==============================================================================
void Instrument::setStagePosition (juce::Point<float> point)
{
    // The position is relative to the parent, so without one nothing is moved.
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return;

    const auto p = sanitisedPoint (point);
    const auto units = getUnits();
    const int W = parent->getWidth(), H = parent->getHeight();
    const double A = scale;
    double cx = 0.0, cy = 0.0;

    if (viewMode == 0)
    {
        // The stage is a square as high as the parent, or narrower if the width minus L and s is
        // smaller. Positive x points up and positive y left: with a side of 600 and scale 1, the
        // point (0.5, 0) lands at 300 across and 150 down. The last term centres a smaller square
        // vertically.
        const int l = juce::jmin (H, W - (units.L + units.s));
        cx = nint ((1.0 - A * p.y) * 0.5 * l);
        cy = nint ((1.0 - A * p.x) * 0.5 * l) - (l - H) * 0.5;
    }
    else
    {
        if (W <= 0)
            return;
        // F is the share of the width kept free on the right. With a width of 1000, u 20, L 60 and
        // s 10 it is 0.09, so y from 1 to -1 runs from 0 to 910, with 0 at 455.
        const double F = (double) (units.u + units.L + units.s) / W;
        cx = nint ((1.0 - A * p.y * (1.0 - F)) * 0.5 * W) - std::floor (W * 0.5) * F;
        cy = nint ((1.0 - A * p.x) * 0.5 * H);
    }

    // The point is the centre of the round image, not of the whole component, whose lower part is
    // the label.
    setTopLeftPosition ((int) cx - getWidth() / 2, (int) cy - imageSize / 2);
}

juce::Point<float> Instrument::getStagePositionForSend() const
{
    // The other view uses the whole parent rather than a square, and getStagePosition inverts that
    // placement.
    if (viewMode != 0)
        return getStagePosition();

    auto* parent = getParentComponent();
    if (parent == nullptr || scale == 0.0f)
        return {};

    // The side of the placement, so that a released icon reads back where it was dropped.
    const auto units = getUnits();
    const int W = parent->getWidth(), H = parent->getHeight();
    // This must stay the same formula as in setStagePosition, or a released icon would be read at
    // another place than it was drawn.
    const int l = juce::jmin (H, W - (units.L + units.s));
    if (l <= 0)
        return {};

    const double A = scale;
    // For an icon 80 wide with an image of 48, centred at (300, 150) on a side of 600, this gives
    // y = 1 - 600 / 600 = 0 and x = 1 - 300 / 600 = 0.5, the point that placed it there.
    const double y = (1.0 - 2.0 * (int) (getWidth() * 0.5 + getX()) / l) / A;
    const double x = (1.0 - 2.0 * ((int) (imageSize * 0.5 + getY()) + (l - H) * 0.5) / l) / A;
    return { (float) x, (float) y };
}

juce::Point<float> Instrument::getStagePosition() const
{
    // Inverts the placement used when viewMode is not 0. A zero scale, an empty parent or one too
    // narrow for the reserved strip gives the origin, since each would spoil the divisions below.
    auto* parent = getParentComponent();
    if (parent == nullptr || scale == 0.0f)
        return {};

    const auto units = getUnits();
    const int W = parent->getWidth(), H = parent->getHeight();
    if (W <= 0 || H <= 0)
        return {};

    const double A = scale;
    const double F = (double) (units.u + units.L + units.s) / W;
    if (F >= 1.0)
        return {};

    const double X = getX() + getWidth() / 2 - W / 2;
    const double Y = getY() + imageSize / 2 - H / 2;
    // Adding half the reserved strip undoes its shift: with a width of 1000 and F 0.09, a centre
    // at 455 gives X = -45, and -45 + 45 yields y = 0.
    const double y = -(X + W * F * 0.5) / (1.0 - F) / A / W * 2.0;
    const double x = -Y / A / H * 2.0;
    return { (float) x, (float) y };
}

juce::Point<float> Instrument::getStagePointOfChannel()
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr)
        return {};

    // The location is put in order before any direction is computed from it.
    channel->sanitiseLocation();
    const auto q = getStageOrientation (*mix);

    if (viewMode == 0)
    {
        const auto p = channel->computeStagePoint (q, mix->getUseTracking(), mix->getMode());
        return { p.x, p.y };
    }

    if (channel->getChannelMode() >= 3 && mix->getMode() >= 3)
    {
        const auto d = channel->computeRelativeDirection (q, false, mix->getMode());
        // Elevation becomes the vertical coordinate and azimuth the horizontal one, so 45 and 90
        // degrees both give 0.5. An azimuth of 200 gives 1.11 and wraps to -0.89 on the other
        // side.
        return { wrapUnit (d.elevation / 90.0f), wrapUnit (d.azimuth / 180.0f) };
    }

    return {};
}

//==============================================================================
void Instrument::updateFromState (bool)
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    if (channel == nullptr || mix == nullptr)
        return;

    auto* connection = getSender();

    // In this technician mode the source moves by its drift at each refresh, written to the model
    // before the icon is placed from it.
    if (connection != nullptr && connection->getTechnicianMode() == 45)
    {
        if (std::abs (azimuthDrift) >= 0.5f)
            channel->setAzimuth (channel->getAzimuth() + azimuthDrift);

        if (std::abs (elevationDrift) > 2.5f)
        {
            auto el = channel->getChannelMode() >= 3 ? channel->getElevation() : 0.0f;
            el += elevationDrift;
            // The elevation turns round at 80 degrees either way: 78 with a drift of 5 is held at
            // 80, and the next refresh gives 75.
            if (el > 80.0f)
            {
                el = 80.0f;
                elevationDrift = -elevationDrift;
            }
            else if (el < -80.0f)
            {
                el = -80.0f;
                elevationDrift = -elevationDrift;
            }
            channel->setElevation (el);
        }
    }

    // While this icon is dragged, the model must not pull it back under the mouse. The same holds
    // while its partner is dragged, except during a group rotation.
    if (! dragging && ! (isPartnerDragging() && ! groupRotation))
    {
        colour = juce::Colour::fromString (channel->getColour());

        // If the levels cannot be read, the meter keeps its last value.
        if (levelsReadable)
        {
            const bool audible = (! mix->isSoloActive() || channel->isSolo()) && ! channel->isMuted() && channel->isVisible();
            const float gain = audible ? channel->getChannelGain() : 0.0f;
            const int input = channel->getInputChannel();
            const float inputLevel = levelSnapshot == nullptr ? getChannelLevel (input)
                                   : input >= 1 && (size_t) input <= levelSnapshot->size() ? (*levelSnapshot)[(size_t) input - 1]
                                                                                            : MainVORNAappComponent::unknownLevelDb;
            // A silent channel has gain 0, which counts as -200 dB here and pushes the level far
            // down instead of to minus infinity.
            const float level = inputLevel + juce::Decibels::gainToDecibels (gain, -200.0f);
            meterLevel = level;
            meter.setLevels (level, level, true);
        }

        const auto name = channel->getChannelName();
        if (name != shownName)
        {
            // The full name is kept for the comparison, not the shortened text, so an abbreviated
            // label is not built again at each refresh.
            shownName = name;
            auto shown = name;
            const auto font = label.getFont();
            if ((float) label.getWidth() < std::ceil (font.getStringWidthFloat (name)))
                shown = abbreviateNameToWidth (name, font, (float) label.getWidth());
            label.setText (shown, juce::dontSendNotification);
        }

        const auto icon = channel->getIconOrHidden();
        // An icon that is not available leaves the previous image in place.
        if (icon != iconName && isIconAvailable (icon))
            setImageFrom (icon);

        // With a connection the icon can be shown or hidden here; without one it can only be
        // hidden.
        if (connection != nullptr)
            setVisible (channel->isVisible() && ! (viewMode == 1 && channel->getChannelMode() <= 2)
                        && channel->isShownForHideLimit (connection->getTechnicianMode()));
        else if (! channel->isVisible())
            setVisible (false);

        setStagePosition (getStagePointOfChannel());
        updateLabelVisibility();
    }

    if (std::abs (azimuthDrift) > 0.5f || std::abs (elevationDrift) > 0.5f)
        commitPosition (false, ! groupRotation);

    if (! isMouseOverOrDragging())
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);

    if (isTransformed())
    {
        // The stage itself may be mirrored or turned, and the children are turned back to stay
        // readable. In view mode 1 this is done for the label alone.
        if (viewMode == 1)
        {
            label.setTransform (getLabelCounterTransform());
            meter.setTransform ({});
        }
        else
        {
            label.setTransform (getLabelCounterTransform());
            meter.setTransform (getLabelCounterTransform());
        }
    }
    else
    {
        label.setTransform ({});
        meter.setTransform ({});
    }
}

juce::AffineTransform Instrument::getLabelCounterTransform() const
{
    const int w = getWidth(), h = getHeight();
    if (viewMode == 1)
        return juce::AffineTransform (-1.0f, 0.0f, (float) (2 * nint (w * 0.5)), 0.0f, 1.0f, 0.0f);
    return juce::AffineTransform::rotation (juce::MathConstants<float>::pi, (float) w / 2.0f, (float) h / 2.0f);
}

void Instrument::updateLabelVisibility()
{
    auto* channel = getChannelSettings();
    auto* mix = getUser();
    // The name needs a channel mode of at least 2, a mix mode of at least 3 and an enabled icon.
    // While the mouse button is held on the icon, it shows regardless.
    const bool shown = (channel != nullptr && mix != nullptr && channel->getChannelMode() >= 2 && mix->getMode() >= 3
                        && isEnabled())
                       || isMouseButtonDown();
    label.setVisible (shown);
}

void Instrument::visibilityChanged()
{
    // An icon that appears again starts from a low level, not from the one it had when it was
    // hidden.
    if (isShowing())
        meterLevel = -100.0f;
}

void Instrument::enablementChanged()
{
    updateLabelVisibility();
}

//==============================================================================
void Instrument::resized()
{
    const int w = getWidth(), h = getHeight();
    // The image takes 60 percent of the width and at least 4 pixels; the label goes directly below
    // it.
    const int t = juce::jmax (nint (w * 0.6), 4);
    imageSize = t;
    imageX = (w - t) / 2;

    const int labelHeight = nint (h * 0.35);
    label.setBounds (0, t, w, labelHeight);
    label.setFont (getThemeFontForHeight ((float) labelHeight));
    label.setMinimumHorizontalScale (0.3f);
    // The meter sits in the lower right corner of the image: for a width of 80 and an image of 48
    // it covers 60 to 64 across and 39 to 48 down.
    meter.setBounds (t + (w - t) / 2 - t / 10, t - t / 5, t / 10, t / 5);

    // The icon's height settles where image and label fit; the height map is monotone, so
    // the repetition ends after a few steps.
    const int newWidth = w + (w % 2);
    const int newHeight = label.getBottom();
    // Each new size calls resized again. 80 by 100 goes through heights of 83, 77 and 75 to 74,
    // where 48 for the image plus 26 for the label fits. An odd width is raised by one, and the
    // depth limit ends the recursion in any case.
    if ((newWidth != w || newHeight != h) && layoutDepth < 16)
    {
        ++layoutDepth;
        setSize (newWidth, newHeight);
        --layoutDepth;
    }
}

//==============================================================================
juce::Path Instrument::makeOutline() const
{
    auto* channel = getChannelSettings();
    const float t = (float) imageSize, x0 = (float) imageX;
    const int w = getWidth();
    juce::Path path;

    // A channel without a partner gets a plain circle.
    if (channel == nullptr || ! channel->isLinked())
    {
        path.addEllipse (x0, 0.0f, t, t);
        return path;
    }

    // A drop: round with one pointed corner at the top, toward the partner's side.
    const float q = (float) (imageSize / 4);
    path.startNewSubPath ((float) nint (w * 0.5), 0.0f);
    // Angles run clockwise from the top, so this arc covers right, bottom and left and leaves the
    // upper left quarter open. The lines and the small arc fill it with a slightly rounded corner.
    path.addCentredArc (x0 + t * 0.5f, t * 0.5f, t * 0.5f, t * 0.5f, 0.0f, 0.0f, 1.5f * juce::MathConstants<float>::pi);
    path.lineTo (x0, q);
    path.addCentredArc (x0 + q * 0.5f, q * 0.5f, q * 0.5f, q * 0.5f, 0.0f, 1.5f * juce::MathConstants<float>::pi, 2.0f * juce::MathConstants<float>::pi);
    path.lineTo ((float) (imageSize / 2) + x0, 0.0f);
    path.closeSubPath();

    // The corner is at the upper left for the primary channel and is mirrored to the upper right
    // for its partner.
    if (! channel->isPrimaryOfPair())
        path.applyTransform (juce::AffineTransform (-1.0f, 0.0f, (float) (2 * nint (w * 0.5)), 0.0f, 1.0f, 0.0f));

    return path;
}

bool Instrument::PaintKey::operator== (const PaintKey& o) const
{
    // Each value the cached drawing depends on must be compared here. A new input to
    // paintOutlineAndImage that is left out would keep the old image on screen.
    return width == o.width && imageSize == o.imageSize && imageX == o.imageX && scale == o.scale && enabled == o.enabled
        && linked == o.linked && primary == o.primary && dragged == o.dragged && colour == o.colour && fill == o.fill
        && image == o.image && markFont == o.markFont;
}

void Instrument::paintOverChildren (juce::Graphics& g)
{
    auto* channel = getChannelSettings();
    if (channel == nullptr || ! isVisible())
        return;

    // The drawing is turned back like the label, so the icon stays upright on a transformed stage.
    if (isTransformed())
        g.addTransform (getLabelCounterTransform());

    // The lower limit keeps the division by this scale valid further down.
    const float pixelScale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    PaintKey key;
    key.width = getWidth();
    key.imageSize = imageSize;
    key.imageX = imageX;
    key.scale = pixelScale;
    key.enabled = isEnabled();
    key.linked = channel->isLinked();
    key.primary = channel->isPrimaryOfPair();
    key.dragged = dragging || isPartnerDragging();
    key.colour = colour.getARGB();
    key.fill = getIconBackgroundColour (colour).getARGB();
    key.image = image.get();
    // The font enters the key for linked icons alone, as the others draw no mark and need no new
    // image when it changes.
    if (key.linked)
        key.markFont = getThemeFontForHeight ((float) (imageSize / 3)).withHeight ((float) (imageSize / 3));

    // Everything drawn here lies in the top imageSize rows.
    if (! outlineImage.isValid() || ! (key == outlineKey))
    {
        // The image is made in physical pixels, so an 80 by 48 area at scale 2 becomes 160 by 96
        // and stays sharp. It starts transparent and has at least one pixel each way.
        outlineImage = juce::Image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale)),
                                    juce::jmax (1, juce::roundToInt ((float) imageSize * pixelScale)), true);
        // The key must be stored before the drawing, because paintOutlineAndImage takes the mark's
        // font from it.
        outlineKey = key;
        juce::Graphics imageGraphics (outlineImage);
        imageGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
        paintOutlineAndImage (imageGraphics, *channel);
    }

    if (pixelScale == 1.0f)
        g.drawImageAt (outlineImage, 0, 0);
    else
        g.drawImageTransformed (outlineImage, juce::AffineTransform::scale (1.0f / pixelScale));
}

void Instrument::paintOutlineAndImage (juce::Graphics& g, const RscUsersChannelSettings& channel)
{
    const auto path = makeOutline();
    const float t = (float) imageSize, x0 = (float) imageX;

    if (isEnabled())
    {
        g.setColour (getIconBackgroundColour (colour));
        g.fillPath (path);
        g.setColour (colour);
        // Half of a stroke lies outside its path, so the outline is shrunk by 4 on each side: for
        // an image of 48 it fits into 40, and the stroke ends at the edge.
        g.strokePath (path, juce::PathStrokeType (8.0f),
                      path.getTransformToScaleToFit ({ x0 + 4.0f, 4.0f, t - 8.0f, t - 8.0f }, true));
    }
    else
    {
        g.setColour (outOfFocusGrey);
        g.strokePath (path, juce::PathStrokeType (4.0f),
                      path.getTransformToScaleToFit ({ x0 + 2.0f, 2.0f, t - 4.0f, t - 4.0f }, true));
    }

    if (image != nullptr)
        image->drawWithin (g, { x0, 0.0f, t, t }, juce::RectanglePlacement::centred, 1.0f);

    if (dragging || isPartnerDragging())
    {
        // Drawn after the image, so the sign of dragging lies on top of it.
        g.setColour (draggedOutline);
        g.strokePath (path, juce::PathStrokeType (4.0f),
                      path.getTransformToScaleToFit ({ x0 + 2.0f, 2.0f, t - 4.0f, t - 4.0f }, true));
    }

    if (channel.isLinked())
    {
        const int fontHeight = imageSize / 3;
        g.setColour (juce::Colours::white);
        g.setFont (outlineKey.markFont);
        const bool left = channel.isPrimaryOfPair();
        // The mark stands in the pointed corner of the outline. With an image of 48 starting at
        // 16, the L begins at 16 and the R at 48, each in a cell of 16.
        const int x = left ? imageX : imageSize + imageX - fontHeight;
        g.drawText (left ? "L" : "R", x, 0, fontHeight, fontHeight, juce::Justification::centredTop, true);
    }
}
