#include "BuiltInUnitTests.h"

#include "engine/BinauralMonitor.h"
#include "messaging/AppSettings.h"
#include "messaging/VornaLog.h"

namespace
{
    class QuietRunner : public juce::UnitTestRunner
    {
        void logMessage (const juce::String& message) override { VornaLog::write (message); }
    };
}

bool runUnitTestsWithJUnitReport (bool assertOnFailure, juce::Array<juce::UnitTest*> tests)
{
    QuietRunner runner;
    runner.setAssertOnFailure (assertOnFailure);
    runner.setPassesAreLogged (false);

    if (tests.isEmpty())
        if (auto* engine = BinauralMonitor::getInstance())
            tests.add (engine);

    runner.runTests (tests);

    juce::XmlElement root ("testsuites");
    int failures = 0, passes = 0;
    juce::StringArray messages;

    for (int i = 0; i < runner.getNumResults(); ++i)
    {
        const auto* result = runner.getResult (i);
        auto* suite = root.createNewChildElement ("testsuite");
        suite->setAttribute ("name", result->unitTestName);
        suite->setAttribute ("failures", result->failures);
        suite->setAttribute ("tests", result->passes + result->failures);

        for (int f = 0; f < result->failures; ++f)
        {
            auto* testCase = suite->createNewChildElement ("testcase");
            testCase->setAttribute ("name", result->unitTestName);
            testCase->setAttribute ("classname", result->subcategoryName);
            auto* failure = testCase->createNewChildElement ("failure");

            if (f < result->messages.size())
            {
                failure->setAttribute ("message", result->messages[f]);
                failure->addTextElement (result->messages[f]);
            }
        }

        for (int p = 0; p < result->passes; ++p)
        {
            auto* testCase = suite->createNewChildElement ("testcase");
            testCase->setAttribute ("name", result->unitTestName);
            testCase->setAttribute ("classname", result->subcategoryName);
        }

        failures += result->failures;
        passes += result->passes;
        messages.addArray (result->messages);
    }

    VornaLog::write ("UNIT Test produced " + juce::String (failures) + " failures and " + juce::String (passes) + " passes. \n"
                     + messages.joinIntoString ("\n"));

    const auto report = getAppSettingsFile().getSiblingFile ("TestResults.xml");
    report.deleteFile();
    report.create();
    root.writeTo (report);

    return failures == 0;
}
