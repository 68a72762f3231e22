#pragma once

#include "DummyDirectionDependentFilter.h"

// A spherical-head model: one impulse per side with an interaural delay and level
// difference from the folded azimuth, and optionally a high shelf that brightens sources
// ahead and darkens those behind. Elevation is ignored.
class VornaAnalyticHRTF : public DummyDirectionDependentFilter
{
public:
    // earSpacing in metres.
    VornaAnalyticHRTF (float earSpacing, bool eqEnabled);

    bool getFilterForDirection (float azimuth, float elevation, float* first, float* second) override;
    bool isLoaded() override { return true; }

    virtual void computeHeadModel (float azimuth, float elevation, float* first, float* second, float spacing, bool eq);

    float getEarSpacing() const noexcept { return earSpacing; }
    bool isEqEnabled() const noexcept { return eqEnabled; }

    // The interaural delay in whole samples at 48 kHz for a folded azimuth, at most L - 1.
    int computeDelaySamples (float foldedAzimuth, float spacing) const noexcept;

    // The shelf gain in dB for an unfolded azimuth: +3 ahead, 0 at +-90, -3 behind.
    static float computeShelfGainDb (float azimuth) noexcept;

private:
    const float earSpacing;
    const bool eqEnabled;
};
