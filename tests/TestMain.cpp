// Console test runner: runs every registered unit test with a live message loop and
// ends with "N passed, N failed". Options: --category NAME, --test NAME, --verbose, --log.

#include "TestHelpers.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaUnitTestRunner.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>

namespace
{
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
}

int main (int argc, char** argv)
{
    const auto home = useFreshHome();

    VornaUnitTestRunner::Options options;
    bool printLog = false;
    juce::String junitFile;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--category" && i + 1 < argc)      options.category = argv[++i];
        else if (arg == "--test" && i + 1 < argc)     options.testName = argv[++i];
        else if (arg == "--junit" && i + 1 < argc)    junitFile = argv[++i];
        else if (arg == "--verbose")                  options.verbose = true;
        else if (arg == "--log")                      printLog = true;
    }

    int failures = 0;

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        TestLogHub::getInstance().setPrintLines (printLog);
        juce::Logger::setCurrentLogger (&TestLogHub::getInstance());

        VornaUnitTestRunner runner (options);
        failures = runner.runChosenTests();

        if (junitFile.isNotEmpty())
            runner.writeJUnitReport (juce::File (junitFile));

        // Pending settings are written while the framework still runs.
        saveAppSettingsAtShutdown();

        juce::Logger::setCurrentLogger (nullptr);
    }

    if (home.isNotEmpty())
        juce::File (home).deleteRecursively();

    return failures == 0 ? 0 : 1;
}
