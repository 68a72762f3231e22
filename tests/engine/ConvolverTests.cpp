/*
 * Drives a Convolver through its public calls and through OSC messages, and judges it by return
 * values, log lines and the state of its processor. The device type remembered when initialise
 * runs decides which processor is created, so each test sets it first and then builds its own
 * host. The tests run one after another in one process and share the app settings, the audio
 * device manager and the filter reset request, which is why several of them begin or end by
 * clearing that state.
 */
#include "EngineTestSupport.h"
#include "FakeAudioDevice.h"
#include "TestHelpers.h"
#include "engine/BinauralMonitor.h"
#include "engine/BlockClockDevice.h"
#include "engine/Convolver.h"
#include "engine/SharedAudioDeviceManager.h"
#include "engine/VORNA_drumel_CPU.h"
#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"

namespace
{
    // Sets the unit's remembered device type for one test and restores it.
    void sendToHost (Convolver& host, const char* address, std::function<void (oscpkt::Message&)> addArguments = {})
    {
        // Without addArguments the message goes out with no arguments at all, which the playback
        // test uses as a case of its own.
        oscpkt::Message message (address);
        if (addArguments)
            addArguments (message);
        host.handleOSC ("127.0.0.1", message, OscAddress (address), false);
    }
}

class ConvolverTests : public juce::UnitTest
{
public:
    ConvolverTests() : juce::UnitTest ("Convolver", "engine") {}

