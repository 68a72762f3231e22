/*
 * Checks the filter that turns a direction into two 64-tap ear responses, from the data set it
 * reads down to the record it picks. Data sets come from the built-in binary or are generated,
 * written and read back, with tap values that identify record, channel and position. Directions go
 * in as azimuth, positive to the left, and elevation; inside a data set they become alpha and
 * beta, where an unrotated set has beta = 90 + elevation. The built-in set is also compared with
 * measurements read by libmysofa, and the last tests cover data that must be refused.
 */
#include "DAFFTestData.h"
#include "TestHelpers.h"
#include "engine/BinauralFilter.h"

#include <VornaHrirData.h>
#include <mysofa.h>

#include <cmath>

class BinauralFilterTests : public juce::UnitTest
{
public:
    BinauralFilterTests() : juce::UnitTest ("BinauralFilter", "engine") {}

    // Sum of the squared taps; summing in double keeps small taps from being lost beside large
    // ones.
    static double energy (const float* taps, int count)
    {
        double e = 0.0;
        for (int i = 0; i < count; ++i)
            e += (double) taps[i] * taps[i];
        return e;
    }

    // The first sample reaching a tenth of the response's peak.
    static int onset (const float* taps, int count)
    {
        // The peak has to be known first, as the threshold depends on it. An all-zero response
        // gives 0, because 0 < 0 ends the search at once, and the index cannot pass the last tap.
        float peak = 0.0f;
        for (int i = 0; i < count; ++i)
            peak = std::max (peak, std::abs (taps[i]));
        int i = 0;
        while (i < count - 1 && std::abs (taps[i]) < 0.1f * peak)
            ++i;
        return i;
    }

