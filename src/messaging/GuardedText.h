#pragma once

#include <juce_core/juce_core.h>

#include <utility>

// A text that one thread replaces while others read it without a lock of their own (a
// mix's name and icon, which the periodic cycle announces while a load renames the mix):
// every read is a copy taken under a short spin lock; the replaced text is freed after it.
class GuardedText
{
public:
    GuardedText (juce::String initial = {}) : text (std::move (initial)) {}

    GuardedText& operator= (const juce::String& newText)
    {
        set (newText);
        return *this;
    }

    operator juce::String() const { return get(); }

    juce::String get() const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        return text;
    }

    void set (juce::String newText)
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        std::swap (text, newText);
    }

private:
    juce::String text;
    mutable juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (GuardedText)
};
