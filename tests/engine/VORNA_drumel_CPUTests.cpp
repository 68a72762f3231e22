/*
 * Exercises the CPU engine from song loading to finished blocks. Most tests write noise tracks to
 * disk as a song, load it by name, call mix block by block and compare the output with a
 * convolution summed directly in the time domain. That comparison relies on one rule: sample k of
 * block b belongs to track position b * blockSize + k, counted from the first mix after the load,
 * and silent blocks advance the position too. Other tests use the built-in song, the log, the
 * meters, or a fake device that drives the callback. Two tests let a second thread write filters
 * or equalisers while blocks run.
 */
#include "FakeAudioDevice.h"
#include "TestHelpers.h"
#include "engine/VORNA_drumel_CPU.h"
#include "assets/EmbeddedAssets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <thread>

namespace
{
    // A song of float WAV tracks in a folder below the documents folder, removed afterwards.
    struct SongOnDisk
    {
        // The files are WAV data whatever their extension.
        SongOnDisk (const juce::String& songName, const std::vector<std::vector<float>>& tracks, const juce::String& extension = "wav")
            : folder (juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("songs-" + songName))
        {
            // Tracks are numbered from 1 with two digits, so the song PassThrough gives
            // PassThrough_01.wav and PassThrough_02.wav in the folder songs-PassThrough. The
            // engine is later given only the song name and has to find these files by it.
            folder.createDirectory();
            int number = 1;
            for (const auto& samples : tracks)
            {
                const auto file = folder.getChildFile (songName + "_" + juce::String (number++).paddedLeft ('0', 2) + "." + extension);
                juce::WavAudioFormat wav;
                // The writer takes over the output stream. Both go at the end of each pass, which
                // completes the WAV header and closes the file before an engine opens it. With 32
                // bits JUCE writes float samples, so the tracks keep the exact values the tests
                // compare against.
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 32, {}, 0));
                juce::AudioBuffer<float> buffer (1, (int) samples.size());
                buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
                writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
            }
        }

        // Tests declare the song before the engine that plays it, so the engine is destroyed first
        // and no longer reads the files when the folder is deleted.
        ~SongOnDisk() { folder.deleteRecursively(); }

        juce::File folder;
    };

    // Maps nextFloat, which lies from 0 up to but not including 1, to the range from -amplitude to
    // amplitude: 0.75 at amplitude 0.2 gives 0.1. The same seed repeats the same samples, so a
    // failure can be reproduced; different seeds keep tracks and filters distinguishable.
    std::vector<float> noise (int length, float amplitude, juce::int64 seed)
    {
        juce::Random random (seed);
        std::vector<float> samples ((size_t) length);
        for (auto& s : samples)
            s = amplitude * (2.0f * random.nextFloat() - 1.0f);
        return samples;
    }

    // Must stay longer than the stretch a comparing test plays, because the expected values are
    // read straight from the vectors and know nothing of looping. The longest such run is 40
    // blocks of 256, which is 10240 samples.
    constexpr int trackLength = 16384;

    // A stand-in for the platform's media decoder: it claims ".mp3" files and reads WAV data.
    struct WavDataAsMp3Format : public juce::AudioFormat
    {
        WavDataAsMp3Format() : juce::AudioFormat ("MP3 file", ".mp3") {}

        juce::Array<int> getPossibleSampleRates() override { return wav.getPossibleSampleRates(); }
        juce::Array<int> getPossibleBitDepths() override { return wav.getPossibleBitDepths(); }
        bool canDoStereo() override { return true; }
        bool canDoMono() override { return true; }
        juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
        {
            // A file that is not WAV data gives a null reader here, which is how the decoder test
            // produces a track that cannot be opened.
            return wav.createReaderFor (stream, deleteStreamIfOpeningFails);
        }
        // Reading is all the tests need from this format; SongOnDisk writes its files through the
        // WAV format even when they are named .mp3.
        juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&, int) override
        {
            return nullptr;
        }

        juce::WavAudioFormat wav;
    };
}

class VORNA_drumel_CPUTests : public juce::UnitTest
{
public:
    VORNA_drumel_CPUTests() : juce::UnitTest ("VORNA_drumel_CPU", "engine") {}

    // An engine at this block size with a song of these tracks loaded and running.
    std::unique_ptr<VORNA_drumel_CPU> makeLoadedEngine (int blockSize, const juce::String& song, bool direct = false)
    {
        auto engine = std::make_unique<VORNA_drumel_CPU>();
        // The arguments are inputs, outputs, block size and sample rate, so this is one user with
        // two ears. Tests with more users call initialise again afterwards with a larger output
        // count and only then write their filters.
        engine->initialise (24, 2, blockSize, 44100);
        engine->switchPlaybackFiles (song, direct);
        engine->setRunning (true);
        return engine;
    }

