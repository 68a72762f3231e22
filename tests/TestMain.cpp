// Console test runner: runs the registered unit tests with a live message loop and ends
// with "N passed, N failed", the number of checks passed and failed. Options: see usage().

#include "TestHelpers.h"
#include "engine/ShowFile.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaUnitTestRunner.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

void ignoreXErrorsAsTheApplicationDoes(); // TestDisplay.cpp

namespace
{
    constexpr int usageErrorExit = 2;

    // Nothing a test does may touch a real user's settings or logs.
    juce::String useFreshHome()
    {
        char pattern[] = "/tmp/vorna-tests-XXXXXX";
        const char* dir = mkdtemp (pattern);
        if (dir == nullptr)
            return {};

        setenv ("HOME", dir, 1);
        const auto config = juce::String (dir) + "/.config";
        juce::File (config).createDirectory();
        setenv ("XDG_CONFIG_HOME", config.toRawUTF8(), 1);
        return dir;
    }

    void printUsage (std::ostream& out)
    {
        out << "usage: vorna_tests [--category NAME] [--test TEXT] [--junit FILE] [--verbose] [--log] [--help]\n"
               "  --category NAME  run only the tests of this category\n"
               "  --test TEXT      run only the tests whose name contains TEXT (any case)\n"
               "  --junit FILE     also write a JUnit XML report of the run to FILE\n"
               "  --verbose        print every test section as it starts\n"
               "  --log            print the system's log lines as the tests write them\n"
               "  --help           print this and exit\n"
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
    bool printLog = false;
    juce::String junitFile;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool takesValue = arg == "--category" || arg == "--test" || arg == "--junit";

        if (arg == "--help" || arg == "-h")
        {
            printUsage (std::cout);
            return 0;
        }

        if (takesValue)
        {
            if (i + 1 >= argc || juce::String (argv[i + 1]).isEmpty())
                return refuse (arg + " needs a value");

            const juce::String value (argv[++i]);
            if (arg == "--category")  options.category = value;
            else if (arg == "--test") options.testName = value;
            else                      junitFile = value;
        }
        else if (arg == "--verbose") options.verbose = true;
        else if (arg == "--log")     printLog = true;
        else                         return refuse ("unknown option \"" + arg + "\"");
    }

    if (const auto problem = VornaUnitTestRunner (options).describeEmptyChoice(); problem.isNotEmpty())
        return refuse (problem);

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
            const auto report = juce::File::getCurrentWorkingDirectory().getChildFile (junitFile);
            reportWritten = runner.writeJUnitReport (report);

            if (! reportWritten)
                std::cerr << "vorna_tests: could not write the JUnit report " << report.getFullPathName() << std::endl;
        }

        // Pending settings are written while the framework still runs.
        saveAppSettingsAtShutdown();

        juce::Logger::setCurrentLogger (nullptr);
    }

    if (home.isNotEmpty())
        juce::File (home).deleteRecursively();

    return failures == 0 && reportWritten ? 0 : 1;
}
