/*
 * Checks the table of filters and gains that the signal processor convolves with, and the FFT and
 * complex arithmetic beneath it. Taps written to a slot become a spectrum of N / 2 + 1 bins, and a
 * gain is kept for each row and column, both counted from 1. The later tests follow the route of a
 * change: it is written to a pending matrix, pulled into the active one, and the active contents
 * are then swapped with the previous ones after each block. Because two content sets take turns,
 * much of the checking is about a change reaching both of them.
 */
#include "engine/FilterMatrix.h"

#include <cmath>

class FilterMatrixTests : public juce::UnitTest
{
public:
    FilterMatrixTests() : juce::UnitTest ("FilterMatrix", "engine") {}

    // Real and imaginary parts are compared separately, each against the tolerance. A spectrum
    // without bins passes, so the count needs its own check where it matters.
    static bool spectrumIs (const Spectrum& s, std::function<ComplexBin (int)> expected, float tolerance)
    {
        for (int i = 0; i < s.getCount(); ++i)
        {
            const auto e = expected (i);
            if (std::abs (s[i].r - e.r) > tolerance || std::abs (s[i].i - e.i) > tolerance)
                return false;
        }
        return true;
    }

    // The DFT of taps followed by zeros up to n, directly from its definition.
    static ComplexBin dftBin (const float* taps, int count, int n, int bin)
    {
        // Sums in double so that the reference is more exact than the float FFT it is compared
        // with. Zeros after the taps add nothing and are skipped. For taps {0, 1} with n = 64, bin
        // 32 has the angle -pi and so the value -1, which the delay tests below rely on.
        double re = 0, im = 0;
        for (int t = 0; t < count; ++t)
        {
            const double angle = -2.0 * 3.14159265358979323846 * bin * t / n;
            re += taps[t] * std::cos (angle);
            im += taps[t] * std::sin (angle);
        }
        return { (float) re, (float) im };
    }