    void runTest() override
    {
        beginTest ("the built-in data set: 12,924 records of two 64-tap channels at 44.1 kHz");
        {
            // The last argument makes the stream read the built-in data in place without copying
            // it.
            juce::MemoryInputStream stream (VornaHrirData::VornaHrir_daff, (size_t) VornaHrirData::VornaHrir_daffSize, false);
            DAFFReaderMemory reader;
            expectEquals (reader.openStream (&stream), 0);
            // 359 alpha points times 36 beta points, the pole included with a full row.
            expectEquals (reader.getNumberOfRecords(), 12924);
            expectEquals (reader.getNumberOfChannels(), 2);
            expectEquals (reader.getContentType(), 0);
            expectEquals (reader.getQuantization(), 0);
            expectEquals (reader.getFilterLength(), 64);
            expectEquals (reader.getSamplerate(), 44100.0);
            // Alpha ends at 358 in steps of 1, so the circle closes with a gap of 2 degrees
            // between 358 and 0.
            expectEquals (reader.getAlphaPoints(), 359);
            expectEquals (reader.getAlphaEnd(), 358.0f);
            expectEquals (reader.getAlphaResolution(), 1.0f);
            expectEquals (reader.getBetaPoints(), 36);
            expectEquals (reader.getBetaStart(), 5.0f);
            expectEquals (reader.getBetaEnd(), 180.0f);
            expectEquals (reader.getBetaResolution(), 5.0f);
            expect (reader.getOverallPeak() > 0.1f);

            // record = 359 b + a, every direction of beta 180 mapped to record 12565
            const std::tuple<float, float, int> cases[] { { 0, 0, 359 * 17 }, { 90, 0, 6193 }, { -90, 0, 6373 },
                                                          { 359.5f, 0, 359 * 17 }, { 358.4f, 0, 359 * 17 + 358 },
                                                          { 45, 47.6f, 359 * 27 + 45 }, { 123, 90, 12565 },
                                                          { 10, -89, 10 }, { -179.6f, 0, 359 * 17 + 180 } };
            // Elevation 0 is beta 90, row (90 - 5) / 5 = 17, so azimuth 90 gives 359 x 17 + 90 =
            // 6193 and -90, alpha 270, gives 6373. 359.5 is nearer to 0 than to 358. Elevation
            // 47.6 is beta 137.6, row 26.52, rounded to 27. Elevation -89 is beta 1, below the
            // first row at 5, and falls to row 0.
            for (const auto& [az, el, record] : cases)
            {
                int found = -1;
                reader.getNearestNeighbour (DAFF::objectView, az, el, found);
                expectEquals (found, record, juce::String (az) + ", " + juce::String (el));
            }
        }

        beginTest ("built-in: the louder ear is the side of the source, as in the source measurements");
        {
            juce::MemoryInputStream stream (VornaHrirData::VornaHrir_daff, (size_t) VornaHrirData::VornaHrir_daffSize, false);
            BinauralFilter filter (&stream);
            expect (filter.isLoaded());

            int err = 0;
            MYSOFA_HRTF* sofa = mysofa_load (VORNA_KEMAR_SOFA, &err);
            expect (sofa != nullptr && err == MYSOFA_OK, "the source measurements read through libmysofa");
            // A failed expect does not stop the test, and the code below would use the null
            // pointer. This return leaves runTest as a whole, so the later tests of this class do
            // not run either.
            if (sofa == nullptr)
                return;

            // Source measurements on the horizon, by azimuth; SOFA also counts azimuth towards the left.
            auto measured = [sofa] (float azimuth, double& ild, int& itd)
            {
                // Looks for the measurement at elevation 0 and the wanted azimuth; the outputs are
                // left alone when there is none.
                for (unsigned m = 0; m < sofa->M; ++m)
                {
                    const float* pos = sofa->SourcePosition.values + 3 * m;
                    if (pos[1] == 0.0f && std::abs (pos[0] - azimuth) < 0.01f)
                    {
                        // The responses lie one after the other, left and right for each
                        // measurement, N values apiece. Measurement m therefore starts at 2 x m x
                        // N.
                        const float* left = sofa->DataIR.values + (size_t) (2 * m) * sofa->N;
                        const float* right = left + sofa->N;
                        // Left over right in dB: positive means the left ear is louder.
                        ild = 10.0 * std::log10 (energy (left, (int) sofa->N) / energy (right, (int) sofa->N));
                        // Right minus left in samples: positive means the sound reaches the left
                        // ear first.
                        itd = onset (right, (int) sofa->N) - onset (left, (int) sofa->N);
                        return true;
                    }
                }
                return false;
            };

            for (float azimuth : { 90.0f, -90.0f, 30.0f, -60.0f })
            {
                const auto what = "azimuth " + juce::String (azimuth);
                float first[64], second[64];
                filter.getFilterForDirection (azimuth, 0.0f, first, second);
                // The first buffer stands for the left ear here, so the sign agrees with that of
                // the measured difference.
                const double ours = 10.0 * std::log10 (energy (first, 64) / energy (second, 64));

                double theirs = 0.0;
                int theirItd = 0;
                // The measurements count azimuth from 0 to 360, so -90 is looked up as 270.
                expect (measured (azimuth < 0 ? azimuth + 360.0f : azimuth, theirs, theirItd), what + " measured");

                expect ((ours > 0.0) == (theirs > 0.0), what + ": same louder ear");
                // Independent of the measurements: a positive azimuth is on the left, so it has to
                // make the first buffer the louder one. Exchanged ears in both sources would still
                // fail here.
                expect ((ours > 0.0) == (azimuth > 0.0f), what + ": the source's side is louder");
                expectWithinAbsoluteError (ours, theirs, 3.0, what + ": level difference in dB");
                // Both onsets are taken as second minus first, which cancels any delay common to
                // both ears. Two samples are about 45 microseconds at 44.1 kHz.
                expect (std::abs ((onset (second, 64) - onset (first, 64)) - theirItd) <= 2, what + ": interaural delay kept");
            }

            // The lambda reads through this pointer, so it is freed after the last lookup.
            mysofa_free (sofa);
        }

        beginTest ("a direction's record: channel 0 to the first buffer, channel 1 to the second");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("small.daff");
            expect (DAFFTestData::writeTo (file, DAFFWriter::write (DAFFTestData::makeImpulseResponses (2, 64))));

            BinauralFilter filter (file.getFullPathName());
            expect (filter.isLoaded());

            float first[64], second[64];
            // At this beta the tests use records 4, 5 and 6 for alpha 0, 90 and 180, so one record
            // stands for 90 degrees here.
            filter.getFilterForDirection (90.0f, 5.0f, first, second); // alpha 90, beta 95: record 5
            for (int i = 0; i < 64; ++i)
            {
                expectEquals (first[i], DAFFTestData::tapValue (5, 0, i));
                expectEquals (second[i], DAFFTestData::tapValue (5, 1, i));
            }
        }

