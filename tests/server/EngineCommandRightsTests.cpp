#include "TestHelpers.h"
#include "server/ClientIdentity.h"
#include "server/EngineCommandRights.h"
#include "ServerTestSupport.h"

namespace
{
    oscpkt::Message commandFrom (const char* clientId)
    {
        oscpkt::Message message ("/VORNAgorvel/control/presetDelete");
        message.pushBool (true).pushStr ("Show");
        if (clientId != nullptr)
            message.pushStr (clientId);
        return message;
    }
}

class EngineCommandRightsTests : public juce::UnitTest
{
public:
    EngineCommandRightsTests() : juce::UnitTest ("EngineCommandRights", "server") {}

    void runTest() override
    {
        beginTest ("Only the local application may change the engine until clients hold rights");
        {
            TestDeviceList devices;
            devices.addDevice (std::make_shared<RscOSCDevice> (juce::IPAddress ("192.168.1.20"), 9111, "ab12",
                                                               "vorna:app", nullptr));

            struct Case { EngineCommandKind kind; const char* clientId; const char* source; bool allowed; };
            const Case cases[] = {
                { EngineCommandKind::anySender, "ab12", "192.168.1.20", true },
                { EngineCommandKind::anySender, nullptr, "192.168.1.20", true },
                { EngineCommandKind::changing, nullptr, "127.0.0.1", true },
                { EngineCommandKind::changing, nullptr, "", true },
                { EngineCommandKind::changing, nullptr, "local", true },
                { EngineCommandKind::changing, nullptr, "127.0.0.1:9111", true },
                { EngineCommandKind::changing, "zz99", "127.0.0.1", true },  // an identifier nobody registered
                { EngineCommandKind::changing, nullptr, "192.168.1.20", false },
                { EngineCommandKind::changing, "zz99", "192.168.1.20", false },
                { EngineCommandKind::changing, nullptr, "127.0.0.2", false },
                { EngineCommandKind::changing, "ab12", "127.0.0.1", false }, // judged by the client's rights
                { EngineCommandKind::changing, "ab12", "192.168.1.20", false },
                { EngineCommandKind::localOnly, nullptr, "127.0.0.1", true },
                { EngineCommandKind::localOnly, nullptr, "", true },
                { EngineCommandKind::localOnly, "ab12", "127.0.0.1", false },
                { EngineCommandKind::localOnly, nullptr, "10.0.0.7", false },
            };

            for (const auto& c : cases)
            {
                const auto what = juce::String ((int) c.kind) + " " + (c.clientId != nullptr ? c.clientId : "-") + " "
                                  + c.source;
                LogCapture log;
                expect (isEngineCommandAllowed (c.kind, commandFrom (c.clientId), c.source, &devices) == c.allowed, what);
                expectEquals (log.countStartingWith ("Warning: Refused /VORNAgorvel/control/presetDelete from "),
                              c.allowed ? 0 : 1, what);
            }
        }

        beginTest ("A client of this computer listed before it asked for a mode counts as the local application until it has one");
        {
            // The dispatcher lists an application at its first message ("/Vg/co/OfflineEditor"
            // of a demo start), while the engine's handler judges that same message.
            TestDeviceList devices;
            auto local = std::make_shared<RscOSCDevice> (juce::IPAddress ("127.0.0.1"), 9111, "loc1", "Unknown", nullptr);
            auto remote = std::make_shared<RscOSCDevice> (juce::IPAddress ("192.168.1.20"), 9111, "rem1", "Unknown", nullptr);
            devices.addDevice (local);
            devices.addDevice (remote);

            struct Case { int localMode; EngineCommandKind kind; const char* clientId; const char* source; bool allowed; };
            const Case cases[] = {
                { 0, EngineCommandKind::changing, "loc1", "127.0.0.1:9311", true },
                { 0, EngineCommandKind::localOnly, "loc1", "127.0.0.1:9311", true },
                { 0, EngineCommandKind::changing, "rem1", "127.0.0.1:9311", false }, // a remote client's identifier via loopback
                { 0, EngineCommandKind::changing, "rem1", "192.168.1.20:9111", false },
                { 10, EngineCommandKind::changing, "rem1", "127.0.0.1:9311", false },
                { 40, EngineCommandKind::changing, "loc1", "127.0.0.1:9311", true },
                { 10, EngineCommandKind::changing, "loc1", "127.0.0.1:9311", true },  // a window of this computer, any mode
                { 40, EngineCommandKind::localOnly, "loc1", "127.0.0.1:9311", false },
            };

            for (const auto& c : cases)
            {
                local->setUserMode (c.localMode, c.localMode);
                const auto what = juce::String (c.localMode) + " " + juce::String ((int) c.kind) + " " + c.clientId + " " + c.source;
                expect (isEngineCommandAllowed (c.kind, commandFrom (c.clientId), c.source, &devices) == c.allowed, what);
            }
        }

        beginTest ("This computer's own addresses count as the local application, also for a client granted a mode there");
        {
            TestDeviceList devices;
            auto named = std::make_shared<RscOSCDevice> (juce::IPAddress ("192.168.1.20"), 9111, "ab12", "vorna:app", nullptr);
            auto elsewhere = std::make_shared<RscOSCDevice> (juce::IPAddress ("192.168.1.30"), 9111, "cd34", "vorna:app", nullptr);
            named->setUserMode (10, 10);
            elsewhere->setUserMode (10, 10);
            devices.addDevice (named);
            devices.addDevice (elsewhere);
            ClientIdentity::setOwnAddressSourceForTesting ([] { return juce::Array<juce::IPAddress> { juce::IPAddress ("192.168.1.20") }; });

            expect (isEngineCommandAllowed (EngineCommandKind::localOnly, commandFrom (nullptr), "192.168.1.20", &devices));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, commandFrom (nullptr), "192.168.1.21", &devices));

            // A window of this computer in Personal mode starts its own engine's demo; a copy made
            // here for a client elsewhere keeps that client's rights.
            expect (isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "192.168.1.20", &devices));
            expect (isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "127.0.0.1", &devices));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("cd34"), "127.0.0.1", &devices));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "192.168.1.40", &devices),
                    "from elsewhere, by its rights");
            expect (! isEngineCommandAllowed (EngineCommandKind::localOnly, commandFrom ("ab12"), "192.168.1.20", &devices));

            ClientIdentity::setOwnAddressSourceForTesting ({});
        }

        beginTest ("Without a device list a loopback message still counts as the local application");
        {
            expect (isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "127.0.0.1", nullptr));
            expect (! isEngineCommandAllowed (EngineCommandKind::changing, commandFrom ("ab12"), "192.168.1.20", nullptr));
        }
    }
};

static EngineCommandRightsTests engineCommandRightsTests;
