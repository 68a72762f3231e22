// Feeds random messages of the hardware commands ("/VORNAgorvel/Hardware/") and of the
// engine's service, tracker and test hooks ("/Vg/co/" and their neighbours) through the
// hardware layer's handler and the engine's dispatcher, from this computer, another one
// and the unit's other engine: nothing may crash, hang or touch freed memory.
//
// The unit's paths hang off a scratch root, helper programs go to a recording runner that
// starts nothing, and the hooks' waits pass on a clock a helper thread moves on quickly.
// The three long test runs and the software self-test stay out of the address table (each
// takes seconds); free-text addresses can still reach them.
//
// Run inside the loopback-only namespace: replies go to 127.0.0.x.

#include "FuzzBytes.h"
#include "devices/DeviceConfigFactory.h"
#include "engine/BinauralMonitor.h"
#include "hardware/UnitPaths.h"
#include "hardware/UnitProcessRunner.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OscAddress.h"
#include "messaging/OscPacket.h"
#include "messaging/VornaTime.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace
{
    const char* const hardwareCommands[] = {
        "StatusUpdate", "ConnectSinkToSource", "RoutingToLog", "DanteFollowName", "MulticastJoin", "MulticastLeave",
        "RouteEnableBatchMode", "Route", "SystemCall", "RouteDirect", "ReRoute", "FlushRouting", "ClockSource",
        "LogLevel", "LogMessage", "FixedIP", "SetNumberOfInputsAndOutputs", "SetSRMode", "SetEQMode", "Restart",
        "Update", "DeleteAllPresets", "ResetCounters", "FactoryReset", "SegFault", "UnitName", "AppName", "Serial",
        "AllowMulticasts", "MuteEverythingFor", "SetProperty", "LogJobStatistics", "MadiOutUseSMUX",
        "StartUpdateServer", "SetPLL", "activatePLL", "BinMonStatus", "SyncFromOtherUnit", "KeepMePosted"
    };

    const char* const hookAddresses[] = {
        "/Vg/co/oscTest", "/Vg/co/oscTest/start", "/Vg/co/oscTest/end", "/Vg/co/server", "/Vg/co/oscStats",
        "/Vg/co/AutoLockDevicesToMix", "/Vg/co/memoryLoad", "/Vg/co/memoryFree", "/Vg/co/oscDebug",
        "/Vg/co/requestLogFile", "/VORNAgorvel/control/RequestLogFile", "/VORNAgorvel/control/RelayToOthers",
        "/VORNAgorvel/control/RequestListOfTrackers", "/VORNAgorvel/control/changeTracker",
        "/VORNAgorvel/control/getMIDIDeviceList", "/Vg/co/getMIDIDeviceList", "/Vg/co/activateMIDIDevice",
        "/VORNAgorvel/quasel/Orientation", "/Vg/Q", "/VORNAgorvel/quasel/Status", "/Vg/co/takeSnapshot"
    };

    // This computer, another one, the unit's other engine (set below), and odd texts.
    const char* const sources[] = { "127.0.0.1", "127.0.0.2", "127.0.0.9", "0.0.0.0", "local", "", "127.0.0.1:9111" };
    const char* const identifiers[] = { "fz01", "fz02", "", "nobody" };
    const char* const propertyKeys[] = { "DeveloperMode", "EngineA_IP", "EngineB_IP", "SRModeLimit", "OTA_branch", "X" };

    struct QuietLogger : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    QuietLogger& getQuietLogger()
    {
        static QuietLogger logger;
        return logger;
    }

    // A scratch folder, made once, that is also the program's home.
    const juce::File& getScratchRoot()
    {
        static const juce::File root = []
        {
            char pattern[] = "/tmp/vorna-fuzz-hw-XXXXXX";
            const char* dir = mkdtemp (pattern);
            if (dir == nullptr)
                return juce::File();
            setenv ("HOME", dir, 1);
            return juce::File (dir);
        }();
        return root;
    }

    // Starts nothing: every program "ran" at once with exit code 0.
    struct RecordingRunner : public UnitProcessRunner
    {
        std::unique_ptr<juce::ChildProcess> start (const juce::StringArray&) override { return {}; }

        Result run (const juce::StringArray&, int) override
        {
            Result result;
            result.started = result.finished = true;
            result.exitCode = 0;
            return result;
        }
    };

    // Moves the program clock on quickly, so that the hooks' waits end at once.
    struct ClockMover : public juce::Thread
    {
        ClockMover() : juce::Thread ("FuzzClock") { startThread(); }
        ~ClockMover() override { stopThread (2000); }

        void run() override
        {
            while (! threadShouldExit())
            {
                VornaTime::advanceForTesting (100);
                wait (1);
            }
        }
    };


    struct Unit
    {
        Unit()
        {
            UnitPaths::setRootForTesting (getScratchRoot().getChildFile ("unit"));
            setUnitProcessRunner (&runner);

            engine = std::make_unique<BinauralMonitor>();
            engine->setDeviceConfig (createDeviceConfig (5000));
            engine->initialise (true);
            hardware = engine->getHardwareControl();
            list = engine->getDeviceList();
            if (hardware != nullptr)
            {
                hardware->enable();
                if (auto* config = hardware->getDeviceConfig())
                {
                    config->setValue ("EngineB_IP", "127.0.0.9");
                    config->setValue ("DeveloperMode", 1);
                }
            }

            connect ("127.0.0.1", 10990, "fz01", 40);
            connect ("127.0.0.2", 10991, "fz02", 20);

            // The engine installs its own logger.
            juce::Logger::setCurrentLogger (&getQuietLogger());
        }

        // A ping from each client, so that the fast clock never lets them time out.
        void keepClientsAlive()
        {
            for (auto [source, id] : { std::pair<const char*, const char*> { "127.0.0.1", "fz01" }, { "127.0.0.2", "fz02" } })
            {
                oscpkt::Message ping ("/Vg/Ping");
                ping.pushStr (id);
                list->handleOSC (source, ping, OscAddress (juce::String (ping.addressPattern())), false);
            }
        }

        ~Unit()
        {
            engine.reset();
            setUnitProcessRunner (nullptr);
            UnitPaths::setRootForTesting ({});
        }

        void connect (const char* source, int port, const char* id, int mode)
        {
            if (list == nullptr)
                return;

            oscpkt::Message request ("/VORNAgorvel/control/ConnectRequest");
            request.pushInt32 (port).pushInt32 (50612).pushInt32 (mode).pushStr ("Linux").pushStr (id);
            list->handleOSC (source, request, OscAddress (juce::String (request.addressPattern())), false);

            oscpkt::Message switchUser ("/VORNAgorvel/control/SwitchUser");
            switchUser.pushInt32 (1).pushStr ("").pushInt32 (mode).pushStr (id);
            list->handleOSC (source, switchUser, OscAddress (juce::String (switchUser.addressPattern())), false);

            for (int i = 0; i < 500 && list->isWaitingForPasswordCheck (source); ++i)
                juce::Thread::sleep (10);
        }

        RecordingRunner runner;
        std::unique_ptr<BinauralMonitor> engine;
        VornaGorvelHardwareControl* hardware = nullptr;
        RscOSCDeviceListAdvanced* list = nullptr;
        ClockMover clock;
    };

    void pushArguments (oscpkt::Message& message, FuzzBytes& bytes)
    {
        for (int n = bytes.next() % 8; --n >= 0 && ! bytes.empty();)
        {
            switch (bytes.next() % 7)
            {
                case 0:  message.pushBool ((bytes.next() & 1) != 0); break;
                case 1:  message.pushInt32 (bytes.nextInt()); break;
                case 2:  message.pushInt32 (bytes.next() % 8 - 2); break;
                case 3:  message.pushFloat ((float) bytes.nextInt() / 7.0f); break;
                case 4:  message.pushStr (propertyKeys[bytes.next() % std::size (propertyKeys)]); break;
                case 5:  message.pushStr (bytes.nextPrintableText (48)); break;
                default: message.pushStr (bytes.nextRawText (24)); break;
            }
        }
    }

    bool isValidText (const std::string& text)
    {
        return juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // A fresh unit now and then: the routes the inputs add make every merge slower, and
    // the engine's teardown gets its share of inputs in flight. The last unit is left to the
    // end of the process: torn down from exit it would run after the main thread's
    // thread-local state and the quiet logger are gone.
    static auto& fresh = *new std::unique_ptr<Unit>();
    static int inputsSinceReset = 0;
    if (fresh == nullptr || ++inputsSinceReset > 500)
    {
        fresh.reset();
        fresh = std::make_unique<Unit>();
        inputsSinceReset = 0;
    }

    auto& unit = *fresh;
    if (unit.hardware == nullptr || unit.list == nullptr)
        return 0;

    // A restart command takes the logger away.
    juce::Logger::setCurrentLogger (&getQuietLogger());
    unit.keepClientsAlive();

    FuzzBytes bytes (data, size);
    const auto choice = bytes.next();
    const bool toHardware = (choice & 1) == 0;

    std::string address;
    if ((choice & 6) != 0)
        address = toHardware ? std::string ("/VORNAgorvel/Hardware/") + hardwareCommands[bytes.next() % std::size (hardwareCommands)]
                             : std::string (hookAddresses[bytes.next() % std::size (hookAddresses)]);
    else
        address = (toHardware ? "/VORNAgorvel/Hardware/" : "/Vg/co/") + bytes.nextPrintableText (24);

    const auto sourceChoice = bytes.next();
    const std::string source = sourceChoice < 4 * std::size (sources) ? sources[sourceChoice % std::size (sources)]
                                                                       : bytes.nextRawText (24);

    oscpkt::Message message (address);
    pushArguments (message, bytes);
    message.pushStr (identifiers[bytes.next() % std::size (identifiers)]);

    if (! message.isOk() || ! isValidText (source))
        return 0;

    // The receive path refuses texts that are not UTF-8 before any of them becomes a string.
    for (auto& argument : message.getArguments())
        if ((argument.type == 's' || argument.type == 'S') && ! isValidText (argument.text))
            return 0;

    const OscAddress parsed (juce::String::fromUTF8 (address.c_str()));
    const auto from = juce::String::fromUTF8 (source.c_str());

    if (toHardware)
        unit.hardware->handleOSC (from, message, parsed, false);
    else
        unit.list->handleOSC (from, message, parsed, false);

    return 0;
}