    void runTest() override
    {
        beginTest ("the FFT round trip passes a signal through unchanged at every size");
        for (int n : { 128, 1024, 2048, 4096 })
        {
            FftPlan plan (n);
            std::vector<float> in ((size_t) n), out ((size_t) n);
            std::vector<ComplexBin> bins ((size_t) n / 2 + 1);
            // Seeding with the size gives the same noise in each run, so a failure can be
            // repeated.
            juce::Random random (n);
            for (auto& v : in)
                v = random.nextFloat() * 2.0f - 1.0f;

            // The test applies no scaling of its own, so the pair of transforms has to include the
            // division by N between them.
            plan.forward (in.data(), bins.data());
            plan.inverse (bins.data(), out.data());

            float maxError = 0.0f;
            for (size_t i = 0; i < in.size(); ++i)
                maxError = std::max (maxError, std::abs (out[i] - in[i]));
            expect (maxError < 1.0e-4f, "N = " + juce::String (n) + ": error " + juce::String (maxError));
        }

        beginTest ("an initialised slot passes a block through at its level, whatever N");
        for (int n : { 128, 1024, 2048, 4096 })
        {
            FilterMatrix m;
            m.init (1, 1, n);
            FftPlan plan (n);
            std::vector<float> in ((size_t) n), out ((size_t) n);
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = std::sin (0.01f * (float) i) * 0.8f;

            Spectrum x;
            x.allocate (n / 2 + 1);
            plan.forward (in.data(), x);
            // The product goes back into x, as does the scaled result after it, so both operations
            // have to work in place.
            complexMultiply (x, m.getSpectrum (0), x);
            complexScale (m.getGain (1, 1), x, x);
            plan.inverse (x, out.data());

            float maxError = 0.0f;
            for (size_t i = 0; i < in.size(); ++i)
                maxError = std::max (maxError, std::abs (out[i] - in[i]));
            expect (maxError < 1.0e-4f, "N = " + juce::String (n) + ": error " + juce::String (maxError));
        }

        beginTest ("after init: identity gains, unit-impulse spectra, no slot flagged");
        {
            FilterMatrix m;
            m.init (24, 2, 2048);
            expectEquals (m.getFftSize(), 2048);
            expectEquals (m.getNumSlots(), 48);
            for (int row = 1; row <= 24; ++row)
                for (int column = 1; column <= 2; ++column)
                {
                    // Only (1, 1) and (2, 2) start at gain 1. Rows 3 to 24 have no column of the
                    // same number and start silent, although their spectra would pass sound.
                    expectEquals (m.getGain (row, column), row == column ? 1.0f : 0.0f);
                    const int slot = m.slotIndex (row, column);
                    expectEquals (m.getSpectrum (slot).getCount(), 1025);
                    expect (spectrumIs (m.getSpectrum (slot), [] (int) { return ComplexBin { 1.0f, 0.0f }; }, 1.0e-6f));
                    expect (! m.isSlotChanged (slot));
                }

            FilterMatrix odd;
            // A size that is not a power of two is rounded up: 100 becomes 128.
            odd.init (2, 2, 100);
            expectEquals (odd.getFftSize(), 128);
        }

        beginTest ("writing taps gives the spectrum of the taps followed by zeros, whatever came before");
        {
            FilterMatrix m;
            m.init (2, 2, 2048);
            // Filling the whole slot with noise first exposes leftovers: if the 64 taps written
            // next did not clear the remaining 1984 places, the spectrum would differ from the
            // reference.
            float noise[2048];
            juce::Random random (7);
            for (auto& v : noise)
                v = random.nextFloat();
            m.writeFilter (3, noise, 2048);

            float taps[64];
            for (int i = 0; i < 64; ++i)
                taps[i] = std::sin ((float) i * 0.3f) * std::exp (-0.05f * (float) i);

            m.writeFilterAt (2, 2, taps, 64);
            // Slots are numbered from 0, so row 2, column 2 of a 2 by 2 matrix is slot 3.
            expect (m.isSlotChanged (3));
            expect (spectrumIs (m.getSpectrum (3), [&] (int bin) { return dftBin (taps, 64, 2048, bin); }, 1.0e-3f));
        }

        beginTest ("at most N taps are taken");
        {
            FilterMatrix m;
            m.init (1, 1, 64);
            std::vector<float> taps (1000, 0.0f);
            taps[0] = 1.0f;
            // Index 64 is the first tap past the end for N = 64. If it were taken, or folded back
            // to the start, bin 0 would read 1 + 5 = 6 and not 1.
            taps[64] = 5.0f; // beyond N
            m.writeFilter (0, taps.data(), (int) taps.size());
            expect (spectrumIs (m.getSpectrum (0), [] (int) { return ComplexBin { 1.0f, 0.0f }; }, 1.0e-6f));
            // A negative count is treated as no taps at all. The slot is still rewritten, to
            // silence, and does not keep its earlier impulse.
            m.writeFilter (0, taps.data(), -5);
            expect (spectrumIs (m.getSpectrum (0), [] (int) { return ComplexBin { 0.0f, 0.0f }; }, 0.0f));
        }

        beginTest ("slots outside the matrix change nothing; gains beyond the table read 0");
        {
            FilterMatrix m;
            m.init (3, 2, 64);
            const float taps[4] { 0.5f, 0.25f, 0, 0 };
            // Covers a row or column of 0, one past the last, and negative numbers. Writes and
            // gain changes there have to be dropped without touching a slot inside the matrix.
            for (auto [row, column] : { std::pair (0, 1), std::pair (1, 0), std::pair (4, 1), std::pair (1, 3), std::pair (-1, -1) })
            {
                m.writeFilterAt (row, column, taps, 4);
                m.setGain (row, column, 7.0);
            }
            for (int s = 0; s < m.getNumSlots(); ++s)
                expect (! m.isSlotChanged (s));
            expectEquals (m.getGain (4, 1), 0.0f);
            expectEquals (m.getGain (0, 0), 0.0f);
            expectEquals (m.getGain (3, 3), 0.0f);
            expectEquals (m.getGain (1, 1), 1.0f);
            expectEquals (m.getGain (3, 2), 0.0f);

            m.setGain (3, 2, 0.25);
            expectEquals (m.getGain (3, 2), 0.25f);

            FilterMatrix never;
            never.writeFilter (0, taps, 4); // never initialised: nothing happens
            expectEquals (never.getNumSlots(), 0);

            FilterMatrix negative;
            // A negative row count is taken as 0, which leaves a matrix without slots.
            negative.init (-4, 2, 64);
            expectEquals (negative.getNumRows(), 0);
            expectEquals (negative.getNumSlots(), 0);
        }

        beginTest ("one write to pending reaches two pulls; flags read set, set, clear");
        {
            FilterMatrix pending, active;
            pending.init (2, 2, 64);
            active.init (2, 2, 64);

            const float taps[2] { 0.0f, 1.0f }; // a one-sample delay
            pending.writeFilterAt (1, 2, taps, 2);
            pending.setGain (1, 2, 0.5);
            const int slot = pending.slotIndex (1, 2);

            // A write stays flagged in pending until two pulls have taken it, one for each of the
            // two content sets. The flag in active says that the latest pull delivered the slot,
            // so it is still set after the second pull and clears at the third.
            const bool activeFlags[] { true, true, false };
            const bool pendingFlags[] { true, false, false };
            for (int pull = 0; pull < 3; ++pull)
            {
                active.pullFrom (pending);
                expect (active.isSlotChanged (slot) == activeFlags[pull], "active after pull " + juce::String (pull + 1));
                expect (pending.isSlotChanged (slot) == pendingFlags[pull], "pending after pull " + juce::String (pull + 1));
                expect (! active.isSlotChanged (0));
            }

            expectEquals (active.getGain (1, 2), 0.5f);
            // Delaying by one sample flips the sign at bin 32, the highest bin for N = 64. The
            // initial impulse would read +1 there.
            expectWithinAbsoluteError (active.getSpectrum (slot)[32].r, -1.0f, 1.0e-5f, "the delay's spectrum arrived");
        }

        beginTest ("a slot written again between its two pulls ends newest in both alternating sets");
        {
            FilterMatrix pending, active, previous;
            for (auto* m : { &pending, &active, &previous })
                m->init (1, 1, 64);

            const float oldTaps[2] { 0.0f, 1.0f }, newTaps[1] { 0.5f };
            pending.writeFilter (0, oldTaps, 2);

            // the engine's block cycle: pull into active, run, swap active and previous
            auto block = [&] { active.pullFrom (pending); active.swapContents (previous); };

            block();                              // the old filter reaches one set
            // The new write has to start its two deliveries afresh. If it only used up the one
            // still owed to the old write, the set filled first would keep the old delay and read
            // -1 at bin 32 where 0.5 is expected.
            pending.writeFilter (0, newTaps, 1);  // rewritten before the second pull
            for (int i = 0; i < 4; ++i)
                block();

            expectWithinAbsoluteError (active.getSpectrum (0)[32].r, 0.5f, 1.0e-5f, "active holds the new filter");
            expectWithinAbsoluteError (previous.getSpectrum (0)[32].r, 0.5f, 1.0e-5f, "previous holds the new filter");
            expect (! pending.isSlotChanged (0));
        }

        beginTest ("a content set that missed a pull (busy lock) catches up at its next one");
        {
            FilterMatrix pending, active, previous;
            for (auto* m : { &pending, &active, &previous })
                m->init (1, 1, 64);

            const float delay[2] { 0.0f, 1.0f };
            pending.writeFilter (0, delay, 2);

            // the engine's block cycle, with the exchange of the second block postponed
            const bool pulls[] { true, false, true, true, true };
            for (bool pull : pulls)
            {
                if (pull)
                    active.pullFrom (pending);
                active.swapContents (previous);
            }

            expectWithinAbsoluteError (active.getSpectrum (0)[32].r, -1.0f, 1.0e-5f, "active holds the new filter");
            expectWithinAbsoluteError (previous.getSpectrum (0)[32].r, -1.0f, 1.0e-5f, "previous holds the new filter");
            expectEquals (active.getFilterId (0), previous.getFilterId (0), "both sets carry the same write");
        }

        beginTest ("pulls report whether a filter or a gain changed");
        {
            FilterMatrix pending, active;
            for (auto* m : { &pending, &active })
                m->init (3, 2, 64);
            // Both matrices start with the same contents, so the first pull has nothing to report.
            expect (! active.pullFrom (pending), "nothing new after init");

            const float half[1] { 0.5f };
            struct Case { const char* name; int row, column; bool filter; double gain; bool changes; };
            // The cases share the two matrices and run in order, each relying on the pulls of the
            // one before. The last reports no change because (1, 1) already has gain 1 from init.
            const Case cases[] = {
                { "a new filter", 2, 1, true, 1.0, true },
                { "a new gain", 3, 2, false, 0.25, true },
                { "the same gain again", 1, 1, false, 1.0, false },
            };
            for (const auto& c : cases)
            {
                if (c.filter)
                    pending.writeFilterAt (c.row, c.column, half, 1);
                pending.setGain (c.row, c.column, c.gain);
                expect (active.pullFrom (pending) == c.changes, c.name);
                // There is no swap here, so the second pull brings the same contents to the same
                // set. A slot may still be flagged then, but the return value has to tell real
                // changes from repeats.
                expect (! active.pullFrom (pending), juce::String (c.name) + ": the second delivery brings nothing new");
            }
            // Bin 0 is the sum of the taps, here the single 0.5.
            expectEquals (active.getSpectrum (active.slotIndex (2, 1))[0].r, 0.5f, "the pull carries the spectrum");
            expectEquals (active.getGain (3, 2), 0.25f);
        }

        beginTest ("swapping exchanges spectra and gains, the flags stay");
        {
            FilterMatrix a, b;
            a.init (2, 1, 64);
            b.init (2, 1, 64);
            const float half[1] { 0.5f };
            a.writeFilter (1, half, 1);
            a.setGain (1, 1, 3.0);

            // The flags belong to the exchange with pending and not to the contents. After the
            // swap, b holds the filter and gain written to a, while a still carries the flag.
            a.swapContents (b);
            expect (a.isSlotChanged (1) && ! b.isSlotChanged (1), "flags stay with their matrices");
            expectEquals (b.getGain (1, 1), 3.0f);
            expectEquals (a.getGain (1, 1), 1.0f);
            expectEquals (b.getSpectrum (1)[0].r, 0.5f);
            expectEquals (a.getSpectrum (1)[0].r, 1.0f);

            // Swapping a matrix with itself has to leave it as it was.
            a.swapContents (a);
            expectEquals (a.getGain (1, 1), 1.0f);

            FilterMatrix other;
            other.init (3, 1, 64);
            // With 3 rows against 2 the swap is refused as a whole, and other keeps its third slot
            // with 64 / 2 + 1 = 33 bins.
            a.swapContents (other);
            expectEquals (a.getNumRows(), 2, "a matrix of another shape is not swapped");
            expectEquals (other.getSpectrum (2).getCount(), 33);
        }

        beginTest ("complex operations work bin by bin and may write over an input");
        {
            Spectrum a, b;
            a.allocate (3);
            b.allocate (3);
            for (int i = 0; i < 3; ++i)
            {
                a[i] = { (float) i + 1, (float) -i };
                b[i] = { 2.0f, (float) i };
            }

            Spectrum sum;
            sum.allocate (3);
            complexAdd (a, b, sum);
            // Exact comparison is fine here because these small whole numbers have exact float
            // values.
            expect (sum[2].r == 5.0f && sum[2].i == 0.0f);

            complexScale (2.0f, a, sum);
            expect (sum[1].r == 4.0f && sum[1].i == -2.0f);

            // The output is also the first input, so both parts have to be worked out before
            // either is stored. At bin 1, storing the real part 5 too early would make the
            // imaginary part 5 * 1 - 1 * 2 = 3 and not 0.
            complexMultiply (a, b, a); // (2 - i)(2 + i) = 5 at bin 1
            expect (a[1].r == 5.0f && a[1].i == 0.0f);
            expect (a[2].r == 10.0f && a[2].i == 2.0f); // (3 - 2i)(2 + 2i) = 10 + 2i

            Spectrum none;
            // A spectrum that was never allocated reports -1, which sets it apart from one with
            // bins.
            expectEquals (none.getCount(), -1);
        }
    }
};

// Constructing this object adds the test to JUCE's global list, from which a test runner picks it
// up.
static FilterMatrixTests filterMatrixTests;
