#pragma once

#include "Spectrum.h"

#include <atomic>
#include <memory>
#include <vector>

// The CPU engine's filters in the form its block loop reads them: for every input-to-output
// slot the filter's spectrum times the slot's gain and 1/N, split (SplitSpectrum), so that
// one multiply-add per bin and pair is all a block does with it.
//
// Every slot has three buffers and three roles: pending (the newest filter and gain, written
// by the filter path), active (what the block convolves with) and previous (what the block
// before used, for the crossfade). Handing a filter on moves a buffer number, never a
// spectrum: a full filter update costs the audio thread a pass over the slots' numbers.
//
// Threads: the writer calls prepare with the pending matrix's write lock held; the audio
// thread calls takePending with its read lock held, and everything else on its own. The
// writer only ever fills a buffer that is neither active nor previous.
class ScaledFilterBank
{
public:
    ScaledFilterBank() = default;

    // Sizes the bank for rows x columns slots and FFT size N (a power of two, at least
    // 128), every slot the unit impulse with the identity gain (1.0 where row = column),
    // in all three roles.
    void init (int rows, int columns, int fftSize);

    int getNumRows() const noexcept { return rows; }
    int getNumColumns() const noexcept { return columns; }
    int getLanes() const noexcept { return lanes; }

    // Writer side: makes spectrum · gain the slot's pending filter. Rows and columns count
    // from 1; slots outside the bank are ignored. Nothing happens when the slot's pending
    // filter already is this write (filterId) at this gain.
    void prepare (int row, int column, const Spectrum& spectrum, juce::uint64 filterId, float gain);

    // Audio side: the pending filters of every slot become active. True when any changed.
    bool takePending() noexcept;

    // True when the last takePending changed a filter of the column (counted from 1).
    bool wasTaken (int column) const noexcept { return column >= 1 && column <= columns && takenColumns[(size_t) column - 1] != 0; }

    // Audio side, after a block: previous := active.
    void settlePrevious() noexcept;

    // True when the first rowCount slots of the column have the same filters and gains
    // active and previous, so that the crossfade would mix equal signals.
    bool columnSettled (int column, int rowCount) const noexcept;

    // The split filter and the gain folded into it, of a slot's active or previous role;
    // rows and columns count from 1 and must lie inside the bank.
    const float* getActive (int row, int column) const noexcept
    {
        const auto slot = index (row, column);
        return buffer (slot, active[slot]);
    }

    const float* getPrevious (int row, int column) const noexcept
    {
        const auto slot = index (row, column);
        return buffer (slot, previous[slot].load (std::memory_order_relaxed));
    }

    float getActiveGain (int row, int column) const noexcept { return activeGain[index (row, column)]; }
    float getPreviousGain (int row, int column) const noexcept { return previousGain[index (row, column)]; }

private:
    static constexpr int buffersPerSlot = 3;

    // Slots are numbered column by column, so that one output's filters lie together.
    size_t index (int row, int column) const noexcept { return (size_t) (column - 1) * (size_t) rows + (size_t) (row - 1); }
    float* buffer (size_t slot, int which) noexcept { return storage.get() + ((size_t) which * numSlots + slot) * bufferFloats; }
    const float* buffer (size_t slot, int which) const noexcept { return storage.get() + ((size_t) which * numSlots + slot) * bufferFloats; }

    int rows = 0, columns = 0, lanes = 0, fftSize = 0;
    size_t numSlots = 0, bufferFloats = 0;

    // Buffer k of every slot lies in one block, slot after slot: after a full update all
    // active filters are one stream.
    AlignedArray<float> storage;

    std::vector<unsigned char> pending, active;
    std::unique_ptr<std::atomic<unsigned char>[]> previous; // read by the writer
    std::vector<float> pendingGain, activeGain, previousGain;
    std::vector<juce::uint64> pendingFilterId;
    // Per column: changed by the last takePending; changed since the last settlePrevious.
    std::vector<unsigned char> takenColumns, unsettledColumns;
    std::atomic<bool> anyPending { false };
    bool anyUnsettled = false;

    JUCE_DECLARE_NON_COPYABLE (ScaledFilterBank)
};
