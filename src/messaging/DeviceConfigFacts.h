#pragma once

#include <juce_core/juce_core.h>

/**
    The few facts of the process-wide device configuration that the receive server, its job
    queue and the address ranges read. The configuration lives a floor above messaging, so it
    provides them from there: the devices layer installs one provider when the program
    starts, and messaging asks through it without knowing the configuration's class.

    Every call reads the configuration that is process-wide at that moment, held off its
    deletion for the call, and returns a default when there is none (or no provider).
*/
class DeviceConfigFacts
{
public:
    virtual ~DeviceConfigFacts() = default;

    /** The address of the unit's other engine; empty when there is none. */
    virtual juce::String getEngineBAddress() = 0;

    /** The configuration's total numbers of mixes (users) and inputs; false without one. */
    virtual bool getMixAndInputCounts (int& mixes, int& inputs) = 0;

    /** Asks the configuration to send its log for the given reason. */
    virtual void requestLogViaEmail (const juce::String& reason) = 0;

    /** Installs the provider (kept, not owned, until replaced); null removes it. */
    static void install (DeviceConfigFacts* provider) noexcept;

    /** The installed provider, or one that knows no configuration. Never null. */
    static DeviceConfigFacts& get() noexcept;
};
