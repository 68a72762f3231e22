/*
 * Holds three filter buffers for every slot of a rows x columns matrix and hands them from a
 * writer to the audio thread by number. prepare packs a scaled spectrum into a free buffer and
 * raises anyPending; takePending makes the pending numbers active; settlePrevious, after the
 * block, lets the previous numbers follow, which frees the old buffers for the writer.
 * columnSettled tells whether the two roles of a column still differ. previous is atomic because
 * the writer reads it while the audio thread moves it.
 */
#include "ScaledFilterBank.h"

#include "SplitSpectrumKernels.h"

#include <algorithm>

void ScaledFilterBank::init (int newRows, int newColumns, int newFftSize)
{
    rows = std::max (0, newRows);
    columns = std::max (0, newColumns);
    fftSize = std::max (2, newFftSize);
    lanes = fftSize / 2;
    numSlots = (size_t) rows * (size_t) columns;
    bufferFloats = 2 * (size_t) lanes;

    storage.allocate (buffersPerSlot * numSlots * bufferFloats);
    pending.assign (numSlots, 0);
    active.assign (numSlots, 0);
    previous.reset (new std::atomic<unsigned char>[numSlots]);
    pendingGain.assign (numSlots, 0.0f);
    // Id 0 stands for the impulse written below, so a prepare with id 0 at the identity gain
    // counts as already done.
    pendingFilterId.assign (numSlots, 0);
    takenColumns.assign ((size_t) columns, 0);
    unsettledColumns.assign ((size_t) columns, 0);

    // The unit impulse: every bin 1 + 0i, so every split value (bin N/2 included) is the gain / N.
    for (int column = 1; column <= columns; ++column)
        for (int row = 1; row <= rows; ++row)
        {
            const auto slot = index (row, column);
            const float gain = row == column ? 1.0f : 0.0f;
            pendingGain[slot] = gain;
            previous[slot].store (0, std::memory_order_relaxed);
            // Only buffer 0 is filled, because all three roles start there. With fftSize 128,
            // floats 0 to 64 become gain / 128 and floats 65 to 127 zero.
            std::fill_n (buffer (slot, 0), bufferFloats, gain / (float) fftSize);
            std::fill_n (buffer (slot, 0) + lanes + 1, lanes - 1, 0.0f);
        }

    activeGain = pendingGain;
    previousGain = pendingGain;
    anyPending = false;
    anyUnsettled = false;
}

void ScaledFilterBank::prepare (int row, int column, const Spectrum& spectrum, juce::uint64 filterId, float gain)
{
    if (row < 1 || row > rows || column < 1 || column > columns || spectrum.getCount() < lanes + 1)
        return;

    const auto slot = index (row, column);
    if (pendingFilterId[slot] == filterId && pendingGain[slot] == gain)
        return;

    // The lowest buffer that the audio thread reads neither as active nor as previous. The
    // previous number changes only to the active one, and only after the block has read
    // the buffer it leaves.
    const int inUseActive = active[slot];
    const int inUsePrevious = previous[slot].load (std::memory_order_acquire);
    // Three buffers against two in use leave at least one: active 1 and previous 0 give 2, both at
    // 0 give 1. A pending buffer not yet taken may be chosen again and overwritten.
    int free = 0;
    while (free == inUseActive || free == inUsePrevious)
        ++free;

    SplitSpectrum::pack (spectrum.getBins(), lanes, gain / (float) fftSize, buffer (slot, free));
    pending[slot] = (unsigned char) free;
    pendingGain[slot] = gain;
    pendingFilterId[slot] = filterId;
    anyPending.store (true, std::memory_order_release);
}

bool ScaledFilterBank::takePending() noexcept
{
    // Pairs with the release store in prepare and lowers the flag, so a call with nothing pending
    // costs one atomic operation.
    if (! anyPending.exchange (false, std::memory_order_acquire))
        return false;

    bool changed = false;
    std::fill (takenColumns.begin(), takenColumns.end(), (unsigned char) 0);
    for (size_t slot = 0; slot < numSlots; ++slot)
    {
        if (active[slot] != pending[slot] || activeGain[slot] != pendingGain[slot])
        {
            active[slot] = pending[slot];
            activeGain[slot] = pendingGain[slot];
            changed = true;
            const auto column = slot / (size_t) rows;
            takenColumns[column] = unsettledColumns[column] = 1;
        }
    }
    anyUnsettled = anyUnsettled || changed;
    return changed;
}

void ScaledFilterBank::settlePrevious() noexcept
{
    if (! anyUnsettled)
        return;

    // Only the columns changed since the last call can differ.
    for (size_t column = 0; column < unsettledColumns.size(); ++column)
    {
        if (unsettledColumns[column] == 0)
            continue;
        for (size_t slot = column * (size_t) rows; slot < (column + 1) * (size_t) rows; ++slot)
        {
            if (previous[slot].load (std::memory_order_relaxed) != active[slot])
            {
                previousGain[slot] = activeGain[slot];
                // Pairs with the acquire load in prepare: a writer that sees the new number may
                // overwrite the buffer left behind.
                previous[slot].store (active[slot], std::memory_order_release);
            }
        }
        unsettledColumns[column] = 0;
    }
    anyUnsettled = false;
}

bool ScaledFilterBank::columnSettled (int column, int rowCount) const noexcept
{
    if (column < 1 || column > columns || rowCount < 0 || rowCount > rows)
        return false;

    if (! anyUnsettled || unsettledColumns[(size_t) column - 1] == 0)
        return true;

    for (int row = 1; row <= rowCount; ++row)
    {
        const auto slot = index (row, column);
        // Comparing numbers covers the gains too, since prepare puts a changed gain into a buffer
        // other than the active one.
        if (previous[slot].load (std::memory_order_relaxed) != active[slot])
            return false;
    }
    return true;
}
