/*
 * Owns the engine's signal processor and passes filters, equalisers, playback commands and level
 * reads to it, answering with fixed defaults while there is none. initialise stores the sizes,
 * then chooseImplementation creates, sets up and checks the processor; ensureProcessor does the
 * same on demand when a playback message finds none. The CPU processor is called by the shared
 * audio device, or by a BlockClockDevice while no device is open, and a change notice from the
 * device manager hands it from the clock to the device.
 */
#include "Convolver.h"

#include "BinauralMonitor.h"
#include "BlockClockDevice.h"
#include "SharedAudioDeviceManager.h"
#include "VORNA_drumel_CPU.h"
#include "hardware/VornaGorvelHardwareControl.h"
#include "messaging/AppSettings.h"
#include "messaging/SerialNumbers.h"
#include "messaging/VornaLog.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int preferredSampleRate = 44100;
    constexpr int preferredBufferSize = 1024;
    constexpr int ensuredProcessorLogLevel = 3;
    constexpr const char* noOutputText = "CRITICAL: No audio output device is open: the engine runs on its own block clock, silently.";

    // Whether some engine of the process runs on its block clock, and whether that was logged.
    std::atomic<bool> onBlockClock { false }, noOutputLogged { false };

    // Compares the whole address text, so a longer address that merely begins with one of the
    // constants does not match.
    bool isMessage (const OscAddress& address, const char* text)
    {
        return address.getText() == text;
    }
}

Convolver::Convolver()
    : OscMessageHandler ("ConvolverOSC")
{
    setAddressPrefix (ConvolverAddresses::prefix);
}

Convolver::~Convolver()
{
    // Comes first, while the filters, the clock and the processor that handleOSC works with still
    // exist.
    shutDownHandler();

    VornaLog::write ("DEBUG: Destructor for Convolver called.");
    leftFilter.clear();
    rightFilter.clear();
    VornaLog::write ("Deleted filters");

    // The clock's thread calls into the processor, so it has to end before the processor is
    // destroyed below.
    stopBlockClock();
    if (processor != nullptr)
    {
        processor.reset();
        VornaLog::write ("Deleted DSP link");
    }

    // Asks only for a manager that already exists, so that destroying an engine does not create
    // one just to unregister from it.
    if (listening)
        if (auto* manager = getSharedAudioDeviceManagerIfCreated())
            manager->removeChangeListener (this);
}

//==============================================================================
void Convolver::initialise (int taps, int numUsers, int numInputs, int processorLogLevel)
{
    // A negative tap count becomes 0, which still leaves two floats in each buffer; 128 taps give
    // 2 * 128 + 2 = 258.
    filterTaps = juce::jmax (0, taps);
    leftFilter.assign ((size_t) (2 * filterTaps + 2), 0.0f);
    rightFilter.assign ((size_t) (2 * filterTaps + 2), 0.0f);
    users = numUsers;
    inputs = numInputs;
    // Runs last because it hands the tap, user and input counts stored above to the processor.
    chooseImplementation (processorLogLevel);
}

void Convolver::logDeviceState (juce::AudioIODevice& device)
{
    VornaLog::write (device.getName() + " SR:  " + juce::String (device.getCurrentSampleRate())
                     + " Buffersize: " + juce::String (device.getCurrentBufferSizeSamples())
                     + " In: " + device.getActiveInputChannels().toString (2)
                     + " Out: " + device.getActiveOutputChannels().toString (2));
}

