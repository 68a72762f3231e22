// Console test runner: runs the registered unit tests with a live message loop and ends
// with "N passed, N failed", the number of checks passed and failed. Options: see usage().

#include "TestHelpers.h"
#include "engine/ShowFile.h"
#include "messaging/AppSettings.h"
#include "messaging/OscMsgSender.h"
#include "messaging/VornaUnitTestRunner.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include <sys/stat.h>

// Reads the command line, refuses a choice the runner reports as empty, then points the
// environment at a throwaway home, runs the chosen tests inside a JUCE scope and turns the result
// into the exit status. The order is part of the design: the environment has to change before the
// JUCE scope opens, and the home is deleted only after that scope has closed. The options and the
// names of the home and the report are locals of main, handed on step by step.
void ignoreXErrorsAsTheApplicationDoes(); // TestDisplay.cpp

namespace
{
    // Differs from the 1 that main returns for a failed check or an unwritten report, so a script
    // can tell a mistyped command from a failing run.
    constexpr int usageErrorExit = 2;

    constexpr int defaultTimeLimitSeconds = 1800;

    // Nothing a test does may touch a real user's settings, logs or runtime sockets, nor meet
    // another test process's: a home of this run's own, with its runtime and temporary folders,
    // below the temporary folder the run was given.
    juce::String useFreshHome()
    {
        const char* base = getenv ("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. mkdtemp writes the folder's real
        // name over the six X's, so it needs a writable buffer, and the pointer it returns is
        // valid only as long as this string.
        auto pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/vorna-tests-XXXXXX";
        const char* dir = mkdtemp (pattern.data());
        if (dir == nullptr)
            return {};

        const juce::String home (dir);
        // setenv copies its arguments, so the variables outlive the local strings they are set
        // from.
        setenv ("HOME", dir, 1);
        const auto config = home + "/.config";
        juce::File (config).createDirectory();
        setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
        // With this unset, code that follows the XDG rules falls back to .local/share below HOME,
        // which is now the fresh one.
        unsetenv ("XDG_DATA_HOME");

        const auto runtime = home + "/run", temp = home + "/tmp";
        mkdir (runtime.toRawUTF8(), 0700);
        mkdir (temp.toRawUTF8(), 0700);
        setenv ("XDG_RUNTIME_DIR", runtime.toRawUTF8(), 1);
        setenv ("TMPDIR", temp.toRawUTF8(), 1);
        return home;
    }

    void printUsage (std::ostream& out)
    {
        out << "usage: vorna_tests [--category NAME] [--test TEXT | --name NAME] [--junit FILE] [--time-limit SECONDS]\n"
               "                   [--verbose] [--log] [--list] [--help]\n"
               "  --category NAME       run only the tests of this category\n"
               "  --test TEXT           run only the tests whose name contains TEXT (any case)\n"
               "  --name NAME           run only the test of this name (any case)\n"
               "  --junit FILE          also write a JUnit XML report of the run to FILE\n"
               "  --time-limit SECONDS  end the run when one test runs longer (default " << defaultTimeLimitSeconds << ", 0: none)\n"
               "  --verbose             print every test section as it starts\n"
               "  --log                 print the system's log lines as the tests write them\n"
               "  --list                print every test as \"category<TAB>name\" and exit\n"
               "  --help                print this and exit\n"
               "Categories: " << VornaUnitTestRunner::getCategories().joinIntoString (", ") << "\n"
               "Each test prints \"[ RUN  ]\" and \"[ DONE ]\"; the run ends with \"N passed, N failed\",\n"
               "counting checks, not tests. The exit status is 0 only when no check failed.\n";
    }

    int refuse (const juce::String& problem)
    {
        std::cerr << "vorna_tests: " << problem << "\n";
        printUsage (std::cerr);
        return usageErrorExit;
    }
}

int main (int argc, char** argv)
{
    // Show loads refuse above a unit's working set; this process holds the whole suite and the
    // sanitizers' shadow memory besides. Sections on the limit set their own.
    ShowFile::setMemoryHeadroomMegabytes (1 << 20);

    VornaUnitTestRunner::Options options;
    // timeLimitGiven keeps an explicit 0 apart from an absent option; without it "--time-limit 0"
    // would be replaced by the default.
    bool printLog = false, timeLimitGiven = false;
    juce::String junitFile;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // An option named here also needs its own branch below, or its value ends up as the JUnit
        // file name in the last else.
        const bool takesValue = arg == "--category" || arg == "--test" || arg == "--name" || arg == "--junit"
                                || arg == "--time-limit";

        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }

