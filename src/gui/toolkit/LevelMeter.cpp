/*
 * Turns pairs of dB levels into a segmented bar with a hold line, and draws it with as little work
 * as possible. setLevels() smooths the levels, converts them to segment positions and asks for a
 * repaint when a position has moved far enough. paint() works from the stored levels: it copies
 * the dark and lit parts from images shared by the meters, then draws the clip colour, scale, hold
 * line and read-out on top. The clip hold is started and ended in paint(), and setLevels() reads
 * it to keep repaints coming.
 */
#include "LevelMeter.h"

#include "ColourTheme.h"
#include "OscGUIElement.h"
#include "VORNALookAndFeel.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    // A level must exceed this to count as clipping, so -1.0 dB itself does not. paint() tests the
    // hold line and the bar against it separately.
    constexpr float clipLevelDb = -1.0f;
    constexpr float deadBandDb = 1.0f;
}

LevelMeter::LevelMeter (float minimumDb, float maximumDb, int numSegments)
    : segments (juce::jmax (1, numSegments)), minDb (minimumDb), maxDb (maximumDb)
{
    // For -60 to 0 dB in 30 segments this gives 2 dB per segment, orange from index 24 and red at
    // index 29.
    dbPerSegment = (maxDb - minDb) / (float) segments;
    orangeStart = (int) (0.8f * (float) segments);
    redStart = segments - 1;

    if (segments < 4)
    {
        orangeStart = segments - 1;
        // No segment index reaches 300, so meters this small have no red zone and never start a
        // clip hold.
        redStart = 300;
    }

    setOpaque (true);
    lastUpdateTime = VornaTime::getMillisecondCounter();
}

// Index 0 is the bottom segment, and callers round the result up. With 30 segments of 2 dB, 0 dB
// gives 28.875 and lights up to index 29, the top one; -10 dB gives 23.875 and lights up to 24.
float LevelMeter::dbToSegment (float x) const noexcept
{
    // A negative position lights nothing. Quiet levels between the floor and minDb still light the
    // bottom segment, except on a two-segment meter, which stays dark.
    if (x <= floorDb)
        return -2.0f;

    if (x <= minDb)
        return segments == 2 ? -2.0f : 0.0f;

    const float v = (x - 0.25f) / dbPerSegment + (float) (segments - 1);
    return juce::jlimit (-1.0f, (float) segments, v);
}

float LevelMeter::smooth (float current, float target, float alpha) const noexcept
{
    // For a rising level the blend lies below the target, so the target wins at once. A falling
    // one follows the blend: from -10 towards -30 with alpha 0.05 it reaches -11.
    return juce::jmax ((1.0f - alpha) * current + alpha * target, target);
}

void LevelMeter::setLevels (float line, float bar, bool repaintAllowed)
{
    // A silent meter costs nothing further. The stored levels start exactly at the floor, not
    // below it, so the first silent call still passes and moves them under it.
    if (line < floorDb && bar < floorDb && lineLevel < floorDb && barLevel < floorDb)
        return;

    // During a clip hold the previous bar position counts as the top, so a newly computed lower
    // bar differs from it and requests the repaint in which paint() can end the hold.
    if (clipHoldStart != 0)
        lastBarSegment = (float) segments;

    const auto now = VornaTime::getMillisecondCounter();
    // The signed difference stays right when the millisecond counter wraps. 50 ms gives alpha
    // 0.05; the limits keep some movement at 0 ms and prevent overshoot after a long pause.
    const auto dt = (float) (juce::int32) (now - lastUpdateTime);
    lastUpdateTime = now;
    const float alpha = juce::jlimit (0.01f, 0.99f, dt / 1000.0f);

    if (std::abs (line - lineLevel) > deadBandDb)
    {
        lineLevel = smooth (lineLevel, line, alpha);
        lineSegment = dbToSegment (lineLevel);
    }
    else
    {
        // The stored level is left alone inside the dead band, so a slow drift adds up against it
        // until it exceeds 1 dB.
        lineSegment = lastLineSegment;
    }

    if (std::abs (bar - barLevel) > deadBandDb)
    {
        barLevel = smooth (barLevel, bar, alpha);
        barSegment = dbToSegment (barLevel);
    }
    else
    {
        barSegment = lastBarSegment;
    }

    // Half a segment is 1 dB on a meter with 2 dB segments.
    if (repaintAllowed
        && (std::abs (lastBarSegment - barSegment) > 0.5f || std::abs (lastLineSegment - lineSegment) > 0.5f))
        requestRepaint();

    lastBarSegment = barSegment;
    lastLineSegment = lineSegment;
}

