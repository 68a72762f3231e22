#pragma once

// A filter that turns a direction into one FIR filter per side of a stereo mix.
//
// Azimuth and elevation are in degrees: azimuth 0 is straight ahead, positive towards the
// left (the first buffer's side), +-180 behind; elevation is positive upwards. The buffers
// belong to the caller and hold getFilterLength() taps each.
class DummyDirectionDependentFilter
{
public:
    static constexpr int defaultFilterLength = 64;

    explicit DummyDirectionDependentFilter (int length = defaultFilterLength) noexcept : filterLength (length) {}
    virtual ~DummyDirectionDependentFilter() = default;

    // Writes the left filter into first and the right filter into second; callers ignore the result.
    virtual bool getFilterForDirection (float azimuth, float elevation, float* first, float* second) = 0;

    // Whether the filter can deliver filters at all.
    virtual bool isLoaded() = 0;

    int getFilterLength() const noexcept { return filterLength; }

    // Mirrors an azimuth into the frontal half-plane [-90, 90]: front and back render alike.
    static float foldAzimuth (float azimuth) noexcept
    {
        if (azimuth > 90.0f)
            azimuth = 180.0f - azimuth;

        if (azimuth < -90.0f)
            azimuth = -180.0f - azimuth;

        return azimuth;
    }

protected:
    const int filterLength;

private:
    DummyDirectionDependentFilter (const DummyDirectionDependentFilter&) = delete;
    DummyDirectionDependentFilter& operator= (const DummyDirectionDependentFilter&) = delete;
};
