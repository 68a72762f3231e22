#include "TestHelpers.h"
#include "server/RscOSCDeviceList.h"

#include <thread>

class RscOSCDeviceListTests : public juce::UnitTest
{
public:
    RscOSCDeviceListTests() : juce::UnitTest ("RscOSCDeviceList", "server") {}

    void runTest() override
    {
        beginTest ("hasDevice matches whole names exactly");
        {
            RscOSCDeviceList list;
            expect (! list.hasDevice ("ab12"));
            list.addDevice ("ab12", std::make_unique<RscOSCDevice>(), 0);
            expect (list.hasDevice ("ab12"));
            expect (! list.hasDevice ("AB12"));
            expect (! list.hasDevice ("ab1"));
            expect (! list.hasDevice (""));
        }

        beginTest ("hasDevice answers false with two timeout lines while a writer holds the list");
        {
            RscOSCDeviceList list;
            list.addDevice ("ab12", std::make_unique<RscOSCDevice>(), 0);
            juce::WaitableEvent held, release;
            std::thread writer ([&]
            {
                list.getLock().enterWrite();
                held.signal();
                release.wait (10000);
                list.getLock().exitWrite();
            });
            held.wait (10000);

            LogCapture log;
            expect (! list.hasDevice ("ab12"));
            expectEquals (log.countStartingWith ("INFO: Timeout: RscOSCDeviceList.cpp:"), 2);
            release.signal();
            writer.join();
            expect (list.hasDevice ("ab12"));
        }

        beginTest ("getSender follows the sender and lapses when it is gone");
        {
            auto sender = std::make_unique<OscMsgSender>();
            RscOSCDevice device (sender.get());
            expect (device.getSender() == sender.get());
            sender.reset();
            expect (device.getSender() == nullptr);
            expect (RscOSCDevice().getSender() == nullptr);
        }
    }
};

static RscOSCDeviceListTests rscOSCDeviceListTests;
