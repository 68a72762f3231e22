#include "LevelMeter.h"

#include "ColourTheme.h"
#include "OscGUIElement.h"
#include "VORNALookAndFeel.h"
#include "messaging/VornaTime.h"

#include <cmath>

namespace
{
    constexpr float clipLevelDb = -1.0f;
    constexpr float deadBandDb = 1.0f;
}

LevelMeter::LevelMeter (float minimumDb, float maximumDb, int numSegments)
    : segments (juce::jmax (1, numSegments)), minDb (minimumDb), maxDb (maximumDb)
{
    dbPerSegment = (maxDb - minDb) / (float) segments;
    orangeStart = (int) (0.8f * (float) segments);
    redStart = segments - 1;

    if (segments < 4)
    {
        orangeStart = segments - 1;
        redStart = 300;
    }

    setOpaque (true);
    lastUpdateTime = VornaTime::getMillisecondCounter();
}

float LevelMeter::dbToSegment (float x) const noexcept
{
    if (x <= floorDb)
        return -2.0f;

    if (x <= minDb)
        return segments == 2 ? -2.0f : 0.0f;

    const float v = (x - 0.25f) / dbPerSegment + (float) (segments - 1);
    return juce::jlimit (-1.0f, (float) segments, v);
}

float LevelMeter::smooth (float current, float target, float alpha) const noexcept
{
    return juce::jmax ((1.0f - alpha) * current + alpha * target, target);
}

void LevelMeter::setLevels (float line, float bar, bool repaintAllowed)
{
    if (line < floorDb && bar < floorDb && lineLevel < floorDb && barLevel < floorDb)
        return;

    if (clipHoldStart != 0)
        lastBarSegment = (float) segments;

    const auto now = VornaTime::getMillisecondCounter();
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
    meterHeight = getHeight();
    meterWidth = getWidth();

    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    gap = lf != nullptr ? lf->getGap() : 0;
    segmentHeight = OscGUIElement::getCellLength (meterHeight, segments, gap, false);
    barSegment = lastBarSegment = 0;
}

juce::Colour LevelMeter::segmentColour (int i, int barTop, juce::uint32 now)
{
    if (i <= barTop)
    {
        if (i < orangeStart)
            return findColour (normalColourId);
        if (i < redStart)
            return findColour (highColourId);
        return barLevel > clipLevelDb ? findColour (clipColourId) : findColour (highColourId);
    }

    if (i >= redStart && clipHoldStart != 0)
    {
        if ((juce::int32) (now - clipHoldStart) < (juce::int32) clipHoldMs)
            return findColour (clipColourId);

        clipHoldStart = 0;
    }

    return findColour (offColourId);
}

juce::String LevelMeter::getReadoutText (const juce::Font& font, int width) const
{
    if (lineLevel <= floorDb)
        return "-";

    auto text = juce::String (juce::roundToInt (lineLevel)) + "dB";
    if (font.getStringWidthFloat (text) > (float) width)
        text = text.upToFirstOccurrenceOf ("d", false, false);
    if (font.getStringWidthFloat (text) > (float) width)
        text = text.upToFirstOccurrenceOf (".", false, false);
    return text;
}

void LevelMeter::paint (juce::Graphics& g)
{
    auto* element = findOscGUIElementOf (this);
    if (element == nullptr)
        return;

    const auto now = VornaTime::getMillisecondCounter();
    lastPaintTime = now;

    const int H = meterHeight, W = meterWidth;
    const float h = segmentHeight;
    const int barTop = (int) std::ceil (dbToSegment (barLevel));
    const int d = (int) std::ceil (dbToSegment (lineLevel));

    auto* lf = dynamic_cast<VORNALookAndFeel*> (&getLookAndFeel());
    const int u = lf != nullptr ? lf->getBaseUnit() : 18;
    const auto font = element->getThemeFont (h > (float) juce::roundToInt ((float) u / 3.0f * 0.8f) ? 2 : 1);

    g.fillAll (findColour (backgroundColourId));

    const bool lineClips = d >= redStart && lineLevel > clipLevelDb;
    if (lineClips)
        clipHoldStart = now == 0 ? 1 : now;

    auto segmentY = [&] (int i) { return (float) H - (float) (i + 1) * h - (float) (i * gap); };

    for (int i = 0; i < segments; ++i)
    {
        g.setColour (segmentColour (i, barTop, now));
        g.fillRoundedRectangle (0.0f, segmentY (i), (float) W, h, 2.0f);

        if (showScale && W > 20 && i < segments - 1 && ((int) segmentTopDb (i)) % 10 == 0)
        {
            const auto label = i == 0 ? juce::String (barLevel, 1) : juce::String ((int) segmentTopDb (i));
            g.setColour (getTextColour());
            g.setFont (font);
            g.drawFittedText (label, 0, (int) segmentY (i), W, (int) h, juce::Justification::centred, 1);
        }
    }

    const bool holding = clipHoldStart != 0 && (juce::int32) (now - clipHoldStart) < (juce::int32) clipHoldMs;
    const auto zoneColour = [&] { return d < orangeStart ? findColour (normalColourId) : findColour (highColourId); };

    const float lineY = (float) H - (float) (d + 1) * h - (float) (d * gap) + 1.0f;
    if (lineY > 0.0f && W >= 3)
    {
        g.setColour (lineClips || holding ? findColour (clipColourId) : zoneColour());
        g.drawRoundedRectangle (1.0f, lineY, (float) W - 2.0f, 2.0f, 1.0f, 2.0f);
    }

    if (W > 20)
    {
        const auto readoutFont = element->getThemeFont (2);
        g.setFont (readoutFont);
        g.setColour (d >= redStart ? getTextColour() : zoneColour());
        const float top = (float) H - (float) segments * h - (float) ((segments - 1) * gap);
        g.drawText (getReadoutText (readoutFont, W), juce::Rectangle<float> (0.0f, top, (float) W, h),
                    juce::Justification::centred, false);
    }
}
