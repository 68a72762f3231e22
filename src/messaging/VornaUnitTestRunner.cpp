#include "VornaUnitTestRunner.h"

#include <cstdlib>
#include <ctime>
#include <iostream>

#if JUCE_LINUX
 #include <sys/prctl.h>
 #include <unistd.h>
#endif

VornaUnitTestRunner::VornaUnitTestRunner (Options o)
    : options (std::move (o))
{
    setAssertOnFailure (options.assertOnFailure);
    setPassesAreLogged (false);
}

VornaUnitTestRunner::~VornaUnitTestRunner()
{
    stopWatch();
}

void VornaUnitTestRunner::logMessage (const juce::String& message)
{
    const bool isFailure = message.contains ("FAILED") || message.startsWith ("!!!");

    bool firstOfSection = false;

    if (message.startsWith ("Starting test"))
    {
        const std::lock_guard<std::mutex> sl (stateLock);
        currentSection = message;
        sectionFailed = false;
    }

    if (isFailure)
    {
        failureLines.add (message);

        if (message.startsWith ("!!!"))
        {
            const std::lock_guard<std::mutex> sl (stateLock);
            firstOfSection = ! sectionFailed;
            sectionFailed = true;

            if (! options.verbose)
                std::cout << currentSection << std::endl;
        }
    }

    if (options.verbose || isFailure)
        std::cout << message << std::endl;

    // What the system logged up to a section's first failure tells what the test saw (a run
    // on a busy machine is seldom repeated at will).
    if (firstOfSection && options.recentLogLines)
    {
        const auto lines = options.recentLogLines();
        std::cout << "  the last " << lines.size() << " lines logged before this failure:" << std::endl;
        for (auto& line : lines)
            std::cout << "    " << line << std::endl;
    }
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

        if (options.testName.isNotEmpty()
            && ! (options.exactName ? test->getName().equalsIgnoreCase (options.testName)
                                    : test->getName().containsIgnoreCase (options.testName)))
            continue;

        chosen.add (test);
    }

    return chosen;
}

juce::StringArray VornaUnitTestRunner::listTests()
{
    juce::StringArray lines;
    const juce::ScopedLock sl (getUnitTestListLock());

    for (auto* test : juce::UnitTest::getAllTests())
        lines.add (test->getCategory() + "\t" + test->getName());

    return lines;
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
           + (options.exactName ? " has the name \"" : " has a name containing \"") + options.testName + "\"";
}

int VornaUnitTestRunner::runChosenTests()
{
    const auto chosen = getChosenTests();

    if (chosen.isEmpty())
    {
        std::cerr << describeEmptyChoice() << std::endl;
        return -1;
    }

    startWatch();

    for (auto* test : chosen)
    {
        // A test object made at run time may be gone by its turn.
        juce::String name;
        {
            const juce::ScopedLock sl (getUnitTestListLock());
            if (! juce::UnitTest::getAllTests().contains (test))
                continue;
            name = test->getCategory() + " / " + test->getName();
        }

        {
            const std::lock_guard<std::mutex> sl (stateLock);
            currentTest = name;
            currentSection = {};
            testRunning = true;
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds (options.timeLimitSeconds);
        }
        stateChanged.notify_all();

        const auto started = juce::Time::getMillisecondCounter();
        const auto processorAtStart = std::clock();
        std::cout << "[ RUN  ] " << name << std::endl;
        runTests ({ test }, 0x2f5a1e9b);

        // runTests starts its results afresh: keep every test's results for the totals. They
        // are read before the state lock is taken: a failed check holds the framework's lock of
        // the results while it logs, and its logging takes the state lock.
        int passes = 0, failures = 0;
        juce::Array<juce::UnitTestRunner::TestResult> results;

        for (int i = 0; i < getNumResults(); ++i)
        {
            results.add (*getResult (i));
            passes += getResult (i)->passes;
            failures += getResult (i)->failures;
        }

        {
            const std::lock_guard<std::mutex> sl (stateLock);
            testRunning = false;
            allResults.addArray (results);
        }

        // The processor time of all of the process's threads, which tells a test that works
        // from one that waits.
        const auto processorMs = (juce::int64) (std::clock() - processorAtStart) * 1000 / CLOCKS_PER_SEC;
        std::cout << "[ DONE ] " << test->getName() << " (" << juce::String (juce::Time::getMillisecondCounter() - started)
                  << " ms, processor " << processorMs << " ms, " << passes << " passed, " << failures << " failed)" << std::endl;
    }

    stopWatch();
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
    const std::lock_guard<std::mutex> sl (stateLock);
    int n = 0;
    for (auto& r : allResults)
        n += r.passes;
    return n;
}

