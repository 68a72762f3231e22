#pragma once

#include <juce_core/juce_core.h>

class BinauralMonitor;

// The application object. For now only what the in-process engine needs of it: the start
// of the engine after the window and its stop and deletion at shut-down.
class ZurazeDavudStandaloneApplication
{
public:
    ZurazeDavudStandaloneApplication() = default;

    // Gets the engine (created on first use) and starts it.
    void initialise (const juce::String& commandLine);

    // Stops the engine, then deletes it.
    void shutdown();

private:
    BinauralMonitor* engine = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ZurazeDavudStandaloneApplication)
};

// Runs the built-in unit tests with the framework's runner and writes the JUnit-style
// report "TestResults.xml" beside the application settings file; true when none failed.
// For now the selection is the engine's own self-test.
bool runUnitTestsWithJUnitReport (bool assertOnFailure);
