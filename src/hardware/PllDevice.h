#pragma once

// The unit's clock synthesiser as the hardware control drives it. The application has
// none; a processor's platform supplies one.
class PllDevice
{
public:
    virtual ~PllDevice() = default;

    // True when the synthesiser took the rate.
    virtual bool setRate (float rate, float ratio, bool smux) = 0;
    virtual void activate() = 0;
    virtual void deactivate() = 0;
};
