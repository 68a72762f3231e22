#pragma once

#include <juce_core/juce_core.h>

// Runs the registered unit tests, prints every failure with its test and expectation,
// and ends with the line "N passed, N failed". Used by the console test runner and by the
// application's "UNITTESTS" mode.
class VornaUnitTestRunner : public juce::UnitTestRunner
{
public:
    struct Options
    {
        juce::String category;        // empty: every category
        juce::String testName;        // empty: every test
        bool verbose = false;
        bool assertOnFailure = false;
    };

    explicit VornaUnitTestRunner (Options options);

    // Runs the chosen tests; returns the number of failed expectations.
    int runChosenTests();

    // A JUnit-style XML report of the last run.
    bool writeJUnitReport (const juce::File& file) const;

    int getTotalPasses() const;
    int getTotalFailures() const;

private:
    void logMessage (const juce::String& message) override;

    Options options;
    juce::StringArray failureLines;
    juce::String currentTest;
    juce::Array<juce::UnitTestRunner::TestResult> allResults;
};
