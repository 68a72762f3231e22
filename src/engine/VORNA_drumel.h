#pragma once

#include "messaging/RscReadWriteLock.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The mixing engine's one interface to its signal processor: filters, equalisers, demo
// playback, block processing and levels.
//
// This base is also the generic processor: every operation has a fixed result and no
// effect, so the rest of the system runs without any signal processing. Its meters read a
// test pattern (a peak of -index dB, an RMS or average 6 dB below), so that every user and
// input shows a distinct level. User, input and stage indexes count from 0; user u owns
// outputs 2u and 2u + 1.
class VORNA_drumel
{
public:
    static constexpr int maxUsers = 16;
    static constexpr int maxInputs = 64;

    VORNA_drumel();
    virtual ~VORNA_drumel();

    // Sizes the processor. Users above 16 and inputs above 64 are reduced with a log line,
    // and the counts in force are written back to the caller's variables. Counts within
    // the limits, negative ones included, are stored as given; nothing here allocates with them.
    void setUp (int& length, int& users, int& inputs, int logLevel);

    // Two arrays of at least the processor's filter length, one per ear; the gain applied
    // to an ear is the product of its gain and scale.
    virtual bool write_filter (int user, int input, const float* leftTaps, const float* rightTaps,
                               float leftGain, float rightGain, float leftScale, float rightScale);
    virtual bool write_filter_direct (int user, int input, const float* leftTaps, const float* rightTaps, int numTaps);

    // One biquad section as six floats a0, a1, a2, b0, b1, b2 (the denominator first).
    virtual bool write_input_IIR (int input, int stage, const float* coefficients);
    virtual bool write_output_IIR (int user, int stage, const float* coefficients);

    virtual void print_filter_status();
    virtual bool SyncFilterStatus (juce::String status);
    virtual bool ResetDSP (int mode);

    virtual void startPlayback (bool on);
    virtual void setRunning (bool on);
    virtual void releasePlayback();
    virtual void switchPlaybackFiles (juce::String songName, bool directOutputs);

    virtual void mix (juce::AudioBuffer<float>& block);

    virtual void PrintDSPworkload();
    virtual juce::String PrintMessagefromDSP();
    virtual void PrintTimer();

    // Levels in dB.
    virtual float GetAverageInput (int input);
    virtual float GetPeakUserLeft (int user);
    virtual float GetRMSUserLeft (int user);
    virtual float GetPeakInput (int input);
    virtual float GetPeakUserRight (int user);
    virtual float GetRMSUserRight (int user);

    virtual float getDSPworkload (int average, int core);
    virtual int getFirmwareVersion();
    virtual bool isReady();
    virtual int getNumberOfUsers();
    virtual int getNumberOfInputs();
    virtual int getNumberOfAvailableInputIIRs();
    virtual int getNumberOfAvailableOutputIIRs();
    virtual void enableInputIIR (int input, int stage, bool enabled);
    virtual void enableOutputIIR (int user, int stage, bool enabled);

    virtual int enable_limiter (int user);
    virtual bool is_limiter_enabled();
    virtual int disable_limiter();
    virtual int enable_compressor (int user);
    virtual bool is_compressor_enabled();
    virtual int disable_compressor();
    virtual int set_limiter (int user, float thresholdDb, float releaseMs);
    virtual int set_compressor (int user, float thresholdDb, float ratio, float attackMs, float releaseMs);
    virtual int set_RMS_detect_averaging (int user, float milliseconds);
    virtual float get_reduction_dB (int user);
    virtual float get_reduction_lin (int user);

    // -1: not available.
    virtual int get_missed_blocks();
    virtual int getFilterTimeouts();

    virtual bool flushFilterForMix (int mix);
    virtual void setCueOutput (int user, int cueChannel);

protected:
    RscReadWriteLock engineLock; // guards the sizes while setUp writes them
    int logLevel = 0;
    std::atomic<int> numUsers { 0 };  // read without the lock
    std::atomic<int> numInputs { 0 };
    int blockOrFilterLength = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNA_drumel)
};
