/*
 * Keeps one process-wide password text behind a spin lock, so different threads may set and read
 * it.
 */
#include "MaintenancePassword.h"

namespace
{
    juce::SpinLock lock;

    juce::String& storedPassword()
    {
        static juce::String password;
        return password;
    }
}

namespace MaintenancePassword
{
    void set (const juce::String& password)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        storedPassword() = password;
    }

    void clear()
    {
        set ({});
    }

    juce::String get()
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        // The returned copy is made before the lock is released, so later changes don't affect it.
        return storedPassword();
    }

    bool isAvailable()
    {
        return get().isNotEmpty();
    }
}
