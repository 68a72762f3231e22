// The stage view's geometry, layout and painting: the stage scale, the image layers, the
// front-of-house view, where the icons, group buttons and tools sit, the height-map grid
// and the snapping dots.

#include "StageLayout.h"

#include "gui/toolkit/ColourTheme.h"
#include "gui/toolkit/DisplayHelpers.h"
#include "messaging/AppSettings.h"
#include "model/RscUser.h"

namespace
{
    // Rounds in the current floating-point mode, by default to the nearest integer with halves
    // going to the even one: 2.5 gives 2 and 3.5 gives 4.
    int nint (double v) noexcept
    {
        return (int) std::nearbyint (v);
    }

    constexpr float defaultInstSize = 0.14f;
}

// Read live from the keyboard at each call, so makeBackgroundKey sees a pressed key at the next
// paint. Ctrl wins when both are active. Both steps divide 180 and 360 without remainder, which
// the dot loops in paintDotsAndGrid rely on.
int StageLayout::getGridStep()
{
    if (juce::ModifierKeys::currentModifiers.isCtrlDown())
        return 45;
    if (isSecondFunctionActive())
        return 15;
    return 0;
}

// Takes its right edge from the first group button, so layoutGroupButtons must have run for the
// current size. With that button at x = 770, s = 5 and u = 20 the map is 745 wide.
int StageLayout::getAzimuthAreaWidth() const
{
    const auto units = getUnits();
    const int right = groupButtons.isEmpty() ? getWidth() : groupButtons.getFirst()->getX();
    return right - units.s - units.u;
}

juce::AffineTransform StageLayout::getFohTransform (int iconHeight) const
{
    // Mirrors the height map left to right, x becoming width - x: in a map 800 wide, an icon point
    // at 200 lands at 600. The height doesn't change.
    if (viewMode == 1)
        return juce::AffineTransform (-1.0f, 0.0f, (float) getAzimuthAreaWidth(), 0.0f, 1.0f, 0.0f);

    // On the stage the view is a half turn about the centre of the first layer, the same point
    // that applyLayerTransforms turns the images about. The icon then moves down by 0.3 of its
    // height, 15 pixels for a height of 50.
    const auto centre = layers[0]->getBounds().getCentre();
    return juce::AffineTransform::rotation (juce::MathConstants<float>::pi, (float) centre.x, (float) centre.y)
        .translated (0.0f, (float) nint (0.3 * iconHeight));
}

void StageLayout::applyLayerTransforms()
{
    auto* mix = getUser();
    const int mode = mix != nullptr ? mix->getMode() : 0;
    const auto centre = layers[0]->getBounds().getCentre();
    const float cx = (float) centre.x, cy = (float) centre.y;
    const float e = scale;

    // Scales about the centre rather than the origin: x becomes e * x + (1 - e) * cx. With e = 0.8
    // and cx = 300, 300 stays at 300 and 0 moves to 60. The dots in paintDotsAndGrid can therefore
    // use the untransformed centre.
    auto t = juce::AffineTransform (e, 0.0f, (1.0f - e) * cx, 0.0f, e, (1.0f - e) * cy);
    if (fohButton.getToggleState() && viewMode == 0)
        t = t.followedBy (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, cx, cy));

    // Layer k shows from mode k upwards, so mode 3 shows the first three and a missing mix,
    // counted as mode 0, shows none. Hidden layers get the transform too, which keeps the four
    // identical.
    for (int k = 1; k <= 4; ++k)
    {
        auto& layer = *layers[k - 1];
        layer.setVisible (mode >= k && viewMode == 0);
        layer.setTransform (t);
    }
}

// A forced refresh shifts each icon by the height of the first one, otherwise each uses its own
// height. When the front-of-house view is off, icons that still carry a transform go back to the
// identity.
void StageLayout::applyIconTransforms (bool forcedRefresh)
{
    const bool foh = fohButton.getToggleState();
    const int firstHeight = icons.isEmpty() ? 0 : icons.getFirst()->getHeight();

    for (auto* icon : icons)
    {
        if (foh)
            icon->setTransform (getFohTransform (forcedRefresh ? firstHeight : icon->getHeight()));
        else if (icon->isTransformed())
            icon->setTransform ({});
    }
}

