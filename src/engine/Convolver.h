#pragma once

#include "VORNA_drumel.h"
#include "messaging/OscMessageHandler.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>
#include <vector>

class BlockClockDevice;
class VornaGorvelHardwareControl;

namespace ConvolverAddresses
{
    constexpr const char* prefix = "/VORNAgorvel/convolver";
    constexpr const char* offlineMode = "/VORNAgorvel/convolver/offlineMode";
    constexpr const char* startPlayback = "/VORNAgorvel/convolver/startPlayback";
    constexpr const char* startConvolver = "/VORNAgorvel/convolver/startConvolver";
    constexpr const char* switchPlaybackFiles = "/VORNAgorvel/convolver/switchPlaybackFiles";
}

// The engine's host of its signal processor: picks the implementation for the unit's device
// type (on the application the CPU engine on the shared audio device), sets it up, and
// forwards filters, equalisers, playback and level reads to it with the checks the rest of
// the engine relies on. In offline mode filter and equaliser writes succeed untouched.
class Convolver : public OscMessageHandler,
                  public juce::ChangeListener
{
public:
    Convolver();
    ~Convolver() override;

    bool handleOSC (const juce::String& source, const oscpkt::Message& message,
                    const OscAddress& address, bool relayed) override;

    virtual void initialise (int taps, int users, int inputs, int processorLogLevel);
    virtual bool setFilters (int user, int input, float leftGain, float leftScale, const float* leftTaps,
                             float rightGain, float rightScale, const float* rightTaps);
    virtual void unusedOperation() {}
    virtual void mix (juce::AudioBuffer<float>& block);
    virtual bool isReady();
    virtual int getNumberOfInputsFirst() { return getNumberOfInputs(); }
    virtual bool write_input_IIR (int input, int stage, const float* coefficients);
    virtual bool write_output_IIR (int user, int stage, const float* coefficients);
    virtual void enableInputIIR (int input, int stage, bool enabled);
    virtual void enableOutputIIR (int user, int stage, bool enabled);
    virtual int getNumberOfInputs();
    virtual int getNumberOfUsers();
    virtual int getNumberOfAvailableInputIIRs();
    virtual int getNumberOfAvailableOutputIIRs();
    virtual void setCueOutput (int user, int cueChannel);
    virtual void setCueUser (int user);
    virtual bool isDSPReset();
    virtual float GetAverageInput (int input);
    virtual float GetPeakUserLeft (int user);
    virtual float GetPeakInput (int input);
    virtual float GetPeakUserRight (int user);
    virtual float GetRMSUserRight (int user);
    virtual float GetRMSUserLeft (int user);
    virtual void flushFilterForMix (int mix);

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void resetDSP();
    void chooseImplementation (int processorLogLevel);
    void setHardwareControl (VornaGorvelHardwareControl* hardware) { hardwareControl = hardware; }

    // The engine's figures for the unit's status (a unit's DSP engine supplies its own).
    virtual int getFilterTimeouts();
    virtual int getMissedBlocks();
    int getFirmwareVersion();
    virtual float getDSPworkload();

    // For the engine's diagnostics and the tests.
    bool isOffline() const noexcept { return offline.load(); }

    // True while an engine of the process runs on its own block clock, no audio output
    // device being open (the window says so).
    static bool isOnBlockClock();
    BlockClockDevice* getBlockClock() const noexcept { return blockClock.get(); }
    VORNA_drumel* getProcessor() const noexcept { return processor.get(); }
    int getFilterTaps() const noexcept { return filterTaps; }

private:
    bool ensureProcessor();
    void setUpCpuImplementation();
    void startBlockClock();
    void stopBlockClock();
    // A device opened by now (the audio settings) takes over from the block clock.
    void takeOpenedDevice();
    static void logDeviceState (juce::AudioIODevice& device);

    std::atomic<bool> offline { false };
    std::unique_ptr<VORNA_drumel> processor;
    // Declared after the processor, so that it stops before the processor goes.
    std::unique_ptr<BlockClockDevice> blockClock;
    bool processorIsGeneric = false;
    int filterTaps = 0;
    std::vector<float> leftFilter, rightFilter;
    int users = 1, inputs = 1;
    std::atomic<bool> resetDone { false };
    VornaGorvelHardwareControl* hardwareControl = nullptr;
    bool listening = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Convolver)
};
