#pragma once

#include "gui/toolkit/LevelMeter.h"
#include "gui/toolkit/OscGUIElement.h"
#include "messaging/RscReadWriteLock.h"

#include <array>
#include <vector>

// The METER screen: one LevelMeter strip per input channel of the processor (before fader
// and EQ) and one per mix output channel (after them), each with its number or side label.
// The window's handler thread pushes each meter message's levels, which are smoothed into
// fixed arrays under levelLock; the screen's refresh on the message thread copies them into
// the strips. A message with another count drops its levels and the next refresh builds
// the strips for it.
class LevelOverview : public juce::Component,
                      public OscGUIElement
{
public:
    explicit LevelOverview (OscMsgSenderAdvanced* sender = nullptr);
    ~LevelOverview() override;

    // Any thread. count levels in dB (numLevels floats carried), peaks may be fewer. The
    // count is held to the arrays and to the floats the message carries.
    void setInputLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks);
    void setOutputLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks);

    // Every level to -200 dB, every strip gone, both counts 0; nothing when the lock stays
    // busy for a second.
    virtual void resetLevels();

    void updateFromState (bool force) override;
    void resized() override { rebuildMeters(); }
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void testModeStep() override {}

    void rebuildMeters();

    //==============================================================================
    // For the window's tests and the benchmark (message thread).
    int getInputCount() const;
    int getOutputCount() const;
    bool isRebuildNeeded() const;
    float getInputLevel (int i) const;
    float getInputPeak (int i) const;
    float getOutputLevel (int i) const;
    int getNumInputMeters() const noexcept { return inputMeters.size(); }
    int getNumOutputMeters() const noexcept { return outputMeters.size(); }
    LevelMeter* getInputMeter (int i) const noexcept { return inputMeters[i]; }
    LevelMeter* getOutputMeter (int i) const noexcept { return outputMeters[i]; }
    juce::Label* getInputLabel (int i) const noexcept { return inputLabels[i]; }
    int getNumOutputLabels() const noexcept { return outputLabels.size(); }
    juce::Label* getOutputLabel (int i) const noexcept { return outputLabels[i]; }
    int getOutputHeadingY() const;
    int getNumRebuilds() const noexcept { return rebuilds; }
    int getNumRefreshes() const noexcept { return refreshes; }

    static constexpr int maxChannels = 1024;
    static constexpr float smoothing = 0.5f;
    static constexpr int minimumRefreshMs = 25;
    static constexpr const char* inputHeading = "INPUT CHANNEL LEVELS (PRE-FADER, PRE-EQ): ";
    static constexpr const char* outputHeading = "MIX OUTPUT LEVELS (POST-FADER, POST-EQ): ";

private:
    using Levels = std::array<float, maxChannels>;

    void storeLevels (int count, const float* levels, int numLevels, const float* peaks, int numPeaks, int& storedCount,
                      Levels& level, Levels& peak, const juce::OwnedArray<LevelMeter>& meters);
    bool enterWithRetries (bool write) const;
    float readLevel (const Levels& levels, int i) const;
    void clearStrips();
    void paintInputLabels (juce::Graphics&);
    bool isLabelCovered (int index) const;

    bool rebuildNeeded = false;
    int inputCount = 0;
    int outputCount = 0;
    Levels inputLevels, outputLevels, inputPeaks, outputPeaks;
    juce::OwnedArray<LevelMeter> inputMeters, outputMeters;
    juce::OwnedArray<juce::Label> inputLabels, outputLabels;
    std::vector<juce::Image> inputLabelImages; // the input numbers as drawn, made on first paint
    float labelImageScale = 0.0f;
    juce::Colour labelImageBackground;
    RscReadWriteLock levelLock;
    int rebuilds = 0, refreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelOverview)
};