void StageLayout::layoutGroupButtons()
{
    const auto units = getUnits();
    const int W = getWidth(), H = getHeight();
    const int n = groupButtons.size();
    // The n + 2 leaves two button heights free below the column and also avoids a division by zero
    // without buttons. With H = 600, s = 10 and n = 12 the share is 560 / 14 = 40, which u then
    // caps. layoutTools repeats this formula, so change both together.
    const int b = juce::jmin ((H - 4 * units.s) / (n + 2), units.u);

    for (int i = 0; i < n; ++i)
    {
        auto* button = groupButtons[i];
        // The Solo-Link button is recognised by its component ID and starts one s lower, which
        // sets it apart from the groups.
        const bool solo = button->getComponentID() == juce::String (soloLinkId);
        button->setBounds (W - units.L, (solo ? 2 * units.s : units.s) + i * b, units.L, b);
    }
}

// Tries up to three arrangements: a row along the bottom with gap s, a tighter row nearer the
// corner, and a column up the right edge. It reads the group buttons' bounds and the flip button's
// visibility, so both must be up to date before the call.
void StageLayout::layoutTools()
{
    const auto units = getUnits();
    const int W = getWidth(), H = getHeight(), s = units.s;
    const int n = groupButtons.size();
    const int b = juce::jmin ((H - 4 * s) / (n + 2), units.u);
    const int t = (int) (b * 1.5);

    orbitToolsButton.setBounds (W - t, H - s - t, t, t);
    if (auto* last = groupButtons.getLast())
        orbitDisplay.setBounds (last->getX(), (int) (1.5 * last->getHeight() + last->getY()), t, t);

    VornaDrawableButton* row[] = { &fohButton, &groupRotateButton, &flipButton, &freezeButton };
    // Places the tools leftwards from the orbit tools button, whose position must be set first.
    // With that button at x = 755, t = 45 and a gap of 10, the first tool sits at 700 and the
    // second at 645.
    const auto layRow = [&] (int gap)
    {
        int x = orbitToolsButton.getX();
        for (auto* tool : row)
        {
            x -= gap + t;
            tool->setBounds (x, orbitToolsButton.getY(), t, t);
        }
    };
    layRow (s);

    const int S = juce::jmin (W - units.L, H);
    const juce::Rectangle<int> stageArea (0, 0, S, H);
    if (flipButton.isVisible() && flipButton.getBounds().intersects (stageArea))
    {
        // The tight gap grows with the free space beside the stage but has a floor from the button
        // height: W = 1000, S = 600 and b = 40 give max (40, 20) / 8 = 5.
        const int g = juce::jmax ((W - S) / 10, b / 2) / 8;
        orbitToolsButton.setTopLeftPosition (W - t, H - t - g);
        layRow (g);

        if (flipButton.getBounds().intersects (stageArea))
        {
            // The tight row still reaches into the stage, so the orbit tools button returns to its
            // first place and the others stack above it.
            orbitToolsButton.setBounds (W - t, H - s - t, t, t);
            int y = orbitToolsButton.getY();
            for (auto* tool : row)
            {
                y -= s + t;
                tool->setBounds (W - t, y, t, t);
            }
        }
    }
}

// The order matters: the tools need the group buttons' bounds and the current visibility, and the
// transforms need the layers' new bounds for their centre. The mirrored icons also need the group
// buttons, through getAzimuthAreaWidth.
void StageLayout::resized()
{
    auto* settings = getAppSettings();
    instSize = settings != nullptr ? (float) settings->getDoubleValue ("InstSize", defaultInstSize) : defaultInstSize;
    // Written as negated comparisons so that a stored NaN, for which every comparison is false,
    // also falls back to the default.
    if (! (instSize <= 1.0f) || ! (instSize > 0.0f))
        instSize = defaultInstSize;

    const int d = getBaseIconSize();
    for (auto* icon : icons)
        icon->setSize (d, (int) (d * 1.25));

    layoutGroupButtons();
    updateToolVisibility();
    layoutTools();

    // The lower bound of 0 keeps the width from going negative when the view is narrower than the
    // button column.
    const int S = juce::jmax (0, juce::jmin (getWidth() - getUnits().L, getHeight()));
    for (auto& layer : layers)
        layer->setBounds (0, 0, S, getHeight());

    applyLayerTransforms();
    applyIconTransforms (false);

    if (getUser() != nullptr)
        updateFromState (false);
    updateFocus (false);
}

