/*
 * Feeds a client's gain message to a device that is bound to a real engine fixture and follows it
 * to the filters. The message sets the channel's gain, and the next update cycle passes that gain
 * to a recording convolver, whose calls are then compared with it.
 */
#include "ServerTestSupport.h"
#include "engine/BinauralMonitor.h"
#include "engine/EngineTestSupport.h"

class RscOSCDeviceEngineTests : public juce::UnitTest
{
public:
    RscOSCDeviceEngineTests() : juce::UnitTest ("RscOSCDevice with the engine", "server") {}

    void runTest() override
    {
        beginTest ("a client's channel gain changes the engine's mix, is marked for others, and the filter cycle sends it");
        {
            EngineFixture fixture (2, 4);
            fixture.settle();

            auto* channel = fixture.channel (1, 3);
            // Asked once before the change, so that the answer after the message reflects the
            // message and not the setup.
            channel->hasChangedForUID ("other");
            RscOSCDevice peer (juce::IPAddress::local(), 10499, "ab12", "vorna:app", fixture.user (1));
            peer.setUserList (&fixture.engine->getUserList());

            oscpkt::Message gain ("/Vg/ui/1/ch/3/gaindB");
            gain.pushFloat (-12.0f).pushStr ("ab12");
            std::vector<oscpkt::Message> pending;
            expect (feed (peer, gain, &pending));
            expectWithinAbsoluteError (channel->getChannelGainDb(), -12.0f, 0.01f);
            expect (channel->hasChangedForUID ("other"));

            expect (fixture.updateAll());
            const auto calls = fixture.convolver->getFilterCalls();
            expectEquals ((int) calls.size(), 1);
            // expectEquals does not stop the test, so reading calls[0] needs its own guard.
            if (! calls.empty())
            {
                // The address counts from 1 and the convolver from 0, so user 1 and channel 3
                // arrive as 0 and 2.
                expectEquals (calls[0].user, 0);
                expectEquals (calls[0].input, 2);
                expectWithinAbsoluteError (calls[0].leftGain, channel->getSignedGain(), 1.0e-6f);
                // -12 dB is 10^(-0.6), about 0.251. The absolute value is taken because the signed
                // gain may be negative.
                expectWithinAbsoluteError (std::abs (calls[0].leftGain), std::pow (10.0f, -12.0f / 20.0f), 1.0e-4f);
            }
        }
    }
};

static RscOSCDeviceEngineTests rscOSCDeviceEngineTests;
