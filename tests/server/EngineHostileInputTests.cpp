/*
 * Starts an engine, connects one client over loopback and sends it a table of control messages
 * with NaN, infinities, negative counts and channel numbers near the limit of an int. Each one is
 * followed by a numbered ping; once its answer has arrived, a text snapshot of the engine's state
 * is compared with the one taken before the first message. The cases run one after another on the
 * same engine, so a change left by one also shows in those after it. At the end the growth of the
 * process's memory is checked over the whole run.
 */
#include "EngineClientsTestSupport.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/EngineTestSupport.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/ProcessFigures.h"

#include <functional>
#include <limits>

namespace
{
    // What a hostile message must leave as it was: every gain and group count of every mix,
    // the channel counts, and the routing table.
    juce::String engineState (BinauralMonitor& engine)
    {
        // The state is text so that a failed comparison prints both versions in full, and a gain
        // that has turned into NaN reads differently from the number it replaced.
        juce::String state;
        auto& users = engine.getUserList();
        for (int u = 0; u < users.size(); ++u)
        {
            auto* user = users.getUser (u);
            auto& channels = user->getChannelSettingsList();
            state << "mix " << user->getMixNumber() << " out " << user->getOutputLevel() << " groups "
                  << user->getGroupCount() << "/" << user->getMaxGroups() << " channels " << channels.size()
                  << " ceilings " << user->getChannelPeakGainDb() << "/" << user->getMasterPeakGainDb() << ":";
            for (int c = 0; c < channels.size(); ++c)
                state << " " << channels.getChannel (c)->getChannelGain();
            state << "\n";
        }

        // Without a hardware control or device configuration the routing lines are left out, both
        // before and after, so the comparison still holds for the mixes.
        if (auto* hardware = engine.getHardwareControl())
            if (auto* config = hardware->getDeviceConfig())
                for (auto& routing : config->getMainRoutings())
                    state << routing.toString() << "\n";

        return state;
    }

    // Builds a complete message inside one expression, which lets each entry of the table below be
    // initialised in place. The client id is not part of it; withId appends that when the message
    // is sent.
    oscpkt::Message filledMessage (const char* address, std::function<void (oscpkt::Message&)> fill)
    {
        oscpkt::Message m (address);
        fill (m);
        return m;
    }
}

class EngineHostileInputTests : public juce::UnitTest
{
public:
    EngineHostileInputTests() : juce::UnitTest ("EngineHostileInput", "server") {}