//==============================================================================
bool StageLayout::BackgroundKey::operator== (const BackgroundKey& o) const
{
    // A field missing from this comparison would leave a stale background on screen. Anything new
    // that paintBackground depends on must go into the struct, makeBackgroundKey and this line.
    return width == o.width && height == o.height && viewMode == o.viewMode && gridStep == o.gridStep && mode == o.mode
        && azimuthWidth == o.azimuthWidth && u == o.u && s == o.s && scale == o.scale && hasChannels == o.hasChannels
        && foh == o.foh && background == o.background && purple == o.purple && userBar == o.userBar && font == o.font
        && visibleLayers == o.visibleLayers && layerTransform == o.layerTransform && layerBounds == o.layerBounds;
}

StageLayout::BackgroundKey StageLayout::makeBackgroundKey (float pixelScale)
{
    BackgroundKey key;
    const auto units = getUnits();
    auto* mix = getUser();
    key.width = getWidth();
    key.height = getHeight();
    key.scale = pixelScale;
    key.viewMode = viewMode;
    key.gridStep = getGridStep();
    key.mode = mix != nullptr ? mix->getMode() : 0;
    key.hasChannels = mix != nullptr && mix->getChannelSettingsList().size() > 0;
    key.foh = fohButton.getToggleState();
    key.azimuthWidth = getAzimuthAreaWidth();
    key.u = units.u;
    key.s = units.s;
    key.background = getBackgroundColour().getARGB();
    key.purple = getVornaPurpleColour().getARGB();
    key.userBar = getUserBarColour().getARGB();
    // Only the height map draws text. In the stage view the font stays at its default, so a
    // changed theme font causes no redraw there.
    if (viewMode == 1)
        key.font = getThemeFont (4);
    // One bit per visible layer: the first three visible give 1 + 2 + 4 = 7.
    for (int k = 0; k < 4; ++k)
        if (layers[k]->isVisible())
            key.visibleLayers |= 1 << k;
    // The first layer stands for all four, since resized and applyLayerTransforms give them the
    // same bounds and transform. If layers ever differ, the key must hold each one's.
    key.layerTransform = layers[0]->getTransform();
    key.layerBounds = layers[0]->getBounds();
    return key;
}

void StageLayout::paint (juce::Graphics& g)
{
    // The background is drawn for every icon or meter that moves over it: its images and
    // dots come from one image, drawn again only when they change.
    const float pixelScale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto key = makeBackgroundKey (pixelScale);
    if (! backgroundImage.isValid() || ! (key == backgroundKey))
    {
        // An opaque background needs no alpha channel, and the image needs no clearing because
        // paintBackground fills it first. The image is sized in physical pixels: a view of 800 x
        // 600 at scale 1.5 gets 1200 x 900, and never less than 1 x 1.
        const bool opaque = getBackgroundColour().isOpaque();
        backgroundImage = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB,
                                       juce::jmax (1, juce::roundToInt ((float) getWidth() * pixelScale)),
                                       juce::jmax (1, juce::roundToInt ((float) getHeight() * pixelScale)), ! opaque);
        juce::Graphics imageGraphics (backgroundImage);
        imageGraphics.addTransform (juce::AffineTransform::scale (pixelScale));
        paintBackground (imageGraphics);
        backgroundKey = key;
    }

    // At scale 1 the image is copied as it is. Otherwise the inverse scale maps its physical
    // pixels back onto the view's logical size.
    if (pixelScale == 1.0f)
        g.drawImageAt (backgroundImage, 0, 0);
    else
        g.drawImageTransformed (backgroundImage, juce::AffineTransform::scale (1.0f / pixelScale));
}

// The dots go first, so the stage images lie over them.
void StageLayout::paintBackground (juce::Graphics& g)
{
    paintDotsAndGrid (g);

    // The layers as the framework would paint them, from the back: each through its
    // transform and clipped to its bounds.
    for (auto& layer : layers)
    {
        if (! layer->isVisible())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        // The transform applies in the view's coordinates, so it precedes the clip and the move to
        // the layer's origin. The saved state undoes all three before the next layer.
        g.addTransform (layer->getTransform());
        if (g.reduceClipRegion (layer->getBounds()))
        {
            g.setOrigin (layer->getPosition());
            layer->drawImage (g);
        }
    }
}