void Convolver::setUpCpuImplementation()
{
    auto* manager = getSharedAudioDeviceManager();
    {
        // JUCE expects change listeners to be added under the message manager's lock; the scope
        // releases it before the slower device work.
        const juce::MessageManagerLock messageLock;
        manager->addChangeListener (this);
        listening = true;
    }

    juce::AudioDeviceManager::AudioDeviceSetup preferred;
    preferred.sampleRate = preferredSampleRate;
    preferred.bufferSize = preferredBufferSize;
    preferred.useDefaultInputChannels = true;
    preferred.useDefaultOutputChannels = true;

    auto* device = manager->getCurrentAudioDevice();
    // A device already open with exactly two outputs and no inputs is kept; anything else is set
    // up again with the preferred rate and block size.
    if (device == nullptr || device->getActiveOutputChannels().countNumberOfSetBits() != 2
        || device->getActiveInputChannels().countNumberOfSetBits() != 0)
        manager->initialise (0, 2, nullptr, true, {}, &preferred);

    device = manager->getCurrentAudioDevice();
    // Stopped here so that the device can be reopened below and started with the new processor as
    // its callback.
    if (device != nullptr && device->isPlaying())
        device->stop();
    if (device == nullptr)
    {
        // Second attempt, without the preferred set-up, for when the first left no device. If this
        // one yields none either, device stays null and the block clock takes over at the end.
        manager->initialiseWithDefaultDevices (0, 2);
        device = manager->getCurrentAudioDevice();
    }

    if (device != nullptr)
    {
        VornaLog::write ("Default block size: " + juce::String (device->getDefaultBufferSize()));
        logDeviceState (*device);
        juce::BigInteger outputChannels;
        outputChannels.setRange (0, 2, true);
        // Asks for 44100 Hz but for the device's own default block size, not the preferred 1024.
        // The state is logged before and after, to show what the device made of the request.
        device->open ({}, outputChannels, preferredSampleRate, device->getDefaultBufferSize());
        logDeviceState (*device);
    }

    VornaLog::write ("DEBUG: Using CPU Implementation");
    auto cpu = std::make_unique<VORNA_drumel_CPU>();
    if (device != nullptr && ! device->isPlaying())
        device->start (cpu.get());
    // Moving the pointer transfers ownership but leaves the object where it is, so the callback
    // given to the device stays valid. It has to happen before startBlockClock, which looks for
    // the CPU engine in processor.
    processor = std::move (cpu);

    // Without a device the engine keeps time itself; a device opened later takes over.
    if (device == nullptr)
        startBlockClock();
}

bool Convolver::isOnBlockClock()
{
    return onBlockClock.load();
}

void Convolver::startBlockClock()
{
    // Only the CPU engine can serve as the audio callback, so with another processor, or none, no
    // clock is started. A clock that already exists is left running.
    auto* cpu = dynamic_cast<VORNA_drumel_CPU*> (processor.get());
    if (cpu == nullptr || blockClock != nullptr)
        return;

    // exchange returns the earlier value, so only the first engine of the process to get here
    // writes the line, and later fallbacks stay quiet.
    if (! noOutputLogged.exchange (true))
        VornaLog::write (noOutputText);

    blockClock = std::make_unique<BlockClockDevice> (preferredSampleRate, preferredBufferSize);
    juce::BigInteger outputChannels;
    outputChannels.setRange (0, 2, true);
    blockClock->open ({}, outputChannels, preferredSampleRate, preferredBufferSize);
    blockClock->start (cpu);
    onBlockClock = true;
}

void Convolver::stopBlockClock()
{
    if (blockClock == nullptr)
        return;

    // close waits for the clock's thread and tells the processor that its device stopped, so the
    // processor must still exist at this point.
    blockClock->close();
    blockClock.reset();
    onBlockClock = false;
}

void Convolver::takeOpenedDevice()
{
    auto* manager = getSharedAudioDeviceManagerIfCreated();
    auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
    // Does nothing unless the engine is on its block clock, a device is now open and the processor
    // is the CPU engine, so ordinary device changes pass through here without effect.
    if (blockClock == nullptr || device == nullptr || processor == nullptr
        || dynamic_cast<VORNA_drumel_CPU*> (processor.get()) == nullptr)
        return;

    // The clock goes before the device is started, so that its thread is no longer calling the
    // processor when the device begins to.
    stopBlockClock();
    VornaLog::write ("INFO: Audio output device opened: " + device->getName());
    if (! device->isPlaying())
        device->start (dynamic_cast<VORNA_drumel_CPU*> (processor.get()));
}

