// Makes the built-in HRIR data set from a SOFA file of free-field HRIR measurements
// (Debian's libmysofa ships MIT_KEMAR_normal_pinna.sofa) and writes it as DAFF 1.05.
//
// Usage: vorna_make_hrir <input.sofa> <output.daff>
//
// Output: impulse responses, 16-bit, 2 channels (0 left, 1 right), 64 taps at the source's
// 44.1 kHz, on a grid of 359 azimuths (alpha 0..358 in 1-degree steps, positive towards the
// left as in SOFA) by 36 rows (beta 5..180 in 5-degree steps, elevation = beta - 90):
// 12,924 records, zero orientation.
//
// What it does with the measurements:
// 1. Onsets. For each measurement and ear, the onset is the first sample reaching a tenth
//    (-20 dB) of that ear's own peak. The response is kept from three samples before the
//    onset ("aligned"), so responses of neighbouring directions line up for interpolation.
// 2. Grid fill. The KEMAR set has rings of constant elevation (every 10 degrees from -40 up
//    to 90) with 5 degrees or wider azimuth spacing. A grid point takes the two rings around
//    its elevation (only the lowest ring below -40, only the top point at 90) and, in each
//    ring, the two measurements around its azimuth; the aligned responses and the onsets
//    are interpolated linearly with those weights. A grid point on a measured direction
//    takes that measurement unchanged.
// 3. Shortening to 64 taps. The common onset delay (the earlier ear's onset) is removed; the
//    later ear keeps its onset difference, so the interaural delay survives. The last 16
//    taps are faded out with a half Hann window.
// 4. Quantisation. Each record channel gets its own scale (its peak), and the taps are
//    stored as 16-bit values of tap / scale.

#include "engine/DAFFWriter.h"

