#pragma once

#include "DummyDirectionDependentFilter.h"

// The four stereo panning laws: a pure gain per side at tap 0, no delay.
// The gains come from the folded azimuth x through p = (1 - x/90) / 2 (0 at +90, 1 at -90)
// and q = 1 - p; the constants are the single-precision values the mixes were tuned with.
class VornaStereoPanning : public DummyDirectionDependentFilter
{
public:
    bool getFilterForDirection (float azimuth, float elevation, float* first, float* second) override;
    bool isLoaded() override { return true; }

protected:
    VornaStereoPanning() = default;

    // The gains of the first (left) and second (right) side for p and q.
    virtual void computeGains (float p, float q, float& first, float& second) const noexcept = 0;
};

// Raised cosine.
class VornaStereoPanningK1 : public VornaStereoPanning
{
protected:
    void computeGains (float p, float q, float& first, float& second) const noexcept override;
};

// Linear.
class VornaStereoPanningK2 : public VornaStereoPanning
{
protected:
    void computeGains (float p, float q, float& first, float& second) const noexcept override;
};

// Piecewise linear, +3 dB in the centre and slightly above unity on the near side at +-90.
class VornaStereoPanningD1 : public VornaStereoPanning
{
protected:
    void computeGains (float p, float q, float& first, float& second) const noexcept override;
};

// Sine/cosine (constant power).
class VornaStereoPanningD2 : public VornaStereoPanning
{
protected:
    void computeGains (float p, float q, float& first, float& second) const noexcept override;
};
