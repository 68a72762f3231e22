#pragma once

#include "FftPlan.h"
#include "FilterMatrix.h"
#include "ScaledFilterBank.h"
#include "Spectrum.h"
#include "VORNA_drumel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

// The signal processor on the computer's own audio output: every input channel (a track of
// the demo song it plays itself) is filtered into every output by that pair's filter and
// gain in the frequency domain, with a crossfade from the previous block's filters, a
// limiter per ear pair, per-user output equalisers and level meters.
//
// Filters reach the audio thread through the pending matrix (written by write_filter) and
// the scaled filter bank, which holds every slot's filter times its gain in split form in
// three roles: pending, active (this block's) and previous (the block before's, for the
// crossfade). The writer prepares a filter once; before a block the audio thread takes the
// pending ones by moving buffer numbers. The audio callback only tries the callback lock
// and skips the block when it is busy (initialisation, song change, device start).
//
// A block longer than 64 samples runs as equal partitions of 32 to 64 samples, each
// convolved by overlap-save with transforms of 128: the same output as one transform of N
// over the whole block, but every filter spectrum is a quarter of the size at block 512 and
// stays in the processor's cache, and only the first partition, which holds the crossfade,
// needs the previous filters.
class VORNA_drumel_CPU : public VORNA_drumel,
                         public juce::AudioIODeviceCallback,
                         public juce::ChangeListener
{
public:
    static constexpr int filterTaps = 64;
    static constexpr int crossfadeLength = 32;
    static constexpr int maxOutputs = 2 * maxUsers;
    static constexpr int maxChannels = 64; // meters and the mix block of one block
    static constexpr int stagesPerTrack = 4;

    // How the song player gets its audio formats: the platform's media decoder, which must
    // handle "mp3", registers first; when it does not, the user is warned once, with a
    // message box of this title, text and button.
    struct AudioFormatSetup
    {
        std::function<void (juce::AudioFormatManager&)> registerPlatformDecoder;
        std::function<void (const juce::String& title, const juce::String& text, const juce::String& button)> warn;

        // The decoder of this platform, and an alert window shown on the message thread.
        static AudioFormatSetup platformDefault();
    };

    static constexpr const char* missingDecoderTitle = "Error";
    static constexpr const char* missingDecoderText = "Your system seems missing a necessary coded to play the included audio files";
    static constexpr const char* missingDecoderButton = "OK";

    explicit VORNA_drumel_CPU (AudioFormatSetup formatSetup = AudioFormatSetup::platformDefault());
    ~VORNA_drumel_CPU() override;

    bool write_filter (int user, int input, const float* leftTaps, const float* rightTaps,
                       float leftGain, float rightGain, float leftScale, float rightScale) override;
    bool write_input_IIR (int track, int stage, const float* coefficients) override;
    bool write_output_IIR (int user, int stage, const float* coefficients) override;
    void startPlayback (bool on) override;
    void setRunning (bool on) override;
    void releasePlayback() override;
    void switchPlaybackFiles (juce::String songName, bool directOutputs) override;
    void mix (juce::AudioBuffer<float>& block) override;
    float GetAverageInput (int input) override;
    float GetPeakUserLeft (int user) override;
    float GetRMSUserLeft (int user) override;
    float GetPeakInput (int input) override;
    float GetPeakUserRight (int user) override;
    float GetRMSUserRight (int user) override;
    bool isReady() override;
    void enableInputIIR (int input, int stage, bool enabled) override;
    void enableOutputIIR (int user, int stage, bool enabled) override;
    void setCueOutput (int user, int cueChannel) override;

    // Negative counts keep the current inputs, or twice the current users, as outputs.
    virtual void initialise (int inputs, int outputs, int blockSize, int sampleRate);
    virtual int getNumberOfCores() { return 4; }
    virtual int getNumberOfThreads() { return 4; }
    virtual void printCoreLoad() {}
    virtual bool isLoaded() { return loaded.load(); }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    // For tests and the host's diagnostics. The FFT size is that of a transform over a whole
    // block; the block loop transforms partitions of getPartitionSize() samples with FFTs
    // of getPartitionFftSize().
    int getBlockSize() const noexcept { return blockSize; }
    int getFftSize() const noexcept { return fftSize; }
    int getPartitionSize() const noexcept { return partitionSize; }
    int getPartitionFftSize() const noexcept { return partitionFftSize; }
    int getNumberOfOutputs() const noexcept { return numOutputs.load(); }
    int getNumberOfTracks() const noexcept { return transports.size(); }
    int getTotalTrackChannels() const noexcept { return totalChannels; }
    bool isTrackStereo (int track) const noexcept { return juce::isPositiveAndBelow (track, (int) stereoFlags.size()) && stereoFlags[(size_t) track]; }
    juce::int64 getTrackPosition (int track) const;
    juce::int64 getTrackLength (int track) const;
    bool isBypassed() const noexcept { return bypass.load(); }
    bool isPlaybackOn() const noexcept { return playback.load(); }
    bool isRunning() const noexcept { return running.load(); }
    float getLimiterGain (int output) const noexcept;
    int getNumberOfOutputEqualiserStages (int user) const;
    juce::CriticalSection& getCallbackLock() noexcept { return callbackLock; }

    // The messages logged when a song has no tracks at all, for the host and the tests.
    static juce::String foundFilesMessage (int count) { return "Found " + juce::String (count) + " files \n"; }

    // Song names are looked up among the embedded assets and on disk: only a plain name,
    // without path separators or wildcard characters, may go into a search pattern.
    static bool isPlainSongName (const juce::String& name);

    // One biquad record a0, a1, a2, b0, b1, b2, normalised by a0 in double precision;
    // false for no record or a0 = 0.
    static bool toCoefficients (const float* record, juce::IIRCoefficients& out);

protected:
    // Fills the mix block with this block's input channels and returns their count: the
    // demo song's tracks when playback is on and there are any, else the block's channel
    // count of silence.
    virtual int renderInputs (int deviceChannels);
    juce::AudioBuffer<float>& getMixBlock() noexcept { return mixBlock; }

private:
    struct TrackChain
    {
        juce::IIRFilter filters[stagesPerTrack][2]; // stage, channel
    };

    // Demo playback (song search, loading, per-block rendering).
    void registerFormats (const AudioFormatSetup& setup);
    void releaseTracks();
    void loadSong (const juce::String& name, bool directOutputs);
    juce::Array<juce::File> findSongFiles (const juce::String& name) const;
    void findEmbeddedTracks (const juce::String& name, juce::OwnedArray<juce::InputStream>& streams, juce::StringArray& names) const;
    std::unique_ptr<juce::AudioFormatReader> createEmbeddedReader (std::unique_ptr<juce::InputStream> stream, const juce::String& assetName);
    void prepareTracks();
    int renderTracks (int deviceChannels);
    void resetTrackFilters (TrackChain& chain);

    // Block processing helpers.
    void transformInputs (int numInputsUsed);
    void convolveOutput (int output, int numInputsUsed, bool normalMode, bool filtersChanged, float* yNew);
    // How an ear pair's sums are made before the outputs' loop: not at all (each ear on
    // its own there), with the active filters, or with the active and previous ones.
    enum class PairSum : unsigned char { none, settled, fading };
    PairSum pairSumFor (int leftOutput, int used, bool filtersChanged);
    void sumEarPairs (int outputs);
    float* pairSumsOf (int output) noexcept;
    void convolveEarPair (int leftOutput, float* yLeft);
    bool sharesActiveInputs (int leftOutput) const noexcept;
    const float* const* partitionInputs (const float* const* pairInputs, int count, int partition, std::vector<const float*>& shifted) const;
    int gatherPairs (bool previousFilters, int output, int numInputsUsed, const float** inputs, const float** filterRows);
    void gatherActivePairs (int outputs, int numInputsUsed);
    void inverseOfSum (const float* split, float* samples);
    void limitOutput (int output, float* yNew);
    void writeOutput (int output, const float* yNew, juce::AudioBuffer<float>& block);
    void runOutputEqualisers (juce::AudioBuffer<float>& block, int outputs);
    void measureOutputs (juce::AudioBuffer<float>& block, bool measure);
    void clearMeters();
    static float toDecibels (float linear);
    static float meterAt (const std::array<std::atomic<float>, maxChannels>& meters, int index, int count);

    juce::CriticalSection callbackLock;
    std::atomic<bool> needsReInit { true }, playback { false }, running { false }, loaded { false }, bypass { false };
    std::atomic<bool> everLoaded { false };
    int processedBlocks = 0;
    bool firstBlock = true;
    bool channelMismatchLogged = false;

    // One limiter state per output.
    std::array<float, maxOutputs> limiterGain {}, limiterPreviousGain {};

    int blockSize = 512;
    int sampleRate = 44100;
    int fftSize = 0;                    // of a transform over the whole block
    int partitionSize = 0, partitions = 0, partitionFftSize = 0, keep = 0;
    int numBins = 0, lanes = 0;         // of the partitions' transforms
    std::atomic<int> numOutputs { 0 };
    std::unique_ptr<FftPlan> plan;      // of the partitions' size
    std::unique_ptr<FftPairPlan> pairPlan; // two inputs' or an ear pair's transforms at once
    AlignedArray<float> pairSpectrum;   // its spectrum: the real parts, then the imaginary ones
    int historyChannels = 0;
    size_t historyStride = 0;
    AlignedArray<float> inputHistory;   // per input its last keep samples, then this block's
    FilterMatrix pending;
    ScaledFilterBank filters;
    bool activeDiffersFromPrevious = true;
    AlignedArray<float> splitInputs;    // per partition and input its spectrum, split
    size_t partitionStride = 0;         // floats from one partition's spectra to the next's
    AlignedArray<float> splitSum, splitSumOld;
    AlignedArray<float> pairSums;       // per output its partitions' sums, for the ear pairs summed first
    AlignedArray<float> pairOldSums;    // per output its first partition's sum with the previous filters
    std::array<PairSum, maxOutputs> pairSum {}; // at a left ear
    AlignedArray<ComplexBin> bins;      // transform work space
    // keep + B samples each: the block's output from keep on, the partitions' transforms
    // written from the last to the first over the overlap of the one before. outputNew
    // holds a right ear's samples historyStride after the left one's.
    AlignedArray<float> outputNew, outputOld;
    std::vector<const float*> shiftedInputs; // a later partition's input spectra
    // Per output the inputs and active filters of its slots of gain other than 0.
    std::vector<const float*> activePairInputs, activePairFilters;
    std::vector<int> activePairCounts;
    bool activePairsStale = true;
    int activePairsUsed = -1;
    std::vector<const float*> oldPairInputs, oldPairFilters;
    std::vector<const float*> pairOldFilters; // per output, as the active ones, for fading pairs

    // Per user: one left and one right chain of equaliser stages. Chains grow only under
    // the callback lock, so the audio thread never runs a chain while it is reallocated.
    std::vector<std::pair<std::unique_ptr<juce::OwnedArray<juce::IIRFilter>>,
                          std::unique_ptr<juce::OwnedArray<juce::IIRFilter>>>> outputEqualisers;

    std::array<std::atomic<float>, maxChannels> userRms {}, userPeak {}, inputRms {}, inputPeak {};
    std::atomic<int> numInputMeters { 0 };

    juce::AudioBuffer<float> mixBlock { 1, 1 };
    juce::AudioBuffer<float> deviceBlock;   // the engine renders here, then copies to the device
    juce::AudioBuffer<float> trackScratch;  // one track's block, two channels

    juce::TimeSliceThread readAheadThread { "AudioRead" };
    juce::AudioFormatManager formats;
    juce::String songName;
    juce::Array<juce::File> foundFiles;
    juce::OwnedArray<TrackChain> chains;
    juce::OwnedArray<juce::AudioTransportSource> transports;
    juce::OwnedArray<juce::AudioFormatReaderSource> readerSources;
    std::vector<bool> stereoFlags;
    int totalChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VORNA_drumel_CPU)
};
