/*
 * Turns the mid and peak gains stored in dB into linear gains and into the exponent that shapes
 * the fader's travel. A getter answers from its atomic cache, or reads the settings on a miss,
 * fills the cache and writes the value back. Setting a peak updates the settings and drops the
 * values derived from the old one. Master and channel share the same code and differ only in their
 * Law.
 */
#include "FaderLawSettings.h"

#include "AppSettings.h"
#include "VornaLog.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr double defaultMidGainDb = -20.0;
    constexpr double defaultPeakGainDb = 0.0;
    // NaN marks an empty cache because every ordinary number, 0 and negative dB values included,
    // can be a real gain. It compares unequal to itself, so the test must be std::isnan and not
    // ==.
    const float notLoaded = std::numeric_limits<float>::quiet_NaN();
}

// The gain atomics have no initialiser in the class; clearCaches gives them their first value,
// without which the getters could take a meaningless number for a loaded gain.
FaderLawSettings::FaderLawSettings()
{
    master.midKey = AppSettingsKeys::masterMidGainDb;
    master.peakKey = AppSettingsKeys::masterPeakGainDb;
    channel.midKey = AppSettingsKeys::channelMidGainDb;
    channel.peakKey = AppSettingsKeys::channelPeakGainDb;
    clearCaches();
}

void FaderLawSettings::clearCaches()
{
    for (auto* law : { &master, &channel })
    {
        law->midGain = notLoaded;
        law->peakGain = notLoaded;
        law->peakGainDb = notLoaded;
        law->warnedAboutSkew = false;
    }
}

float FaderLawSettings::loadLinearGain (std::atomic<float>& cache, const char* key, double defaultDb)
{
    const float cached = cache.load();
    if (! std::isnan (cached))
        return cached;

    auto* settings = getAppSettings();
    // Decibels to an amplitude factor: the default of -20 dB gives 0.1, and 0 dB gives 1.0.
    const float gain = (float) std::pow (10.0, settings->getDoubleValue (key, defaultDb) / 20.0);
    cache = gain;
    settings->setValue (key, 20.0 * std::log10 ((double) gain));
    settings->saveIfNeeded();
    return gain;
}

float FaderLawSettings::loadPeakGainDb (Law& law)
{
    const float cached = law.peakGainDb.load();
    if (! std::isnan (cached))
        return cached;

    auto* settings = getAppSettings();
    const float dB = (float) settings->getDoubleValue (law.peakKey, defaultPeakGainDb);
    law.peakGainDb = dB;
    settings->setValue (law.peakKey, (double) dB);
    settings->saveIfNeeded();
    return dB;
}

bool FaderLawSettings::storePeakGainDb (Law& law, float dB)
{
    law.peakGainDb = dB;
    // The linear peak is only forgotten here; the next query recomputes it from the stored dB
    // value. Resetting the warning lets the new peak be reported once more if it does not lie
    // above the mid gain.
    law.peakGain = notLoaded;
    law.warnedAboutSkew = false;

    auto* settings = getAppSettings();
    settings->setValue (law.peakKey, (double) dB);
    return settings->saveIfNeeded();
}

float FaderLawSettings::computeExponent (Law& law, float mid, float peak, const char* which)
{
    // Written as a negated "less than" so that NaN also takes the linear branch. Equal gains would
    // divide by log (1) = 0, and a mid above the peak would give a negative exponent.
    if (! (mid < peak))
    {
        // exchange returns the old flag, so only one caller logs even when several threads get
        // here together.
        if (! law.warnedAboutSkew.exchange (true))
            VornaLog::write (juce::String ("WARNING: ") + which + " fader mid gain " + juce::String (mid)
                             + " is not below its peak gain " + juce::String (peak) + ", using a linear fader law.");
        return 1.0f;
    }

    // With the defaults, mid 0.1 and peak 1.0 give log (0.5) / log (0.1), about 0.301, and 0.1 ^
    // 0.301 is 0.5 again.
    return (float) (std::log (0.5) / std::log (mid / peak));
}

float FaderLawSettings::getMasterMidGain()  { return loadLinearGain (master.midGain, master.midKey, defaultMidGainDb); }
float FaderLawSettings::getChannelMidGain() { return loadLinearGain (channel.midGain, channel.midKey, defaultMidGainDb); }
float FaderLawSettings::getMasterPeakGain()  { return loadLinearGain (master.peakGain, master.peakKey, defaultPeakGainDb); }
float FaderLawSettings::getChannelPeakGain() { return loadLinearGain (channel.peakGain, channel.peakKey, defaultPeakGainDb); }

float FaderLawSettings::getMasterPeakGainDb()  { return loadPeakGainDb (master); }
float FaderLawSettings::getChannelPeakGainDb() { return loadPeakGainDb (channel); }

bool FaderLawSettings::setMasterPeakGainDb (float dB)  { return storePeakGainDb (master, dB); }
bool FaderLawSettings::setChannelPeakGainDb (float dB) { return storePeakGainDb (channel, dB); }

float FaderLawSettings::getMasterFaderExponent()
{
    return computeExponent (master, getMasterMidGain(), getMasterPeakGain(), "Master");
}

float FaderLawSettings::getChannelFaderExponent()
{
    return computeExponent (channel, getChannelMidGain(), getChannelPeakGain(), "Channel");
}