void LevelMeter::requestRepaint()
{
    ++repaintRequests;
    repaint();
}

void LevelMeter::visibilityChanged()
{
    if (isShowing())
        repaint();
}

void LevelMeter::resized()
{
    // paint() uses these stored measures instead of asking the component, so they must follow
    // every change of size.
    meterHeight = getHeight();
    meterWidth = getWidth();

    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    gap = lf != nullptr ? lf->getGap() : 0;
    segmentHeight = OscGUIElement::getCellLength (meterHeight, segments, gap, false);
    barSegment = lastBarSegment = 0;
}

void LevelMeter::findColours()
{
    background = findColour (backgroundColourId);
    normal = findColour (normalColourId);
    high = findColour (highColourId);
    clip = findColour (clipColourId);
    off = findColour (offColourId);
    coloursKnown = true;
}

juce::String LevelMeter::getReadoutText (const juce::Font& font, int width) const
{
    if (lineLevel <= floorDb)
        return "-";

    // -12.4 reads "-12dB", or "-12" in a narrower meter.
    auto text = juce::String (juce::roundToInt (lineLevel)) + "dB";
    if (font.getStringWidthFloat (text) > (float) width)
        text = text.upToFirstOccurrenceOf ("d", false, false);
    if (font.getStringWidthFloat (text) > (float) width)
        text = text.upToFirstOccurrenceOf (".", false, false);
    return text;
}

//==============================================================================
bool LevelMeter::SegmentImages::Key::operator== (const Key& o) const noexcept
{
    // The clip colour is no part of the key, because paint() draws clipped segments over the
    // images.
    return width == o.width && height == o.height && segments == o.segments && gap == o.gap
        && orangeStart == o.orangeStart && redStart == o.redStart && segmentHeight == o.segmentHeight
        && scale == o.scale && background == o.background && normal == o.normal && high == o.high && off == o.off;
}

// The reference points into the vector, so it holds only until the next call that adds an entry.
// When full, the entry added first goes, however recently it was used.
const LevelMeter::SegmentImages::Entry& LevelMeter::SegmentImages::get (const Key& key)
{
    for (auto& e : entries)
        if (e.key == key)
            return e;

    // The meters of a screen share a size; a handful of entries covers every screen shown.
    if (entries.size() >= maxEntries)
        entries.erase (entries.begin());

    Entry e;
    e.key = key;
    // The image has physical pixels: a width of 20 at scale 1.5 gives 30. The transform below lets
    // the drawing keep using the meter's own coordinates.
    const int w = juce::jmax (1, juce::roundToInt ((float) key.width * key.scale));
    const int h = juce::jmax (1, juce::roundToInt ((float) key.height * key.scale));

    for (const bool lit : { true, false })
    {
        juce::Image image (juce::Image::RGB, w, h, false); // opaque: drawn as a plain copy
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (key.scale));
        g.fillAll (juce::Colour (key.background));

        for (int i = 0; i < key.segments; ++i)
        {
            const auto colour = ! lit ? key.off : i < key.orangeStart ? key.normal : key.high;
            g.setColour (juce::Colour (colour));
            g.fillRoundedRectangle (0.0f, segmentY (key, i), (float) key.width, key.segmentHeight, 2.0f);
        }

        (lit ? e.lit : e.off) = image;
    }

    entries.push_back (std::move (e));
    return entries.back();
}

void LevelMeter::drawCached (juce::Graphics& g, const juce::Image& image, float scale)
{
    // The image already has the display's resolution, so the inverse scale maps its pixels back
    // one to one.
    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}

