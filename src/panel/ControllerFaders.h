#pragma once

#include "ControllerTextWithChannelSettings.h"

// A channel fader of the front panel: turning changes the channel's level (auto-unmute,
// the jump from below -80 dB, the headroom rule, the rebalance at the channel peak, the
// whole mix for firmware below 5.1.11), pushing solos or mutes it by the push mode; the
// display shows the name, a level bar and the level or the channel's state.
class ControllerChannelWithFader : public ControllerTextWithChannelSettings
{
public:
    using ControllerTextWithChannelSettings::ControllerTextWithChannelSettings;

    void updateDisplayText() override;
    void paintDisplay (juce::Graphics& g) override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;

    /** The title is the channel name (true) or "LEVEL" (false). */
    virtual void setShowChannelName (bool show) { showChannelName = show; setDirty (true); }

    float getBarLength() const noexcept { return barLength; }

    static constexpr int firstWholeMixFirmware = 50111;
    static constexpr float jumpLevelDb = -80.0f;
    /** The LED of a channel or group that is not audible. */
    static constexpr juce::uint32 inaudibleGrey = 0xff808080;

protected:
    /** The element's own target is exactly 127.0.0.1. */
    bool isLocalTarget() const;
    /** The connected processor's firmware is older than 5.1.11. */
    bool isOldFirmware() const;
    void wakeSendThread() const;
    float getChannelPeakDb() const;
    float getMasterPeakDb() const;
    /** The output level message followed by every channel gain, after the peak rebalance. */
    void sendWholeMix (RscUser& user);
    bool updateBarLength (float levelDb, float referenceDb);

    float barLength = 0.0f;
    bool showChannelName = true;
    float lastLevel = 100.0f;
};

// The channel fader with one or two level meters (dashed lines through the display).
class ControllerChannelWithFaderAndMeters : public ControllerChannelWithFader
{
public:
    using ControllerChannelWithFader::ControllerChannelWithFader;

    void paintDisplay (juce::Graphics& g) override;

    virtual void setStereoMeterLevels (int leftDb, int rightDb);
    virtual void setMonoMeterLevel (int dB);

    int getLeftMeter() const noexcept { return leftMeter; }
    int getRightMeter() const noexcept { return rightMeter; }

    /** -60 dB gives 0 pixels, 0 dB 36, in steps of 4. */
    static int meterPixels (float levelDb);
    static void paintMeters (juce::Graphics& g, int left, int right);

protected:
    int leftMeter = 0;
    int rightMeter = -1;
};

// The output level of the user's mix: turning changes it, pushing opens the mix selection.
class ControllerMasterWithFaderAndMeters : public ControllerChannelWithFaderAndMeters
{
public:
    using ControllerChannelWithFaderAndMeters::ControllerChannelWithFaderAndMeters;

    void updateDisplayText() override;
    void pushDown (int& pushMode) override;
    void rotate (float& delta) override;
};
