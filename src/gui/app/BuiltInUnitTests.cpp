/*
 * Collects the built-in tests, runs them and turns the results into a log entry and an XML report.
 * Objects that are framework tests themselves enter the list directly; the others are wrapped in a
 * ClassTest whose body calls one of the test functions here. The run makes a selection only when
 * the caller hands in no tests, and keeps it alive until the results have been read.
 */
#include "BuiltInUnitTests.h"

#include "client/OscMsgSenderAdvanced.h"
#include "devices/DeviceConfigFactory.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "gui/app/platform/ShellOpen.h"
#include "messaging/AppSettings.h"
#include "messaging/OSCServer.h"
#include "messaging/OscMsgSender.h"
#include "messaging/VornaLog.h"
#include "model/RscUser.h"
#include "model/RscUserList.h"
#include "model/RscUsersChannelSettings.h"
#include "remote/RscOSCRemoteDevice.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <functional>

namespace
{
    // Overrides only the message output, so that the framework's progress and failure lines land
    // in the application's log.
    class QuietRunner : public juce::UnitTestRunner
    {
        void logMessage (const juce::String& message) override { VornaLog::write (message); }
    };

}

// The test side of a class that is no framework test itself: its name and a body over the
// object made for the run. Made only for one run, so the console runner never meets it.
class BuiltInTestSelection::ClassTest : public juce::UnitTest
{
public:
    ClassTest (const juce::String& className, std::function<void (juce::UnitTest&)> testBody)
        : juce::UnitTest (className, {}), body (std::move (testBody)) {}

    // Hands itself to the body, so that the body's expectations are counted under this test's
    // name. An empty body does nothing.
    void runTest() override
    {
        if (body)
            body (*this);
    }

private:
    std::function<void (juce::UnitTest&)> body;
};

namespace
{
    // Clears the list at the start and again at the end, so it must be given a list whose users
    // may be lost.
    void testUserList (juce::UnitTest& t, RscUserList& users)
    {
        t.beginTest ("users by name and their XML form");
        users.clear();
        auto* first = users.addUser ("Drums");
        users.addUser ("Keys");
        t.expect (first != nullptr && users.size() == 2);
        t.expect (users.getUserByName ("Keys") != nullptr && users.getUserByName ("Bass") == nullptr);

        juce::XmlElement root ("BinauralMonitorSettings");
        const auto* written = users.writeToXml (&root, 100);
        t.expect (written != nullptr && written->hasTagName ("UserList"));
        users.clear();
        t.expectEquals (users.size(), 0);
    }

    void testChannelSettings (juce::UnitTest& t, RscUsersChannelSettings& channel)
    {
        t.beginTest ("gain in dB at the edges, non-finite values refused, mute");
        channel.setChannelGainDb (-6.0f);
        t.expectWithinAbsoluteError (channel.getChannelGainDb(), -6.0f, 0.01f);
        // A linear gain of zero would be minus infinity in decibels; the finite floor of -200 is
        // expected instead.
        channel.setChannelGain (0.0f);
        t.expectEquals (channel.getChannelGainDb(), -200.0f);
        // A known finite gain is set first, so that the check after the NaN shows the old value
        // was kept.
        channel.setChannelGainDb (-12.0f);
        channel.setChannelGainDb (std::numeric_limits<float>::quiet_NaN());
        t.expectWithinAbsoluteError (channel.getChannelGainDb(), -12.0f, 0.01f);
        channel.setMuteFlag (true);
        t.expect (channel.isMuted());
        channel.setMuteFlag (false);
        t.expect (! channel.isMuted());
    }

    void testConnection (juce::UnitTest& t, OscMsgSenderAdvanced& connection)
    {
        t.beginTest ("target, user mode and preset list");
        connection.setTarget (juce::IPAddress ("127.0.0.1"), 9110);
        t.expect (connection.getTargetAddress() == juce::IPAddress ("127.0.0.1"));
        t.expectEquals (connection.getTargetPort(), 9110);
        connection.setTechnicianMode (40);
        t.expectEquals (connection.getTechnicianMode(), 40);
        connection.addToPresetList ("Show");
        // The same name added twice must be stored once.
        connection.addToPresetList ("Show");
        t.expectEquals (connection.getPresetList().size(), 1);
        connection.clearPresetList();
        t.expect (connection.getPresetList().isEmpty());
    }

    // Compares the sender found when the selection was built with the one the process returns now,
    // so a replaced instance would fail.
    void testSender (juce::UnitTest& t, OscMsgSender& sender)
    {
        t.beginTest ("the process-wide sender and its identity");
        t.expect (OscMsgSender::getInstance() == &sender);
        t.expect (sender.getUuid().isNotEmpty());
    }

    // The zero counts hold only for a list that no client has joined, such as the one the
    // selection makes for itself.
    void testDeviceList (juce::UnitTest& t, RscOSCDeviceListAdvanced& devices)
    {
        t.beginTest ("an empty list of clients");
        t.expectEquals (devices.countLinuxClients ("Linux"), 0);
        t.expectEquals (devices.getNumQueuedForDeletion(), 0);
    }