void LevelMeter::paint (juce::Graphics& g)
{
    // The fonts come from the enclosing element, so a meter outside one draws nothing.
    auto* element = findOscGUIElementOf (this);
    if (element == nullptr)
        return;

    // A meter painted unclipped (beside many others) still draws only inside its bounds.
    if (isPaintingUnclipped())
        g.reduceClipRegion (getLocalBounds());

    const auto now = VornaTime::getMillisecondCounter();
    lastPaintTime = now;

    const int H = meterHeight, W = meterWidth;
    const float h = segmentHeight;
    const int barTop = (int) std::ceil (dbToSegment (barLevel));
    const int d = (int) std::ceil (dbToSegment (lineLevel));

    if (! coloursKnown)
        findColours();

    const bool lineClips = d >= redStart && lineLevel > clipLevelDb;
    // Zero means that no hold is running, so a clock reading of 0 is stored as 1.
    if (lineClips)
        clipHoldStart = now == 0 ? 1 : now;

    // The segments come from two images drawn once per size and colours: all dark, and all
    // lit in their zone's colour; the lit part is the clipped bottom of the second.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const SegmentImages::Key key { W, H, segments, gap, orangeStart, redStart, h, scale, background.getARGB(),
                                   normal.getARGB(), high.getARGB(), off.getARGB() };
    const auto& images = segmentImages->get (key);
    // This is the upper edge of the highest lit segment, rounded to a whole row so the two parts
    // meet without overlap. barTop can equal the segment count, hence the jmin; a negative one
    // makes everything dark.
    const int top = barTop >= 0 && segments > 0
                        ? juce::jlimit (0, H, (int) std::floor (SegmentImages::segmentY (key, juce::jmin (barTop, segments - 1))))
                        : H;
    for (const bool lit : { false, true })
    {
        const auto rows = lit ? juce::Rectangle<int> (0, top, W, H - top) : juce::Rectangle<int> (0, 0, W, top);
        if (rows.isEmpty())
            continue;

        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (rows);
        drawCached (g, lit ? images.lit : images.off, scale);
    }

    // The red zone: lit in the clip colour above the clip level, dark ones in it while held.
    for (int i = juce::jmax (0, redStart); i < segments; ++i)
    {
        bool clipColoured = false;
        if (i <= barTop)
        {
            clipColoured = barLevel > clipLevelDb;
        }
        else if (clipHoldStart != 0)
        {
            if ((juce::int32) (now - clipHoldStart) < (juce::int32) clipHoldMs)
                clipColoured = true;
            else
                clipHoldStart = 0;
        }

        if (clipColoured)
        {
            g.setColour (clip);
            g.fillRoundedRectangle (0.0f, SegmentImages::segmentY (key, i), (float) W, h, 2.0f);
        }
    }

    // Text only where there is room for it; no font is made for the narrow strips.
    const bool scaleShown = showScale && W > 20;
    if (scaleShown || W > 20)
    {
        auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
        const int u = lf != nullptr ? lf->getBaseUnit() : 18;
        const auto font = element->getThemeFont (h > (float) juce::roundToInt ((float) u / 3.0f * 0.8f) ? 2 : 1);

        // The top segment is left out, since the read-out is drawn there. From -60 dB in 2 dB
        // steps, index 4 is the first labelled, with -50.
        for (int i = 0; scaleShown && i < segments - 1; ++i)
        {
            if (((int) segmentTopDb (i)) % 10 != 0)
                continue;

            const auto label = i == 0 ? juce::String (barLevel, 1) : juce::String ((int) segmentTopDb (i));
            g.setColour (getTextColour());
            g.setFont (font);
            g.drawFittedText (label, 0, (int) SegmentImages::segmentY (key, i), W, (int) h, juce::Justification::centred, 1);
        }
    }

    // The time is checked again because the loop above leaves an expired hold standing when the
    // bar covers the whole red zone.
    const bool holding = clipHoldStart != 0 && (juce::int32) (now - clipHoldStart) < (juce::int32) clipHoldMs;
    const auto zoneColour = d < orangeStart ? normal : high;

    // This is one pixel below the top of segment d. With d at -2 it falls beneath the bottom edge,
    // so a silent line is not seen.
    const float lineY = (float) H - (float) (d + 1) * h - (float) (d * gap) + 1.0f;
    if (lineY > 0.0f && W >= 3)
    {
        if (lineOutlineWidth != W || lineOutlineScale != scale)
        {
            // A rounded rectangle of height 2 at the top, stroked 2 pixels wide.
            juce::Path outline;
            outline.addRoundedRectangle (1.0f, 0.0f, (float) W - 2.0f, 2.0f, 1.0f);
            lineOutline.clear();
            juce::PathStrokeType (2.0f).createStrokedPath (lineOutline, outline, {}, scale);
            lineOutlineWidth = W;
            lineOutlineScale = scale;
        }
        g.setColour (lineClips || holding ? clip : zoneColour);
        g.fillPath (lineOutline, juce::AffineTransform::translation (0.0f, lineY));
    }

    if (W > 20)
    {
        const auto readoutFont = element->getThemeFont (2);
        g.setFont (readoutFont);
        g.setColour (d >= redStart ? getTextColour() : zoneColour);
        const float top = (float) H - (float) segments * h - (float) ((segments - 1) * gap);
        g.drawText (getReadoutText (readoutFont, W), juce::Rectangle<float> (0.0f, top, (float) W, h),
                    juce::Justification::centred, false);
    }
}
