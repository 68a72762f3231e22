#include "LevelOverview.h"

#include "gui/toolkit/ColourTheme.h"
#include "messaging/RscLockGuards.h"

#include <cmath>

namespace
{
    constexpr float initialLevel = -200.0f;

    // Waits of 100 ms, tried again; after two seconds the work is skipped (a meter message
    // dropped, a refresh left for the next tick).
    constexpr juce::uint32 retryMs = 100;
    constexpr int maxRetries = 20;

    using ReadHold = RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitRead>;
    using WriteHold = RscLockGuardDetail::ScopedHold<&RscReadWriteLock::exitWrite>;

    // The untimed entries (message thread, for work that must not be skipped).
    bool enterWrite (const RscReadWriteLock& lock) { lock.enterWrite(); return true; }
    bool enterRead (const RscReadWriteLock& lock)  { lock.enterRead(); return true; }

    // A channel number that reads upwards under its strip. The screen draws it, from an image
    // made once per label (LevelOverview::paintInputLabels): text through the rotation would be
    // glyph paths again on every paint, and a clip through it an edge table as large as the
    // screen's clip. So the label itself paints nothing, unclipped.
    struct UpwardNumberLabel : public juce::Label
    {
        using juce::Label::Label;
        void paint (juce::Graphics&) override {}
    };

    // On the screen's own background, which is one colour: an opaque image is a plain copy.
    juce::Image drawUpward (juce::Label& label, juce::Rectangle<int> area, float scale, juce::Colour background)
    {
        juce::Image image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), false);
        juce::Graphics g (image);
        g.fillAll (background);
        // The label's own coordinates, through its position and rotation, into the image.
        g.addTransform (juce::AffineTransform::translation ((float) label.getX(), (float) label.getY())
                            .followedBy (label.getTransform())
                            .translated ((float) -area.getX(), (float) -area.getY())
                            .scaled (scale));
        label.getLookAndFeel().drawLabel (g, label);
        return image;
    }

    int labelEvery (int f)
    {
        if (f <= 1)
            return 1;
        if (f == 2)
            return 2;
        if (f <= 4)
            return 4;
        if (f <= 8)
            return 8;
        return f;
    }
}

LevelOverview::LevelOverview (OscMsgSenderAdvanced* s) : OscGUIElement (nullptr, nullptr, s)
{
    setName ("LevelOverview");
    for (auto* levels : { &inputLevels, &outputLevels, &inputPeaks, &outputPeaks })
        levels->fill (initialLevel);

    rebuildMeters();
    setMinimumRefreshInterval (minimumRefreshMs);
    setOpaque (true);
}

LevelOverview::~LevelOverview()
{
    const WriteHold hold (levelLock, enterWrite (levelLock));
    clearStrips();
}

bool LevelOverview::enterWithRetries (bool write) const
{
    for (int i = 0; i < maxRetries; ++i)
        if (write ? levelLock.tryEnterWriteWithTimeout (retryMs) : levelLock.tryEnterReadWithTimeout (retryMs))
            return true;

    return false;
}

//==============================================================================
void LevelOverview::setInputLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks)
{
    storeLevels (count, levels, numLevels, peaks, numPeaks, inputCount, inputLevels, inputPeaks, inputMeters);
}

void LevelOverview::setOutputLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks)
{
    storeLevels (count, levels, numLevels, peaks, numPeaks, outputCount, outputLevels, outputPeaks, outputMeters);
}

void LevelOverview::storeLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks,
                                 int& storedCount, Levels& level, Levels& peak, const juce::OwnedArray<LevelMeter>& meters)
{
    // Never more than the arrays hold or the message carries.
    count = juce::jlimit (0, maxChannels, juce::jmin (count, levels != nullptr ? numLevels : 0));
    numPeaks = peaks != nullptr ? juce::jmax (0, numPeaks) : 0;

    // The smoothing writes the arrays that the refresh reads, so updates take the write side.
    const WriteHold hold (levelLock, enterWithRetries (true));
    if (! hold.isEntered())
        return;

    if (count != storedCount)
    {
        storedCount = count;
        rebuildNeeded = true;
        return;
    }

    for (int i = 0; i < count; ++i)
    {
        const float l = juce::jmin (levels[i], 0.0f);
        const float p = i < numPeaks && std::isfinite (peaks[i]) ? juce::jmin (peaks[i], 0.0f) : l;

        auto* meter = meters[i];
        if (meter == nullptr || ! std::isfinite (l))
            continue;

        const float top = meter->getMaxDb(), bottom = meter->getDisplayFloor();
        level[(size_t) i] = juce::jmin (top, juce::jmax (bottom, juce::jmax (l, (1.0f - smoothing) * l + smoothing * level[(size_t) i])));
        peak[(size_t) i] = juce::jmin (top, juce::jmax (bottom, juce::jmax (p, (1.0f - smoothing) * p + smoothing * peak[(size_t) i])));
    }
}

