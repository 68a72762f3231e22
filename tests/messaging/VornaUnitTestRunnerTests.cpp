/*
 * Starts the running test executable again as a child process and judges the console runner by the
 * child's exit status and text alone. Two helper tests in the same executable stay idle in an
 * ordinary run; a parent section wakes one by setting its environment variable, starting the
 * child, which inherits the environment, and clearing the variable again. Status 0 is expected for
 * a passing run, 1 for failed checks, a test past its limit or an unwritable report, and 2 for
 * arguments that choose nothing or cannot be understood.
 */
#include "TestHelpers.h"
#include "messaging/VornaUnitTestRunner.h"

// The console runner's options, tried on this very runner started again as a child: a
// mistyped option or filter must fail loudly instead of running nothing and passing.

namespace
{
    struct RunnerResult
    {
        // These defaults describe a child that never started or never ended; -1 differs from the
        // statuses 0, 1 and 2 that the sections expect.
        bool finished = false;
        int exitCode = -1;
        juce::String output;
    };

    RunnerResult runRunner (const juce::StringArray& arguments)
    {
        juce::StringArray command { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName() };
        command.addArray (arguments);

        RunnerResult result;
        TestChildProcess child;
        if (! child.start (command, TestChildProcess::wantStdOut | TestChildProcess::wantStdErr))
            return result;

        // The output is read before the wait because a child that fills its pipe blocks on writing
        // and cannot end until someone reads. Waiting first could leave both processes waiting for
        // each other.
        result.output = child.readAllProcessOutput();
        result.finished = child.waitForProcessToFinish (generousWaitMs);
        // An exit code exists only once the process has ended, so a child still running keeps -1
        // and is then killed, or it would outlive this test.
        result.exitCode = result.finished ? (int) child.getExitCode() : -1;

        if (! result.finished)
            child.kill();

        return result;
    }

    // True when the output shows that tests ran: a test's start or the closing total.
    bool ranTests (const juce::String& output)
    {
        // Judges whole lines. The wildcard accepts "0 passed, 0 failed", and containsOnly then
        // rejects a sentence of the same shape, because letters such as t and n are not in its
        // set. A test's own "[ DONE ]" line does not count, as it ends in a bracket.
        for (const auto& line : juce::StringArray::fromLines (output))
            if (line.startsWith ("[ RUN  ]")
                || (line.matchesWildcard ("* passed, * failed", false) && line.containsOnly ("0123456789 passedfil,")))
                return true;

        return false;
    }
}

// Fails on purpose, only in a child runner whose environment asks for it: the parent reads
// how the runner reports failed checks.
class RunnerFailingChild : public juce::UnitTest
{
public:
    static constexpr const char* variable = "VORNA_RUNNER_FAILING_CHILD";

    RunnerFailingChild() : juce::UnitTest ("RunnerFailingChild", "messaging") {}

    void runTest() override
    {
        // Returning before beginTest keeps the test selectable while it adds no checks: the --name
        // section expects "0 passed, 0 failed" from it with the variable unset.
        if (juce::SystemStats::getEnvironmentVariable (variable, {}).isEmpty())
            return;

        beginTest ("first section");
        // The parent depends on the order and number of these checks. The passing one takes number
        // 1, so this section's failures are 2 and 3; the log line has to come before the first of
        // them to be shown under it.
        expect (true);
        juce::Logger::writeToLog ("the failing child's line before its failures");
        expect (false, "the first failure");
        expect (false, "a second failure of the section");
        beginTest ("second section");
        // beginTest starts a new count, so this is Test 1 of its section. The runner's list of
        // failures is expected to turn the line break into a space.
        expect (false, "a failure\nover two lines");
        expect (true);
    }
};

// JUCE's UnitTest constructor adds the object to the global list of tests, so this static instance
// is what makes the test known to the runner, in parent and child alike.
static RunnerFailingChild runnerFailingChild;

// Runs until killed, only in a child runner whose environment asks for it: the parent reads
// how the runner's time limit ends a test that does not end.
class RunnerHangingChild : public juce::UnitTest
{
public:
    static constexpr const char* variable = "VORNA_RUNNER_HANGING_CHILD";

    RunnerHangingChild() : juce::UnitTest ("RunnerHangingChild", "messaging") {}

    void runTest() override
    {
        if (juce::SystemStats::getEnvironmentVariable (variable, {}).isEmpty())
            return;

        beginTest ("a section that waits for nothing");
        expect (true);
        juce::Logger::writeToLog ("the hanging child's last line");
        // Nothing signals this event, so the wait lasts its full 600000 ms, ten minutes, unless
        // the process is ended first. The log line before it must stay the last one, as the parent
        // looks for it in the report.
        juce::WaitableEvent never;
        never.wait (10 * 60 * 1000);
    }
};

