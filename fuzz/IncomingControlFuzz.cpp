// The window's remote-control namespace ("/Vq"), console link ("/ZX/") and the processor's
// family ("/VORNAgorvel", "/Vg", which its device list also hears) fed random
// arguments from every sender class: this machine, the processor, the configured console,
// a known application, an unknown machine, "REMOTE" and "LINK", on the message thread and
// (for the queueing rule) from another thread. Nothing may crash, hang or touch freed
// memory, and no entry refused to a class may act. It opens UDP sockets: run it in the
// loopback-only namespace.
//
// Input: byte 0 the sender and the thread, byte 1 the address, then typed arguments.

#include "FuzzBytes.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/AppSettings.h"
#include "messaging/OscPacket.h"
#include "remote/RscOSCRemoteDevice.h"

#include <cstring>
#include <iterator>
#include <thread>

namespace
{
    const char* const senders[] = { "127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "REMOTE", "LINK" };

    // Every entry of both families but those that open windows, start the engine or run
    // the unit tests.
    const char* const addresses[] = {
        "/Vq/StatusXMLToLog", "/Vq/Ping", "/Vq/HereIam", "/Vq/TestMode", "/Vq/SegFault", "/Vq/customReceivePort",
        "/Vq/screen/FADERS1", "/Vq/screen/NONE", "/Vq/mirrorInstruments", "/Vq/rotateInstruments",
        "/Vq/screen/FADERSCROLLTOGROUP", "/Vq/screen/FADERSCROLLTO", "/Vq/screen/FADERS2", "/Vq/screen/STAGE1",
        "/Vq/screen/STAGE2", "/Vq/screen/METERS", "/Vq/screen/CONFIG", "/Vq/screen/CHANNELDETAILS",
        "/Vq/screen/appOnDeviceChangedUser", "/Vq/screen/user", "/Vq/screen/remoteuser", "/Vq/screen/nextUser",
        "/Vq/screen/previousUser", "/Vq/screen/UpdateHeightOrbitPreview", "/Vq/control/shortUID",
        "/Vq/control/oscStats", "/Vq/control/groupSpill", "/Vq/control/initAfterFlush",
        "/Vq/control/adjustThrottling", "/Vq/control/remote/rippleMappedOn",
        "/Vq/control/remote/remoteTurnVornaEnableOff", "/Vq/control/oscDebug", "/Vq/control/confirmation",
        "/Vq/control/log", "/Vq/control/UserToLog", "/Vq/control/connect", "/Vq/Control/DanteFollowName",
        "/Vq/control/autoconnect", "/Vq/control/setConsole", "/Vq/control/initConsole", "/Vq/control/initRequest",
        "/Vq/control/remoteLoadsPreset", "/Vq/control/remoteSavesPreset", "/Vq/control/presetLoadComplete",
        "/Vq/control/presetSaveComplete", "/Vq/control/mode", "/Vq/control/ReloadSnapshot",
        "/Vq/control/TakeSnapshot", "/Vq/control/PresetLoad", "/Vq/control/Throttle", "/Vq/ToRemote/ZX/name",
        "/Vq/ToProcessor/Vq/screen/user", "/Vq/Vz/key", "/Vq/Vz/toggle", "/Vq/unknown", "/Vq/*", "/Vq/control/*",
        "/ZX/console", "/ZX/enable", "/ZX/name", "/ZX/session/load", "/ZX/session/filename", "/ZX/datetime",
        "/ZX/debug/translatorVariables", "/ZX/debug/setVariable", "/ZX/aux/1/name/merge",
        "/ZX/input/2/directout", "/ZX/RecallSnapshotByIndex", "/ZX/*",
        // The processor's own family, which also reaches the window's device list.
        "/VORNAgorvel/user/ChannelFader", "/VORNAgorvel/user/MasterSlider", "/VORNAgorvel/user/RPY",
        "/VORNAgorvel/user/ChannelPosition", "/VORNAgorvel/user/RequestUserInfo", "/VORNAgorvel/control/oscDebug",
        "/VORNAgorvel/control/setPW", "/Vg/ui/1/ch/3/azi", "/Vg/ui/1/ch/2/name", "/Vg/ui/1/gaindB", "/Vg/co/setPW",
        "/Vg/co/removePWs", "/Vg/Q", "/Vg/Ping"
    };

    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Fixture
    {
        Fixture()
        {
            juce::Logger::setCurrentLogger (&logger);
            getAppSettings()->setValue ("digiIP", "127.0.0.3");
            window = std::make_unique<MainVORNAappComponent> (false, 9420);
            for (int id : { 1, 2, 3, 10 })
                window->stopTimer (id);
            window->getIncomingControlHooks().runUnitTests = [] { return true; };
            window->getIncomingControlHooks().numMixButtons = [] { return 3; };
            window->getIncomingControlHooks().isMixButtonOn = [] (int i) { return i == 1; };
            remote.setTarget (juce::IPAddress ("127.0.0.3"), 10498);
            remote.setDeviceAddress (juce::IPAddress ("127.0.0.2"));
            reset();
        }

        void reset()
        {
            auto& c = window->getConnection();
            c.setTarget (juce::IPAddress ("127.0.0.2"), 10499);
            c.setTechnicianMode (20);
            c.clearSecondaryDevices();
            window->stopTimer (7);
            window->stopTimer (21);
            window->stopTimer (22);
            setOscDebugLevel (0);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        std::unique_ptr<MainVORNAappComponent> window;
        RscOSCRemoteDevice remote;
        int inputs = 0;
    };

    Fixture& getFixture()
    {
        static auto* fixture = new Fixture();
        return *fixture;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = getFixture();
    FuzzBytes in (data, size);

    const auto how = in.next();
    const juce::String sender (senders[how % std::size (senders)]);
    const bool otherThread = (how & 0x80) != 0;
    const bool withRemote = (how & 0x40) != 0;

    oscpkt::Message message (addresses[in.next() % std::size (addresses)]);
    for (int n = 0; n < 10 && ! in.empty(); ++n)
    {
        switch (in.next() % 6)
        {
            case 0: message.pushInt32 ((int32_t) (in.next() % 100) - 5); break;
            case 1: message.pushInt32 (in.nextInt()); break;
            case 2: message.pushStr (in.nextPrintableText (24)); break;
            case 3: message.pushStr (senders[in.next() % 5]); break;
            case 4: { const int32_t bits = in.nextInt(); float v; std::memcpy (&v, &bits, 4); message.pushFloat (v); break; }
            default: message.pushBool ((in.next() & 1) != 0); break;
        }
    }

    if (withRemote)
        RemoteDeviceList::add (&f.remote);

    const OscAddress address (juce::String (message.addressPattern()));
    if (otherThread)
    {
        std::thread t ([&] { f.window->handleOSC (sender, message, address, false); });
        t.join();
    }
    else
        f.window->handleOSC (sender, message, address, false);

    f.window->updateFromState (false);

    if (withRemote)
        RemoteDeviceList::remove (&f.remote);

    // Modes from the network never reach technician or Remote mode.
    const int mode = f.window->getConnection().getTechnicianMode();
    if (sender != "127.0.0.1" && (mode == 45 || mode == 90) && juce::String (message.addressPattern()) == "/Vq/control/mode")
        std::abort();

    f.reset();
    return 0;
}