void Convolver::chooseImplementation (int processorLogLevel)
{
    // An existing processor is kept and not replaced, but it is still set up again below with the
    // current sizes.
    if (processor != nullptr)
    {
        VornaLog::write ("CRITICAL: Convolver::reset but dsp not null.");
    }
    else
    {
        switch (getDeviceTypeFromSerial ({}))
        {
            case 2000: case 3000: case 4000: case 5000: case 6000:
                VornaLog::write ("DEBUG: Using ZYQN Implementation");
                break;
            case 1000: case 400:
                VornaLog::write ("DEBUG: Using OMAP Implementation");
                break;
            case 200:
                setUpCpuImplementation();
                processorIsGeneric = false;
                break;
            default:
                VornaLog::write ("DEBUG: Using Generic Implementation");
                processor = std::make_unique<VORNA_drumel>();
                processorIsGeneric = true;
                break;
        }
    }

    // Also reached with null by the device types whose case only writes a log line; returning here
    // keeps the calls below off a null pointer.
    if (processor == nullptr)
    {
        VornaLog::write ("ERROR: creation of dsp_drumel failed! ... ");
        return;
    }

    processor->setUp (filterTaps, users, inputs, processorLogLevel);
    VornaLog::write ("DEBUG: Checking DSP ... ");
    // The processor's own counts win. If 64 users were asked for and it reports 32, users becomes
    // 32, and later set-ups and the cue channel in setCueUser work from 32.
    if (processor->getNumberOfInputs() != inputs || processor->getNumberOfUsers() != users)
    {
        VornaLog::write ("Error: DSP cannot handle load. Reduced number of users or inputs");
        inputs = processor->getNumberOfInputs();
        users = processor->getNumberOfUsers();
    }
    if (! processor->isReady())
    {
        VornaLog::write ("Error: DSP init failed!");
        // The clock must let go of the processor before it is discarded. The null left behind
        // makes isReady false and lets ensureProcessor try again later.
        stopBlockClock();
        processor.reset();
    }
}

bool Convolver::ensureProcessor()
{
    // Builds a missing processor from the sizes last stored, or from the member defaults of 0
    // taps, 1 user and 1 input if initialise never ran.
    if (processor == nullptr)
        chooseImplementation (ensuredProcessorLogLevel);
    return processor != nullptr;
}

void Convolver::resetDSP()
{
    if (processor == nullptr)
        return;

    const bool ok = processor->ResetDSP (0);
    VornaLog::write (juce::String (ok ? "INFO: " : "Error: ") + "Resetting DSP to " + juce::String (processor->getNumberOfUsers())
                     + " users with " + juce::String (processor->getNumberOfInputs()) + " input channels  and "
                     + juce::String (filterTaps) + " filtertaps." + (ok ? "Done. " : "Failed. "));
    resetDone = true;
}

//==============================================================================
bool Convolver::setFilters (int user, int input, float leftGain, float leftScale, const float* leftTaps,
                            float rightGain, float rightScale, const float* rightTaps)
{
    if (offline)
        return true;

    if (processor == nullptr)
    {
        VornaLog::write ("CRITICAL: dsp not available");
        return false;
    }
    if (! processor->isReady())
    {
        VornaLog::write ("CRITICAL: dsp not ready");
        return false;
    }

    // An index out of range counts as success and sends nothing, so a caller looping over more
    // users than the processor accepted is not stopped by an error. The arguments are also
    // regrouped: both tap sets, then both gains, then both scales.
    if (input >= 0 && input < processor->getNumberOfInputs() && user >= 0 && user < processor->getNumberOfUsers())
        return processor->write_filter (user, input, leftTaps, rightTaps, leftGain, rightGain, leftScale, rightScale);
    return true;
}

