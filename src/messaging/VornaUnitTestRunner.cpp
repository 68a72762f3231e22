#include "VornaUnitTestRunner.h"

#include <iostream>

VornaUnitTestRunner::VornaUnitTestRunner (Options o)
    : options (std::move (o))
{
    setAssertOnFailure (options.assertOnFailure);
    setPassesAreLogged (false);
}

void VornaUnitTestRunner::logMessage (const juce::String& message)
{
    const bool isFailure = message.contains ("FAILED") || message.startsWith ("!!!");

    if (message.startsWith ("Starting test"))
        currentTest = message;

    if (isFailure)
    {
        failureLines.add (message);

        if (! options.verbose && message.startsWith ("!!!"))
            std::cout << currentTest << std::endl;
    }

    if (options.verbose || isFailure)
        std::cout << message << std::endl;
}

juce::CriticalSection& getUnitTestListLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::StringArray VornaUnitTestRunner::getCategories()
{
    juce::StringArray categories;
    {
        const juce::ScopedLock sl (getUnitTestListLock());
        categories = juce::UnitTest::getAllCategories();
    }

    categories.sort (false);
    return categories;
}

juce::Array<juce::UnitTest*> VornaUnitTestRunner::getChosenTests() const
{
    juce::Array<juce::UnitTest*> chosen;
    const juce::ScopedLock sl (getUnitTestListLock());

    for (auto* test : juce::UnitTest::getAllTests())
    {
        if (options.category.isNotEmpty() && test->getCategory() != options.category)
            continue;

        if (options.testName.isNotEmpty() && ! test->getName().containsIgnoreCase (options.testName))
            continue;

        chosen.add (test);
    }

    return chosen;
}

juce::String VornaUnitTestRunner::describeEmptyChoice() const
{
    if (! getChosenTests().isEmpty())
        return {};

    const auto categories = getCategories();

    if (categories.isEmpty())
        return "No test is registered";

    if (options.category.isNotEmpty() && ! categories.contains (options.category))
        return "No category \"" + options.category + "\". The categories: " + categories.joinIntoString (", ");

    return "No test" + (options.category.isNotEmpty() ? " of category \"" + options.category + "\"" : juce::String())
           + " has a name containing \"" + options.testName + "\"";
}

int VornaUnitTestRunner::runChosenTests()
{
    const auto chosen = getChosenTests();

    if (chosen.isEmpty())
    {
        std::cerr << describeEmptyChoice() << std::endl;
        return -1;
    }

    for (auto* test : chosen)
    {
        // A test object made at run time may be gone by its turn.
        {
            const juce::ScopedLock sl (getUnitTestListLock());
            if (! juce::UnitTest::getAllTests().contains (test))
                continue;
        }

        const auto started = juce::Time::getMillisecondCounter();
        std::cout << "[ RUN  ] " << test->getCategory() << " / " << test->getName() << std::endl;
        runTests ({ test }, 0x2f5a1e9b);

        // runTests starts its results afresh: keep every test's results for the totals.
        for (int i = 0; i < getNumResults(); ++i)
            allResults.add (*getResult (i));

        std::cout << "[ DONE ] " << test->getName() << " ("
                  << juce::String (juce::Time::getMillisecondCounter() - started) << " ms)" << std::endl;
    }

    printFailureList();
    std::cout << getTotalPasses() << " passed, " << getTotalFailures() << " failed" << std::endl;
    return getTotalFailures();
}

// Every failed check once more, each on one line with its test and section, right before
// the closing total: a log cut short still names them.
void VornaUnitTestRunner::printFailureList() const
{
    constexpr int maxLineLength = 400;

    if (getTotalFailures() == 0)
        return;

    std::cout << "Failures:" << std::endl;

    for (auto& result : allResults)
    {
        for (auto message : result.messages)
        {
            message = message.replaceCharacters ("\r\n", "  ").trim();

            if (message.length() > maxLineLength)
                message = message.substring (0, maxLineLength) + "...";

            std::cout << "  " << result.unitTestName << " / " << result.subcategoryName << ": " << message << std::endl;
        }
    }
}

int VornaUnitTestRunner::getTotalPasses() const
{
    int n = 0;
    for (auto& r : allResults)
        n += r.passes;
    return n;
}

int VornaUnitTestRunner::getTotalFailures() const
{
    int n = 0;
    for (auto& r : allResults)
        n += r.failures;
    return n;
}

bool VornaUnitTestRunner::writeJUnitReport (const juce::File& file) const
{
    juce::XmlElement suites ("testsuites");
    suites.setAttribute ("tests", allResults.size());
    suites.setAttribute ("failures", getTotalFailures());

    for (auto& result : allResults)
    {
        const auto* r = &result;
        auto* suite = suites.createNewChildElement ("testsuite");
        suite->setAttribute ("name", r->unitTestName);
        auto* testCase = suite->createNewChildElement ("testcase");
        testCase->setAttribute ("name", r->subcategoryName);
        testCase->setAttribute ("classname", r->unitTestName);
        testCase->setAttribute ("time", (r->endTime - r->startTime).inSeconds());

        for (auto& message : r->messages)
            testCase->createNewChildElement ("failure")->setAttribute ("message", message);
    }

    return suites.writeTo (file);
}