        beginTest ("longer filters are cut to the buffers, shorter ones followed by zeros");
        {
            ScopedTempFolder folder;
            const auto longFile = folder.get().getChildFile ("long.daff");
            const auto shortFile = folder.get().getChildFile ("short.daff");
            expect (DAFFTestData::writeTo (longFile, DAFFWriter::write (DAFFTestData::makeImpulseResponses (2, 200))));
            expect (DAFFTestData::writeTo (shortFile, DAFFWriter::write (DAFFTestData::makeImpulseResponses (2, 16))));

            // Has to exist before the filter is built, since the warning comes while loading.
            LogCapture log;
            BinauralFilter longFilter (longFile.getFullPathName());
            expect (longFilter.isLoaded());
            expectEquals (log.countContaining ("WARNING: HRIR \"" + longFile.getFullPathName() + "\" has 200 values per filter; using the first 64."), 1);

            // Exactly 64 floats each: the sanitizers catch any write past them.
            juce::HeapBlock<float> first (64), second (64);
            longFilter.getFilterForDirection (0.0f, 5.0f, first, second); // record 4
            // The last tap that fits; the data set's remaining 136 are ignored.
            expectEquals (first[63], DAFFTestData::tapValue (4, 0, 63));
            expectEquals (second[0], DAFFTestData::tapValue (4, 1, 0));

            BinauralFilter shortFilter (shortFile.getFullPathName());
            // Filled with a value other than zero, so the zeros checked below must have been
            // written by the filter.
            std::fill (first.get(), first.get() + 64, 5.0f);
            std::fill (second.get(), second.get() + 64, 5.0f);
            shortFilter.getFilterForDirection (0.0f, 5.0f, first, second);
            expectEquals (first[15], DAFFTestData::tapValue (4, 0, 15));
            for (int i = 16; i < 64; ++i)
                expect (first[i] == 0.0f && second[i] == 0.0f, "zero after the data set's 16 taps");
        }

        beginTest ("DFT content: interleaved coefficients of both channels");
        {
            ScopedTempFolder folder;
            const auto file = folder.get().getChildFile ("dft.daff");
            // Five complex coefficients per channel, which makes ten floats, real and imaginary
            // parts in turn.
            expect (DAFFTestData::writeTo (file, DAFFWriter::write (DAFFTestData::makeSpectra (4, 5, 8))));

            BinauralFilter filter (file.getFullPathName());
            expect (filter.isLoaded());
            float first[64], second[64];
            std::fill (first, first + 64, 5.0f);
            filter.getFilterForDirection (180.0f, 5.0f, first, second); // record 6
            for (int i = 0; i < 10; ++i)
                expectEquals (second[i], DAFFTestData::tapValue (6, 1, i));
            // The first float after the ten coefficients; the buffer held 5 before, so the filter
            // has cleared it.
            expectEquals (first[10], 0.0f);
        }

