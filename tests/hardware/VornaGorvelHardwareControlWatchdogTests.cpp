/*
 * Drives checkEngineAlive() by hand and checks what a single call does: it compares the engine's
 * heartbeat with the clock, collects finished child processes, copies the configured unit name to
 * the engine, ends an expired mute and turns the router's clock lock into error code 0. Where an
 * engine is attached, it is first taken out of the status pool, so that the test's own calls
 * decide what happens. Time limits are tested on a frozen clock, while child processes are real
 * shells and are polled until they have been collected. Log texts are compared through a
 * LogCapture, which has to exist before the call that logs.
 */
#include "HardwareTestSupport.h"
#include "devices/DeviceTestHelpers.h"
#include "devices/RecordingRouter.h"
#include "engine/BinauralMonitor.h"
#include "hardware/UnitConfiguration.h"
#include "hardware/UnitErrorCodes.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "server/RscOSCDeviceListAdvanced.h"

#include <signal.h>

namespace
{
    // Counts the unmute calls in place of carrying them out, so a test can tell one call from a
    // repeated one. The counter is atomic, so it stays correct if a thread other than the test's
    // makes the call.
    struct MutingHardware : public VornaGorvelHardwareControl
    {
        void unmute() override { ++unmutes; }
        std::atomic<int> unmutes { 0 };
    };

    // Runs the command through sh -c, so that it may use redirections, background jobs and exit
    // codes. Returns null if the process could not be started; otherwise the caller owns it until
    // it is passed on with std::move.
    std::unique_ptr<juce::ChildProcess> startShell (const juce::String& command)
    {
        auto process = std::make_unique<juce::ChildProcess>();
        if (! process->start (juce::StringArray { "/bin/sh", "-c", command }))
            return {};
        return process;
    }
}

class VornaGorvelHardwareControlWatchdogTests : public juce::UnitTest
{
public:
    VornaGorvelHardwareControlWatchdogTests() : juce::UnitTest ("VornaGorvelHardwareControlWatchdog", "hardware") {}

    void runTest() override
    {
        beginTest ("a silent engine: alive up to 30 s, reported twice above, once with a log request above 60 s");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            BinauralMonitor engine;
            VornaGorvelHardwareControl hardware;
            expect (hardware.checkEngineAlive(), "without an engine there is nothing to report");
            hardware.setBinauralMonitor (&engine);
            // Interrupts the engine's job and waits up to 2000 ms for it to leave the pool. If it
            // ran on there, it could renew the heartbeat and the silences below would not be
            // exact.
            hardware.getStatusPool().removeJob (&engine, true, 2000);

            ScopedFrozenClock clock;
            const auto seen = engine.getHeartbeatTime();
            // Puts the clock exactly 30000 ms after the heartbeat, however much time the setup
            // took. With a heartbeat at 5000 and the clock at 5200, it advances by 29800.
            clock.advance (seen + 30000 - VornaTime::getMillisecondCounter());

            const juce::String silent ("ERROR: Binaural Monitor not responding. Last seen on Line 0. At timestamp " + juce::String (seen)
                                       + " now we are at approx timestamp ");
            const juce::String recheck ("ERROR: Re-Check for Binaural Monitor not responding. Last seen on Line 0. At timestamp "
                                        + juce::String (seen) + " now we are at approx timestamp ");
            const juce::String email ("CRITICAL: Log via Email requested because Binaural Monitor not responding. BinaryRestartNow. ");

            struct Case
            {
                juce::uint32 silence;
                bool alive;
                int reports, rechecks, emails;
            };

            // Both limits are exclusive: 30000 ms is still alive and 30001 is not, 60000 still
            // gives the re-check and 60001 gives the log request in its place.
            const Case cases[] = {
                { 30000, true, 0, 0, 0 },
                { 30001, false, 1, 1, 0 },
                { 60000, false, 1, 1, 0 },
                { 60001, false, 1, 0, 1 },
            };

            juce::uint32 silence = 30000;
            for (auto& c : cases)
            {
                // The clock moves by the difference from the case before, here 0, 1, 29999 and 1
                // ms, so the order of the cases matters for reading the steps but each lands on
                // its own silence.
                clock.advance (c.silence - silence);
                silence = c.silence;
                const auto what = juce::String ((int) c.silence) + " ms";
                const auto now = juce::String (seen + c.silence);

                LogCapture log;
                expectEquals (hardware.checkEngineAlive() ? 1 : 0, c.alive ? 1 : 0, what);
                const auto lines = log.getLines();
                expectEquals (log.countStartingWith (silent), c.reports, what);
                expectEquals (log.countStartingWith (recheck), c.rechecks, what);
                // The request has to be the line directly after the first report, hence the + 1.
                // In the other cases indexOf must give -1, which means that the line is absent.
                expectEquals (lines.indexOf (email), c.emails == 1 ? lines.indexOf (silent + now + " or to be exact: " + now) + 1 : -1, what);

                if (c.reports == 1)
                    expect (lines.contains (silent + now + " or to be exact: " + now), what);
                if (c.rechecks == 1)
                    expect (lines.indexOf (recheck + now + " or to be exact: " + now) > lines.indexOf (silent + now + " or to be exact: " + now),
                            what + ": the re-check follows");
            }

            // The unsigned value wraps, so this sets the clock back by 70 s, from 60001 ms after
            // the heartbeat to 9999 ms before it. A bare unsigned difference would then read as
            // 4294957297 ms of silence.
            clock.advance (0u - 70000u); // the heartbeat now lies in the future
            LogCapture log;
            expect (hardware.checkEngineAlive(), "a heartbeat in the future counts as alive");
            expectEquals (log.countContaining ("not responding"), 0);
        }

