#pragma once

#include <juce_core/juce_core.h>

// Runs the registered unit tests, prints every failure with its test and expectation, lists
// every failed check again under "Failures:" and ends with the line "N passed, N failed".
// Used by the console test runner and by the application's "UNITTESTS" mode.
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

    // The categories of every registered test, sorted.
    static juce::StringArray getCategories();

    // Empty when the options choose at least one test; otherwise why they choose none
    // (a category no test has, or a name no test of the chosen ones contains).
    juce::String describeEmptyChoice() const;

    // Runs the chosen tests; returns the number of failed expectations, or -1 (after
    // printing the reason) when the options choose no test.
    int runChosenTests();

    // A JUnit-style XML report of the last run.
    bool writeJUnitReport (const juce::File& file) const;

    int getTotalPasses() const;
    int getTotalFailures() const;

private:
    void logMessage (const juce::String& message) override;
    juce::Array<juce::UnitTest*> getChosenTests() const;
    void printFailureList() const;

    Options options;
    juce::StringArray failureLines;
    juce::String currentTest;
    juce::Array<juce::UnitTestRunner::TestResult> allResults;
};

// The lock of the framework's list of every unit test, which the framework itself changes
// without one: objects that are unit tests and are made or deleted on any thread take it
// around their unit-test base, and the runner walks the list under it.
juce::CriticalSection& getUnitTestListLock();

// Two empty bases that bracket a unit-test base, so that its registration in the list and
// its removal happen under the list's lock and nothing else does: the first is listed just
// before the unit-test base, the second just after it.
struct UnitTestListLockBeforeBase
{
    UnitTestListLockBeforeBase() { getUnitTestListLock().enter(); }
    ~UnitTestListLockBeforeBase() { getUnitTestListLock().exit(); }
};

struct UnitTestListLockAfterBase
{
    UnitTestListLockAfterBase() { getUnitTestListLock().exit(); }
    ~UnitTestListLockAfterBase() { getUnitTestListLock().enter(); }
};
