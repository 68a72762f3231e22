#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// The fader law's gains from the application settings, cached as floats: the gain at the
// middle of the fader and at its top, for the master fader and for channel faders. A
// cache is loaded on first use (NaN until then); a missing key is stored with its default.
// The sender owns one and answers its fader-law queries with it.
class FaderLawSettings
{
public:
    FaderLawSettings();

    float getMasterMidGain();
    float getChannelMidGain();
    float getMasterPeakGain();
    float getChannelPeakGain();

    float getMasterPeakGainDb();
    float getChannelPeakGainDb();

    // Store a new peak gain in dB; returns whether saving the settings succeeded.
    bool setMasterPeakGainDb (float dB);
    bool setChannelPeakGainDb (float dB);

    // The skew that puts the mid gain at the centre of a range from 0 to the peak gain:
    // (mid / peak) ^ exponent = 0.5. A mid gain not below the peak gives 1 (linear).
    float getMasterFaderExponent();
    float getChannelFaderExponent();

    // Forgets every cached value, so the next query reads the settings again.
    void clearCaches();

private:
    struct Law
    {
        const char* midKey;
        const char* peakKey;
        std::atomic<float> midGain, peakGain, peakGainDb;
        std::atomic<bool> warnedAboutSkew { false };
    };

    static float loadLinearGain (std::atomic<float>& cache, const char* key, double defaultDb);
    static float loadPeakGainDb (Law& law);
    static bool storePeakGainDb (Law& law, float dB);
    static float computeExponent (Law& law, float mid, float peak, const char* which);

    Law master, channel;

    JUCE_DECLARE_NON_COPYABLE (FaderLawSettings)
};