int VornaUnitTestRunner::getTotalFailures() const
{
    const std::lock_guard<std::mutex> sl (stateLock);
    int n = 0;
    for (auto& r : allResults)
        n += r.failures;
    return n;
}

// The watch measures real time (a steady clock), never the program's test clock, which tests
// freeze and move.
void VornaUnitTestRunner::startWatch()
{
    if (options.timeLimitSeconds <= 0 || watcher.joinable())
        return;

    runEnded = false;
    watcher = std::thread ([this] { watch(); });
}

void VornaUnitTestRunner::stopWatch()
{
    if (! watcher.joinable())
        return;

    {
        const std::lock_guard<std::mutex> sl (stateLock);
        runEnded = true;
    }
    stateChanged.notify_all();
    watcher.join();
}

void VornaUnitTestRunner::watch()
{
    std::unique_lock<std::mutex> sl (stateLock);

    while (! runEnded)
    {
        if (! testRunning)
        {
            stateChanged.wait (sl);
            continue;
        }

        const auto until = deadline;
        if (stateChanged.wait_until (sl, until) == std::cv_status::timeout && testRunning && deadline == until)
        {
            const auto test = currentTest, section = currentSection;
            sl.unlock();
            endOverTime (test, section);
        }
    }
}

void VornaUnitTestRunner::endOverTime (const juce::String& test, const juce::String& section)
{
    const auto lines = options.recentLogLines ? options.recentLogLines() : juce::StringArray();
    const auto where = section.fromFirstOccurrenceOf ("Starting tests in: ", false, false).trimCharactersAtEnd (".");

    std::cout << "[ HANG ] " << test << ": still running after " << options.timeLimitSeconds << " s"
              << (where.isNotEmpty() ? ", in \"" + where + "\"" : juce::String()) << "; the last lines it logged:" << std::endl;

    for (auto& line : lines)
        std::cout << "  " << line << std::endl;

    printAllThreadStacks();

    const int failures = getTotalFailures() + 1;
    std::cout << "Failures:" << std::endl
              << "  " << test << ": still running after " << options.timeLimitSeconds << " s" << std::endl
              << getTotalPasses() << " passed, " << failures << " failed" << std::endl;

    // The test's threads may hold anything: nothing is torn down.
    std::_Exit (1);
}

// Where every thread of a hung run stands, so that a hang seen once on a loaded machine can be
// found from its report alone. A debugger attaches to this process and prints the stacks; without
// one installed, one line says so. Bounded: a debugger that does not finish is killed.
void VornaUnitTestRunner::printAllThreadStacks()
{
   #if JUCE_LINUX
    const juce::File gdb ("/usr/bin/gdb");
    if (! gdb.existsAsFile())
    {
        std::cout << "(no /usr/bin/gdb: the threads' stacks are not printed)" << std::endl;
        return;
    }

    // A child may attach to its parent even where the kernel lets only ancestors trace.
    prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    // The pipe's reads block: coreutils' timeout bounds the debugger, and with it the reads.
    juce::ChildProcess debugger;
    const juce::StringArray args { "timeout", "-s", "KILL", "120", gdb.getFullPathName(), "-nx", "-batch",
                                   "-p", juce::String ((int) getpid()),
                                   "-ex", "set pagination off", "-ex", "thread apply all bt 40" };
    if (! debugger.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        std::cout << "(the debugger did not start: the threads' stacks are not printed)" << std::endl;
        return;
    }

    std::cout << "The threads' stacks:" << std::endl;
    char buffer[4096];
    for (int n; (n = debugger.readProcessOutput (buffer, (int) sizeof (buffer))) > 0;)
        std::cout.write (buffer, n);
    std::cout << std::endl;
   #endif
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
