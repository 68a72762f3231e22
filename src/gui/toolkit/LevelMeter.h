#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The segmented vertical meter of the strips and screens. Each update brings a line level
// (a hold line with a read-out) and a bar level (the lit segments), both in dB; the meter
// smooths falling levels over the time between updates, shows rises at once, ignores
// changes within 1 dB, holds the clip colour for 2 s and repaints only when a displayed
// segment moves.
class LevelMeter : public juce::Component
{
public:
    enum ColourIds
    {
        backgroundColourId = 0x2004010,
        normalColourId = 0x2004011,
        highColourId = 0x2004012,
        clipColourId = 0x2004013,
        offColourId = 0x2004014
    };

    LevelMeter (float minDb, float maxDb, int segments);

    void setLevels (float lineLevelDb, float barLevelDb, bool repaintAllowed);
    void invalidate() { repaint(); }

    float getMaxDb() const noexcept { return maxDb; }
    float getDisplayFloor() const noexcept { return floorDb - 1.0f; }
    void setMeterIndex (int index) noexcept { meterIndex = index; }
    int getMeterIndex() const noexcept { return meterIndex; }
    void setShowScale (bool show) { showScale = show; repaint(); }

    // The segment position of a level, counted from the top (see the source).
    float dbToSegment (float db) const noexcept;
    float segmentTopDb (int i) const noexcept { return (float) (i + 1) * dbPerSegment + minDb; }

    int getNumSegments() const noexcept { return segments; }
    int getOrangeStart() const noexcept { return orangeStart; }
    int getRedStart() const noexcept { return redStart; }
    float getLineLevel() const noexcept { return lineLevel; }
    float getBarLevel() const noexcept { return barLevel; }
    bool isClipHeld() const noexcept { return clipHoldStart != 0; }
    int getNumRepaintRequests() const noexcept { return repaintRequests; }

    // The read-out for a width: round(level) + "dB", cut before "d" and then before "."
    // while wider than the width; "-" at or below the floor.
    juce::String getReadoutText (const juce::Font& font, int width) const;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void colourChanged() override { coloursKnown = false; }
    void lookAndFeelChanged() override { coloursKnown = false; }
    void parentHierarchyChanged() override { coloursKnown = false; }

    static constexpr juce::uint32 clipHoldMs = 2000;

private:
    // The segments of every meter alive, drawn once per size and colour set: all dark, and
    // all lit in their zone's colour. Shared by the meters, freed with the last of them.
    class SegmentImages
    {
    public:
        struct Key
        {
            int width, height, segments, gap, orangeStart, redStart;
            float segmentHeight, scale;
            juce::uint32 background, normal, high, off;
            bool operator== (const Key&) const noexcept;
        };

        struct Entry
        {
            Key key;
            juce::Image lit, off;
        };

        const Entry& get (const Key& key);

        static float segmentY (const Key& k, int i) noexcept
        {
            return (float) k.height - (float) (i + 1) * k.segmentHeight - (float) (i * k.gap);
        }

    private:
        static constexpr size_t maxEntries = 12;
        std::vector<Entry> entries;
    };

    float smooth (float current, float target, float alpha) const noexcept;
    void findColours();
    static void drawCached (juce::Graphics&, const juce::Image&, float scale);
    void requestRepaint();

    float floorDb = -79.0f;
    int segments;
    float minDb, maxDb, dbPerSegment;
    int orangeStart, redStart;
    float barSegment = 0, lastBarSegment = 0, lineSegment = 0, lastLineSegment = 0;
    float barLevel = -79.0f, lineLevel = -79.0f;
    float segmentHeight = 1.0f;
    int gap = 1, meterHeight = 1, meterWidth = 1;
    int meterIndex = 0;
    bool showScale = false;
    juce::uint32 clipHoldStart = 0;
    juce::uint32 lastUpdateTime = 0, lastPaintTime = 0;
    int repaintRequests = 0;
    juce::SharedResourcePointer<SegmentImages> segmentImages;

    // The meter's colours, looked up again after a change of them or of the look-and-feel
    // (each lookup makes an identifier from the id), and the outline of the line level at
    // the top of the meter, made again for another width or pixel scale.
    bool coloursKnown = false;
    juce::Colour background, normal, high, clip, off;
    juce::Path lineOutline;
    int lineOutlineWidth = -1;
    float lineOutlineScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