void StageLayout::paintDotsAndGrid (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    const auto units = getUnits();
    const int W = getWidth(), H = getHeight(), u = units.u;
    const int B = getGridStep();
    auto* mix = getUser();

    if (viewMode == 1)
    {
        const int Wg = getAzimuthAreaWidth();
        g.setColour (getUserBarColour());
        for (double f : { 0.25, 0.5, 0.75 })
            g.drawHorizontalLine (nint (H * f), 0.0f, (float) Wg);

        g.setFont (getThemeFont (4));
        const int boxWidth = nint (W * 0.1);
        g.drawText ("Top", 0, 0, boxWidth, u, juce::Justification::centredLeft);
        g.drawText ("Median", 0, nint (H * 0.5), boxWidth, u, juce::Justification::centredLeft);
        g.drawText ("Bottom", 0, H - u, boxWidth, u, juce::Justification::centredLeft);

        for (double f : { 0.25, 0.5, 0.75 })
            g.drawVerticalLine ((int) (Wg * f), (float) units.s, (float) (H - u));

        const bool foh = fohButton.getToggleState();
        // The map's lines don't move when the view is mirrored, only the icons do, so the two side
        // labels swap instead.
        const struct { double at; const char* text; } labels[] = { { 0.25, foh ? "Right" : "Left" },
                                                                  { 0.5, "Front" },
                                                                  { 0.75, foh ? "Left" : "Right" } };
        // Starts 5% of the map's width left of the line, which puts the box, a tenth of the view
        // wide, roughly centred under it.
        for (auto& l : labels)
            g.drawText (l.text, (int) (Wg * l.at - Wg * 0.05), H - u, boxWidth, u, juce::Justification::centredBottom);

        if (B == 0)
            return;

        g.setColour (getVornaPurpleColour());
        const float p = (float) nint (W * 0.005);
        // A step of 45 gives 4 rows of 8 dots, the second row at H / 4 and the second column at Wg
        // / 8. Both start at the edge with index 0; half the dot size is subtracted to centre each
        // dot on its grid point.
        for (int i = 0; i < 180 / B; ++i)
            for (int j = 0; j < 360 / B; ++j)
                g.fillEllipse ((float) (j * B) / 360.0f * (float) Wg - p / 2.0f,
                               (float) nint (H * i * B / 180.0) - p / 2.0f, p, p);
        return;
    }

    if (B == 0 || mix == nullptr || mix->getChannelSettingsList().size() == 0)
        return;

    const auto& layer = *layers[0];
    const auto t = layer.getTransform();
    // Recovers the stage scale from the transform's diagonal. The half turn of the front-of-house
    // view makes both entries negative, hence the absolute values: -0.8 and -0.8 give 0.8.
    const float k = (std::abs (t.mat00) + std::abs (t.mat11)) * 0.5f;
    const auto centre = layer.getBounds().getCentre();
    const int W1 = layer.getWidth(), H1 = layer.getHeight();
    // Ring radii as shares of the layer's shorter side, scaled like the images: 600 x 600 at k = 1
    // gives 192 and 255.
    const int r3 = juce::jmin (nint (k * 0.32 * W1), nint (k * 0.32 * H1));
    const int r4 = juce::jmin (nint (k * 0.425 * W1), nint (k * 0.425 * H1));
    const float q = (float) juce::jmax (nint (W1 * 0.022), nint (H1 * 0.012));

    g.setColour (getVornaPurpleColour());
    const auto ring = [&] (int radius)
    {
        // A step of 45 puts 8 dots on the ring, a step of 15 puts 24.
        for (int j = 0; j < 360 / B; ++j)
        {
            const auto c = getPointOnCircle (centre, (float) radius,
                                             juce::degreesToRadians ((double) (j * B)));
            g.fillEllipse (c.x - q / 2.0f, c.y - q / 2.0f, q, q);
        }
    };

    // The inner ring appears from mode 3, the outer one from mode 4.
    if (mix->getMode() > 2)
        ring (r3);
    if (mix->getMode() > 3)
        ring (r4);
}
