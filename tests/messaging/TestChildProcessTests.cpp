// The tests' own child processes (TestChildProcess): started while other threads of the
// sanitized runner allocate, each runs and is read to its end; streams, a missing program, a kill.

#include "../TestHelpers.h"

#include <memory>

// Starts many short-lived children while other threads keep the allocator busy, then checks stream
// selection, a failed start and a kill on single children.
class TestChildProcessTests : public juce::UnitTest
{
public:
    TestChildProcessTests() : juce::UnitTest ("Child processes of the tests", "messaging") {}

    void runTest() override
    {
        beginTest ("started while four threads allocate: each child runs, its output and its exit status are read");
        {
            std::atomic<bool> stop { false };
            std::vector<std::thread> churn;

            // t is captured by value because the loop changes it while the thread runs; stop is
            // shared by reference and outlives the threads, which are joined below.
            for (int t = 0; t < 4; ++t)
                churn.emplace_back ([&stop, t]
                {
                    while (! stop.load())
                    {
                        std::vector<std::unique_ptr<char[]>> blocks;
                        // Sizes stay within 1 to 4096 bytes and differ between threads: k = 2 and
                        // t = 1 give 1 + 85 = 86. The blocks are freed at the end of each round,
                        // so allocation and release alternate.
                        for (int k = 0; k < 64; ++k)
                            blocks.emplace_back (new char[(size_t) (1 + (k * 37 + t * 11) % 4096)]);
                    }
                });

            constexpr int children = 150;
            int read = 0;
            juce::String firstWrong;

            for (int i = 0; i < children; ++i)
            {
                TestChildProcess child;
                // The shell puts the first argument after the script into $0, so child 7 prints
                // "out 7". Exit status 3 cannot be mistaken for an ordinary success.
                if (! child.start (juce::StringArray { "/bin/sh", "-c", "echo out $0; echo err >&2; exit 3", juce::String (i) }))
                {
                    firstWrong = "child " + juce::String (i) + " did not start";
                    // Leaves the loop but not the test: the threads must still be stopped and
                    // joined, as destroying a joinable std::thread ends the program.
                    break;
                }

                bool ended = false;
                const auto text = readChildOutputWithin (child, "child " + juce::String (i), generousWaitMs, ended);

                // Finding "err" as well shows that a start without stream flags delivers both
                // streams.
                if (ended && text.contains ("out " + juce::String (i)) && text.contains ("err") && child.getExitCode() == 3)
                    ++read;
                else if (firstWrong.isEmpty())
                    firstWrong = "child " + juce::String (i) + ": " + text + ", exit " + juce::String (child.getExitCode());
            }

            stop = true;
            for (auto& t : churn)
                t.join();

            // firstWrong keeps the first failure, which is shown if the count falls short.
            expectEquals (read, children, firstWrong);
        }

        beginTest ("streams not wanted go nowhere; a program that is not there does not start; a killed child ends");
        {
            TestChildProcess quiet;
            expect (quiet.start (juce::StringArray { "/bin/sh", "-c", "echo shown; echo hidden >&2" }, TestChildProcess::wantStdOut));
            // An exact comparison, so anything from the error stream would fail it.
            expectEquals (quiet.readAllProcessOutput().trim(), juce::String ("shown"));
            expect (quiet.waitForProcessToFinish (generousWaitMs));
            expectEquals ((int) quiet.getExitCode(), 0);

            TestChildProcess missing;
            expect (! missing.start (juce::StringArray { "/nonexistent/program" }));
            expect (! missing.isRunning());

            TestChildProcess sleeper;
            // Would sleep for ten minutes, so an earlier end comes from the kill.
            expect (sleeper.start (juce::StringArray { "/bin/sleep", "600" }));
            expect (sleeper.isRunning());
            expect (sleeper.kill());
            expect (sleeper.waitForProcessToFinish (generousWaitMs));
            expect (! sleeper.isRunning());
        }
    }
};

static TestChildProcessTests testChildProcessTests;