static RunnerHangingChild runnerHangingChild;

class VornaUnitTestRunnerTests : public juce::UnitTest
{
public:
    VornaUnitTestRunnerTests() : juce::UnitTest ("Console test runner", "messaging") {}

    void runTest() override
    {
        const auto categories = VornaUnitTestRunner::getCategories();

        beginTest ("the categories are every registered test's, sorted, once each");
        {
            expect (categories.contains ("messaging") && categories.contains ("engine"), categories.joinIntoString (","));
            // Sorting and removing duplicates change nothing in a list that is already sorted and
            // unique, so comparing this copy with the list proves both properties at once.
            auto sorted = categories;
            sorted.sort (false);
            sorted.removeDuplicates (false);
            expect (sorted == categories, categories.joinIntoString (","));
        }

        beginTest ("options that choose no test, unknown options and missing values end with a message and status 2");
        {
            struct Case
            {
                juce::StringArray arguments;
                juce::String message;
            };

            // Each case fixes a matching rule. Categories are compared with regard to case, so
            // "Messaging" is unknown; category and test filters must both hold, so an engine test
            // is not found under messaging; an empty value counts as missing; --name wants the
            // whole name, so "RunnerFailing" does not match RunnerFailingChild.
            const Case cases[] = {
                { { "--category", "Messaging" }, "No category \"Messaging\". The categories: " + categories.joinIntoString (", ") },
                { { "--test", "nosuchtest" }, "No test has a name containing \"nosuchtest\"" },
                { { "--category", "messaging", "--test", "AutosaveKilledChild" },
                  "No test of category \"messaging\" has a name containing \"AutosaveKilledChild\"" },
                { { "--verbos" }, "unknown option \"--verbos\"" },
                { { "messaging" }, "unknown option \"messaging\"" },
                { { "--category" }, "--category needs a value" },
                { { "--test", "" }, "--test needs a value" },
                { { "--junit" }, "--junit needs a value" },
                { { "--name", "RunnerFailing" }, "No test has the name \"RunnerFailing\"" },
                { { "--time-limit", "soon" }, "--time-limit needs a number of seconds" },
            };

            for (const auto& c : cases)
            {
                const auto what = c.arguments.joinIntoString (" ");
                const auto result = runRunner (c.arguments);
                expect (result.finished, what);
                expectEquals (result.exitCode, 2, what);
                expect (result.output.contains ("vorna_tests: " + c.message), what + ": " + result.output);
                expect (result.output.contains ("usage: vorna_tests"), what);
                expect (! ranTests (result.output), what);
            }
        }

        beginTest ("--help prints the options and the categories and runs nothing");
        {
            const auto result = runRunner ({ "--help" });
            expect (result.finished);
            expectEquals (result.exitCode, 0);
            expect (result.output.contains ("Categories: " + categories.joinIntoString (", ")), result.output);

            for (const auto* option : { "--category NAME", "--test TEXT", "--name NAME", "--junit FILE", "--time-limit SECONDS",
                                        "--verbose", "--log", "--list", "--help" })
                expect (result.output.contains (option), option);

            expect (! ranTests (result.output));
        }

        beginTest ("a chosen test runs, the JUnit report is written, and a report that cannot be written fails the run");
        {
            const ScopedTempFolder folder;
            const auto report = folder.get().getChildFile ("report.xml");

            // This test does nothing unless its environment names a folder: a quick run.
            const auto result = runRunner ({ "--category", "engine", "--test", "autosavekilledchild", "--junit",
                                             report.getFullPathName() });
            expect (result.finished);
            expectEquals (result.exitCode, 0, result.output);
            expect (result.output.contains ("[ RUN  ] engine / AutosaveKilledChild"), result.output);
            // The leading line break makes the total a whole line: without it, "10 passed, 0
            // failed" would also end with the expected text.
            expect (ranTests (result.output) && result.output.trimEnd().endsWith ("\n0 passed, 0 failed"), result.output);

            const auto xml = juce::parseXML (report);
            expect (xml != nullptr && xml->hasTagName ("testsuites"));

            // The folder "missing" is not created, so the report cannot be opened for writing. The
            // chosen test has no failing check, which leaves the failed write as the cause of
            // status 1.
            const auto unwritable = folder.get().getChildFile ("missing").getChildFile ("report.xml");
            const auto failed = runRunner ({ "--test", "AutosaveKilledChild", "--junit", unwritable.getFullPathName() });
            expectEquals (failed.exitCode, 1, failed.output);
            expect (failed.output.contains ("could not write the JUnit report"), failed.output);
        }

        beginTest ("--list names every registered test once with its category, and --name runs exactly that test");
        {
            const auto listed = runRunner ({ "--list" });
            expectEquals (listed.exitCode, 0);
            const auto lines = juce::StringArray::fromLines (listed.output.trimEnd());
            expect (lines.contains ("messaging\tConsole test runner") && lines.contains ("messaging\tRunnerFailingChild")
                        && lines.contains ("engine\tAutosaveKilledChild"), listed.output);
            auto unique = lines;
            unique.removeDuplicates (false);
            expectEquals (unique.size(), lines.size());
            expect (! ranTests (listed.output));

            // "RunnerFailingChild" contains "RunnerFailing", which --test would also choose.
            const auto exact = runRunner ({ "--name", "runnerfailingchild" });
            expectEquals (exact.exitCode, 0, exact.output);
            expect (exact.output.contains ("[ RUN  ] messaging / RunnerFailingChild")
                        && ! exact.output.contains ("RunnerHangingChild"), exact.output);
            expect (exact.output.contains ("[ DONE ] RunnerFailingChild (") && exact.output.contains (" ms, 0 passed, 0 failed)"),
                    exact.output);
        }

        beginTest ("a test past the time limit ends the run with its name, its section, its last log lines and a failure");
        {
            // The variable has to be set before the child starts, as the environment is handed
            // over at that moment, and cleared right after, or a later child that picks this test
            // would hang as well.
            setenv (RunnerHangingChild::variable, "1", 1);
            const auto result = runRunner ({ "--name", "RunnerHangingChild", "--time-limit", "1" });
            unsetenv (RunnerHangingChild::variable);

            expect (result.finished, "the time limit ends the child long before the wait it makes");
            expectEquals (result.exitCode, 1, result.output);
            const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
            expect (lines.contains ("[ HANG ] messaging / RunnerHangingChild: still running after 1 s, in "
                                    "\"RunnerHangingChild / a section that waits for nothing\"; the last lines it logged:"),
                    result.output);
            expect (lines.contains ("  the hanging child's last line"), result.output);
            // The test that hung counts as one failure, and the check that passed in its section
            // before the wait is not in the total: 0 passed, not 1.
            expectEquals (lines[lines.size() - 1], juce::String ("0 passed, 1 failed"), result.output);
            expect (lines.contains ("  messaging / RunnerHangingChild: still running after 1 s"), result.output);

            // Where it hung, from the report alone: the waiting thread's stack names the test.
            if (juce::File ("/usr/bin/gdb").existsAsFile())
                expect (result.output.contains ("RunnerHangingChild::runTest"), result.output);
            else
                expect (lines.contains ("(no /usr/bin/gdb: the threads' stacks are not printed)"), result.output);
        }

        beginTest ("failed checks are listed again, one line each with their test, just before the closing total");
        {
            setenv (RunnerFailingChild::variable, "1", 1);
            const auto result = runRunner ({ "--test", "RunnerFailingChild" });
            unsetenv (RunnerFailingChild::variable);

            expectEquals (result.exitCode, 1, result.output);
            const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
            // The numbers follow from RunnerFailingChild: two passing and three failing checks,
            // numbered afresh in each section.
            const juce::StringArray tail { "Failures:",
                                           "  RunnerFailingChild / first section: !!! Test 2 failed: the first failure",
                                           "  RunnerFailingChild / first section: !!! Test 3 failed: a second failure of the section",
                                           "  RunnerFailingChild / second section: !!! Test 1 failed: a failure over two lines",
                                           "2 passed, 3 failed" };
            expect (lines.size() > tail.size(), result.output);
            // Compares from the end: with 20 lines of output and 5 expected, indexes 15 to 19 are
            // read. The size condition is repeated because expect only records a failure and goes
            // on.
            for (int i = 0; i < tail.size() && lines.size() > tail.size(); ++i)
                expectEquals (lines[lines.size() - tail.size() + i], tail[i]);

            // A section's first failure is followed by what was logged up to it, once: the
            // first section's log line, then the second section's first failure.
            const auto first = lines.indexOf ("!!! Test 2 failed: the first failure");
            // indexOf matches whole lines, so it finds the failure as reported during the run and
            // not the indented entry under "Failures:". A result of -1 stops the condition before
            // the next line is read.
            expect (first >= 0 && lines[first + 1].startsWith ("  the last ")
                        && lines[first + 1].endsWith (" lines logged before this failure:"), result.output);
            expect (lines.indexOf ("    the failing child's line before its failures") > first, result.output);
            int headings = 0;
            // Three checks fail but only two headings are expected: the second failure of the
            // first section adds none.
            for (auto& line : lines)
                headings += line.endsWith (" lines logged before this failure:") ? 1 : 0;
            expectEquals (headings, 2, result.output);

            const auto passing = runRunner ({ "--category", "engine", "--test", "autosavekilledchild" });
            expect (! passing.output.contains ("Failures:"), passing.output);
        }
    }
};

static VornaUnitTestRunnerTests vornaUnitTestRunnerTests;
