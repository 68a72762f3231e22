#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

// One running instance of the application per user and home folder. The first instance
// claims a channel that only its own user can reach (an owner-only Unix socket in the
// user's runtime folder on Linux); a later launch finds it, hands its command line over
// and quits. Command lines arrive on the message thread.
class SingleInstance
{
public:
    using CommandLineCallback = std::function<void (const juce::String& commandLine)>;

    ~SingleInstance();

    // The channel of the first instance, or null when another instance holds it already.
    static std::unique_ptr<SingleInstance> claim (CommandLineCallback onCommandLine);

    // Hands the command line to the running instance; false when none answers.
    static bool sendToRunningInstance (const juce::String& commandLine);

    // Where the channel lies (for messages and tests).
    static juce::String getChannelPath();

    // Command lines longer than this are cut.
    static constexpr int maxCommandLineBytes = 65536;

private:
    class Listener;
    explicit SingleInstance (std::unique_ptr<Listener> listener);

    std::unique_ptr<Listener> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};