        // Acts as soon as it is reached: a --category before it does not narrow the list, and
        // options after it are not looked at.
        if (arg == "--list")
        {
            for (auto& line : VornaUnitTestRunner::listTests())
                std::cout << line << "\n";
            return 0;
        }

        if (takesValue)
        {
            // The next argument is taken whatever it looks like, so "--test --list" searches for
            // the text "--list".
            if (i + 1 >= argc || juce::String (argv[i + 1]).isEmpty())
                return refuse (arg + " needs a value");

            const juce::String value (argv[++i]);
            if (arg == "--category")
            {
                options.category = value;
            }
            else if (arg == "--test" || arg == "--name")
            {
                // Both options share one field, so the last one given wins together with its way
                // of matching: "--name A --test B" runs the tests whose name contains B.
                options.testName = value;
                options.exactName = arg == "--name";
            }
            else if (arg == "--time-limit")
            {
                // Digits alone rule out a sign, and six of them end at 999999, which fits an int.
                if (! value.containsOnly ("0123456789") || value.length() > 6)
                    return refuse ("--time-limit needs a number of seconds");
                options.timeLimitSeconds = value.getIntValue();
                timeLimitGiven = true;
            }
            else
            {
                junitFile = value;
            }
        }
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--log")     printLog = true;
        else                         return refuse ("unknown option \"" + arg + "\"");
    }

    // This temporary runner only checks the choice, so a refused one ends with the usage status
    // before a home is made or JUCE starts.
    if (const auto problem = VornaUnitTestRunner (options).describeEmptyChoice(); problem.isNotEmpty())
        return refuse (problem);

    if (! timeLimitGiven)
        options.timeLimitSeconds = defaultTimeLimitSeconds;
    options.recentLogLines = [] { return TestLogHub::getInstance().getRecentLines(); };

    const auto home = useFreshHome();
    ignoreXErrorsAsTheApplicationDoes();
    int failures = 0;
    bool reportWritten = true;

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        TestLogHub::getInstance().setPrintLines (printLog);
        juce::Logger::setCurrentLogger (&TestLogHub::getInstance());

        VornaUnitTestRunner runner (options);
        failures = runner.runChosenTests();

        if (junitFile.isNotEmpty())
        {
            // A relative name is taken from the working directory, an absolute one as it stands.
            const auto report = juce::File::getCurrentWorkingDirectory().getChildFile (junitFile);
            reportWritten = runner.writeJUnitReport (report);

            if (! reportWritten)
                std::cerr << "vorna_tests: could not write the JUnit report " << report.getFullPathName() << std::endl;
        }

        // Pending settings are written while the framework still runs, after the process-wide
        // sender's thread (its settings backup among its work) has ended.
        OscMsgSender::stopInstanceBeforeExit();
        saveAppSettingsAtShutdown();

        // JUCE does not own its logger, so the pointer is cleared before the hub can go away at
        // process exit.
        juce::Logger::setCurrentLogger (nullptr);
    }

    if (home.isNotEmpty())
        juce::File (home).deleteRecursively();

    // The number of failures is not used as the status: 2 would read as a usage error, and 256
    // would wrap round to 0.
    return failures == 0 && reportWritten ? 0 : 1;
}
