#pragma once

#include <juce_core/juce_core.h>

// A receiver of device-configuration changes by name and value. Configurations hold their
// receivers weakly, so a receiver may go away at any time.
class VORNANotify
{
public:
    virtual ~VORNANotify() { masterReference.clear(); }

    virtual void notify (const juce::String& name, const juce::var& value) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VORNANotify)
};