void Convolver::mix (juce::AudioBuffer<float>& block)
{
    // Offline or without a processor the block is left exactly as the caller passed it, not
    // cleared.
    if (! offline && processor != nullptr)
        processor->mix (block);
}

bool Convolver::isReady()
{
    return processor != nullptr && processor->isReady();
}

bool Convolver::write_input_IIR (int input, int stage, const float* coefficients)
{
    // Offline is tested before the processor, so a write succeeds offline even when there is none;
    // online, a missing processor makes it fail.
    if (offline)
        return true;
    return processor != nullptr && processor->write_input_IIR (input, stage, coefficients);
}

bool Convolver::write_output_IIR (int user, int stage, const float* coefficients)
{
    if (offline)
        return true;
    return processor != nullptr && processor->write_output_IIR (user, stage, coefficients);
}

void Convolver::enableInputIIR (int input, int stage, bool enabled)
{
    // Unlike the coefficient writes, switching a stage on or off still reaches the processor in
    // offline mode.
    if (processor != nullptr)
        processor->enableInputIIR (input, stage, enabled);
    else
        VornaLog::write ("CANNOT DO THIS HERE RIGHT NOW!");
}

void Convolver::enableOutputIIR (int user, int stage, bool enabled)
{
    if (processor != nullptr)
        processor->enableOutputIIR (user, stage, enabled);
    else
        VornaLog::write ("CANNOT DO THIS HERE RIGHT NOW!");
}

int Convolver::getNumberOfInputs() { return processor != nullptr ? processor->getNumberOfInputs() : 0; }
int Convolver::getNumberOfUsers() { return processor != nullptr ? processor->getNumberOfUsers() : 0; }
int Convolver::getNumberOfAvailableInputIIRs() { return processor != nullptr ? processor->getNumberOfAvailableInputIIRs() : 0; }
int Convolver::getNumberOfAvailableOutputIIRs() { return processor != nullptr ? processor->getNumberOfAvailableOutputIIRs() : 0; }

void Convolver::setCueOutput (int user, int cueChannel)
{
    if (processor != nullptr)
        processor->setCueOutput (user, cueChannel);
}

void Convolver::setCueUser (int user)
{
    if (processor != nullptr && hardwareControl != nullptr)
    {
        // User 0 and negative numbers go to the external cue; positive ones are routed to the
        // internal DSP.
        if (user > 0)
            hardwareControl->routeCueOutToInternalDSP (user);
        else
            hardwareControl->routeCueOutToExternalCue (user);
    }
    // Integer division rounds users down to a multiple of 4 before 4 is added: 10 users give 2 * 4
    // + 4 = 12, 8 also give 12, and 3 give 4. This runs even when no hardware control is set.
    setCueOutput (user, (users / 4) * 4 + 4);
}

bool Convolver::isDSPReset() { return resetDone.load(); }

float Convolver::GetAverageInput (int input) { return processor != nullptr ? processor->GetAverageInput (input) : 0.0f; }
float Convolver::GetPeakUserLeft (int user) { return processor != nullptr ? processor->GetPeakUserLeft (user) : 0.0f; }
float Convolver::GetPeakInput (int input) { return processor != nullptr ? processor->GetPeakInput (input) : 0.0f; }
float Convolver::GetPeakUserRight (int user) { return processor != nullptr ? processor->GetPeakUserRight (user) : 0.0f; }
float Convolver::GetRMSUserRight (int user) { return processor != nullptr ? processor->GetRMSUserRight (user) : 0.0f; }
float Convolver::GetRMSUserLeft (int user) { return processor != nullptr ? processor->GetRMSUserLeft (user) : 0.0f; }

void Convolver::flushFilterForMix (int mixNumber)
{
    if (! offline && processor != nullptr)
        processor->flushFilterForMix (mixNumber);
}

