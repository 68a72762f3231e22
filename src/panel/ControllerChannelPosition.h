#pragma once

#include "ControllerTextWithChannelSettings.h"

// The channel edit screen's position elements: azimuth or stereo pan (display 4), elevation
// (display 5) and the width of a linked pair (display 6). Each shows its value as text and
// as a small picture, steps faster with faster turns and jumps to preset positions on a push.
class ControllerChannelWithAzi : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelWithAzi (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (4, sender, controller) {}

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    int getCursor() const noexcept { return cursor; }
    /** The azimuth after a turn by delta (degrees). */
    static float stepAzimuth (float azimuth, float delta);

private:
    void apply (float azimuth);
    int cursor = 0;
};

class ControllerChannelWithEle : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelWithEle (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (5, sender, controller) {}

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    int getCursor() const noexcept { return cursor; }
    static float stepElevation (float elevation, float delta);

private:
    void apply (float elevation);
    int cursor = 0;
};

class ControllerChannelWithWidth : public ControllerTextWithChannelSettings
{
public:
    ControllerChannelWithWidth (OscMsgSenderAdvanced* sender, VornaController* controller)
        : ControllerTextWithChannelSettings (6, sender, controller) {}

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    int getCursor() const noexcept { return cursor; }

private:
    bool isLinkedPair() const;
    int cursor = 0;
};
