#pragma once

// The offline engine served as a unit serves, and the steps of its python3-liblo clients,
// shared by the tests of the hardware commands and of their rights.

#include "HardwareTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/OSCServer.h"
#include "messaging/SerialNumbers.h"
#include "server/EngineClientsTestSupport.h"
#include "server/RscOSCDeviceListAdvanced.h"

namespace ServedEngineSupport
{
using S = UnitSteps::Arguments;
inline constexpr const char* confirmationAddress = "/VORNAapp/confirmation";
inline constexpr const char* error = "/VORNAapp/error";
inline constexpr const char* statusUpdate = "/VORNAGUI/StatusUpdate";

inline juce::String hw (const char* command) { return juce::String ("/VORNAgorvel/Hardware/") + command; }

// The offline engine, serving every computer as a unit does, on its receive port.
struct ServedEngine
{
    ServedEngine()
    {
        fixture.engine->getDeviceList()->setEnforcesPasswords (true);
        fixture.engine->setShowLoaded (true);
        fixture.engine->start();
        ready = waitUntil ([this] { return fixture.engine->getOscServer().isReady(); });
        hardware = fixture.engine->getHardwareControl();
    }

    ~ServedEngine()
    {
        fixture.engine->stop();
        juce::Logger::setCurrentLogger (&TestLogHub::getInstance());
    }

    VORNAdeviceConfig& config() { return *hardware->getDeviceConfig(); }

    // Waits until the hardware commands sent so far have run.
    bool settle()
    {
        return waitUntil ([this] { return hardware->getPool().getNumJobs() == 0
                                          && hardware->getHardwareList().getPool().getNumJobs() == 0; });
    }

    ScopedGlobalConfigRestore restore;
    EngineFixture fixture { 2, 4 };
    VornaGorvelHardwareControl* hardware = nullptr;
    bool ready = false;
};

// A subscriber at 127.0.0.1 whose replies come back: subscribes, waits until the test saw
// it listed, then asks for the status and listens until it arrives.
inline juce::Array<juce::var> subscribedClient (const juce::String& name, int port, const juce::String& id,
                                         const SubscriptionHandover& handover)
{
    return { UnitSteps::client (name, "127.0.0.1", port, id),
             UnitSteps::send (name, hw ("KeepMePosted"), S { { "T", {} }, { "i", port }, { "i", 50612 } }),
             UnitSteps::mark (handover.sent),
             UnitSteps::wait (handover.go),
             UnitSteps::send (name, hw ("StatusUpdate"), S { { "T", {} }, { "i", port } }),
             UnitSteps::until (name, statusUpdate, 1) };
}

// A client of another computer admitted with a mode, subscribed to the status updates.
inline juce::Array<juce::var> remoteClient (const juce::String& name, const juce::String& address, int port,
                                     const juce::String& id, int mode, const SubscriptionHandover& handover)
{
    return { UnitSteps::client (name, address, port, id),
             UnitSteps::send (name, "/VORNAgorvel/control/ConnectRequest", S { { "i", port }, { "i", 50612 }, { "i", mode }, { "s", "Linux" } }),
             UnitSteps::listen (0.3),
             UnitSteps::send (name, "/VORNAgorvel/control/SwitchUser", S { { "i", 1 }, { "s", "" }, { "i", mode } }),
             UnitSteps::until (name, "/VORNAapp/control/SwitchedUser", 1),
             UnitSteps::send (name, hw ("KeepMePosted"), S { { "T", {} }, { "i", port }, { "i", 50612 } }),
             UnitSteps::mark (handover.sent),
             UnitSteps::wait (handover.go),
             UnitSteps::send (name, hw ("StatusUpdate"), S { { "T", {} }, { "i", port } }),
             UnitSteps::until (name, statusUpdate, 1) };
}

inline juce::Array<juce::var> concat (std::initializer_list<juce::Array<juce::var>> parts)
{
    juce::Array<juce::var> all;
    for (auto& p : parts)
        all.addArray (p);
    return all;
}

inline void deliverFrom (VornaGorvelHardwareControl& hardware, const juce::String& source, oscpkt::Message message,
              const juce::String& id = {})
{
    if (id.isNotEmpty())
        message.pushStr (id.toStdString());
    hardware.handleOSC (source, message, OscAddress (juce::String (message.addressPattern())), false);
}

}

using namespace ServedEngineSupport;