void LevelOverview::resetLevels()
{
    const WriteLockTryGuard hold (levelLock, 1000);
    if (! hold.isEntered())
        return;

    for (auto* levels : { &inputLevels, &outputLevels, &inputPeaks, &outputPeaks })
        levels->fill (initialLevel);

    {
        const juce::MessageManagerLock mml;
        clearStrips();
    }

    inputCount = outputCount = 0;
}

void LevelOverview::clearStrips()
{
    for (auto* c : inputMeters)   removeChildComponent (c);
    for (auto* c : inputLabels)   removeChildComponent (c);
    for (auto* c : outputMeters)  removeChildComponent (c);
    for (auto* c : outputLabels)  removeChildComponent (c);

    inputMeters.clear();
    inputLabels.clear();
    inputLabelImages.clear();
    outputMeters.clear();
    outputLabels.clear();
}

//==============================================================================
void LevelOverview::updateFromState (bool)
{
    ++refreshes;

    if (isRebuildNeeded())
        rebuildMeters();

    const ReadHold hold (levelLock, enterWithRetries (false));
    if (! hold.isEntered())
        return;

    for (auto* m : inputMeters)
    {
        const auto i = (size_t) juce::jlimit (0, maxChannels - 1, m->getMeterIndex());
        m->setLevels (inputLevels[i], inputPeaks[i], true);
    }

    for (auto* m : outputMeters)
    {
        const auto i = (size_t) juce::jlimit (0, maxChannels - 1, m->getMeterIndex());
        m->setLevels (outputLevels[i], outputPeaks[i], true);
    }
}

void LevelOverview::rebuildMeters()
{
    const WriteHold hold (levelLock, enterWrite (levelLock));
    const juce::MessageManagerLock mml;
    rebuildNeeded = false;
    ++rebuilds;

    const int m = getThemeSpacing();
    const int g = getThemeGap();
    const int u = getThemeUnitSize();
    const int t = getThemeScale() > 0.0f ? juce::roundToInt ((double) (u / 3) * 1.2) : 18;
    const int w = getWidth(), h = getHeight();
    const int rowH = inputCount <= 64 ? h / 2 : h / 3;

    clearStrips();

    // Inputs: 32 to 64 places per row, in blocks of eight.
    const int places = juce::jmin (64, juce::jmax (32, inputCount));
    const float a = getCellLength (w - ((places - 1) / 8) * m, places, g, false);
    const int stripW = (int) a;

    int labelWidth = 2 * stripW, every = 1;
    if (stripW < t)
    {
        labelWidth = 4 * t;
        every = labelEvery (a > 0.0f ? (int) (2.0f * (float) t / a) : 2 * t);
    }

    for (int i = 0; i < inputCount; ++i)
    {
        const int row = i < 64 ? 0 : 1;
        const int p = i % 64;
        const float x = (float) ((p / 8) * m) + (float) p * ((float) g + a);

        auto* meter = inputMeters.add (new LevelMeter (-60.0f, 0.0f, 30));
        meter->setBounds ((int) x, u + row * rowH, stripW, rowH - 2 * u);
        meter->setMeterIndex (i);
        meter->setShowScale (i % 8 == 0 && stripW > 20);
        // The strips lie side by side: the framework need not cut every later strip out of
        // each one's clip (the meter keeps to its own bounds).
        meter->setPaintingIsUnclipped (true);
        addAndMakeVisible (meter);

        // Beyond 128 inputs the second row's places take more than one strip each: a strip
        // with a later one on its place is hidden under that one, and is not painted.
        meter->setVisible (i < 64 || i + 64 >= inputCount);

        auto* label = inputLabels.add (new UpwardNumberLabel ("InputLabel", juce::String (i + 1)));
        label->setPaintingIsUnclipped (true);
        label->setVisible (i % every == 0);
        label->setFont (getThemeFont (3));
        label->setJustificationType (juce::Justification::centred);
        label->setColour (juce::Label::textColourId, getTextColour());
        label->setBounds ((int) (x - ((float) labelWidth - a) / 2.0f), (row + 1) * rowH - u, labelWidth, u);
        // The number reads upwards under its strip.
        label->setTransform (juce::AffineTransform::rotation (-1.5707964f, (float) label->getBounds().getCentreX(),
                                                              (float) label->getBounds().getCentreY()));
        addChildComponent (label);
    }

    if (outputCount > 0)
    {
        const float b = getCellLength (w - ((outputCount - 1) / 2) * m, juce::jmax (32, outputCount), g, false);
        const int lastInputRow = inputCount > 64 ? 1 : 0;
        const int y0 = u + (lastInputRow + 1) * rowH;
        const int labelH = getThemeFontHeight (3);

        for (int i = 0; i < outputCount; ++i)
        {
            const int x = (int) ((float) ((i / 2) * m) + (float) i * ((float) g + b));

            auto* meter = outputMeters.add (new LevelMeter (-60.0f, 0.0f, 30));
            meter->setBounds (x, y0, (int) b, h - u - y0);
            meter->setMeterIndex (i);
            meter->setShowScale (i % 8 == 0 && (int) b > 20);
            meter->setPaintingIsUnclipped (true);
            addAndMakeVisible (meter);

            auto* side = outputLabels.add (new juce::Label ("OutputLabel", i % 2 == 0 ? "L" : "R"));
            side->setBounds (x, meter->getBottom() + 1, (int) b, labelH);
            side->setFont (getThemeFont (2));
            side->setJustificationType (juce::Justification::centredTop);
            side->setColour (juce::Label::textColourId, getTextColour());
            addAndMakeVisible (side);

            if (i % 2 == 0)
            {
                auto* mix = outputLabels.add (new juce::Label ("OutputLabel", "Mix:" + juce::String ((i + 1) / 2 + 1)));
                mix->setBounds (x, side->getBottom(), (int) (2.0f * b + (float) g), labelH);
                mix->setFont (getThemeFont (3));
                mix->setJustificationType (juce::Justification::centredTop);
                mix->setColour (juce::Label::textColourId, getTextColour());
                addAndMakeVisible (mix);
            }
        }
    }
}