    void runTest() override
    {
        beginTest ("the FFT size is the power of two that holds a block and the filter");
        {
            // The size has to hold the block plus the tail of a 64-tap filter. A block of 64 needs
            // 64 + 63 = 127 and fits in 128, while 128 + 63 = 191 already takes 256.
            const int cases[][2] = { { 1024, 2048 }, { 512, 1024 }, { 64, 128 }, { 128, 256 } };
            for (const auto& c : cases)
            {
                VORNA_drumel_CPU engine;
                engine.initialise (2, 2, c[0], 44100);
                expectEquals (engine.getFftSize(), c[1]);
            }
        }

        beginTest ("unit filters with identity gains pass the input at unity for every block size; the first three blocks are silent");
        {
            const auto track0 = noise (trackLength, 0.3f, 1);
            const auto track1 = noise (trackLength, 0.2f, 2);
            const SongOnDisk song ("PassThrough", { track0, track1 });

            // The engine is made anew for each size, so every pass starts at the beginning of the
            // song with the starting mute in force.
            for (int blockSize : { 64, 128, 512, 1024 })
            {
                auto engine = makeLoadedEngine (blockSize, "PassThrough");
                expectEquals (engine->getNumberOfTracks(), 2);
                juce::AudioBuffer<float> block (2, blockSize);
                // Three silent blocks are followed by three compared ones. The tracks run on
                // during the mute: at block size 64 the first audible block starts at sample 192,
                // not at 0.
                for (int b = 0; b < 6; ++b)
                {
                    engine->mix (block);
                    expectEquals (block.getNumChannels(), 2);
                    if (b < 3)
                    {
                        // This form of getMagnitude covers all channels, so both ears have to be
                        // silent.
                        expectEquals (block.getMagnitude (0, blockSize), 0.0f, "muted block " + juce::String (b));
                        continue;
                    }
                    float worst = 0.0f;
                    for (int k = 0; k < blockSize; ++k)
                    {
                        // Before any filter is written, input 0 reaches only the left ear and
                        // input 1 only the right. Each ear is therefore compared with its own
                        // track, and leakage between them would count as an error.
                        worst = juce::jmax (worst, std::abs (block.getSample (0, k) - track0[(size_t) (b * blockSize + k)]));
                        worst = juce::jmax (worst, std::abs (block.getSample (1, k) - track1[(size_t) (b * blockSize + k)]));
                    }
                    expectLessThan (worst, 1.0e-5f, "block size " + juce::String (blockSize) + ", block " + juce::String (b));
                }
                // The meter describes the block mixed last, so it is compared with the peak of the
                // buffer still at hand. A peak of 0.3 reads about -10.5 dB.
                expectWithinAbsoluteError (engine->GetPeakUserLeft (0), 20.0f * std::log10 (block.getMagnitude (0, 0, blockSize)), 0.01f);
            }
        }

        beginTest ("a block equals the direct convolution of the inputs with the written 64-tap filters");
        {
            const int blockSize = 256;
            const auto x0 = noise (trackLength, 0.1f, 3);
            const auto x1 = noise (trackLength, 0.1f, 4);
            const SongOnDisk song ("Convolution", { x0, x1 });
            auto engine = makeLoadedEngine (blockSize, "Convolution");

            std::vector<float> taps[2][2]; // input, ear
            const float gains[2][2] = { { 0.5f, 0.8f }, { 0.7f, 0.3f } };
            for (int i = 0; i < 2; ++i)
                for (int ear = 0; ear < 2; ++ear)
                {
                    // Seeds 10 to 13 give each input and ear its own filter, so swapped ears or
                    // inputs cannot pass. The strong first tap set below makes an error in delay
                    // stand out as well.
                    taps[i][ear] = noise (64, 0.15f, 10 + 2 * i + ear);
                    taps[i][ear][0] = 0.6f;
                }
            for (int i = 0; i < 2; ++i)
                expect (engine->write_filter (0, i, taps[i][0].data(), taps[i][1].data(), gains[i][0], gains[i][1], 1.0f, 1.0f));

            juce::AudioBuffer<float> block (2, blockSize);
            float worst = 0.0f;
            for (int b = 0; b < 8; ++b)
            {
                engine->mix (block);
                if (b < 3) // the new filters arrive in the first block and are in both filter sets from the second
                    continue;
                for (int ear = 0; ear < 2; ++ear)
                    for (int k = 0; k < blockSize; ++k)
                    {
                        // The position in the song, not in the block: block 3 starts at n = 768.
                        // The sum reaches back up to 63 samples, so the first samples of a block
                        // depend on the block before, and a wrong overlap between blocks would
                        // show there.
                        const int n = b * blockSize + k;
                        // Summed in double so that rounding in the reference stays well below the
                        // tolerance.
                        double expected = 0.0;
                        for (int i = 0; i < 2; ++i)
                        {
                            const auto& x = i == 0 ? x0 : x1;
                            for (int t = 0; t < 64 && t <= n; ++t)
                                expected += gains[i][ear] * taps[i][ear][(size_t) t] * x[(size_t) (n - t)];
                        }
                        worst = juce::jmax (worst, (float) std::abs (expected - block.getSample (ear, k)));
                    }
            }
            expectLessThan (worst, 1.0e-4f);
            // A limiter gain below 1 would scale the block and spoil the comparison, so the quiet
            // levels are part of the test's setup. The same holds for the low amplitudes in the
            // tests that follow.
            expectEquals (engine->getLimiterGain (0), 1.0f, "the quiet mix leaves the limiter at full gain");
        }

        beginTest ("a filter or gain change fades in over 32 samples of the block that carries it; other outputs stay plain");
        {
            const int blockSize = 128, changeBlock = 6;
            const auto x0 = noise (trackLength, 0.1f, 21);
            const auto x1 = noise (trackLength, 0.1f, 22);
            const SongOnDisk song ("Crossfade", { x0, x1 });

            // Filters and gains per input and output (two users): before and after the change.
            struct Mix
            {
                // Indexed by input, then output. Outputs come in pairs, with user u on 2 * u for
                // the left ear and 2 * u + 1 for the right.
                std::vector<float> taps[2][4];
                float gains[2][4];
            };
            Mix before;
            for (int i = 0; i < 2; ++i)
                for (int o = 0; o < 4; ++o)
                {
                    before.taps[i][o] = noise (64, 0.1f, 30 + 4 * i + o);
                    before.gains[i][o] = 0.3f + 0.1f * (float) o;
                }

            // newTaps and newGain touch only input 0 on output 0. With everything set, the loop
            // further down replaces those values along with all the others.
            struct Change { const char* name; bool newTaps; float newGain; bool everything; };
            const Change changes[] = {
                { "new taps of input 0, user 0 left", true, 0.3f, false },
                { "a new gain of input 0, user 0 left", false, 0.9f, false },
                { "nothing new", false, 0.3f, false },
                { "every filter and gain of every output new", true, 0.6f, true },
            };
            for (const auto& change : changes)
            {
                auto engine = makeLoadedEngine (blockSize, "Crossfade");
                // Raises the output count from 2 to 4 so there is a second user whose outputs have
                // to stay untouched by a change for user 0. The filters follow after this call.
                engine->initialise (24, 4, blockSize, 44100);
                auto write = [&] (const Mix& m, int user, int input)
                {
                    engine->write_filter (user, input, m.taps[input][2 * user].data(), m.taps[input][2 * user + 1].data(),
                                          m.gains[input][2 * user], m.gains[input][2 * user + 1], 1.0f, 1.0f);
                };
                for (int user = 0; user < 2; ++user)
                    for (int input = 0; input < 2; ++input)
                        write (before, user, input);

                Mix after = before;
                if (change.newTaps)
                    after.taps[0][0] = noise (64, 0.1f, 99);
                // 0.3 equals the gain already in place for this output, so the cases named for
                // taps alone and for nothing new leave the gain as it was. Rewriting identical
                // data must not disturb the sound.
                after.gains[0][0] = change.newGain;
                if (change.everything)
                    for (int i = 0; i < 2; ++i)
                        for (int o = 0; o < 4; ++o)
                        {
                            after.taps[i][o] = noise (64, 0.1f, 200 + 4 * i + o);
                            after.gains[i][o] = 0.7f - 0.1f * (float) o;
                        }

                // The reference for one output at song position n: both inputs, each through its
                // 64 taps and its gain. The bound t <= n keeps the index from going before the
                // start of the track.
                auto direct = [&] (const Mix& m, int o, int n)
                {
                    double sum = 0.0;
                    for (int i = 0; i < 2; ++i)
                    {
                        const auto& x = i == 0 ? x0 : x1;
                        for (int t = 0; t < 64 && t <= n; ++t)
                            sum += m.gains[i][o] * m.taps[i][o][(size_t) t] * x[(size_t) (n - t)];
                    }
                    return sum;
                };

                juce::AudioBuffer<float> block (4, blockSize);
                float worst = 0.0f;
                for (int b = 0; b <= changeBlock + 2; ++b)
                {
                    // The write comes right before the mix of block 6, so the change has to start
                    // at sample 768 exactly. In the single changes only user 0 and input 0 are
                    // rewritten; the right ear receives its old values again and has to stay
                    // plain.
                    if (b == changeBlock)
                        for (int user = 0; user < (change.everything ? 2 : 1); ++user)
                            for (int input = 0; input < (change.everything ? 2 : 1); ++input)
                                write (after, user, input);
                    engine->mix (block);
                    // Checking starts one block before the change, to prove the old filters were
                    // fully in place, and goes on for two blocks after it.
                    if (b < changeBlock - 1)
                        continue;
                    for (int o = 0; o < 4; ++o)
                        for (int k = 0; k < blockSize; ++k)
                        {
                            const int n = b * blockSize + k;
                            double expected = direct (b < changeBlock ? before : after, o, n);
                            if (b == changeBlock && k < 32)
                            {
                                // The weight runs from old to new: k = 0 is still all old, k = 8
                                // is one quarter new, k = 31 is 31/32 new, and from k = 32 the new
                                // filter stands alone. Both sides are convolutions over the full
                                // input history, not over a history that begins at the change.
                                const double w = k / 32.0;
                                expected = w * expected + (1.0 - w) * direct (before, o, n);
                            }
                            worst = juce::jmax (worst, (float) std::abs (expected - block.getSample (o, k)));
                        }
                }
                expectLessThan (worst, 1.0e-5f, change.name);
            }
        }

        beginTest ("blocks run as partitions of 32 to 64 samples; every block size gives the direct convolution and the crossfade");
        {
            const auto x0 = noise (trackLength, 0.1f, 51);
            const auto x1 = noise (trackLength, 0.1f, 52);
            const SongOnDisk song ("Partitions", { x0, x1 });

            // Block size, partition size, partition FFT size: a block that divides into no
            // partitions of 32 to 64 samples runs whole.
            const int cases[][3] = { { 32, 32, 128 }, { 48, 48, 128 }, { 64, 64, 128 }, { 96, 48, 128 }, { 100, 50, 128 },
                                     { 127, 127, 256 }, { 441, 63, 128 }, { 480, 60, 128 }, { 1024, 64, 128 } };
            for (const auto& c : cases)
            {
                const int blockSize = c[0], changeBlock = 5;
                auto engine = makeLoadedEngine (blockSize, "Partitions");
                engine->initialise (24, 4, blockSize, 44100);
                const auto name = "block " + juce::String (blockSize);
                expectEquals (engine->getPartitionSize(), c[1], name);
                expectEquals (engine->getPartitionFftSize(), c[2], name);

                // Per round, input and output: taps and gain. User 1's right ear does not hear
                // input 1, so its ears sum different inputs.
                std::vector<float> taps[2][2][4];
                float gains[2][2][4];
                for (int round = 0; round < 2; ++round)
                    for (int i = 0; i < 2; ++i)
                        for (int o = 0; o < 4; ++o)
                        {
                            taps[round][i][o] = noise (64, 0.15f, 100 * round + 10 * i + o);
                            // Round 1 raises each non-zero gain by 0.1, so output 2 goes from 0.5
                            // to 0.6. The zero for input 1 on output 3 holds in both rounds.
                            gains[round][i][o] = i == 1 && o == 3 ? 0.0f : 0.3f + 0.1f * (float) (o + round);
                        }
                auto write = [&] (int round)
                {
                    for (int user = 0; user < 2; ++user)
                        for (int i = 0; i < 2; ++i)
                            engine->write_filter (user, i, taps[round][i][2 * user].data(), taps[round][i][2 * user + 1].data(),
                                                  gains[round][i][2 * user], gains[round][i][2 * user + 1], 1.0f, 1.0f);
                };
                auto direct = [&] (int round, int o, int n)
                {
                    double sum = 0.0;
                    for (int i = 0; i < 2; ++i)
                        for (int t = 0; t < 64 && t <= n; ++t)
                            sum += gains[round][i][o] * taps[round][i][o][(size_t) t] * (i == 0 ? x0 : x1)[(size_t) (n - t)];
                    return sum;
                };

                // Round 0 has to be written before the first mix, so that the filters have settled
                // by the time checking starts at block 3.
                write (0);
                juce::AudioBuffer<float> block (4, blockSize);
                float worst = 0.0f;
                // Blocks 3 and 4 show the first filters, block 5 the fade and block 6 the new
                // filters on their own.
                for (int b = 0; b <= changeBlock + 1; ++b)
                {
                    if (b == changeBlock)
                        write (1);
                    engine->mix (block);
                    if (b < 3)
                        continue;
                    for (int o = 0; o < 4; ++o)
                        for (int k = 0; k < blockSize; ++k)
                        {
                            const int n = b * blockSize + k;
                            double expected = direct (b < changeBlock ? 0 : 1, o, n);
                            // The fade belongs to the block and not to each partition: in a block
                            // of 1024 only the first of the sixteen partitions contains it. In a
                            // block of 32 it fills the whole block, ending at 31/32, and the next
                            // block is all new.
                            if (b == changeBlock && k < VORNA_drumel_CPU::crossfadeLength)
                            {
                                const double w = k / 32.0;
                                expected = w * expected + (1.0 - w) * direct (0, o, n);
                            }
                            worst = juce::jmax (worst, (float) std::abs (expected - block.getSample (o, k)));
                        }
                }
                expectLessThan (worst, 1.0e-5f, name);
            }
        }

        beginTest ("a full update at a short block reaches every user in the block after it; a later update of one user leaves the others");
        {
            // 16 users and every one of 24 inputs new, then 20 of them, then one user alone: each
            // output fades to its new filters in the next block and keeps them after.
            const int blockSize = 64, users = 16, inputs = 24, outputs = 2 * users;
            // Four tracks feed the first four of the 24 inputs. The rest stay silent but still
            // receive filters, so the amount of data handed over is that of a full update.
            std::vector<std::vector<float>> tracks;
            for (int t = 0; t < 4; ++t)
                tracks.push_back (noise (trackLength, 0.1f, 60 + t));
            const SongOnDisk song ("FullUpdate", tracks);
            auto engine = makeLoadedEngine (blockSize, "FullUpdate");
            engine->initialise (inputs, outputs, blockSize, 44100);

            // Per round, input and output: taps and gain.
            constexpr int rounds = 3;
            std::vector<float> taps[rounds][inputs][outputs];
            float gains[rounds][inputs][outputs];
            for (int round = 0; round < rounds; ++round)
                for (int i = 0; i < inputs; ++i)
                    for (int o = 0; o < outputs; ++o)
                    {
                        // The factor 40 exceeds the 32 outputs and 1000 exceeds the largest value
                        // within a round, 951, so no two filters share a seed.
                        taps[round][i][o] = noise (64, 0.1f, 1000 * round + 40 * i + o);
                        // The gain cycles through ten steps from 0.2 to 0.38. Adding the round
                        // shifts the cycle, so an output's gain for a given input differs between
                        // rounds.
                        gains[round][i][o] = 0.2f + 0.02f * (float) ((o + i + round) % 10);
                    }
            // The round each output's filters come from, before and after the last write.
            std::vector<int> was ((size_t) outputs, 0), now ((size_t) outputs, 0);
            auto write = [&] (int round, int firstUser, int userCount, int inputCount)
            {
                // Has to come before now is changed. Outputs not written this time then have the
                // same round in both vectors, and the fade formula gives them an unchanged sound:
                // when user 5 alone goes back to round 1, only outputs 10 and 11 differ.
                was = now;
                for (int user = firstUser; user < firstUser + userCount; ++user)
                {
                    // With 20 inputs, inputs 20 to 23 keep the filters of the earlier round. The
                    // record in now ignores this, which is harmless only because those inputs
                    // carry no track.
                    for (int i = 0; i < inputCount; ++i)
                        engine->write_filter (user, i, taps[round][i][2 * user].data(), taps[round][i][2 * user + 1].data(),
                                              gains[round][i][2 * user], gains[round][i][2 * user + 1], 1.0f, 1.0f);
                    now[(size_t) (2 * user)] = now[(size_t) (2 * user + 1)] = round;
                }
            };
            // Only the song's tracks sound; the other inputs are silent.
            auto direct = [&] (int round, int o, int n)
            {
                double sum = 0.0;
                for (int i = 0; i < (int) tracks.size(); ++i)
                    for (int t = 0; t < 64 && t <= n; ++t)
                        sum += gains[round][i][o] * taps[round][i][o][(size_t) t] * tracks[(size_t) i][(size_t) (n - t)];
                return sum;
            };

            juce::AudioBuffer<float> block (outputs, blockSize);
            // Counts on through the steps without a reset, because the song keeps playing and the
            // expected values are looked up at b * blockSize + k.
            int b = 0;
            write (0, 0, users, inputs);
            // Four blocks take the engine past its three silent ones and settle the round 0
            // filters before the first step writes.
            for (; b < 4; ++b)
                engine->mix (block);

            struct Step { const char* name; int round, firstUser, userCount, inputCount; };
            // The order matters: each step fades from what the one before left behind. The last
            // goes back to round 1 for one user while the other fifteen stay on round 2.
            const Step steps[] = {
                { "every user, every input", 1, 0, users, inputs },
                { "every user, 20 inputs", 2, 0, users, 20 },
                { "user 5 alone", 1, 5, 1, inputs },
            };
            for (const auto& step : steps)
            {
                write (step.round, step.firstUser, step.userCount, step.inputCount);
                // The block after the write fades from the old filters to the new; the next two
                // carry the new ones.
                for (int after = 0; after < 3; ++after, ++b)
                {
                    engine->mix (block);
                    float worst = 0.0f;
                    for (int o = 0; o < outputs; ++o)
                        for (int k = 0; k < blockSize; ++k)
                        {
                            const int n = b * blockSize + k;
                            // Only the first block after a write has a fade; at k = 16 it is half
                            // old and half new. In the next two blocks the weight is 1 and the old
                            // filters drop out of the sum.
                            const double w = after == 0 ? juce::jmin (1.0, k / 32.0) : 1.0;
                            const double expected = w * direct (now[(size_t) o], o, n) + (1.0 - w) * direct (was[(size_t) o], o, n);
                            worst = juce::jmax (worst, (float) std::abs (expected - block.getSample (o, k)));
                        }
                    expectLessThan (worst, 1.0e-5f, juce::String (step.name) + ", block " + juce::String (after) + " after the write");
                }
            }
        }

        beginTest ("filters written while blocks run: after the fade every block is the convolution with one whole filter");
        {
            const int blockSize = 256, blocks = 40;
            const auto x0 = noise (trackLength, 0.1f, 41);
            const auto x1 = noise (trackLength, 0.1f, 42);
            const SongOnDisk song ("Handover", { x0, x1 });
            auto engine = makeLoadedEngine (blockSize, "Handover");

            // Input 0 alternates between two filters on both ears; input 1 keeps one.
            const std::vector<float> candidates[2] = { noise (64, 0.15f, 43), noise (64, 0.15f, 44) };
            // Input 1 sounds on both ears in each block, so a handover that damaged a filter
            // nobody rewrote would show too.
            const auto steady = noise (64, 0.15f, 45);
            engine->write_filter (0, 1, steady.data(), steady.data(), 0.5f, 0.5f, 1.0f, 1.0f);
            engine->write_filter (0, 0, candidates[0].data(), candidates[0].data(), 0.5f, 0.5f, 1.0f, 1.0f);

            // The first blocks take those filters before the writer starts: a block only tries
            // the exchange, and a writer that holds the lock nearly all the time can postpone
            // it for every block of the test (on a busy or single core: every block then
            // played the unit filters it started with).
            juce::AudioBuffer<float> block (2, blockSize);
            constexpr int firstChecked = 3;
            for (int b = 0; b < firstChecked; ++b)
                engine->mix (block);

            // Both are shared between the writer and this thread, hence atomic. They outlive the
            // thread, which holds references to them, because it is joined before the scope ends.
            std::atomic<bool> stop { false };
            std::atomic<int> writes { 0 };
            std::thread writer ([&]
            {
                // Counting starts at 1, so the first write brings candidate 1, the one that is not
                // yet installed.
                for (int w = 1; ! stop; ++w)
                {
                    const auto& taps = candidates[w % 2];
                    engine->write_filter (0, 0, taps.data(), taps.data(), 0.5f, 0.5f, 1.0f, 1.0f);
                    ++writes;
                }
            });
            // Waits for the thread to be running before the blocks begin; otherwise the blocks
            // could be over before the first write.
            expect (waitUntil ([&] { return writes.load() > 0; }), "the writer writes");
            const int writesBefore = writes.load();

            // Gives the expected sample for one candidate on input 0 plus the steady filter on
            // input 1. Gains and taps are the same for both ears, so one function serves both.
            auto convolve = [&] (const std::vector<float>& first, int n)
            {
                double sum = 0.0;
                for (int t = 0; t < 64 && t <= n; ++t)
                    sum += 0.5 * (first[(size_t) t] * x0[(size_t) (n - t)] + steady[(size_t) t] * x1[(size_t) (n - t)]);
                return sum;
            };

            // Half-way the blocks wait until the writer has written since they began: a busy
            // machine may leave it without a turn for all of them.
            int torn = 0;
            bool wroteDuring = false;
            for (int b = firstChecked; b < blocks; ++b)
            {
                // The half-way point is block 21, since (3 + 40) / 2 is rounded down.
                if (b == (firstChecked + blocks) / 2)
                    wroteDuring = waitUntil ([&] { return writes.load() > writesBefore; });

                engine->mix (block);
                for (int ear = 0; ear < 2; ++ear)
                {
                    float worst[2] = { 0.0f, 0.0f };
                    // Which candidate a block gets depends on thread timing, so each ear is
                    // compared with both. The fade is skipped because it mixes the two by design.
                    for (int c = 0; c < 2; ++c)
                        for (int k = VORNA_drumel_CPU::crossfadeLength; k < blockSize; ++k)
                            worst[c] = juce::jmax (worst[c], (float) std::abs (convolve (candidates[c], b * blockSize + k)
                                                                               - block.getSample (ear, k)));
                    // The smaller error has to be tiny: a block made from one whole filter matches
                    // one candidate, while one made from parts of both is far from either. The
                    // count goes up per ear, so one bad block can add 2.
                    torn += juce::jmin (worst[0], worst[1]) > 1.0e-5f ? 1 : 0;
                }
            }
            // Has to come before join, since the writer loops until it sees this flag.
            stop = true;
            writer.join();
            expect (wroteDuring, "the writer wrote during the blocks");
            expectEquals (torn, 0, "blocks that match neither filter");
        }

        beginTest ("a block of another size logs the re-init and stays silent with zero meters until the next song load");
        {
            const SongOnDisk song ("ReInit", { noise (trackLength, 0.3f, 5) });
            // A second song is needed because loading the name already in use does nothing and
            // would not end the mute.
            const SongOnDisk other ("ReInitOther", { noise (trackLength, 0.3f, 6) });
            auto engine = makeLoadedEngine (1024, "ReInit");
            juce::AudioBuffer<float> block (2, 1024);
            // The first three blocks are silent, so the fourth is the first that can prove the
            // engine sounds before the size changes.
            for (int b = 0; b < 4; ++b)
                engine->mix (block);
            expectGreaterThan (block.getMagnitude (0, 1024), 0.0f);

            LogCapture log;
            juce::AudioBuffer<float> small (2, 256);
            engine->mix (small);
            expect (log.getLines().contains ("ReInit to nSamples: 256\n"));
            expectEquals (small.getMagnitude (0, 256), 0.0f);
            // Going back to the first size is not enough to end the mute; only the load below does
            // that. Meters read the floor of -160 dB meanwhile rather than the last audible level.
            engine->mix (block);
            expectEquals (block.getMagnitude (0, 1024), 0.0f, "still muted at the right size");
            expectEquals (engine->GetPeakUserLeft (0), -160.0f);
            expectEquals (engine->GetPeakInput (0), -160.0f);

            engine->switchPlaybackFiles ("ReInitOther", false);
            // Sound is expected in the very first block after this load, without the three silent
            // blocks of a new engine.
            engine->mix (block);
            expectGreaterThan (block.getMagnitude (0, 1024), 0.0f, "a song load ends the mute");
        }

        beginTest ("the limiter brings a loud ear pair to 0.8 peak, each output pair on its own state");
        {
            const int blockSize = 512;
            // The peaks of 1.6 are twice the limit, so the expected gain is 0.8 / 1.6 = 0.5. One
            // every 100 samples puts at least five in each block of 512, whichever block is
            // measured.
            auto loud = noise (trackLength, 0.2f, 7);
            for (size_t k = 0; k < loud.size(); k += 100)
                loud[k] = 1.6f;
            // The loud track is the third, so it arrives at output 2, the left ear of user 1. No
            // track feeds output 3, which means its gain can fall only because the pair shares
            // one.
            const SongOnDisk song ("Limiter", { noise (trackLength, 0.1f, 8), noise (trackLength, 0.1f, 9), loud });
            auto engine = makeLoadedEngine (blockSize, "Limiter");
            engine->initialise (24, 8, blockSize, 44100); // four users; the limiter keeps its state
            for (int output = 0; output < 8; ++output)
                expectEquals (engine->getLimiterGain (output), 1.0f, "every output starts at 1.0 with the song");

            juce::AudioBuffer<float> block (8, blockSize);
            for (int b = 0; b < 3; ++b)
                engine->mix (block);
            expectEquals (engine->getLimiterGain (2), 1.0f, "no adaptation before the fourth block");
            // This block is the first to be measured, and the gain is read after it. The block
            // that follows is the one checked for the limit: 1.6 * 0.5 = 0.8.
            engine->mix (block);
            expectWithinAbsoluteError (engine->getLimiterGain (2), 0.5f, 1.0e-5f);
            expectWithinAbsoluteError (engine->getLimiterGain (3), 0.5f, 1.0e-5f, "the right ear follows the left");
            expectEquals (engine->getLimiterGain (0), 1.0f, "other users keep their own gain");
            expectEquals (engine->getLimiterGain (6), 1.0f);
            engine->mix (block);
            expectLessOrEqual (block.getMagnitude (2, 0, blockSize), 0.8f + 1.0e-4f, "the next block peaks at 0.8");
        }

        beginTest ("the built-in song: 18 mono tracks that loop together on track 0's length");
        {
            // Opened before the load, because the number of files found is logged while
            // switchPlaybackFiles runs.
            LogCapture log;
            VORNA_drumel_CPU engine;
            engine.initialise (24, 2, 4096, 44100);
            engine.switchPlaybackFiles ("ZuduDi", false);
            engine.setRunning (true);
            expect (log.getLines().contains ("Found 18 files \n"));
            expectEquals (engine.getNumberOfTracks(), 18);
            expectEquals (engine.getTotalTrackChannels(), 18);
            for (int t = 0; t < 18; ++t)
                expect (! engine.isTrackStereo (t));

            const juce::int64 length = engine.getTrackLength (0);
            expectGreaterThan (length, (juce::int64) 44100);
            juce::AudioBuffer<float> block (2, 4096);
            bool wrapped = false;
            juce::int64 last = 0;
            // The bound of about two song lengths ends the loop if the track never restarts, so
            // the test fails instead of hanging. A restart shows as a position lower than the one
            // after the previous block.
            for (int b = 0; b < 2 * (int) (length / 4096) && ! wrapped; ++b)
            {
                engine.mix (block);
                const auto position = engine.getTrackPosition (0);
                wrapped = position < last;
                last = position;
                juce::Thread::sleep (10); // lets the read-ahead keep up, as in real time
            }
            expect (wrapped, "track 0 has restarted");
            // A few more blocks past the restart, with time for the read-ahead, let a track that
            // restarted late or drifted show up in the comparison below.
            for (int b = 0; b < 3; ++b)
            {
                juce::Thread::sleep (20);
                engine.mix (block);
            }
            for (int t = 1; t < 18; ++t)
                expectEquals (engine.getTrackPosition (t), engine.getTrackPosition (0), "track " + juce::String (t));
            // Tracks fill inputs 0 to 17, so 18 is the first unused one although the engine was
            // given 24.
            expectEquals (engine.GetPeakInput (18), -160.0f, "inputs past the tracks are not used");

            LogCapture again;
            engine.switchPlaybackFiles ("ZuduDi", false);
            expectEquals (again.getLines().size(), 0, "the same name does nothing");
        }

        beginTest ("a device block with more channels than the engine has inputs processes only the inputs and logs once");
        {
            VORNA_drumel_CPU engine;
            engine.initialise (24, 2, 512, 44100);
            engine.switchPlaybackFiles ("ZuduDi", false);
            engine.setRunning (true);
            LogCapture log;
            juce::AudioBuffer<float> wide (30, 512);
            for (int b = 0; b < 3; ++b)
            {
                // mix leaves the buffer with the engine's 2 output channels, so it has to be
                // widened again before each block; otherwise only the first would have too many
                // channels.
                wide.setSize (30, 512);
                engine.mix (wide);
                expectEquals (wide.getNumChannels(), 2);
            }
            // Three oversized blocks may leave only one message, which keeps a steady mismatch
            // from filling the log.
            expectEquals (log.countContaining ("ERROR: Num channels does not fit."), 1);
        }

        beginTest ("direct outputs: 24 outputs in bypass, the 18 tracks on outputs 1 to 18, the rest silent");
        {
            VORNA_drumel_CPU engine;
            engine.initialise (24, 2, 1024, 44100);
            // The second argument asks for direct outputs. It replaces the 2 outputs given to
            // initialise with 24.
            engine.switchPlaybackFiles ("ZuduDi", true);
            engine.setRunning (true);
            expect (engine.isBypassed());
            expectEquals (engine.getNumberOfOutputs(), 24);
            // Starts with 2 channels on purpose: mix has to resize the buffer to the engine's
            // output count itself.
            juce::AudioBuffer<float> block (2, 1024);
            float heard = 0.0f;
            for (int b = 0; b < 12; ++b)
            {
                engine.mix (block);
                expectEquals (block.getNumChannels(), 24);
                for (int ch = 18; ch < 24; ++ch)
                    expectEquals (block.getMagnitude (ch, 0, 1024), 0.0f);
                // Collects the peak over all twelve blocks and 18 tracks, so neither the silent
                // start nor a track that enters late can fail the test.
                for (int ch = 0; ch < 18; ++ch)
                    heard = juce::jmax (heard, block.getMagnitude (ch, 0, 1024));
            }
            expectGreaterThan (heard, 0.01f);
        }

        beginTest ("song names: 'ipod' names, wildcards and separators load no tracks and search nothing");
        {
            // These files exist so that the patterns and paths below would find something if the
            // engine treated the name as a search pattern or a path.
            const SongOnDisk song ("Plain", { noise (trackLength, 0.3f, 11) });
            for (const char* name : { "ipodPlain", "*", "Pla*", "P?ain", "../songs-Plain/Plain", "songs-Plain/Plain", "" })
            {
                VORNA_drumel_CPU engine;
                // Loads another name first, so the load under test is a real change of name. The
                // capture opens afterwards and cannot pick up the messages of this one.
                engine.switchPlaybackFiles ("first", false);
                LogCapture log;
                engine.switchPlaybackFiles (name, false);
                if (juce::String (name).isNotEmpty())
                    expect (log.getLines().contains ("Found 0 files \n"), name);
                expectEquals (engine.getNumberOfTracks(), 0, name);
            }
            VORNA_drumel_CPU engine;
            // The counterpart to the rejected names: the same files do load under their plain
            // name, so the zero counts above are not due to a missing song.
            engine.switchPlaybackFiles ("Plain", false);
            expectEquals (engine.getNumberOfTracks(), 1, "a plain name finds the files on disk");
            expect (VORNA_drumel_CPU::isPlainSongName ("ZuduDi"));
        }

        beginTest ("the platform decoder: without \"mp3\" the user is warned once; an \".mp3\" track that does not decode is left out");
        {
            struct Warning { juce::String title, text, button; };
            std::vector<Warning> warnings;
            // Stands in for the dialog and stores what would be shown. It refers to the vector,
            // which is declared first and outlives both engines.
            const auto record = [&warnings] (const juce::String& title, const juce::String& text, const juce::String& button)
            {
                warnings.push_back ({ title, text, button });
            };

            {
                VORNA_drumel_CPU::AudioFormatSetup withoutDecoder;
                withoutDecoder.warn = record;
                // Has to be open before the engine is made, since the missing decoder is reported
                // from the constructor.
                LogCapture log;
                VORNA_drumel_CPU engine (withoutDecoder);
                expectEquals ((int) warnings.size(), 1);
                // A failed expectation does not stop a JUCE test, so the first element is read
                // only if there is one.
                if (! warnings.empty())
                {
                    expectEquals (warnings[0].title, juce::String ("Error"));
                    expectEquals (warnings[0].text, juce::String ("Your system seems missing a necessary coded to play the included audio files"));
                    expectEquals (warnings[0].button, juce::String ("OK"));
                }
                expect (log.getLines().contains ("ERROR: Your system seems missing a necessary coded to play the included audio files"));

                engine.switchPlaybackFiles ("ZuduDi", false);
                expectEquals (engine.getNumberOfTracks(), 18, "the built-in song does not need the decoder");
                expectEquals ((int) warnings.size(), 1, "warned at construction only");
            }

            // Starts the second half from an empty list, so that any entry there must come from
            // the engine with a decoder.
            warnings.clear();
            VORNA_drumel_CPU::AudioFormatSetup withDecoder;
            // The manager takes ownership of the new format, and false means it does not become
            // the default one.
            withDecoder.registerPlatformDecoder = [] (juce::AudioFormatManager& m) { m.registerFormat (new WavDataAsMp3Format(), false); };
            withDecoder.warn = record;

            const SongOnDisk song ("Mp3Song", { noise (trackLength, 0.3f, 21), noise (trackLength, 0.3f, 22), noise (trackLength, 0.3f, 23) }, "mp3");
            // Spoils the middle of three files. The search still counts it, so the log says 3
            // while only 2 tracks load, and the track after the broken one has to survive.
            const auto broken = song.folder.getChildFile ("Mp3Song_02.mp3");
            expect (broken.replaceWithText ("no audio in here"));

            LogCapture log;
            VORNA_drumel_CPU engine (withDecoder);
            expect (warnings.empty(), "a decoder for \"mp3\" is there");
            engine.initialise (24, 2, 512, 44100);
            engine.switchPlaybackFiles ("Mp3Song", false);
            expect (log.getLines().contains ("Found 3 files \n"));
            expect (log.getLines().contains ("Could not open file: " + broken.getFullPathName() + "\n"));
            expectEquals (engine.getNumberOfTracks(), 2, "the other tracks still load");
        }

        beginTest ("the embedded assets hold the song's tracks and show by name");
        {
            // Starts at -1 so that a lookup that leaves the size alone is noticed.
            int size = -1;
            expect (getEmbeddedAsset ("ZuduDi_xml", size) != nullptr);
            expectGreaterThan (size, 0);
            expect (getEmbeddedAsset ("ZuduDi_01_Kick_ogg", size) != nullptr);
            expect (getEmbeddedAsset ("NoSuch_ogg", size) == nullptr);
            // The previous lookup left a size above zero, so this shows that a failed one resets
            // it.
            expectEquals (size, 0);
            int tracks = 0;
            // The pattern ends in _ogg and so leaves out ZuduDi_xml, which shares the prefix.
            for (const auto& name : embeddedAssetNames())
                tracks += name.matchesWildcard ("ZuduDi*_ogg", true) ? 1 : 0;
            expectEquals (tracks, 18);
        }

        beginTest ("equalisers: out-of-range stages change nothing, and output chains grow safely while blocks run");
        {
            const float record[6] = { 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f };
            const SongOnDisk song ("Eq", { noise (trackLength, 0.3f, 12) });
            auto engine = makeLoadedEngine (256, "Eq");
            // These calls report true even for an index of -1, so a caller cannot tell from the
            // result whether a stage was changed.
            expect (engine->write_input_IIR (0, 4, record));
            expect (engine->write_input_IIR (5, 0, record));
            expect (engine->write_input_IIR (-1, 0, record));
            expect (engine->write_output_IIR (-1, 0, record));

            std::atomic<bool> done { false };
            std::thread writer ([&]
            {
                // 16 users with 8 stages make 128 writes, far more than the one user the engine
                // has outputs for. The chains must grow stage by stage while the callback is
                // running.
                for (int user = 0; user < 16; ++user)
                    for (int stage = 0; stage < 8; ++stage)
                        engine->write_output_IIR (user, stage, record);
                done = true;
            });
            // Blocks run as the device runs them: through the callback, under its lock.
            FakeAudioDevice device (2, 0, 256);
            device.start (engine.get());
            int blocks = 0;
            // Runs until the writer is finished and for at least 8 blocks, so some audio is
            // processed even if the writer is done at once.
            while (! done || blocks < 8)
            {
                device.runBlock();
                ++blocks;
            }
            writer.join();
            device.stop();
            juce::AudioBuffer<float> block (2, 256);
            expectEquals (engine->getNumberOfOutputEqualiserStages (15), 8);

            // Eight stages of gain 0.5 on both ears of user 0 scale the pass-through by 1/256.
            const auto track = noise (trackLength, 0.3f, 15);
            const SongOnDisk scaled ("EqScaled", { track });
            auto fresh = makeLoadedEngine (256, "EqScaled");
            // All stages are in place before the first mix, so no block mixes old and new chains:
            // 0.5 to the power of 8 is 1/256.
            for (int stage = 0; stage < 8; ++stage)
                fresh->write_output_IIR (0, stage, record);
            for (int b = 0; b < 5; ++b)
                fresh->mix (block);
            float worst = 0.0f;
            // The buffer holds the fifth block, which starts at 4 * 256 = 1024. The signal is at
            // most about 0.0012 here, hence the much smaller tolerance.
            for (int k = 0; k < 256; ++k)
                worst = juce::jmax (worst, std::abs (block.getSample (0, k) - track[(size_t) (4 * 256 + k)] / 256.0f));
            expectLessThan (worst, 1.0e-7f);
        }

        beginTest ("meters: silent channels and users beyond the outputs read -160 dB");
        {
            VORNA_drumel_CPU engine;
            engine.initialise (4, 2, 512, 44100);
            // Two outputs mean one user, so user 5 is out of range, as is input 70 with 4 inputs.
            // Such queries have to give the floor value instead of reading past the meters.
            expectEquals (engine.GetPeakUserRight (5), -160.0f);
            expectEquals (engine.GetRMSUserLeft (0), -160.0f);
            expectEquals (engine.GetAverageInput (70), -160.0f);
        }

        beginTest ("the device callback copies the outputs the device has, silences the rest and skips busy blocks");
        {
            const SongOnDisk song ("Device", { noise (trackLength, 0.3f, 13), noise (trackLength, 0.3f, 14) });
            VORNA_drumel_CPU engine;
            FakeAudioDevice device (4, 0, 512);
            device.start (&engine);
            engine.switchPlaybackFiles ("Device", false);
            engine.setRunning (true);
            // Five blocks are enough to pass the silent start, so the last one holds sound on the
            // engine's two outputs.
            for (int b = 0; b < 5; ++b)
                device.runBlock();
            expectGreaterThan (juce::FloatVectorOperations::findMaximum (device.output (0).data(), 512), 0.0f);
            expectGreaterThan (juce::FloatVectorOperations::findMaximum (device.output (1).data(), 512), 0.0f);
            for (int ch : { 2, 3 })
                expectEquals (juce::FloatVectorOperations::findMaximum (device.output (ch).data(), 512), 0.0f);

            // 7.0 lies far above anything these tracks can produce, so it survives only if the
            // callback writes nothing.
            std::fill (device.output (0).begin(), device.output (0).end(), 7.0f);
            {
                std::atomic<bool> held { false }, release { false };
                // The lock is held by another thread because a JUCE critical section can be
                // entered again by the thread that owns it; held here, it would not make the block
                // busy.
                std::thread holder ([&]
                {
                    const juce::ScopedLock hold (engine.getCallbackLock());
                    held = true;
                    while (! release)
                        juce::Thread::sleep (1);
                });
                while (! held)
                    juce::Thread::sleep (1);
                // The lock is released only after this call returns, so a callback that waited for
                // it instead of skipping would hang the test.
                device.runBlock();
                release = true;
                holder.join();
            }
            expectEquals (device.output (0)[100], 7.0f, "a skipped block leaves the device buffers alone");
            device.stop();
        }
    }
};

// Constructing the object adds it to JUCE's list of tests, so it has to exist before the runner
// starts.
static VORNA_drumel_CPUTests vornaDrumelCpuTests;
