// The built-in test run and its report: the selection's sixteen tests in order, one
// testsuite per section with failures first, the log line, and a second run replacing
// the file.

#include "GuiTestSupport.h"
#include "gui/app/BuiltInUnitTests.h"
#include "gui/app/platform/ShellOpen.h"
#include "messaging/AppSettings.h"

namespace
{
    // Two sections: two passes and one failure, then one pass.
    struct MixedTest : juce::UnitTest
    {
        // The base constructor also enters the object in JUCE's global test list and the
        // destructor removes it. The tests below therefore create it as a local and hand it to the
        // run explicitly.
        MixedTest() : juce::UnitTest ("Mixed", {}) {}

        void runTest() override
        {
            beginTest ("first");
            expect (true);
            // The failure sits between two passes, so finding it first in the report proves that
            // the results were reordered.
            expect (false, "the failure's message");
            expect (true);
            beginTest ("second");
            expect (true);
        }
    };

    struct PassingTest : juce::UnitTest
    {
        PassingTest() : juce::UnitTest ("Passing", {}) {}
        void runTest() override { beginTest ("only"); expect (true); }
    };
}

// Each run under test writes the same report file, so the sections run in a meaningful order: the
// first leaves a report with two suites, and the next must end up with just one.
class BuiltInUnitTestsTests : public juce::UnitTest
{
public:
    BuiltInUnitTestsTests() : juce::UnitTest ("Built-in unit tests", "gui") {}

    void runTest() override
    {
        juce::Array<juce::File> opened;
        // Replaces the shell opener with one that records the file and reports success, so no
        // external program starts. It refers to the local array above and therefore must not stay
        // installed once this method has ended.
        setShellOpenerForTesting ([&] (const juce::File& f) { opened.add (f); return true; });
        const auto report = getAppSettingsFile().getSiblingFile ("TestResults.xml");

        beginTest ("the selection: sixteen tests in their order");
        {
            // The engine is not made here: it would outlive this test.
            BuiltInTestSelection selection (false);
            juce::StringArray names;
            for (auto* test : selection.getTests())
                names.add (test->getName());

            const bool hasEngine = names.contains ("BinauralMonitor");
            // The engine's test may or may not be in the selection, so it is taken out before
            // counting: 15 others plus the engine make sixteen. The indices below refer to the
            // list after this removal.
            names.removeString ("BinauralMonitor");
            expectEquals (names.size(), 15, juce::String (hasEngine ? "with" : "without") + " the engine");
            expectEquals (names[0], juce::String ("OscRemoteDevice"));
            expectEquals (names[1], juce::String ("RscOSCDeviceListAdvanced"));
            // Two names, then eight device configurations at indices 2 to 9, then the five joined
            // from index 10 on, account for all 15.
            for (int i = 2; i < 10; ++i)
                expectEquals (names[i], juce::String ("VORNAdeviceConfig"));
            expectEquals (names.joinIntoString (",", 10),
                          juce::String ("RscUserList,OscMsgSenderAdvanced,OscMsgSender,OSCServer,RscUsersChannelSettings"));
        }

        beginTest ("a section with two passes and a failure: the failure's testcase first, tests 3");
        {
            MixedTest mixed;
            // The capture has to exist before the run starts, or the summary line would be missed.
            LogCapture log;
            expect (! runUnitTestsWithJUnitReport (false, { &mixed }));

            const auto xml = juce::parseXML (report);
            expect (xml != nullptr && xml->hasTagName ("testsuites"));
            // A failed expect lets the test go on, so a missing or unreadable report has to be
            // caught before xml is used.
            if (xml == nullptr)
                return;

            expectEquals (xml->getNumChildElements(), 2);
            auto* first = xml->getChildElement (0);
            expectEquals (first->getStringAttribute ("name"), juce::String ("Mixed"));
            expectEquals (first->getIntAttribute ("failures"), 1);
            // The count is of single expectations, not of beginTest sections: two passes and one
            // failure make 3, each with its own testcase element.
            expectEquals (first->getIntAttribute ("tests"), 3);
            expectEquals (first->getNumChildElements(), 3);
            auto* failure = first->getChildElement (0)->getChildByName ("failure");
            expect (failure != nullptr && failure->getStringAttribute ("message").contains ("the failure's message"));
            // The classname holds the section's name, while the suite's name is that of the
            // UnitTest. A passing testcase has no child elements.
            expectEquals (first->getChildElement (0)->getStringAttribute ("classname"), juce::String ("first"));
            expectEquals (first->getChildElement (1)->getNumChildElements(), 0);
            expectEquals (xml->getChildElement (1)->getIntAttribute ("tests"), 1);
            // The summary adds up both sections: 1 failure, and 2 + 1 = 3 passes. The wording
            // stays plural even for a single failure.
            expect (log.getLines().joinIntoString ("\n").contains ("UNIT Test produced 1 failures and 3 passes. \n"));
            // The report is opened even though the run failed.
            expect (opened.contains (report));
        }

        beginTest ("a second run replaces the report; without failures the log line ends with \" passes. \\n\"");
        {
            PassingTest passing;
            LogCapture log;
            expect (runUnitTestsWithJUnitReport (false, { &passing }));

            const auto xml = juce::parseXML (report);
            // One suite, where the previous report had two: appending to the old file, or leaving
            // it in place, would fail here.
            expect (xml != nullptr && xml->getNumChildElements() == 1);
            // StringArray::contains compares whole entries, so the trailing space and newline must
            // match exactly.
            expect (log.getLines().contains ("UNIT Test produced 0 failures and 1 passes. \n"));
        }

        // Removes the recording opener before the array it refers to goes out of scope.
        setShellOpenerForTesting ({});
    }
};

static BuiltInUnitTestsTests builtInUnitTestsTests;
