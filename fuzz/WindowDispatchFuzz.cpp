// Feeds random messages and sender texts through a window's dispatcher: straight into
// handleOSC (as the receive server's decoding thread and the window's timers call it),
// through the in-process hand-over (handleIncomingMessage, onto the "GUI-OSC" worker and
// the console queue), and as raw datagrams through the window's receive server. A remote
// device is present for some inputs so that the hand-over runs. Nothing may crash, hang or
// touch freed memory. It opens UDP sockets: run it in the loopback-only namespace.
//
// Texts made for the in-process ways are valid UTF-8, as every text inside the process is
// (the decoder refuses datagrams whose texts are not); the datagram way takes raw bytes.
//
// Input: byte 0 picks the way in and whether a remote is present, byte 1 the sender, then
// either the raw datagram (way 3) or an address choice and typed arguments.

#include "FuzzBytes.h"
#include "gui/app/MainVORNAappComponent.h"
#include "messaging/OscPacket.h"
#include "remote/RscOSCRemoteDevice.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace
{
    const char* const senders[] = { "0.0.0.0", "[inet_ntoa error", "REMOTE", "LINK", "", "127.0.0.1", "127.0.0.3",
                                    "127.0.0.2", "10.1.2.3", "remote", "link", "256.1.1.1", "::1" };

    const char* const addresses[] = {
        "/dev/input/x", "/Vq/Vz/toggle", "/Vq/Vz/key", "/ZX/RecallSnapshotByIndex", "/Vq/ToRemote", "/Vq/ToProcessor",
        "/ZX/console", "/ZX/enable", "/ZX/aux/1", "/Vq/screen/FADERS1", "/Vq/ui/1/ch/1/gaindB", "/Vq/Ping", "/Vq/test",
        "/VORNAgorvel/user/OutputMeters", "/VORNAgorvel/user/InputMeters", "/Vg/ui/1/gaindB", "/VORNAapp/control/UserInfo",
        "/VORNAapp/control/SetProperty", "/VORNAGUI/StatusUpdate", "/template/load", "/Snapshots", "/midi/x", "/Vq/*",
        "/{Vq,ZX}/screen", "/V?/screen/[A-Z]*", "//Vq", "/ZX//console", "/Vq/screen/Relayed",
        "/VORNAapp/quasel/Status", "/VORNAapp/user/UserInfo", "/VORNAapp/control/SwitchedUser",
        "/VORNAapp/control/ChangeTimer", "/VORNAapp/control/TrackerList", "/VORNAapp/control/ActiveTrackerList",
        "/VORNAapp/progress", "/VORNAapp/confirmation", "/VORNAapp/error", "/VORNAapp/askForPW",
        "/VORNAapp/control/RecallSafeSettings", "/VORNAapp/quasel/HereIAm", "/VORNAapp/control/Connected",
        "/VORNAapp/control/AllowRemoteAdmin", "/VORNAapp/control/LockToMix", "/VORNAapp/relayThisConfirmation",
        "/VORNAapp/control/InternalTracking"
    };

    // XML that the processor's replies carry, for the fuzzer to cut and change.
    const char* const xmlSeeds[] = {
        "<VORNAquaselStat><Trackers><T Name=\"a\"/></Trackers></VORNAquaselStat>",
        "<BinauralMonitorSettings><UserList><User Name=\"M\" OutChannelLeft=\"1\"/></UserList><RemoteSettings/></BinauralMonitorSettings>",
        "<U><Status><E Name=\"Router\"/></Status><Settings/><AppSettings/><RemoteVars/></U>"
    };

    std::string makeXmlText (FuzzBytes& in)
    {
        std::string text = xmlSeeds[in.next() % std::size (xmlSeeds)];
        const auto cut = in.next();
        if (cut != 0)
            text = text.substr (0, text.size() * cut / 256);
        return text + in.nextPrintableText (16);
    }

    // The framework installs no X error handler outside a standalone application, and
    // Xlib's default one ends the process on the first protocol error (a window or atom
    // that an input's dialog asked for and Xvfb refused). The harness keeps its own: each
    // error is counted, the first few are printed, and the run goes on.
    std::atomic<int> xErrors { 0 };

    int recordXError (Display*, XErrorEvent* event)
    {
        const int n = ++xErrors;
        if (n <= 10)
            std::fprintf (stderr, "X error ignored (%d): error %d, request %d.%d\n", n, (int) event->error_code,
                          (int) event->request_code, (int) event->minor_code);
        return 0;
    }

    // The same Xlib that the framework loads by this name (the handler is process-wide).
    void installXErrorHandler()
    {
        if (auto* xlib = dlopen ("libX11.so.6", RTLD_LAZY))
            if (auto* set = reinterpret_cast<XErrorHandler (*) (XErrorHandler)> (dlsym (xlib, "XSetErrorHandler")))
                set (recordXError);
    }

    class QuietLogger : public juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    struct Fixture
    {
        Fixture()
        {
            juce::Logger::setCurrentLogger (&logger);
            installXErrorHandler();
            window = std::make_unique<MainVORNAappComponent> (false, 9400);
            window->getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 10499);
            remote.setTarget (juce::IPAddress ("127.0.0.3"), 10498);
            remote.setDeviceAddress (juce::IPAddress ("127.0.0.2"));
        }

        // Waits until the worker, the decoder and the console queue have handled everything.
        void drain()
        {
            for (int spins = 0; spins < 20000; ++spins)
            {
                if (window->getPool().getNumJobs() == 0 && window->getReceiveServer().getIncomingBacklog() == 0)
                    break;
                juce::Thread::sleep (0);
            }

            window->updateFromState (false);

            // One tick of timer 1 applies the queued device state.
            window->timerCallback (1);
            window->getConnection().setTarget (juce::IPAddress ("127.0.0.2"), 10499);
        }

        juce::ScopedJuceInitialiser_GUI juce;
        QuietLogger logger;
        std::unique_ptr<MainVORNAappComponent> window;
        RscOSCRemoteDevice remote;
    };

    oscpkt::Message makeMessage (FuzzBytes& in)
    {
        std::string address;
        const auto choice = in.next();

        if (choice < 200)
            address = addresses[choice % std::size (addresses)];
        else
            address = "/" + in.nextPrintableText (24);

        if ((choice & 1) != 0)
            address += in.nextPrintableText (24);

        oscpkt::Message message (address);

        for (int n = 0; n < 8 && ! in.empty(); ++n)
        {
            switch (in.next() % 7)
            {
                case 6: message.pushStr (makeXmlText (in)); break;
                case 0: message.pushInt32 (in.nextInt()); break;
                case 1: { const int32_t bits = in.nextInt(); float f; std::memcpy (&f, &bits, 4); message.pushFloat (f); break; }
                case 2: message.pushBool ((in.next() & 1) != 0); break;
                case 3: message.pushStr (in.nextPrintableText (24)); break;
                case 4: message.pushInt64 ((int64_t) in.nextInt() * 65536); break;
                default: message.pushDouble ((double) in.nextInt()); break;
            }
        }

        return message;
    }
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Left to the end of the process: torn down from exit, the window would stop its server
    // after the main thread's thread-local state is gone.
    static auto& fixture = *new Fixture();
    static int inputs = 0;

    FuzzBytes in (data, size);
    const auto way = in.next();
    const bool withRemote = (way & 0x10) != 0;
    const auto senderChoice = in.next();
    const juce::String sender = senderChoice < 240 ? juce::String (senders[senderChoice % std::size (senders)])
                                                   : juce::String (juce::CharPointer_UTF8 (in.nextPrintableText (24).c_str()));

    if (withRemote)
        RemoteDeviceList::add (&fixture.remote);

    auto& window = *fixture.window;

    switch (way % 4)
    {
        case 0:
        {
            const auto message = makeMessage (in);
            window.handleOSC (sender, message, OscAddress (juce::String (message.addressPattern())), (way & 0x20) != 0);
            break;
        }
        case 1:
        {
            const auto message = makeMessage (in);
            window.handleIncomingMessage (sender, message, juce::String (message.addressPattern()), (way & 0x20) != 0);
            break;
        }
        case 2:
        {
            auto message = makeMessage (in);
            window.queueOscPacket (new OscMessageHandler::HandleOSC (sender, std::make_unique<oscpkt::Message> (message),
                                                                     nullptr, false));
            break;
        }
        default:
            window.getReceiveServer().queueDatagram (in.rest(), (int) in.restSize(), sender);
            break;
    }

    fixture.drain();

    if ((way & 0x40) != 0)
        window.dismissOldestIncoming (false);

    if (withRemote)
    {
        RemoteDeviceList::remove (&fixture.remote);
        fixture.remote.getMessagesForApp().clear();
    }

    // Posted commands and timers run now and then, as the message loop would run them.
    if (++inputs % 256 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

    return 0;
}
