#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "server/RscOSCDeviceListAdvanced.h"

class RscOSCDeviceListAdvancedTests : public juce::UnitTest
{
public:
    RscOSCDeviceListAdvancedTests() : juce::UnitTest ("RscOSCDeviceListAdvanced handling", "server") {}

    void runTest() override
    {
        beginTest ("every handled message but the short ping wakes the engine thread, in the engine's handler too");
        {
            RscOSCDeviceListAdvanced list (3);
            BinauralMonitor engine;

            expectEquals (list.getAddressPrefixes().joinIntoString (" "), juce::String ("/VORNAgorvel /VORNAapp /Vg"));

            // address -> wakes
            const std::pair<const char*, bool> cases[] = {
                { "/Vg/Ping", false }, { "/Vg/co/autosave", true }, { "/VORNAgorvel/control/meterUpdateRate", true },
                { "/VORNAapp/user/x", true },
            };

            for (OscMessageHandler* handler : { static_cast<OscMessageHandler*> (&list), static_cast<OscMessageHandler*> (&engine) })
            {
                for (auto& c : cases)
                {
                    while (waitForEngineWakeUp (0)) {}

                    const oscpkt::Message message (c.first);
                    handler->handleOSC ("127.0.0.1", message, OscAddress (c.first), false);
                    expect (waitForEngineWakeUp (0) == c.second, handler->getHandlerName() + " " + c.first);
                }
            }
        }
    }
};

static RscOSCDeviceListAdvancedTests rscOSCDeviceListAdvancedTests;