        beginTest ("a data set turned by yaw, pitch and roll: a direction's record and its cell, worked out by hand");
        {
            // Alpha 0 to 350 and beta 10 to 170, both in steps of 10 (record = 36 b + a, no
            // pole), every record marked by its number + 1 in its first tap. The rotation
            // takes yaw about the vertical axis (towards the left), then pitch (raising the
            // front), then roll (lowering the left side), from the object to the data view.
            struct Case
            {
                float yaw, pitch, roll, azimuth, elevation;
                float alpha, beta;       // data view
                int record;              // nearest record
                int cell[4];             // (alpha1, beta1), (alpha1, beta2), (alpha2, beta2), (alpha2, beta1)
                float alphaWeight, betaWeight; // place inside the cell
            };

            // The roll case worked through: alpha 90 is column 9 and beta 57 is row (57 - 10) / 10
            // = 4.7. The nearest record rounds to row 5: 36 x 5 + 9 = 189. The cell starts at the
            // row below that place, 36 x 4 + 9 = 153, and the other corners are one row on (+36)
            // and one column on (+1). Its weights are 0.0 and 0.7. So the nearest record need not
            // be the cell's first corner.
            const Case cases[] {
                // yaw only: azimuth + 30, elevation kept; nearest a = 4.4 -> 4, b = 8.3 -> 8
                { 30, 0, 0, 14, 3, 44, 93, 292, { 292, 328, 329, 293 }, 0.4f, 0.3f },
                // negative yaw wraps alpha to 333; b = 11.6 -> 12
                { -50, 0, 0, 23, 36, 333, 126, 465, { 429, 465, 466, 430 }, 0.3f, 0.6f },
                // pitch raises straight ahead: elevation -24 + 30
                { 0, 30, 0, 0, -24, 0, 96, 324, { 288, 324, 325, 289 }, 0.0f, 0.6f },
                // roll lowers the left: elevation 7 - 40 on the left side
                { 0, 0, 40, 90, 7, 90, 57, 189, { 153, 189, 190, 154 }, 0.0f, 0.7f },
                // roll 90 turns up into the left, yaw 90 the left into behind: 62 + 90 on the horizon
                { 90, 0, 90, 0, 62, 152, 90, 303, { 303, 339, 340, 304 }, 0.2f, 0.0f },
                // pitch, then yaw: straight ahead to 30 left and 30 up
                { 30, 30, 0, 0, 0, 30, 120, 399, { 399, 435, 436, 400 }, 0.0f, 0.0f },
            };

            for (const auto& c : cases)
            {
                auto ds = DAFFTestData::makeImpulseResponses (2, 64);
                ds.alphaPoints = 36;
                // Ends at 350 and not 360, which would be the same direction as 0: 36 points cover
                // the circle once.
                ds.alphaEnd = 350.0f;
                ds.betaPoints = 17;
                ds.betaEnd = 170.0f;
                ds.yaw = c.yaw;
                ds.pitch = c.pitch;
                ds.roll = c.roll;
                ds.records.assign (36 * 17, ds.records[0]);
                // Number + 1, so that record 0 differs from a buffer left at zero. The largest
                // mark, 612, is still exact as a float.
                for (size_t r = 0; r < ds.records.size(); ++r)
                    ds.records[r][0].values[0] = (float) (r + 1);

                const auto name = "yaw " + juce::String (c.yaw) + " pitch " + juce::String (c.pitch) + " roll "
                                + juce::String (c.roll) + ", (" + juce::String (c.azimuth) + ", " + juce::String (c.elevation) + ")";
                // Must outlive both streams below, which read these bytes without copying them.
                const auto bytes = DAFFWriter::write (ds);

                // The direction-to-filter path: the filter reads the data set's own orientation.
                juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
                BinauralFilter filter (&stream);
                expect (filter.isLoaded(), name);
                float first[64] {}, second[64] {};
                filter.getFilterForDirection (c.azimuth, c.elevation, first, second);
                // Undoes the + 1 of the mark. A filter that wrote nothing leaves 0 and shows up as
                // record -1.
                expectEquals ((int) first[0] - 1, c.record, name);

                DAFFReaderMemory reader;
                // A stream of its own, since the filter has already read from the first one.
                juce::MemoryInputStream again (bytes.data(), bytes.size(), false);
                expectEquals (reader.openStream (&again), 0);

                float alpha = 0, beta = 0;
                reader.transformAnglesO2D (c.azimuth, c.elevation, alpha, beta);
                // The remainder compares angles on the circle: 333 and -27 are the same direction
                // and give a difference of 0.
                expectWithinAbsoluteError (std::remainder (alpha - c.alpha, 360.0f), 0.0f, 0.001f, name);
                expectWithinAbsoluteError (beta, c.beta, 0.001f, name);

                DAFFQuad cell;
                reader.getCell (DAFF::objectView, c.azimuth, c.elevation, cell);
                const int cellRecords[4] { cell.iRecord1, cell.iRecord2, cell.iRecord3, cell.iRecord4 };
                for (int k = 0; k < 4; ++k)
                    expectEquals (cellRecords[k], c.cell[k], name + ", corner " + juce::String (k + 1));

                // The weights of a bilinear interpolation over the cell, from its corners' places.
                float alpha1, beta1, alpha2, beta2;
                // Corners 1 and 3 lie diagonally across the cell, so these two give both alphas
                // and both betas.
                reader.getRecordCoords (cell.iRecord1, DAFF::dataView, alpha1, beta1);
                reader.getRecordCoords (cell.iRecord3, DAFF::dataView, alpha2, beta2);
                // Distance from the first corner over the width of the cell. In the first case
                // that is (44 - 40) / (50 - 40) = 0.4, and for beta (93 - 90) / (100 - 90) = 0.3.
                // The remainder keeps the width at 10 for a cell from 350 to 0, where plain
                // subtraction gives -350.
                const float alphaWeight = std::remainder (alpha - alpha1, 360.0f) / std::remainder (alpha2 - alpha1, 360.0f);
                expectWithinAbsoluteError (alphaWeight, c.alphaWeight, 0.001f, name);
                expectWithinAbsoluteError ((beta - beta1) / (beta2 - beta1), c.betaWeight, 0.001f, name);
            }
        }