//==============================================================================
int Convolver::getFilterTimeouts()
{
    if (processor == nullptr)
        return 0;
    // Callers can tell the cases apart: 0 without a processor, -1 for the generic one, and
    // otherwise the processor's own count.
    return processorIsGeneric ? -1 : processor->getFilterTimeouts();
}

int Convolver::getMissedBlocks()
{
    // Here a missing processor and the generic one both give -1, unlike in getFilterTimeouts.
    if (processor == nullptr || processorIsGeneric)
        return -1;
    return processor->get_missed_blocks();
}

int Convolver::getFirmwareVersion()
{
    if (processor == nullptr || processorIsGeneric)
        return 1;
    // A negative version from the processor is raised to 0, while 1 stands for no processor or the
    // generic one.
    return juce::jmax (0, processor->getFirmwareVersion());
}

float Convolver::getDSPworkload()
{
    if (processor == nullptr)
    {
        VornaLog::write ("dsp_drumel is nullptr");
        return 0.0f;
    }
    return processorIsGeneric ? 0.0f : processor->getDSPworkload (1, 0);
}

void Convolver::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The null test matters because the manager may not exist either, and two null pointers would
    // compare equal.
    if (source != nullptr && source == getSharedAudioDeviceManagerIfCreated())
    {
        VornaLog::write ("Something about the audio device changed");
        // The device takes over first and the filters are requested afterwards; the request is
        // made on every change, whether or not a clock was running.
        takeOpenedDevice();
        requestFilterReset();
    }
}

//==============================================================================
bool Convolver::handleOSC (const juce::String&, const oscpkt::Message& message, const OscAddress& address, bool)
{
    const auto& args = message.getArguments();
    // OSC carries a boolean in the type tag itself, T or F, with no data behind it. A missing
    // argument or one of another type therefore reads as false in isTrueAt.
    auto isBoolAt = [&args] (size_t i) { return i < args.size() && (args[i].type == 'T' || args[i].type == 'F'); };
    auto isTrueAt = [&args] (size_t i) { return i < args.size() && args[i].type == 'T'; };

    // Handled ahead of the setting check and without creating a processor, so offline mode can be
    // switched at any time. A message with no argument turns it off.
    if (isMessage (address, ConvolverAddresses::offlineMode))
    {
        offline = isTrueAt (0);
        return true;
    }

    // With the setting at 0 every other message, whatever its address, stops playback and releases
    // the song. A setting that is absent counts as 1 and lets messages through.
    if (getAppSettings()->getIntValue ("DemoModeAvailable", 1) == 0)
    {
        if (ensureProcessor())
        {
            processor->startPlayback (false);
            processor->releasePlayback();
        }
        return true;
    }

    // The processor takes filter taps only while it runs with a song loaded, so whatever the
    // filter cycle sent before is resent in full once it starts running or loads a song.
    if (isMessage (address, ConvolverAddresses::startPlayback))
    {
        if (ensureProcessor())
            processor->startPlayback (isTrueAt (0));
    }
    else if (isMessage (address, ConvolverAddresses::startConvolver))
    {
        if (ensureProcessor())
        {
            processor->setRunning (isTrueAt (0));
            // Only a start asks for the filters again; a stop leaves them as they are.
            if (isTrueAt (0))
                requestFilterReset();
        }
    }
    else if (isMessage (address, ConvolverAddresses::switchPlaybackFiles))
    {
        if (! ensureProcessor())
            return true;
        // A string argument names the files to load, and a missing second argument counts as
        // false. With no argument, or a first one that is not a string, the current playback is
        // released instead.
        if (! args.empty() && (args[0].type == 's' || args[0].type == 'S'))
        {
            processor->switchPlaybackFiles (juce::String::fromUTF8 (args[0].text.c_str()), isBoolAt (1) && isTrueAt (1));
            requestFilterReset();
        }
        else
        {
            processor->releasePlayback();
        }
    }
    // Addresses that match none of the branches also return true, as do messages for which no
    // processor could be made.
    return true;
}