    void runTest() override
    {
        // A unit impulse: the first tap is 1 and the initialiser sets the 63 others to zero.
        const float taps[64] = { 1.0f };
        const float record[6] = { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };

        beginTest ("on the application the CPU engine is created and set up, with or without an audio device");
        {
            // The type must be in place before initialise picks the processor, and the capture
            // before initialise writes its lines. Destruction runs in reverse, so the host goes
            // before both.
            const ScopedDeviceType type (200);
            LogCapture log;
            Convolver host;
            host.initialise (64, 2, 24, 3);
            expect (log.getLines().contains ("DEBUG: Using CPU Implementation"));
            expect (log.getLines().contains ("DEBUG: Checking DSP ... "));
            expect (host.isReady());
            expect (dynamic_cast<VORNA_drumel_CPU*> (host.getProcessor()) != nullptr);
            expectEquals (host.getNumberOfUsers(), 2);
            expectEquals (host.getNumberOfInputs(), 24);
            expectEquals (host.getFilterTaps(), 64);
            expect (host.setFilters (0, 0, 1.0f, 1.0f, taps, 1.0f, 1.0f, taps));
            // With 24 inputs the valid indexes are 0 to 23, so 24 is the first one out of range.
            expect (host.setFilters (0, 24, 1.0f, 1.0f, taps, 1.0f, 1.0f, taps), "an input out of range writes nothing and succeeds");
            expectEquals (host.getMissedBlocks(), -1);
            expectEquals (host.getFirmwareVersion(), 1);

            host.resetDSP();
            expect (host.isDSPReset());
            expect (log.getLines().contains ("INFO: Resetting DSP to 2 users with 24 input channels  and 64 filtertaps.Done. "));
        }

        beginTest ("without an audio device the block clock drives the CPU engine, logged once; a device opened later takes over");
        {
            const ScopedDeviceType type (200);
            {
                // Dropping the shared manager makes the host start without an open device,
                // whatever earlier tests left behind. The lock covers the deletion alone and is
                // released before the host is built.
                const juce::MessageManagerLock messageLock;
                deleteSharedAudioDeviceManager();
            }
            LogCapture log;
            auto host = std::make_unique<Convolver>();
            host->initialise (64, 2, 24, 3);
            auto* clock = host->getBlockClock();
            expect (clock != nullptr && Convolver::isOnBlockClock());
            // A failed expect records the failure and carries on, so the pointer needs its own
            // check before it is used.
            if (clock != nullptr)
            {
                expect (clock->isPlaying());
                expectEquals (clock->getCurrentBufferSizeSamples(), 1024);
                // Counting from the present value means three new blocks must run; those already
                // run since initialise do not help.
                const auto before = clock->getNumBlocksRun();
                expect (waitUntil ([&] { return clock->getNumBlocksRun() >= before + 3; }), "blocks run on the clock");
            }

            // A second engine of the process does not log it again.
            Convolver second;
            second.initialise (64, 2, 24, 3);
            const auto lines = log.getLines();
            int logged = 0;
            for (auto& line : lines)
                logged += line.startsWith ("CRITICAL: No audio output device is open") ? 1 : 0;
            // No line at all also passes, since a host made earlier in the process may have logged
            // the message before this capture began. Two lines would mean the second engine
            // repeated it.
            expect (logged <= 1, juce::String (logged));

            // A sound card that opens now: the engine's callback moves to it.
            auto* manager = getSharedAudioDeviceManager();
            manager->addAudioDeviceType (std::make_unique<FakeAudioDeviceType> (2, 0, 512));
            manager->initialiseWithDefaultDevices (0, 2);
            // The handover need not be finished when initialiseWithDefaultDevices returns, so the
            // test polls for it.
            expect (waitUntil ([&] { return host->getBlockClock() == nullptr; }), "the clock gives way to the device");
            auto* card = dynamic_cast<FakeAudioDevice*> (manager->getCurrentAudioDevice());
            expect (card != nullptr && card->isPlaying());

            host.reset();
            {
                // The fake card was added to the shared manager, so the manager is removed too and
                // later tests do not meet the card.
                const juce::MessageManagerLock messageLock;
                deleteSharedAudioDeviceManager();
            }
        }

        beginTest ("processors on their own hardware: no processor, failed creation logged, safe answers");
        {
            const std::pair<int, const char*> cases[] = { { 1000, "DEBUG: Using OMAP Implementation" }, { 400, "DEBUG: Using OMAP Implementation" },
                                                          { 2000, "DEBUG: Using ZYQN Implementation" }, { 6000, "DEBUG: Using ZYQN Implementation" } };
            for (const auto& [deviceType, line] : cases)
            {
                const ScopedDeviceType type (deviceType);
                LogCapture log;
                Convolver host;
                host.initialise (64, 2, 24, 3);
                // A copy of the lines as they stand after initialise. The later checks fetch the
                // log again, because the calls they follow add lines of their own.
                const auto lines = log.getLines();
                const int at = lines.indexOf (line);
                expect (at >= 0, line);
                expectEquals (lines[at + 1], juce::String ("ERROR: creation of dsp_drumel failed! ... "));
                expect (! host.isReady());
                expect (! host.setFilters (0, 0, 1.0f, 1.0f, taps, 1.0f, 1.0f, taps));
                expect (log.getLines().contains ("CRITICAL: dsp not available"));
                expect (! host.write_input_IIR (0, 0, record));
                expectEquals (host.getMissedBlocks(), -1);
                // With no processor the answer is 0, while the generic processor in the next test
                // answers -1.
                expectEquals (host.getFilterTimeouts(), 0);
                expectEquals (host.getFirmwareVersion(), 1);
                expectEquals (host.getDSPworkload(), 0.0f);
                expect (log.getLines().contains ("dsp_drumel is nullptr"));
                host.enableInputIIR (0, 0, true);
                expect (log.getLines().contains ("CANNOT DO THIS HERE RIGHT NOW!"));
            }
        }

        beginTest ("any other type runs the generic processor");
        {
            const ScopedDeviceType type (10);
            LogCapture log;
            Convolver host;
            // Both counts are above the limits: 20 users come down to 16 and 70 inputs to 64.
            host.initialise (64, 20, 70, 3);
            expect (log.getLines().contains ("DEBUG: Using Generic Implementation"));
            expect (log.getLines().contains ("Error: More Users than I can handle. Reducing to 16"));
            expectEquals (host.getNumberOfUsers(), 16);
            expectEquals (host.getNumberOfInputs(), 64);
            expectEquals (host.getFilterTimeouts(), -1);
            expectEquals (host.getMissedBlocks(), -1);
            expectEquals (host.GetPeakUserLeft (3), -3.0f);
        }

        beginTest ("offline mode: writes succeed without reaching the processor");
        {
            // Type 1000 leaves the host without a processor, and the test before last shows
            // setFilters failing there. Success here can therefore come from offline mode alone.
            const ScopedDeviceType type (1000);
            Convolver host;
            host.initialise (64, 2, 24, 3);
            sendToHost (host, ConvolverAddresses::offlineMode, [] (oscpkt::Message& m) { m.pushBool (true); });
            expect (host.isOffline());
            expect (host.setFilters (0, 0, 1.0f, 1.0f, taps, 1.0f, 1.0f, taps));
            expect (host.write_input_IIR (0, 0, record));
            expect (host.write_output_IIR (0, 0, record));
            // The integer 1 is not read as true; the type of the argument decides, not its value.
            sendToHost (host, ConvolverAddresses::offlineMode, [] (oscpkt::Message& m) { m.pushInt32 (1); });
            expect (! host.isOffline(), "anything but a bool switches offline mode off");
        }

        beginTest ("playback messages: start only with T, switch songs with a name, release without one");
        {
            const ScopedDeviceType type (200);
            Convolver host;
            host.initialise (64, 1, 24, 3);
            auto* cpu = dynamic_cast<VORNA_drumel_CPU*> (host.getProcessor());
            expect (cpu != nullptr);
            // This return leaves runTest as a whole, so the tests below are skipped as well.
            if (cpu == nullptr)
                return;

            sendToHost (host, ConvolverAddresses::startPlayback, [] (oscpkt::Message& m) { m.pushBool (true); });
            expect (cpu->isPlaybackOn());
            sendToHost (host, ConvolverAddresses::startPlayback);
            expect (! cpu->isPlaybackOn(), "no argument stops");
            // Playback was just stopped, so it is started again before the convolver is.
            sendToHost (host, ConvolverAddresses::startPlayback, [] (oscpkt::Message& m) { m.pushBool (true); });
            sendToHost (host, ConvolverAddresses::startConvolver, [] (oscpkt::Message& m) { m.pushBool (true); });
            expect (cpu->isRunning());

            sendToHost (host, ConvolverAddresses::switchPlaybackFiles, [] (oscpkt::Message& m) { m.pushStr ("ZuduDi"); });
            expectEquals (cpu->getNumberOfTracks(), 18);
            sendToHost (host, ConvolverAddresses::switchPlaybackFiles, [] (oscpkt::Message& m) { m.pushInt32 (3); });
            expectEquals (cpu->getNumberOfTracks(), 0, "an integer releases playback");

            getAppSettings()->setValue ("DemoModeAvailable", 0);
            sendToHost (host, ConvolverAddresses::startPlayback, [] (oscpkt::Message& m) { m.pushBool (true); });
            // The key is removed and the settings saved at once, so that the 0 does not stay
            // behind for later tests or runs.
            getAppSettings()->removeValue ("DemoModeAvailable");
            getAppSettings()->saveIfNeeded();
            expect (! cpu->isPlaybackOn(), "without demo mode every message stops playback");
        }

        beginTest ("filters sent before the processor runs a song are sent again once it does");
        {
            const ScopedDeviceType type (200);
            Convolver host;
            host.initialise (64, 1, 24, 3);

            struct Step { const char* address; std::function<void (oscpkt::Message&)> arguments; bool resend; };
            // The steps act on one host and build on each other, so their order matters. Starting
            // playback alone asks for nothing, nor does a convolver start with false. Starting it
            // with true does, as playback is already on by then. The song named next asks again,
            // and the integer releases playback without a request.
            const Step steps[] {
                { ConvolverAddresses::startPlayback, [] (oscpkt::Message& m) { m.pushBool (true); }, false },
                { ConvolverAddresses::startConvolver, [] (oscpkt::Message& m) { m.pushBool (false); }, false },
                { ConvolverAddresses::startConvolver, [] (oscpkt::Message& m) { m.pushBool (true); }, true },
                { ConvolverAddresses::switchPlaybackFiles, [] (oscpkt::Message& m) { m.pushStr ("ZuduDi"); }, true },
                { ConvolverAddresses::switchPlaybackFiles, [] (oscpkt::Message& m) { m.pushInt32 (0); }, false },
            };

            for (const auto& step : steps)
            {
                // The request stays set until it is cleared, so without this a step would inherit
                // the answer of the one before.
                clearFilterResetRequest();
                sendToHost (host, step.address, step.arguments);
                expect (isFilterResetRequested() == step.resend, step.address);
            }
            clearFilterResetRequest();
        }

        beginTest ("a change of the shared audio device requests a filter reset");
        {
            const ScopedDeviceType type (200);
            Convolver host;
            host.initialise (64, 1, 24, 3);
            // Cleared after initialise, so that the flag seen below comes from the callback and
            // not from the set-up.
            clearFilterResetRequest();
            LogCapture log;
            host.changeListenerCallback (getSharedAudioDeviceManager());
            expect (isFilterResetRequested());
            expect (log.getLines().contains ("Something about the audio device changed"));
            // Cleared again, otherwise the request raised by the first call would hide how the
            // null broadcaster is treated.
            clearFilterResetRequest();
            host.changeListenerCallback (nullptr);
            expect (! isFilterResetRequested(), "other broadcasters are ignored");
        }
    }
};

// Constructing a juce::UnitTest adds it to the list of all tests, so this object is all the runner
// needs.
static ConvolverTests convolverTests;