        beginTest ("data sets that fail to load log why and write nothing");
        {
            ScopedTempFolder folder;
            const auto mono = folder.get().getChildFile ("mono.daff");
            const auto magnitudes = folder.get().getChildFile ("ms.daff");
            const auto monoDft = folder.get().getChildFile ("monodft.daff");
            const auto broken = folder.get().getChildFile ("broken.daff");
            expect (DAFFTestData::writeTo (mono, DAFFWriter::write (DAFFTestData::makeImpulseResponses (0, 8, 1))));
            expect (DAFFTestData::writeTo (magnitudes, DAFFWriter::write (DAFFTestData::makeSpectra (1))));
            // The generated spectra have two channels, so each record is cut to one as well, to
            // agree with the channel count.
            auto dft = DAFFTestData::makeSpectra (4);
            dft.numChannels = 1;
            for (auto& r : dft.records)
                r.resize (1);
            expect (DAFFTestData::writeTo (monoDft, DAFFWriter::write (dft)));
            expect (broken.replaceWithText ("WF not a data set"));

            LogCapture log;
            // The lines are compared whole, including the prefix and the line break at the end,
            // which differ from case to case. The number in brackets is the channel count found.
            const std::pair<juce::File, juce::String> cases[] {
                { mono, "Error: HRIR \"" + mono.getFullPathName() + "\" hat keine 2 Kanaele (1)." },
                { magnitudes, "Error: HRIR \"" + magnitudes.getFullPathName() + "\" ist keine Impulsantwort und kein DFT Spektrum\n" },
                { monoDft, "HRIR \"" + monoDft.getFullPathName() + "\" hat keine 2 Kanaele (1)." },
                { broken, "Error: HRIR " + broken.getFullPathName() + " konnte nicht geladen werden (Grund: File corrupted)\n" },
                { folder.get().getChildFile ("missing.daff"),
                  "Error: HRIR " + folder.get().getChildFile ("missing.daff").getFullPathName() + " konnte nicht geladen werden (Grund: File not found)\n" },
            };

            for (const auto& [file, line] : cases)
            {
                log.clear();
                BinauralFilter filter (file.getFullPathName());
                expect (! filter.isLoaded(), file.getFileName());
                expect (log.getLines().contains (line), line);
            }

            log.clear();
            const auto bytes = DAFFWriter::write (DAFFTestData::makeImpulseResponses (0, 8, 1));
            juce::MemoryInputStream monoStream (bytes.data(), bytes.size(), false);
            // A stream has no path, so the messages name it "%MemoryInputStream". Their wording
            // also differs from the one for files: the "Error: " prefix is missing.
            BinauralFilter fromMemory (&monoStream);
            expect (log.getLines().contains ("HRIR \"%MemoryInputStream\" hat keine 2 Kanaele (1).\n"));

            log.clear();
            juce::MemoryInputStream garbage ("xx", 2, false);
            BinauralFilter failed (&garbage);
            expect (! failed.isLoaded());
            expect (log.getLines().contains ("HRIR \"%MemoryInputStream\" konnte nicht geladen werden (Grund: File corrupted)"));

            float first[64], second[64];
            std::fill (first, first + 64, 5.0f);
            failed.getFilterForDirection (0.0f, 0.0f, first, second);
            // The buffer still holds the 5 from above. A caller that skips isLoaded() goes on with
            // whatever its buffers contained before.
            expectEquals (first[0], 5.0f, "a filter without content writes nothing");
        }
    }
};

static BinauralFilterTests binauralFilterTests;
