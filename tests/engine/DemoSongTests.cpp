// The built-in demo song as the program embeds it: every track decodes to sound of its own.

#include "TestHelpers.h"
#include "assets/EmbeddedAssets.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

class DemoSongTests : public juce::UnitTest
{
public:
    DemoSongTests() : juce::UnitTest ("Demo song", "engine") {}

    void runTest() override
    {
        beginTest ("every built-in track decodes to a signal, and no two tracks are the same");
        {
            std::vector<juce::String> names;
            std::vector<std::vector<float>> tracks;

            // The names come from the embedded asset list, so assets of other kinds have to be
            // filtered out first. The demo show itself, ZuduDi_xml, does not fit the pattern
            // because it lacks the _ogg ending.
            for (const auto& name : embeddedAssetNames())
            {
                if (! name.matchesWildcard ("ZuduDi_*_ogg", true))
                    continue;

                int size = 0;
                const char* data = getEmbeddedAsset (name.toRawUTF8(), size);
                juce::OggVorbisAudioFormat ogg;
                // The stream reads the embedded bytes in place (its last argument asks for no
                // copy), and the reader takes the stream over. With true, the format deletes the
                // stream itself when it can't open it.
                std::unique_ptr<juce::AudioFormatReader> reader (
                    ogg.createReaderFor (new juce::MemoryInputStream (data, (size_t) size, false), true));
                expect (reader != nullptr, name);
                // A track that fails to open is left out of both lists, so it also shows up in the
                // count below.
                if (reader == nullptr)
                    continue;

                expectEquals ((int) reader->numChannels, 1, name);
                expectEquals (reader->sampleRate, 44100.0, name);

                juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
                reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
                const float* samples = buffer.getReadPointer (0);
                names.push_back (name);
                tracks.emplace_back (samples, samples + buffer.getNumSamples());
                expectGreaterThan (rms (tracks.back()), 0.01, name + " carries signal");
            }

            // Without a fixed count the test would pass on an empty list, as neither loop would
            // check anything.
            expectEquals ((int) tracks.size(), 18);

            // Compares each pair once: 18 tracks make 18 * 17 / 2 = 153 comparisons. An index
            // serves both lists because a name and its samples are added together.
            for (size_t a = 0; a < tracks.size(); ++a)
                for (size_t b = a + 1; b < tracks.size(); ++b)
                    expectGreaterThan (differenceRms (tracks[a], tracks[b]), 0.01, names[a] + " and " + names[b]);
        }
    }

private:
    static double rms (const std::vector<float>& samples)
    {
        double sum = 0.0;
        for (auto s : samples)
            sum += (double) s * s;
        return samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
    }

    // The shorter track counts as silent past its end, so extra length with sound in it is a
    // difference too: {0.3} against {0.3, 0.4} gives sqrt (0.16 / 2), about 0.28.
    static double differenceRms (const std::vector<float>& a, const std::vector<float>& b)
    {
        const size_t n = std::max (a.size(), b.size());
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            const double d = (i < a.size() ? a[i] : 0.0f) - (i < b.size() ? b[i] : 0.0f);
            sum += d * d;
        }
        return n == 0 ? 0.0 : std::sqrt (sum / (double) n);
    }
};

static DemoSongTests demoSongTests;