    void runTest() override
    {
        beginTest ("hostile control input from a client leaves the engine as it was, answering pings");
        {
            EngineFixture fixture (2, 4);
            auto& engine = *fixture.engine;
            engine.setShowLoaded (true);
            engine.start();
            auto& list = *engine.getDeviceList();
            const int port = getEnginePort();

            LoopbackPeer client ("127.0.0.1", 10840);
            const juce::String id ("hst1");
            // Takes the message by value, so the id is appended to a copy and the const entries of
            // the table stay as they are. The id has to be pushed after all other arguments.
            const auto withId = [&] (oscpkt::Message m) { m.pushStr (id.toStdString()); return m; };

            oscpkt::Message connect ("/VORNAgorvel/control/ConnectRequest");
            connect.pushInt32 (client.getPort()).pushInt32 (50612).pushInt32 (40).pushStr ("Linux");
            expect (client.send (port, withId (connect)));
            oscpkt::Message switchUser ("/VORNAgorvel/control/SwitchUser");
            switchUser.pushInt32 (1).pushStr ("").pushInt32 (40);
            expect (client.send (port, withId (switchUser)));
            // send returns before the engine has handled the message. Waiting for the client to be
            // listed with a user keeps the snapshot below from being taken in the middle of the
            // switch.
            expect (waitUntil ([&] { auto r = list.getDevice (id); return r != nullptr && r->getUserOfDevice() != nullptr; }));

            // Every ordered comparison with NaN is false, so a check such as "below the minimum or
            // above the maximum" does not catch it, while infinity passes a test for NaN alone.
            // Hence both are sent.
            const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
            // Eight channels counted from here would end at 2147483647 + 7, which no int can hold;
            // signed overflow is undefined in C++.
            constexpr int big = std::numeric_limits<int>::max();
            // Two billion is still below the largest int, so it can be read as a valid count. Even
            // one byte for each group would take about 1900 MB, far above the 64 MB allowed at the
            // end.
            const juce::String hugeGroups ("<User><Groups MaxGroups=\"2000000000\" NumGroups=\"2000000000\"/></User>");

            struct Case { const char* what; oscpkt::Message message; };
            const Case cases[] = {
                { "user XML with two billion groups", filledMessage ("/VORNAgorvel/user/UserXML", [&] (oscpkt::Message& m)
                      { m.pushStr (hugeGroups.toStdString()); }) },
                { "user XML without inputs", filledMessage ("/VORNAgorvel/user/UserXML", [] (oscpkt::Message& m)
                      { m.pushStr ("<User HardwareInputs=\"0\"/>"); }) },
                { "user XML with negative inputs", filledMessage ("/VORNAgorvel/user/UserXML", [] (oscpkt::Message& m)
                      { m.pushStr ("<User HardwareInputs=\"-7\"/>"); }) },
                { "settings for all mixes with two billion groups", filledMessage ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers",
                      [&] (oscpkt::Message& m) { m.pushStr (hugeGroups.toStdString()); }) },
                { "settings for all mixes without inputs", filledMessage ("/VORNAgorvel/control/ApplyXMLSettingsToAllUsers",
                      [] (oscpkt::Message& m) { m.pushStr ("<User HardwareInputs=\"0\"/>"); }) },
                { "group step NaN", filledMessage ("/Vg/ui/1/grp/1/inc", [&] (oscpkt::Message& m) { m.pushFloat (nan); }) },
                { "group target inf", filledMessage ("/Vg/ui/1/grp/1/set", [&] (oscpkt::Message& m) { m.pushFloat (inf); }) },
                { "group step down -inf", filledMessage ("/Vg/ui/2/grp/1/dec", [&] (oscpkt::Message& m) { m.pushFloat (-inf); }) },
                { "channel gain NaN", filledMessage ("/Vg/ui/1/ch/2/gaindB", [&] (oscpkt::Message& m) { m.pushFloat (nan); }) },
                { "channel gain inf", filledMessage ("/Vg/ui/1/ch/3/gaindB", [&] (oscpkt::Message& m) { m.pushFloat (inf); }) },
                { "mix output NaN", filledMessage ("/Vg/ui/1/gaindB", [&] (oscpkt::Message& m) { m.pushFloat (nan); }) },
                { "mix step NaN", filledMessage ("/Vg/ui/1/incGaindB", [&] (oscpkt::Message& m) { m.pushFloat (nan); }) },
                { "channel ceiling NaN", filledMessage ("/Vg/ui/1/peakChGaindB", [&] (oscpkt::Message& m) { m.pushFloat (nan); }) },
                { "route from the last int", filledMessage ("/VORNAgorvel/Hardware/Route", [&] (oscpkt::Message& m)
                      { m.pushStr ("Dante").pushInt32 (big).pushStr ("3Zizo").pushInt32 (1).pushInt32 (8).pushFloat (0.0f).pushBool (false); }) },
                { "route of two billion channels", filledMessage ("/VORNAgorvel/Hardware/Route", [&] (oscpkt::Message& m)
                      { m.pushStr ("Dante").pushInt32 (1).pushStr ("3Zizo").pushInt32 (1).pushInt32 (big).pushFloat (0.0f).pushBool (false); }) },
                { "route merging beyond the channels", filledMessage ("/VORNAgorvel/Hardware/Route", [&] (oscpkt::Message& m)
                      { m.pushStr ("Dante").pushInt32 (1).pushStr ("3Zizo").pushInt32 (1).pushInt32 (8).pushFloat (0.0f)
                            .pushBool (false).pushStr ("Dante").pushInt32 (big); }) },
            };

            // Taken once, before the loop: all cases are measured against this state, and the
            // first one reported as different is the one that changed it.
            const auto before = engineState (engine);
            const auto memoryBefore = getWorkingSetMegabytes();

            for (int i = 0; i < (int) (sizeof (cases) / sizeof (cases[0])); ++i)
            {
                const auto& c = cases[i];
                expect (client.send (port, withId (c.message)), c.what);

                oscpkt::Message ping ("/Vg/Ping");
                // The number belongs to one case, 1003 for the fourth, so an answer to an earlier
                // ping that is still among the received messages cannot be taken for this one.
                ping.pushInt32 (client.getPort()).pushInt32 (1000 + i);
                expect (client.send (port, withId (ping)), c.what);
                expect (waitUntil ([&]
                {
                    for (auto& reply : client.withAddress ("/Vq/Ping"))
                        if (! reply.getArguments().empty() && reply.getArguments()[0].intValue == 1000 + i)
                            return true;
                    return false;
                }), juce::String ("the engine answers a ping after ") + c.what);

                expectEquals (engineState (engine), before, c.what);
            }

            // Measured once after all cases, so small growth in several of them adds up. The
            // figure in the text comes from a second measurement and may differ slightly from the
            // one tested.
            expect (getWorkingSetMegabytes() - memoryBefore < 64.0f,
                    "memory stays as it was: " + juce::String (getWorkingSetMegabytes() - memoryBefore) + " MB more");
            engine.stop();
        }
    }
};

// The base class constructor adds the object to JUCE's list of unit tests, so this static instance
// is what makes the runner find the test.
static EngineHostileInputTests engineHostileInputTests;