        beginTest ("finished child processes are logged once with their code and output and removed; running ones stay");
        {
            VornaGorvelHardwareControl hardware;
            auto finished = startShell ("echo out; exit 3");
            // exec replaces the shell with sleep, so the kill below hits the sleep itself and not
            // a shell that would leave it behind.
            auto running = startShell ("exec sleep 20");
            expect (finished != nullptr && running != nullptr);
            // Ownership moves to the hardware below, so this pointer may be used only until the
            // check that removes the process.
            auto* longRunning = running.get();

            LogCapture log;
            hardware.adoptChildProcess (std::move (finished));
            hardware.adoptChildProcess (std::move (running));
            // A null process is accepted and counts as an entry until the next collection, which
            // makes three.
            hardware.adoptChildProcess (nullptr);
            expectEquals (hardware.getNumChildProcesses(), 3);

            // Collecting happens inside checkEngineAlive(), and the echo shell may need a moment
            // to end, so the check is repeated until just the sleep is left.
            expect (waitUntil ([&] { hardware.checkEngineAlive(); return hardware.getNumChildProcesses() == 1; }));
            expectEquals (log.countStartingWith ("CRITICAL: Child Prozess returned Code: 3\nout"), 1);
            expectEquals (log.countStartingWith ("CRITICAL: Child Prozess returned Code: 0\n"), 1, "an empty entry counts as code 0");

            hardware.checkEngineAlive();
            expectEquals (log.countStartingWith ("CRITICAL: Child Prozess returned Code: "), 2, "logged once");

            longRunning->kill();
            expect (waitUntil ([&] { hardware.checkEngineAlive(); return hardware.getNumChildProcesses() == 0; }));
        }

        beginTest ("a finished child whose own child keeps the output pipe open does not hold the watchdog");
        {
            VornaGorvelHardwareControl hardware;
            // The shell ends at once; its background sleep inherits the pipe until the test ends
            // it, and tells its process number.
            const ScopedTempFolder folder;
            const auto pidFile = folder.get().getChildFile ("grandchild.pid");
            auto parent = startShell ("echo left; sleep 600 & echo $! > " + pidFile.getFullPathName() + "; exit 4");
            expect (parent != nullptr);
            hardware.adoptChildProcess (std::move (parent));

            LogCapture log;
            expect (waitUntil ([&] { hardware.checkEngineAlive(); return hardware.getNumChildProcesses() == 0; }));
            const auto grandchild = pidFile.loadFileAsString().trim();
            // The entry in /proc shows that the background sleep was still alive when its parent
            // was collected, so the collection cannot have waited for the pipe to close.
            expect (grandchild.isNotEmpty() && juce::File ("/proc/" + grandchild).exists(),
                    "collected while the grandchild still holds the pipe: " + grandchild);
            expectEquals (log.countStartingWith ("CRITICAL: Child Prozess returned Code: 4\n"), 1);

            // An empty or unreadable file gives 0, and kill with process number 0 would signal the
            // test's whole process group.
            if (grandchild.getIntValue() > 0)
                kill ((pid_t) grandchild.getIntValue(), SIGKILL);
        }

        beginTest ("the watchdog keeps the engine's unit name, ends an expired mute and follows the clock lock with code 0");
        {
            const ScopedGlobalDeviceConfigRestore restore;
            // Declared before the hardware, so it is destroyed after it and the pointer handed
            // over stays valid for the hardware's whole life.
            BinauralMonitor engine;
            MutingHardware hardware;
            hardware.setBinauralMonitor (&engine);
            hardware.getStatusPool().removeJob (&engine, true, 2000);
            auto* config = hardware.getDeviceConfig();
            expect (config != nullptr);
            const auto previousName = config->getValue ("UnitName");

            config->setValue ("UnitName", "Monitor World");
            // Taking the pending broadcast empties it, so what the next take finds was caused by
            // the check in between.
            engine.getDeviceList()->getPendingUserListBroadcast().take();
            hardware.checkEngineAlive();
            expectEquals (engine.getUnitName(), juce::String ("Monitor World"));
            expect (engine.getDeviceList()->getPendingUserListBroadcast().take().any(), "a new name is announced");

            hardware.checkEngineAlive();
            expect (! engine.getDeviceList()->getPendingUserListBroadcast().take().any(), "the same name does nothing");
            config->setValue ("UnitName", previousName);

            {
                ScopedFrozenClock clock;
                // The mute ends at the returned time, but the check acts only once that time has
                // passed: nothing at 100 ms, unmute at 101 ms. The end is then reset to 0, which
                // keeps the following check from unmuting again.
                const auto until = hardware.muteFor (100);
                expect (hardware.getMuteUntil() == until);
                clock.advance (100);
                hardware.checkEngineAlive();
                expectEquals (hardware.unmutes.load(), 0, "not before the end");
                clock.advance (1);
                hardware.checkEngineAlive();
                expectEquals (hardware.unmutes.load(), 1);
                expectEquals ((int) hardware.getMuteUntil(), 0);
                hardware.checkEngineAlive();
                expectEquals (hardware.unmutes.load(), 1);
            }

            RecordingRouter router;
            hardware.setRouter (&router);
            router.locked = false;
            hardware.checkEngineAlive();
            expect (isErrorCodeActive (0), "no clock lock");
            router.locked = true;
            hardware.checkEngineAlive();
            expect (! isErrorCodeActive (0));
            // The router was declared after the hardware and is destroyed before it, so it has to
            // be detached first.
            hardware.setRouter (nullptr);
        }
    }
};

// The UnitTest constructor enters the object in JUCE's global list of tests; without this instance
// the runner would not find the class.
static VornaGorvelHardwareControlWatchdogTests vornaGorvelHardwareControlWatchdogTests;
