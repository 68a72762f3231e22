#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
        bool exactName = false;       // testName is the whole name (any case), not a part of it
        bool verbose = false;
        bool assertOnFailure = false;

        // A section's first failed check is followed by recentLogLines(). A test still
        // running this long after its start ends the process: its name, its section and
        // recentLogLines() are printed with the totals so far (the test counted as
        // one failure), then the process exits with status 1. 0: no limit.
        int timeLimitSeconds = 0;
        std::function<juce::StringArray()> recentLogLines;
    };

    explicit VornaUnitTestRunner (Options options);
    ~VornaUnitTestRunner() override;

    // The categories of every registered test, sorted.
    static juce::StringArray getCategories();

    // Every registered test, one "category<TAB>name" line each, in the order they run.
    static juce::StringArray listTests();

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

    // The time limit's watch: armed at each test's start, ended with the run.
    void startWatch();
    void stopWatch();
    void watch();
    [[noreturn]] void endOverTime (const juce::String& test, const juce::String& section);
    static void printAllThreadStacks();

    Options options;
    juce::StringArray failureLines;

    // What the watch reads from its own thread: the running test, its section, its deadline
    // and the results of the tests that have ended.
    mutable std::mutex stateLock;
    std::condition_variable stateChanged;
    juce::String currentTest, currentSection;
    std::chrono::steady_clock::time_point deadline {};
    bool testRunning = false, runEnded = false;
    bool sectionFailed = false; // the current section has had a failure (its log printed)
    juce::Array<juce::UnitTestRunner::TestResult> allResults;
    std::thread watcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornaUnitTestRunner)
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