//==============================================================================
void LevelOverview::visibilityChanged()
{
    if (! isShowing())
        return;

    for (auto* meter : inputMeters)
        meter->repaint();
    for (auto* meter : outputMeters)
        meter->repaint();

    repaint();
}

int LevelOverview::getOutputHeadingY() const
{
    return getInputCount() <= 64 ? getHeight() / 2 : (int) ((double) getHeight() / 1.5);
}

void LevelOverview::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    auto* connection = getSender();
    const auto name = connection != nullptr ? connection->getUserName() : juce::String();
    const int w = getWidth(), u = getThemeUnitSize();

    g.setFont (getDefaultThemeFont());
    g.setColour (getTextColour());
    g.drawFittedText (inputHeading + name, 0, 0, w, u, juce::Justification::topLeft, 1);
    g.drawFittedText (outputHeading + name, 0, getOutputHeadingY(), w, u, juce::Justification::topLeft, 1);

    paintInputLabels (g);
}

void LevelOverview::paintInputLabels (juce::Graphics& g)
{
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto background = getBackgroundColour();
    if (scale != labelImageScale || background != labelImageBackground)
    {
        inputLabelImages.clear();
        labelImageScale = scale;
        labelImageBackground = background;
    }
    inputLabelImages.resize ((size_t) inputLabels.size());

    for (int i = 0; i < inputLabels.size(); ++i)
    {
        auto* label = inputLabels.getUnchecked (i);
        const auto area = label->getBoundsInParent();
        if (! label->isVisible() || ! g.clipRegionIntersects (area) || isLabelCovered (i))
            continue;

        auto& image = inputLabelImages[(size_t) i];
        if (! image.isValid())
            image = drawUpward (*label, area, scale, background);

        // The screen's clip has a hole for every strip: an image drawn through it would make an
        // edge table of all of it, one through the label's own area only of that.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        if (scale == 1.0f)
            g.drawImageAt (image, area.getX(), area.getY());
        else
            g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale)
                                               .translated ((float) area.getX(), (float) area.getY()));
    }
}

bool LevelOverview::isLabelCovered (int i) const
{
    // A later label on the same place of the second row hides this one (more than 128 inputs).
    const int later = i + 64;
    return i >= 64 && later < inputLabels.size() && inputLabels.getUnchecked (later)->isVisible();
}

//==============================================================================
int LevelOverview::getInputCount() const
{
    const ReadHold hold (levelLock, enterRead (levelLock));
    return inputCount;
}

int LevelOverview::getOutputCount() const
{
    const ReadHold hold (levelLock, enterRead (levelLock));
    return outputCount;
}

bool LevelOverview::isRebuildNeeded() const
{
    const ReadHold hold (levelLock, enterRead (levelLock));
    return rebuildNeeded;
}

float LevelOverview::readLevel (const Levels& levels, int i) const
{
    const ReadHold hold (levelLock, enterRead (levelLock));
    return i >= 0 && i < maxChannels ? levels[(size_t) i] : initialLevel;
}

float LevelOverview::getInputLevel (int i) const  { return readLevel (inputLevels, i); }
float LevelOverview::getInputPeak (int i) const   { return readLevel (inputPeaks, i); }
float LevelOverview::getOutputLevel (int i) const { return readLevel (outputLevels, i); }
