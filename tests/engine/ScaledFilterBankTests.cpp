/*
 * Checks how scaled filters move through a ScaledFilterBank: prepare() puts a spectrum and its
 * gain aside, takePending() makes it active, and settlePrevious() ends the crossfade by making
 * previous the same as active. A FilterMatrix supplies the spectra and filter ids. Buffer pointers
 * are compared as well as values, because a buffer that is still being read must not be written.
 * Rows and columns count from 1.
 */
#include "engine/FilterMatrix.h"
#include "engine/ScaledFilterBank.h"

class ScaledFilterBankTests : public juce::UnitTest
{
public:
    ScaledFilterBankTests() : juce::UnitTest ("ScaledFilterBank", "engine") {}

    void runTest() override
    {
        // A spectrum is two halves of 64 floats: real parts at h[k], imaginary parts at h[64 + k].
        // Bin 0 has no imaginary part, so h[64] carries the real value of bin N/2 instead.
        constexpr int n = 128, lanes = n / 2;

        beginTest ("after init every slot is the unit impulse times its identity gain and 1/N, in every role");
        {
            ScaledFilterBank bank;
            bank.init (3, 2, n);
            expectEquals (bank.getLanes(), lanes);
            for (int row = 1; row <= 3; ++row)
                for (int column = 1; column <= 2; ++column)
                {
                    // A unit impulse is 1 in every bin, so on the diagonal each real part is 1 /
                    // 128 = 0.0078125, and off the diagonal it is 0.
                    const float gain = row == column ? 1.0f : 0.0f;
                    const float* h = bank.getActive (row, column);
                    expectEquals (bank.getActiveGain (row, column), gain);
                    expect (h == bank.getPrevious (row, column));
                    expectEquals (h[0], gain / n, "bin 0");
                    expectEquals (h[lanes], gain / n, "bin N/2");
                    expectEquals (h[5], gain / n);
                    expectEquals (h[lanes + 5], 0.0f);
                }
            expect (bank.columnSettled (1, 3) && bank.columnSettled (2, 3));
            expect (! bank.takePending(), "nothing pending");
        }

        beginTest ("a prepared filter is taken before a block, becomes previous after it, and is never written while read");
        {
            FilterMatrix pending;
            pending.init (2, 2, n);
            ScaledFilterBank bank;
            bank.init (2, 2, n);

            const float taps[2] { 0.0f, 1.0f }; // a one-sample delay: bin k is e^(-2 pi i k / N)
            auto write = [&] (float gain)
            {
                pending.writeFilterAt (2, 1, taps, 2);
                const int slot = pending.slotIndex (2, 1);
                bank.prepare (2, 1, pending.getSpectrum (slot), pending.getFilterId (slot), gain);
            };

            const float* before = bank.getActive (2, 1);
            write (0.5f);
            expect (bank.getActive (2, 1) == before, "nothing moves before the hand-over");
            expect (bank.takePending());
            const float* taken = bank.getActive (2, 1);
            expect (taken != before);
            expectEquals (bank.getActiveGain (2, 1), 0.5f);
            // Bin N/4 = 32 of the delay is e^(-i pi / 2) = -i, so its real part is 0 and its
            // imaginary part -0.5 / 128 = -0.00390625.
            expectWithinAbsoluteError (taken[lanes / 2], 0.5f * std::cos (juce::MathConstants<float>::pi / 2) / n, 1.0e-7f);
            expectWithinAbsoluteError (taken[lanes + lanes / 2], -0.5f / n, 1.0e-7f, "bin N/4 of the delay, gain folded in");
            expect (bank.getPrevious (2, 1) == before, "the crossfade still reads the old filter");
            // Row 2 of column 1 is the one that changed. Asked about the first row alone, column 1
            // still counts as settled: the second argument is the number of rows looked at.
            expect (! bank.columnSettled (1, 2) && bank.columnSettled (1, 1) && bank.columnSettled (2, 2));

            // A write during the block goes to the third buffer: neither active nor previous.
            write (0.25f);
            expect (bank.getActive (2, 1) == taken && bank.getPrevious (2, 1) == before);

            // The block is over: the buffer just used becomes previous as well, and the first one
            // is no longer read. The gain of 0.25 waits in the third buffer until the next
            // takePending().
            bank.settlePrevious();
            expect (bank.getPrevious (2, 1) == taken && bank.columnSettled (1, 2));
            expect (bank.takePending());
            const float* third = bank.getActive (2, 1);
            expect (third != taken && third != before);
            expectEquals (bank.getActiveGain (2, 1), 0.25f);

            // The same write at the same gain again prepares nothing.
            bank.settlePrevious();
            const int slot = pending.slotIndex (2, 1);
            // No writeFilterAt() comes before this, so the filter id and the gain are both the
            // ones the bank has already.
            bank.prepare (2, 1, pending.getSpectrum (slot), pending.getFilterId (slot), 0.25f);
            expect (! bank.takePending());

            // Slots outside the bank and spectra of another size are ignored.
            bank.prepare (3, 1, pending.getSpectrum (slot), 99, 1.0f);
            bank.prepare (0, 1, pending.getSpectrum (slot), 99, 1.0f);
            Spectrum small;
            small.allocate (8);
            // Slot (1, 1) exists, so only the size of the spectrum, 8 against 128, can be the
            // reason to refuse it.
            bank.prepare (1, 1, small, 99, 1.0f);
            expect (! bank.takePending());
        }

        beginTest ("a hand-over marks the columns it changed; only those wait to settle");
        {
            FilterMatrix pending;
            pending.init (2, 6, n);
            ScaledFilterBank bank;
            bank.init (2, 6, n);
            const float taps[2] { 0.0f, 1.0f };
            auto write = [&] (int row, int column, float gain)
            {
                pending.writeFilterAt (row, column, taps, 2);
                const int slot = pending.slotIndex (row, column);
                bank.prepare (row, column, pending.getSpectrum (slot), pending.getFilterId (slot), gain);
            };
            // Lists the columns that meet the condition as digits, "25" for columns 2 and 5. This
            // stays readable because column numbers are below 10.
            auto columns = [&] (auto&& has)
            {
                juce::String list;
                for (int column = 1; column <= 6; ++column)
                    if (has (column))
                        list << column;
                return list;
            };
            auto taken = [&] { return columns ([&] (int c) { return bank.wasTaken (c); }); };
            auto unsettled = [&] { return columns ([&] (int c) { return ! bank.columnSettled (c, 2); }); };

            write (2, 2, 0.5f);
            write (1, 5, 0.5f);
            expect (bank.takePending());
            expectEquals (taken(), juce::String ("25"));
            expectEquals (unsettled(), juce::String ("25"));

            // Taken again before the block settled: the earlier column still waits.
            write (1, 3, 0.5f);
            expect (bank.takePending());
            // wasTaken() speaks of the latest hand-over alone, while unsettled columns add up
            // until settlePrevious().
            expectEquals (taken(), juce::String ("3"));
            expectEquals (unsettled(), juce::String ("235"));

            bank.settlePrevious();
            expectEquals (unsettled(), juce::String());
            // This also covers slots that were not written, such as (1, 2), which must still agree
            // after settling.
            for (int column : { 2, 3, 5 })
                for (int row = 1; row <= 2; ++row)
                {
                    expect (bank.getPrevious (row, column) == bank.getActive (row, column));
                    expectEquals (bank.getPreviousGain (row, column), bank.getActiveGain (row, column));
                }
            expect (! bank.takePending());
        }
    }
};

static ScaledFilterBankTests scaledFilterBankTests;
