#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class OSCServer;
class OscMsgSenderAdvanced;
class RscOSCDeviceListAdvanced;
class RscOSCRemoteDevice;
class RscUserList;
class RscUsersChannelSettings;
class VORNAdeviceConfig;

// The sixteen built-in tests in their order: the translator, the engine's device list, the
// device configurations 400, 1000, 2000, 6000, 3000, 4000, 5000 and 200, the user list, a
// connection, the process-wide sender, the engine, a receive server and a channel's
// settings. The objects that are not process-wide live as long as the selection.
class BuiltInTestSelection
{
public:
    // Without createEngine the engine is listed only when it exists already.
    explicit BuiltInTestSelection (bool createEngine = true);
    ~BuiltInTestSelection();

    const juce::Array<juce::UnitTest*>& getTests() const noexcept { return tests; }

private:
    class ClassTest;

    std::unique_ptr<RscOSCRemoteDevice> remote;
    std::unique_ptr<RscOSCDeviceListAdvanced> devices;
    std::vector<std::unique_ptr<VORNAdeviceConfig>> configs;
    std::unique_ptr<RscUserList> users;
    std::unique_ptr<OscMsgSenderAdvanced> connection;
    std::unique_ptr<OSCServer> server;
    std::unique_ptr<RscUsersChannelSettings> channel;
    std::vector<std::unique_ptr<ClassTest>> sides;
    juce::Array<juce::UnitTest*> tests;

    JUCE_DECLARE_NON_COPYABLE (BuiltInTestSelection)
};

// Runs the built-in selection (or the given tests) with the framework's runner, logs
// "UNIT Test produced N failures and M passes. \n" with the failure messages, writes the
// JUnit-style report "TestResults.xml" beside the application settings file (replacing an
// earlier one) and opens it with the system's program; true when none failed.
bool runUnitTestsWithJUnitReport (bool assertOnFailure, juce::Array<juce::UnitTest*> tests = {});
