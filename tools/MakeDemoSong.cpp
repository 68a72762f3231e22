// Makes the built-in demo song "ZuduDi": a short band piece of 18 mono tracks, synthesised
// from scratch and written as 44.1 kHz Ogg Vorbis files, one per instrument.
//
// Usage: vorna_make_demo_song <output folder>
//
// The piece: 4 bars at 120 bpm (8 s, it loops seamlessly) over A minor, F, C, G. Drums are
// split over six tracks (kick, snare, hi-hat, toms, crash, shaker); then bass, piano, organ,
// pad, two guitars, a lead and two backing voices, strings, brass and claps. Every track is
// deterministic (fixed noise seeds), so the asset is the same on every build.
//
// Files: ZuduDi_01_Kick.ogg ... ZuduDi_18_Claps.ogg, in the order the song player loads them.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double bpm = 120.0;
    constexpr int bars = 4;
    constexpr double beatSeconds = 60.0 / bpm;
    // 4 bars * 4 beats * 0.5 s * 44100 = 352800 samples. Every track has exactly this length,
    // which keeps the files in step when they loop together.
    constexpr int totalSamples = (int) (bars * 4 * beatSeconds * sampleRate);
    constexpr double twoPi = 6.283185307179586;

    // Chord roots and the chord tones (MIDI notes) of each bar: Am, F, C, G.
    const int chordTones[bars][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } };
    // One root per bar, in the order of chordTones: 33 is the A at 55 Hz, two octaves below the 57
    // of the first chord.
    const int bassRoots[bars] = { 33, 29, 36, 31 };

    // Equal temperament around A = 69 = 440 Hz; 12 notes down halves the frequency, so 57 gives
    // 220 Hz.
    double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

    // Beats count from 0 at the start of the loop, and fractions are allowed: beat 1.5 is sample
    // 33075.
    int beatToSample (double beat) { return (int) (beat * beatSeconds * sampleRate); }

    using Track = std::vector<float>;

    // Simple deterministic white noise.
    struct Noise
    {
        explicit Noise (juce::uint32 seed) : state (seed) {}
        float next()
        {
            // Relies on unsigned 32-bit wrap-around, so the sequence depends on the seed alone.
            state = state * 1664525u + 1013904223u;
            // Drops the low 8 bits, the least random ones of such a generator, and maps the upper
            // 24 to the range from -1 up to just below 1.
            return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
        }
        juce::uint32 state;
    };

    // One-pole filters over a noise source.
    struct OnePole
    {
        // The coefficient a lies between 0 and 1: near 1 the output follows the input, near 0 only
        // slow changes pass. z carries over between calls, so each sound needs its own object, fed
        // in sample order.
        float lowpass (float x, float a) { z += a * (x - z); return z; }
        float z = 0.0f;
    };

    // Adds one sound event, rendered by voice (time in seconds since its start) at a beat.
    void addEvent (Track& track, double beat, double seconds, const std::function<float (double)>& voice)
    {
        // Samples are added, so events may overlap. The voice is called once per sample in rising
        // time, which voices with a state, such as the noise hits, depend on. A brass chord at
        // beat 15.5 starts at 7.75 s and lasts 0.45 s, so its last 0.2 s land at the start of the
        // loop.
        const int start = beatToSample (beat);
        const int length = (int) (seconds * sampleRate);
        for (int i = 0; i < length; ++i)
            track[(size_t) ((start + i) % totalSamples)] += voice (i / sampleRate); // tails wrap into the loop start
    }

    double envelope (double t, double attack, double decay)
    {
        // Rises in a straight line to 1, then falls to 1/e in each further decay seconds. It never
        // reaches 0, so an event has to last several decays to end quietly: the kick, 0.4 s long
        // with a decay of 0.12 s, ends near 0.04.
        return t < attack ? t / attack : std::exp (-(t - attack) / decay);
    }

    // A sustained note with attack and release, of the given length in seconds.
    double noteEnvelope (double t, double length, double attack, double release)
    {
        double e = t < attack ? t / attack : 1.0;
        // The release multiplies the attack, so a note shorter than both together still ends at 0,
        // only without reaching full level. The lower limit of 0 keeps the sign from turning once
        // t passes length.
        if (t > length - release)
            e *= juce::jmax (0.0, (length - t) / release);
        return e;
    }

    // One hit on each beat, and an extra one half a beat after the third beat of every bar (2.5,
    // 6.5, 10.5, 14.5).
    Track makeKick()
    {
        Track t ((size_t) totalSamples, 0.0f);
        for (int beat = 0; beat < bars * 4; ++beat)
        {
            // -1 stands for "no second hit" and is skipped below.
            for (double b : { 0.0, (beat % 4 == 2) ? 0.5 : -1.0 })
            {
                if (b < 0.0)
                    continue;
                addEvent (t, beat + b, 0.4, [] (double s)
                {
                    // The phase is the integral of a falling pitch, 45 + 90 * exp (-s / 0.03) Hz:
                    // the drum starts at 135 Hz and drops to 45 Hz. Putting the changing pitch
                    // straight into sin (twoPi * f * s) would bend it differently.
                    const double phase = twoPi * (45.0 * s + 90.0 * 0.03 * (1.0 - std::exp (-s / 0.03)));
                    return (float) (0.9 * std::sin (phase) * envelope (s, 0.002, 0.12));
                });
            }
        }
        return t;
    }

    // Shared by snare, hi-hat, crash, shaker and claps. A toneHz above 0 adds a drum body to the
    // noise; at 0 the hit is noise alone, and brightness picks which part of it is heard.
    Track makeNoiseHits (const std::vector<double>& beats, double seconds, double decay, float level,
                         float brightness, double toneHz, juce::uint32 seed)
    {
        Track t ((size_t) totalSamples, 0.0f);
        // One source runs on through all hits, so each hit gets different noise while the track as
        // a whole repeats exactly for the same seed.
        Noise noise (seed);
        for (double beat : beats)
        {
            // New filters for each hit, so nothing of the last one leaks in. The voice may capture
            // them by reference because addEvent has finished calling it when it returns.
            OnePole lp, hp;
            addEvent (t, beat, seconds, [&] (double s)
            {
                const float n = noise.next();
                const float low = lp.lowpass (n, brightness);
                // The noise less its slow part is a simple highpass. Its coefficient is fixed, so
                // on this path brightness only makes the choice below.
                const float high = n - hp.lowpass (n, 0.2f);
                const float body = toneHz > 0.0 ? (float) std::sin (twoPi * toneHz * s) : 0.0f;
                // The snare, with its 185 Hz tone, takes the first form. The untuned tracks have a
                // brightness of 0.6 to 0.95, above the limit of 0.5, and take the high part.
                const float mix = toneHz > 0.0 ? 0.6f * low + 0.5f * body : (brightness > 0.5f ? high : low);
                return (float) (level * mix * envelope (s, 0.001, decay));
            });
        }
        return t;
    }

    // Lists the beats of a regular grid that keep accepts, from 0 up to but not including beat 16.
    // The callers compare fmod results with ==, which works because their steps of 1, 0.5 and 0.25
    // are exact in binary; a step such as 0.1 would miss.
    std::vector<double> beatsWhere (double step, const std::function<bool (double)>& keep)
    {
        std::vector<double> beats;
        // The small margin stops a rounded sum just under 16 from counting as a beat; it would
        // sound almost on top of beat 0 of the next round.
        for (double b = 0.0; b < bars * 4 - 1.0e-9; b += step)
            if (keep (b))
                beats.push_back (b);
        return beats;
    }

    Track makeToms()
    {
        Track t ((size_t) totalSamples, 0.0f);
        // A fill in the last bar: four sixteenths falling from high to floor tom.
        const double notes[] = { 14.0, 14.5, 15.0, 15.5 };
        // Paired by index with notes: the hits come half a beat, 0.25 s, apart.
        const double pitches[] = { 190.0, 160.0, 120.0, 90.0 };
        for (int i = 0; i < 4; ++i)
        {
            const double f = pitches[i];
            addEvent (t, notes[i], 0.5, [f] (double s)
            {
                // The extra term starts the pitch at 1.3 times f and dies away within a few 0.05
                // s, so the first tom goes from 247 Hz to 190 Hz.
                return (float) (0.7 * std::sin (twoPi * f * s * (1.0 + 0.3 * std::exp (-s / 0.05))) * envelope (s, 0.002, 0.15));
            });
        }
        return t;
    }

    // Sum of harmonics with amplitudes falling as 1/k^rolloff.
    double harmonics (double hz, double s, int count, double rolloff)
    {
        // The sum is not scaled, so more harmonics or a smaller rolloff also make it louder.
        // Callers keep hz * count well below half the sample rate, above which partials would fold
        // back as false tones.
        double v = 0.0;
        for (int k = 1; k <= count; ++k)
            v += std::sin (twoPi * hz * k * s) / std::pow ((double) k, rolloff);
        return v;
    }

    Track makeBass()
    {
        Track t ((size_t) totalSamples, 0.0f);
        for (int bar = 0; bar < bars; ++bar)
        {
            const double pattern[] = { 0.0, 1.5, 2.0, 3.0, 3.5 };
            // Semitones above the root, paired with pattern: root, root, fifth, octave, fifth. In
            // the first bar the fifth is 33 + 7 = 40, about 82 Hz.
            const int offsets[] = { 0, 0, 7, 12, 7 };
            for (int i = 0; i < 5; ++i)
            {
                const double hz = midiToHz (bassRoots[bar] + offsets[i]);
                // Notes last 0.45 s but can follow each other after 0.25 s, so neighbours overlap
                // and add up.
                addEvent (t, bar * 4 + pattern[i], 0.45, [hz] (double s)
                {
                    return (float) (0.45 * harmonics (hz, s, 6, 1.6) * noteEnvelope (s, 0.45, 0.005, 0.08));
                });
            }
        }
        return t;
    }

    // Chord tones of every bar played by a voice; pattern gives the beats and note length.
    Track makeChords (const std::vector<double>& pattern, double length, int octaveShift, float level,
                      const std::function<double (double hz, double s, double length)>& voice)
    {
        Track t ((size_t) totalSamples, 0.0f);
        for (int bar = 0; bar < bars; ++bar)
            for (double b : pattern)
                for (int note : chordTones[bar])
                {
                    // One event per chord tone, so three voices add up at each beat. A shift of 1
                    // lifts the 57 of the first bar to 69, 440 Hz.
                    const double hz = midiToHz (note + 12 * octaveShift);
                    addEvent (t, bar * 4 + b, length, [=] (double s) { return (float) (level * voice (hz, s, length)); });
                }
        return t;
    }

    // Karplus-Strong plucked string: a short noise burst circulating in a damped delay line.
    void addPluck (Track& track, double beat, double hz, double seconds, float level, juce::uint32 seed)
    {
        // The length of the line sets the pitch, rounded to whole samples: note 76 at 659.3 Hz
        // needs 66.9, so 67. At least 2 are kept so that the averaging below has two different
        // samples to work on.
        const int period = juce::jmax (2, (int) std::lround (sampleRate / hz));
        std::vector<float> line ((size_t) period);
        Noise noise (seed);
        for (auto& v : line)
            v = noise.next();
        size_t index = 0;
        const int start = beatToSample (beat);
        const int length = (int) (seconds * sampleRate);
        for (int i = 0; i < length; ++i)
        {
            const size_t next = (index + 1) % line.size();
            const float out = line[index];
            // Averaging neighbours takes off the highs a little on every trip round the line, as a
            // real string does. Twice 0.498 is 0.996, slightly under 1, so the low part dies away
            // too. High notes go round more often and fade sooner.
            line[index] = 0.498f * (line[index] + line[next]);
            index = next;
            // Fades the last 2000 samples, about 45 ms, down to almost 0, since the string may
            // still be ringing when the note is cut and would click.
            const double fade = i > length - 2000 ? (length - i) / 2000.0 : 1.0;
            track[(size_t) ((start + i) % totalSamples)] += (float) (level * out * fade);
        }
    }

    Track makeRhythmGuitar()
    {
        Track t ((size_t) totalSamples, 0.0f);
        // Goes up with every string plucked, so no two of the 60 plucks start from the same noise
        // burst.
        juce::uint32 seed = 11;
        // Five strums a bar, their strings 0.01 beat (5 ms) apart like a hand moving across them.
        // The two lower chord tones go down an octave and the third stays: 57, 60, 64 becomes 45,
        // 48, 64.
        for (int bar = 0; bar < bars; ++bar)
            for (double b : { 0.5, 1.5, 2.5, 3.0, 3.5 })
                for (int i = 0; i < 3; ++i)
                    addPluck (t, bar * 4 + b + 0.01 * i, midiToHz (chordTones[bar][i] - 12 + (i == 2 ? 12 : 0)), 0.45, 0.25f, seed++);
        return t;
    }

    Track makeLeadGuitar()
    {
        Track t ((size_t) totalSamples, 0.0f);
        // Eight notes half a beat apart from beat 8, filling the third bar; the track is silent
        // elsewhere but for the last notes ringing on. Each lasts 0.6 s and so sounds into the
        // next ones.
        const int riff[] = { 76, 74, 72, 71, 72, 74, 76, 79 };
        for (int i = 0; i < 8; ++i)
            addPluck (t, 8.0 + i * 0.5, midiToHz (riff[i]), 0.6, 0.35f, 100u + (juce::uint32) i);
        return t;
    }

    // A sung vowel: a buzzy source with vibrato shaped by two formant resonances.
    double vowel (double hz, double s, double length, double formant1, double formant2)
    {
        // The factor swings by up to 0.006 around 1, 5.5 times a second, and the swing grows over
        // the first 0.3 s, so a note starts straight.
        const double vibrato = 1.0 + 0.006 * std::sin (twoPi * 5.5 * s) * juce::jmin (1.0, s / 0.3);
        double v = 0.0;
        for (int k = 1; k <= 24; ++k)
        {
            const double f = hz * vibrato * k;
            // Each formant is a bell curve over frequency, so the vowel stays the same whatever
            // note is sung. For the lead voice (800 and 1150 Hz) on A at 440 Hz, the harmonic at
            // 880 Hz weighs about 0.70, the one at 1320 Hz about 0.25 and the fundamental almost
            // nothing.
            const double weight = std::exp (-std::pow ((f - formant1) / 120.0, 2.0)) + 0.6 * std::exp (-std::pow ((f - formant2) / 180.0, 2.0));
            v += weight * std::sin (twoPi * f * s) / k;
        }
        return v * noteEnvelope (s, length, 0.05, 0.15);
    }

    Track makeVoice (const std::vector<std::pair<double, int>>& melody, double noteLength, float level, double f1, double f2)
    {
        Track t ((size_t) totalSamples, 0.0f);
        // All notes of a melody share one length and may overlap. The last backing note starts at
        // beat 14 (7 s) and lasts 1.9 s, so it ends 0.9 s into the loop.
        for (const auto& [beat, note] : melody)
        {
            const double hz = midiToHz (note);
            addEvent (t, beat, noteLength, [=] (double s) { return (float) (level * vowel (hz, s, noteLength, f1, f2)); });
        }
        return t;
    }

    // Scales up as well as down, so the peak given in the track list alone sets how loud a file
    // gets; the level passed to a whole track's voices cancels out here.
    void normalise (Track& t, float peakTarget)
    {
        float peak = 0.0f;
        for (float v : t)
            peak = juce::jmax (peak, std::abs (v));
        // A silent track is left as it is, which avoids dividing by 0.
        if (peak > 0.0f)
            for (auto& v : t)
                v *= peakTarget / peak;
    }

    // make runs only when main calls it, so building the list renders no audio. name becomes part
    // of the file name, and peak is the target for normalise.
    struct NamedTrack
    {
        const char* name;
        std::function<Track()> make;
        float peak;
    };

    std::vector<NamedTrack> makeTrackList()
    {
        // The entries using this helper capture it by value, as they are called after this
        // function has returned. The order of the list gives the file numbers, so a new entry in
        // the middle renumbers those after it.
        const auto everyBeat = [] (double step, auto keep) { return beatsWhere (step, keep); };
        return {
            { "Kick", [] { return makeKick(); }, 0.9f },
            { "Snare", [=] { return makeNoiseHits (everyBeat (1.0, [] (double b) { return std::fmod (b, 2.0) == 1.0; }), 0.3, 0.07, 0.8f, 0.35f, 185.0, 2); }, 0.8f },
            { "HiHat", [=] { return makeNoiseHits (everyBeat (0.5, [] (double) { return true; }), 0.1, 0.025, 0.5f, 0.9f, 0.0, 3); }, 0.5f },
            { "Toms", [] { return makeToms(); }, 0.7f },
            { "Crash", [=] { return makeNoiseHits ({ 0.0 }, 2.5, 0.7, 0.5f, 0.95f, 0.0, 4); }, 0.5f },
            { "Shaker", [=] { return makeNoiseHits (everyBeat (0.25, [] (double b) { return std::fmod (b, 0.5) != 0.0; }), 0.08, 0.02, 0.3f, 0.95f, 0.0, 5); }, 0.3f },
            { "Bass", [] { return makeBass(); }, 0.8f },
            { "Piano", [] { return makeChords ({ 0.0, 1.5, 2.5 }, 1.0, 0, 0.25f, [] (double hz, double s, double)
                { return (std::sin (twoPi * hz * s) + 0.4 * std::sin (twoPi * 2.0 * hz * s) + 0.15 * std::sin (twoPi * 3.0 * hz * s)) * envelope (s, 0.003, 0.35); }); }, 0.7f },
            { "Organ", [] { return makeChords ({ 0.0 }, 4.0 * beatSeconds, -1, 0.2f, [] (double hz, double s, double length)
                { return (std::sin (twoPi * hz * s) + 0.5 * std::sin (twoPi * 2.0 * hz * s) + 0.3 * std::sin (twoPi * 4.0 * hz * s)) * noteEnvelope (s, length, 0.02, 0.05); }); }, 0.6f },
            { "Pad", [] { return makeChords ({ 0.0 }, 4.0 * beatSeconds, 1, 0.15f, [] (double hz, double s, double length)
                { return (std::sin (twoPi * hz * s) + std::sin (twoPi * hz * 1.004 * s)) * noteEnvelope (s, length, 0.6, 0.6); }); }, 0.5f },
            { "GuitarRhythm", [] { return makeRhythmGuitar(); }, 0.6f },
            { "GuitarLead", [] { return makeLeadGuitar(); }, 0.6f },
            { "LeadVocal", [] { return makeVoice ({ { 0.0, 69 }, { 1.0, 72 }, { 2.0, 71 }, { 4.0, 69 }, { 5.0, 65 }, { 8.0, 67 }, { 9.0, 64 }, { 12.0, 67 }, { 13.0, 71 } },
                                                  0.95, 0.4f, 800.0, 1150.0); }, 0.7f },
            { "BackingVocal1", [] { return makeVoice ({ { 2.0, 64 }, { 6.0, 60 }, { 10.0, 60 }, { 14.0, 62 } }, 1.9, 0.3f, 400.0, 2000.0); }, 0.5f },
            { "BackingVocal2", [] { return makeVoice ({ { 2.0, 60 }, { 6.0, 57 }, { 10.0, 55 }, { 14.0, 59 } }, 1.9, 0.3f, 600.0, 1000.0); }, 0.5f },
            { "Strings", [] { return makeChords ({ 0.0 }, 4.0 * beatSeconds, 0, 0.12f, [] (double hz, double s, double length)
                { return harmonics (hz * (1.0 + 0.004 * std::sin (twoPi * 6.0 * s)), s, 8, 1.0) * noteEnvelope (s, length, 0.3, 0.3); }); }, 0.5f },
            { "Brass", [] { return makeChords ({ 3.5 }, 0.45, 0, 0.2f, [] (double hz, double s, double length)
                { return harmonics (hz, s, 10, 0.8 + 1.5 * std::exp (-s / 0.08)) * noteEnvelope (s, length, 0.03, 0.1); }); }, 0.6f },
            { "Claps", [=] { return makeNoiseHits (everyBeat (1.0, [] (double b) { return std::fmod (b, 4.0) == 3.0; }), 0.2, 0.05, 0.6f, 0.6f, 0.0, 6); }, 0.5f },
        };
    }

    // The framework's Ogg writer numbers its stream at random; one fixed number on every page
    // (with each page's checksum made again) gives the same bytes on every build, so the
    // embedded song compiles from the compiler cache.
    bool fixOggStreamNumber (const juce::File& file)
    {
        // All changes are made in memory and written back only after every page has been checked,
        // so on a malformed page the file stays as the writer left it.
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return false;

        auto* bytes = static_cast<juce::uint8*> (data.getData());
        const size_t size = data.getSize();
        const auto checksum = [] (const juce::uint8* page, size_t length)
        {
            // The checksum of the Ogg format: start value 0, highest bit first, no final
            // inversion. The usual zip CRC-32 has the same polynomial but another bit order, and
            // would give pages that decoders reject.
            juce::uint32 crc = 0;
            for (size_t i = 0; i < length; ++i)
            {
                crc ^= (juce::uint32) page[i] << 24;
                for (int bit = 0; bit < 8; ++bit)
                    crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04c11db7u : crc << 1;
            }
            return crc;
        };

        for (size_t at = 0; at < size;)
        {
            // An Ogg page starts with 27 fixed bytes. at never passes size, so the unsigned
            // subtraction cannot wrap.
            if (size - at < 27 || std::memcmp (bytes + at, "OggS", 4) != 0)
                return false;
            const size_t segments = bytes[at + 26];
            if (size - at < 27 + segments)
                return false;
            // Byte 26 counts the entries of the segment table, and the entries add up to the body:
            // a table of 255 and 45 makes a page of 27 + 2 + 300 = 329 bytes.
            size_t length = 27 + segments;
            for (size_t i = 0; i < segments; ++i)
                length += bytes[at + 27 + i];
            if (size - at < length)
                return false;

            juce::uint8* page = bytes + at;
            const juce::uint32 streamNumber = 0x5a756475;
            for (int i = 0; i < 4; ++i)
            {
                // Both fields are stored lowest byte first: the stream number in bytes 14 to 17,
                // the checksum in 22 to 25. The checksum is defined over the page with its own
                // field at 0, so it has to be cleared before the sum is made.
                page[14 + i] = (juce::uint8) (streamNumber >> (8 * i));
                page[22 + i] = 0;
            }
            const auto crc = checksum (page, length);
            for (int i = 0; i < 4; ++i)
                page[22 + i] = (juce::uint8) (crc >> (8 * i));
            at += length;
        }
        return file.replaceWithData (data.getData(), data.getSize());
    }

    bool writeOgg (const juce::File& file, const Track& samples)
    {
        // An existing file would otherwise be opened at its end and the new song appended to the
        // old one.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        if (! stream->openedOk())
            return false;

        juce::OggVorbisAudioFormat format;
        // The lowest quality option: the demo song is heard through binaural filters on a
        // computer's output, and the program stays small.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, 1, 16, {}, 0));
        // Without a writer the stream still belongs to the unique_ptr, which closes it on return.
        // Releasing it before this test would leak it.
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now

        // In blocks, as the encoder expects its input.
        constexpr int chunk = 4096;
        // 352800 samples make 86 full blocks and a last one of 544, which the jmin below cuts to
        // size.
        for (int start = 0; start < (int) samples.size(); start += chunk)
        {
            const float* channel = samples.data() + start;
            if (! writer->writeFromFloatArrays (&channel, 1, juce::jmin (chunk, (int) samples.size() - start)))
                return false;
        }
        // Has to come before the stream number is changed, as that step reads the finished file
        // back from disk.
        writer.reset(); // writes the last page and closes the file
        return fixOggStreamNumber (file);
    }
}

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "Usage: vorna_make_demo_song <output folder>\n");
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // A folder that already exists counts as success.
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "Cannot create %s\n", argv[1]);
        return 1;
    }

    int number = 1;
    for (const auto& entry : makeTrackList())
    {
        // Rendered, scaled and written one at a time, so only one track is held in memory. Scaling
        // comes before writing because the summed voices can go beyond the range of -1 to 1.
        auto track = entry.make();
        normalise (track, entry.peak);
        const auto file = folder.getChildFile (juce::String::formatted ("ZuduDi_%02d_", number++) + entry.name + ".ogg");
        // Stops at the first failure; files already written stay in the folder.
        if (! writeOgg (file, track))
        {
            std::fprintf (stderr, "Cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