#include <mysofa.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
    constexpr int taps = 64;
    constexpr int preRoll = 3;
    constexpr int fadeLength = 16;
    constexpr int alphaPoints = 359;
    constexpr int betaPoints = 36;
    constexpr float betaStart = 5.0f, betaStep = 5.0f;
    constexpr double pi = 3.14159265358979323846;

    using Taps = std::array<double, taps>;

    struct Measurement
    {
        float azimuth;
        double onset[2];
        Taps aligned[2];
    };

    struct Ring
    {
        float elevation;
        std::vector<Measurement> points; // sorted by azimuth in [0, 360)
    };

    struct Weighted
    {
        const Measurement* m;
        double weight;
    };

    Measurement analyse (const float* left, const float* right, int length, float azimuth)
    {
        Measurement m {};
        m.azimuth = azimuth;

        const float* ears[2] { left, right };
        for (int e = 0; e < 2; ++e)
        {
            const float* x = ears[e];
            float peak = 0.0f;
            for (int n = 0; n < length; ++n)
                peak = std::max (peak, std::abs (x[n]));

            int onset = 0;
            while (onset < length - 1 && std::abs (x[onset]) < 0.1f * peak)
                ++onset;

            m.onset[e] = onset;
            for (int n = 0; n < taps; ++n)
            {
                const int i = onset - preRoll + n;
                m.aligned[e][(size_t) n] = (i >= 0 && i < length) ? x[i] : 0.0;
            }
        }
        return m;
    }

    // The measurements around an azimuth in one ring, with their weights.
    void aroundAzimuth (const Ring& ring, float azimuth, double ringWeight, std::vector<Weighted>& out)
    {
        const auto& p = ring.points;
        if (p.size() == 1)
        {
            out.push_back ({ &p[0], ringWeight });
            return;
        }

        size_t upper = 0;
        while (upper < p.size() && p[upper].azimuth <= azimuth)
            ++upper;

        const Measurement& lo = upper == 0 ? p.back() : p[upper - 1];
        const Measurement& hi = upper == p.size() ? p.front() : p[upper];

        double loAz = lo.azimuth, hiAz = hi.azimuth, az = azimuth;
        if (upper == 0)
            loAz -= 360.0;
        if (upper == p.size())
            hiAz += 360.0;

        const double t = hiAz > loAz ? (az - loAz) / (hiAz - loAz) : 0.0;
        out.push_back ({ &lo, ringWeight * (1.0 - t) });
        if (t > 0.0)
            out.push_back ({ &hi, ringWeight * t });
    }

    std::vector<Weighted> neighbours (const std::vector<Ring>& rings, float azimuth, float elevation)
    {
        std::vector<Weighted> out;

        if (elevation <= rings.front().elevation)
        {
            aroundAzimuth (rings.front(), azimuth, 1.0, out);
            return out;
        }
        if (elevation >= rings.back().elevation)
        {
            aroundAzimuth (rings.back(), azimuth, 1.0, out);
            return out;
        }

        size_t upper = 1;
        while (rings[upper].elevation <= elevation)
            ++upper;

        const Ring& lo = rings[upper - 1];
        const Ring& hi = rings[upper];
        const double t = (elevation - lo.elevation) / (hi.elevation - lo.elevation);

        aroundAzimuth (lo, azimuth, 1.0 - t, out);
        if (t > 0.0)
            aroundAzimuth (hi, azimuth, t, out);
        return out;
    }

    void makeRecord (const std::vector<Weighted>& from, Taps out[2])
    {
        Taps aligned[2] {};
        double onset[2] {};
        for (const auto& w : from)
            for (int e = 0; e < 2; ++e)
            {
                onset[e] += w.weight * w.m->onset[e];
                for (int n = 0; n < taps; ++n)
                    aligned[e][(size_t) n] += w.weight * w.m->aligned[e][(size_t) n];
            }

        const double common = std::min (onset[0], onset[1]);
        for (int e = 0; e < 2; ++e)
        {
            const int shift = (int) std::lround (onset[e] - common);
            for (int n = 0; n < taps; ++n)
            {
                double v = n >= shift ? aligned[e][(size_t) (n - shift)] : 0.0;
                const int k = n - (taps - fadeLength);
                if (k >= 0)
                    v *= 0.5 * (1.0 + std::cos (pi * (k + 1) / (fadeLength + 1)));
                out[e][(size_t) n] = v;
            }
        }
    }
}

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <input.sofa> <output.daff>\n", argv[0]);
        return 2;
    }

    int err = 0;
    MYSOFA_HRTF* hrtf = mysofa_load (argv[1], &err);
    if (hrtf == nullptr || err != MYSOFA_OK)
    {
        std::fprintf (stderr, "cannot read %s (libmysofa error %d)\n", argv[1], err);
        return 1;
    }

    if (hrtf->R != 2 || hrtf->N < (unsigned) taps || hrtf->DataSamplingRate.elements < 1
        || std::abs (hrtf->DataSamplingRate.values[0] - 44100.0f) > 0.5f)
    {
        std::fprintf (stderr, "%s: expected two receivers, at least %d samples at 44.1 kHz\n", argv[1], taps);
        mysofa_free (hrtf);
        return 1;
    }

    const char* type = mysofa_getAttribute (hrtf->SourcePosition.attributes, const_cast<char*> ("Type"));
    if (type != nullptr && std::string (type) == "cartesian")
        mysofa_tospherical (hrtf);

    // Receiver 0 must be the left ear (positive y); otherwise the ears are swapped.
    const bool swapEars = hrtf->ReceiverPosition.elements >= 6 && hrtf->ReceiverPosition.values[1] < 0.0f;

    std::map<int, Ring> byElevation;
    for (unsigned i = 0; i < hrtf->M; ++i)
    {
        float az = std::fmod (hrtf->SourcePosition.values[3 * i], 360.0f);
        if (az < 0.0f)
            az += 360.0f;
        const float el = hrtf->SourcePosition.values[3 * i + 1];

        const float* ir0 = hrtf->DataIR.values + (size_t) (2 * i) * hrtf->N;
        const float* ir1 = ir0 + hrtf->N;

        auto& ring = byElevation[(int) std::lround (el * 100.0f)];
        ring.elevation = el;
        ring.points.push_back (analyse (swapEars ? ir1 : ir0, swapEars ? ir0 : ir1, (int) hrtf->N, az));
    }
    mysofa_free (hrtf);

    std::vector<Ring> rings;
    for (auto& [key, ring] : byElevation)
    {
        std::sort (ring.points.begin(), ring.points.end(),
                   [] (const Measurement& a, const Measurement& b) { return a.azimuth < b.azimuth; });
        rings.push_back (std::move (ring));
    }

    DAFFWriter::DataSet ds;
    ds.contentType = 0;
    ds.quantisation = 0;
    ds.numChannels = 2;
    ds.elementsPerRecord = taps;
    ds.alphaPoints = alphaPoints;
    ds.alphaStart = 0.0f;
    ds.alphaEnd = (float) (alphaPoints - 1);
    ds.betaPoints = betaPoints;
    ds.betaStart = betaStart;
    ds.betaEnd = betaStart + betaStep * (betaPoints - 1);
    ds.sampleRate = 44100.0f;
    ds.minEffectiveOffset = 0;
    ds.maxEffectiveLength = taps;

    for (int b = 0; b < betaPoints; ++b)
    {
        const float elevation = betaStart + betaStep * (float) b - 90.0f;
        for (int a = 0; a < alphaPoints; ++a)
        {
            Taps record[2];
            makeRecord (neighbours (rings, (float) a, elevation), record);

            std::vector<DAFFWriter::ChannelData> channels (2);
            for (int e = 0; e < 2; ++e)
            {
                double peak = 0.0;
                for (auto v : record[e])
                    peak = std::max (peak, std::abs (v));

                auto& ch = channels[(size_t) e];
                ch.scale = peak > 0.0 ? (float) peak : 1.0f;
                for (auto v : record[e])
                    ch.values.push_back ((float) (v / ch.scale));
            }
            ds.records.push_back (std::move (channels));
        }
    }

    if (! DAFFWriter::writeFile (DAFFWriter::write (ds), argv[2]))
    {
        std::fprintf (stderr, "cannot write %s\n", argv[2]);
        return 1;
    }

    std::printf ("%s: %zu records from %zu measurement rings\n", argv[2], ds.records.size(), rings.size());
    return 0;
}
