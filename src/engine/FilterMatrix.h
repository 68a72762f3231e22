#pragma once

#include "FftPlan.h"
#include "Spectrum.h"
#include "messaging/RscReadWriteLock.h"

#include <memory>
#include <vector>

// The frequency responses and gains of every input-to-output pair of the convolution
// engine, with one changed flag per pair.
//
// Slots are addressed by 1-based row (input + 1) and column (output + 1), or by the 0-based
// slot index (row - 1) * columns + (column - 1). A pending matrix takes the filter path's
// writes; pullFrom and swapContents hand its news on to matrices that a block reads (the
// CPU engine hands them on to its ScaledFilterBank instead, which needs no spectrum copy).
class FilterMatrix
{
public:
    FilterMatrix();
    ~FilterMatrix();

    // Sets the shape and makes the gains the identity (1.0 on the leading diagonal).
    // Negative counts are taken as 0.
    void resize (int rows, int columns);

    // Shape, identity gains, an FFT plan of N = the power of two not below length, and a
    // unit impulse as every slot's filter; no slot is left flagged.
    void init (int rows, int columns, int length);

    // Replaces a slot's filter with the taps followed by zeros up to N; at most N taps are
    // taken. Takes the write lock (re-entrant) and flags the slot.
    void writeFilter (int slot, const float* taps, int tapCount);
    void writeFilterAt (int row, int column, const float* taps, int tapCount);

    // Takes no lock: callers hold the write lock.
    void setGain (int row, int column, double value);
    float getGain (int row, int column) const noexcept;

    const Spectrum& getSpectrum (int slot) const noexcept;
    bool isSlotChanged (int slot) const noexcept;

    // Which write the slot's spectrum holds: equal numbers mean equal filters (0 is the
    // unit impulse of init).
    juce::uint64 getFilterId (int slot) const noexcept;

    int getNumRows() const noexcept { return rows; }
    int getNumColumns() const noexcept { return columns; }
    int getNumSlots() const noexcept { return rows * columns; }
    int getFftSize() const noexcept { return fftSize; }
    int slotIndex (int row, int column) const noexcept { return (row - 1) * columns + (column - 1); }

    RscReadWriteLock& getLock() noexcept { return lock; }

    // Copies all gains of other (same shape) under other's read lock and the own write lock.
    // True when a gain changed.
    bool copyGainsFrom (FilterMatrix& other);

    // Moves the news of the pending matrix into this one: all gains, and the spectra of
    // pending's flagged slots and of every slot whose filter differs from pending's. A slot
    // written once to pending reaches two consecutive pulls, so both content sets that
    // active and previous alternate between receive it; a set that missed a pull catches
    // up at its next one. True when a gain or a filter of this matrix changed.
    bool pullFrom (FilterMatrix& pending);

    // Exchanges gains and spectra (no copying); flags, locks, plans and shapes stay.
    void swapContents (FilterMatrix& other) noexcept;

private:
    void enterReadPatiently() const;
    bool isValidSlot (int slot) const noexcept;

    RscReadWriteLock lock;
    std::vector<double> gains;
    int rows = 0, columns = 0;
    std::vector<float> scratch;
    int fftSize = 0;
    std::vector<Spectrum> spectra;
    // Per slot: in a pending matrix the pulls still owed to a written filter (both content
    // sets that active and previous alternate between must receive it), else 0 or 1.
    std::vector<char> changed;
    static constexpr char deliveriesPerWrite = 2;
    // Per slot: which write the spectrum holds (0: the unit impulse of init). Every write
    // takes a number no other write of any matrix has, so equal numbers mean equal filters.
    std::vector<juce::uint64> filterIds;
    std::unique_ptr<FftPlan> plan;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterMatrix)
};
