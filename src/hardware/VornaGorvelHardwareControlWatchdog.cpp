// The engine watchdog and the "HardwareControl" thread that calls it once a second.

#include "VornaGorvelHardwareControl.h"

#include "UnitConfiguration.h"
#include "UnitErrorCodes.h"
#include "UnitProcessRunner.h"
#include "devices/Router.h"
#include "devices/VORNAdeviceConfig.h"
#include "engine/BinauralMonitor.h"
#include "messaging/VornaLog.h"
#include "messaging/VornaTime.h"

#include <optional>

namespace
{
    constexpr int threadStepMs = 100;
    constexpr int stepsPerCheck = 10; // once a second
    constexpr int childOutputWaitMs = 1000;
    constexpr int recheckDelayMs = 500;
    constexpr int clockLockErrorCode = 0;
}

void VornaGorvelHardwareControl::adoptChildProcess (std::unique_ptr<juce::ChildProcess> process)
{
    const juce::ScopedLock sl (childProcessLock);
    childProcesses.push_back (std::move (process));
}

int VornaGorvelHardwareControl::getNumChildProcesses() const
{
    const juce::ScopedLock sl (childProcessLock);
    return (int) childProcesses.size();
}

void VornaGorvelHardwareControl::collectFinishedChildProcesses()
{
    std::vector<std::unique_ptr<juce::ChildProcess>> finished;

    {
        const juce::ScopedLock sl (childProcessLock);
        for (auto it = childProcesses.begin(); it != childProcesses.end();)
        {
            if (*it == nullptr || ! (*it)->isRunning())
            {
                finished.push_back (std::move (*it));
                it = childProcesses.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    // Their output is read outside the list's lock, and only for a while: a program that
    // left a process of its own behind holding the pipe would stall the watchdog.
    for (auto& process : finished)
    {
        const auto code = process != nullptr ? process->getExitCode() : 0;
        const auto output = UnitProcessRunner::readOutputOfEnded (std::move (process), childOutputWaitMs);
        VornaLog::write ("CRITICAL: Child Prozess returned Code: " + juce::String (code) + "\n" + output);
    }
}

bool VornaGorvelHardwareControl::checkEngineAlive()
{
    bool alive = true;

    if (auto* engine = binauralMonitor.load())
    {
        const auto now = VornaTime::getApproximateMillisecondCounter();
        const auto seen = engine->getHeartbeatTime();
        const int line = engine->getProgressPosition();

        const auto describe = [&] (int reportedLine, juce::uint32 exact)
        {
            return "Binaural Monitor not responding. Last seen on Line " + juce::String (reportedLine) + ". At timestamp "
                   + juce::String (seen) + " now we are at approx timestamp " + juce::String (now)
                   + " or to be exact: " + juce::String (exact);
        };

        if (now > seen && now - seen > engineSilenceLongMs)
        {
            alive = false;
            VornaLog::write ("ERROR: " + describe (line, VornaTime::getMillisecondCounter()));

            if (auto* config = getDeviceConfig())
                config->requestLogViaEmail ("Binaural Monitor not responding. BinaryRestartNow");
        }
        else if (now > seen && now - seen > engineSilenceMs)
        {
            alive = false;
            VornaLog::write ("ERROR: " + describe (line, VornaTime::getMillisecondCounter()));
            juce::Thread::sleep (recheckDelayMs);
            VornaLog::write ("ERROR: Re-Check for " + describe (engine->getProgressPosition(), VornaTime::getMillisecondCounter()));
        }
    }

    collectFinishedChildProcesses();

    // The engine replaces (and deletes) its configuration on its own threads: the name is
    // read through a use that holds it off its deletion, and handed over once that ends.
    if (auto* engine = binauralMonitor.load())
    {
        std::optional<juce::String> unitName;
        if (const DeviceConfigUse config (getDeviceConfigReferenceOfThisUnit()); config)
            unitName = config->getUnitName();

        if (unitName.has_value())
            engine->setUnitName (*unitName);
    }

    const auto until = muteUntil.load();
    if (until != 0 && until < VornaTime::getMillisecondCounter())
    {
        muteUntil = 0;
        unmute();
    }

    if (auto* unitRouter = router.load())
        setErrorCodeActive (clockLockErrorCode, ! unitRouter->isCurrentClockSourceLocked());

    return alive;
}

void VornaGorvelHardwareControl::run()
{
    VornaLog::write ("DEBUG: HWControl started.");
    // A unit without its platform's watch is at fault; the application's engine, also as the
    // offline editor, has no hardware.
    auto* engine = binauralMonitor.load();
    const bool noHardware = isApplicationUnit() || (engine != nullptr && engine->isOfflineEditor());
    reportNotImplemented ("run", noHardware ? "DEBUG: " : "ERROR: ");

    for (int step = 1; ! threadShouldExit(); ++step)
    {
        wait (threadStepMs);

        if (threadShouldExit())
            break;

        if (step % stepsPerCheck == 0)
            checkEngineAlive();
    }

    VornaLog::write ("HWControl stopped.");
}
