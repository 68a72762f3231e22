#pragma once

// One LED of the personal-mixer front panel that can remember a brightness and go back
// to it (for example after a blink). The derived LED sets and reports the brightness.
class VornaSingleLED
{
public:
    VornaSingleLED() = default;
    virtual ~VornaSingleLED() = default;

    virtual void setBrightness (float value) = 0;
    virtual float getBrightness() const = 0;

    virtual void storeBrightness() { storedBrightness = getBrightness(); }
    virtual void restoreBrightness() { setBrightness (storedBrightness); }

private:
    float storedBrightness = 0.0f;
};