    // Adds to failures, passes and messages instead of setting them, so the caller starts them at
    // zero. The framework keeps one result for each beginTest, so a test with several sections
    // gives several suites of the same name.
    std::unique_ptr<juce::XmlElement> makeReport (const juce::UnitTestRunner& runner, int& failures, int& passes,
                                                  juce::StringArray& messages)
    {
        auto root = std::make_unique<juce::XmlElement> ("testsuites");

        for (int i = 0; i < runner.getNumResults(); ++i)
        {
            const auto* result = runner.getResult (i);
            auto* suite = root->createNewChildElement ("testsuite");
            suite->setAttribute ("name", result->unitTestName);
            suite->setAttribute ("failures", result->failures);
            // A result with 3 passes and 1 failure gets tests 4 and failures 1, followed by four
            // test cases, the first of them holding the failure.
            suite->setAttribute ("tests", result->passes + result->failures);

            auto addCase = [&]
            {
                auto* testCase = suite->createNewChildElement ("testcase");
                testCase->setAttribute ("name", result->unitTestName);
                testCase->setAttribute ("classname", result->subcategoryName);
                return testCase;
            };

            for (int f = 0; f < result->failures; ++f)
            {
                auto* failure = addCase()->createNewChildElement ("failure");
                // There may be fewer messages than failures; a failure without one keeps its
                // element but has no text.
                if (f < result->messages.size())
                {
                    failure->setAttribute ("message", result->messages[f]);
                    failure->addTextElement (result->messages[f]);
                }
            }

            // Passes carry no details, but their bare cases make the number of elements agree with
            // the tests attribute.
            for (int p = 0; p < result->passes; ++p)
                addCase();

            failures += result->failures;
            passes += result->passes;
            messages.addArray (result->messages);
        }

        return root;
    }
}

// The order of the additions is the order in which the tests run and are reported. The bodies
// capture this and reach the objects through its members, so the selection must outlive the run.
BuiltInTestSelection::BuiltInTestSelection (bool createEngine)
{
    auto addSide = [this] (const char* name, std::function<void (juce::UnitTest&)> body)
    {
        // The vector owns the wrapper and the list holds a plain pointer to it, which stays valid
        // when the vector grows because only the unique_ptr moves.
        sides.push_back (std::make_unique<ClassTest> (name, std::move (body)));
        tests.add (sides.back().get());
    };

    // The translator is a framework test itself, run on a fresh instance.
    remote = std::make_unique<RscOSCRemoteDevice>();
    tests.add (remote.get());

    devices = std::make_unique<RscOSCDeviceListAdvanced> (3);
    devices->startCleanupTimer();
    addSide ("RscOSCDeviceListAdvanced", [this] (juce::UnitTest& t) { testDeviceList (t, *devices); });

    // A type for which the factory returns nothing is left out, which makes the list shorter.
    for (int type : { 400, 1000, 2000, 6000, 3000, 4000, 5000, 200 })
        if (auto config = createDeviceConfig (type))
        {
            // The plain pointer is taken before the move below empties config.
            tests.add (config.get());
            configs.push_back (std::move (config));
        }

    users = std::make_unique<RscUserList>();
    addSide ("RscUserList", [this] (juce::UnitTest& t) { testUserList (t, *users); });

    connection = std::make_unique<OscMsgSenderAdvanced>();
    addSide ("OscMsgSenderAdvanced", [this] (juce::UnitTest& t) { testConnection (t, *connection); });

    // Without a process-wide sender its test is left out.
    if (auto* sender = OscMsgSender::getInstance())
        addSide ("OscMsgSender", [sender] (juce::UnitTest& t) { testSender (t, *sender); });

    if (createEngine)
    {
        // No member owns the engine, so the destructor does not delete it.
        if (auto* engine = BinauralMonitor::getInstance())
            tests.add (engine);
    }
    else
    {
        // The pointer is kept beyond the callback, so the engine must go on existing until the
        // tests have run.
        BinauralMonitor::withExistingInstance ([this] (BinauralMonitor& engine) { tests.add (&engine); });
    }

    server = std::make_unique<OSCServer> (true);
    tests.add (server.get());

    channel = std::make_unique<RscUsersChannelSettings>();
    addSide ("RscUsersChannelSettings", [this] (juce::UnitTest& t) { testChannelSettings (t, *channel); });
}

// Drops the plain pointers first, then the wrappers whose bodies refer to the objects, then the
// objects in the reverse order of their making.
BuiltInTestSelection::~BuiltInTestSelection()
{
    tests.clear();
    sides.clear();
    channel.reset();
    server.reset();
    connection.reset();
    users.reset();
    configs.clear();
    devices.reset();
    remote.reset();
}

bool runUnitTestsWithJUnitReport (bool assertOnFailure, juce::Array<juce::UnitTest*> tests)
{
    QuietRunner runner;
    runner.setAssertOnFailure (assertOnFailure);
    runner.setPassesAreLogged (false);

    int failures = 0, passes = 0;
    juce::StringArray messages;
    std::unique_ptr<juce::XmlElement> root;

    {
        // This block bounds the life of the tested objects: the report is built while they exist,
        // and they are gone before the log entry is written and the report opened. For tests given
        // by the caller the selection stays null, and their owner must keep them alive.
        std::unique_ptr<BuiltInTestSelection> selection;
        if (tests.isEmpty())
        {
            selection = std::make_unique<BuiltInTestSelection>();
            tests = selection->getTests();
        }

        runner.runTests (tests);
        root = makeReport (runner, failures, passes, messages);
    }

    VornaLog::write ("UNIT Test produced " + juce::String (failures) + " failures and " + juce::String (passes) + " passes. \n"
                     + messages.joinIntoString ("\n"));

    const auto report = getAppSettingsFile().getSiblingFile ("TestResults.xml");
    report.deleteFile();
    report.create();
    root->writeTo (report);

    openWithDefaultProgram (report);
    // Only failed expectations count here; writing or opening the report does not change the
    // result.
    return failures == 0;
}
