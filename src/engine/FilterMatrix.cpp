/*
 * Stores one filter spectrum and one gain per slot and passes changes on from a matrix that is
 * written to matrices that are read. writeFilter pads the taps in scratch, transforms them into
 * the slot's spectrum and stamps the slot with a new id and a delivery count. pullFrom, called on
 * the receiving matrix, uses both to decide which spectra to copy, and swapContents trades whole
 * sets between two matrices. init must run before a filter can be written, since it makes the plan
 * and the slots.
 */
#include "FilterMatrix.h"

#include <algorithm>
#include <atomic>

namespace
{
    juce::uint64 nextFilterId() noexcept
    {
        static std::atomic<juce::uint64> lastId { 0 };
        // Pre-increment makes the first id 1, which leaves 0 for the unit impulse of init. The
        // counter is atomic because all matrices share it, whichever threads write them.
        return ++lastId;
    }
}

FilterMatrix::FilterMatrix() = default;
FilterMatrix::~FilterMatrix() = default;

void FilterMatrix::resize (int newRows, int newColumns)
{
    rows = std::max (0, newRows);
    columns = std::max (0, newColumns);

    gains.assign ((size_t) rows * (size_t) columns, 0.0);
    // Entry i of the diagonal lies at i * columns + i: a matrix of 2 rows and 3 columns gets 1.0
    // in slots 0 and 4.
    for (int i = 0; i < std::min (rows, columns); ++i)
        gains[(size_t) (i * columns + i)] = 1.0;
}

void FilterMatrix::init (int newRows, int newColumns, int length)
{
    // Doubling from 2 finds the smallest sufficient power of two: 500 gives 512, 512 stays 512,
    // and 0 gives 2.
    int n = 2;
    while (n < length)
        n *= 2;

    resize (newRows, newColumns);

    fftSize = n;
    plan = std::make_unique<FftPlan> (n);

    const auto numSlots = (size_t) getNumSlots();
    spectra.clear();
    spectra.resize (numSlots);
    scratch.assign ((size_t) n, 0.0f);
    changed.assign (numSlots, 0);
    filterIds.assign (numSlots, 0);

    for (size_t s = 0; s < numSlots; ++s)
    {
        spectra[s].allocate (n / 2 + 1);
        std::fill (scratch.begin(), scratch.end(), 0.0f);
        // A single 1 at sample 0 passes a signal through unchanged; its spectrum is 1 in every
        // bin.
        scratch[0] = 1.0f;

        lock.enterWrite();
        plan->forward (scratch.data(), spectra[s]);
        changed[s] = 1;
        lock.exitWrite();

        changed[s] = 0;
    }
}

bool FilterMatrix::isValidSlot (int slot) const noexcept
{
    return slot >= 0 && (size_t) slot < spectra.size() && (size_t) slot < changed.size()
           && (size_t) slot < filterIds.size();
}

void FilterMatrix::writeFilter (int slot, const float* taps, int tapCount)
{
    if (scratch.empty() || plan == nullptr || ! isValidSlot (slot))
        return;

    // Never more taps than the transform holds, whatever the caller's filter length.
    const int count = taps != nullptr ? juce::jlimit (0, fftSize, tapCount) : 0;
    // Clearing the whole buffer keeps the tail of a longer earlier filter out of this one. Null
    // taps count as 0 taps, so they store an all-zero filter that silences the slot.
    std::fill (scratch.begin(), scratch.end(), 0.0f);
    std::copy (taps, taps + count, scratch.begin());

    lock.enterWrite();
    plan->forward (scratch.data(), spectra[(size_t) slot]);
    // Count and id change under the same write lock as the spectrum, so a pull cannot pair a new
    // spectrum with an old id.
    changed[(size_t) slot] = deliveriesPerWrite;
    filterIds[(size_t) slot] = nextFilterId();
    lock.exitWrite();
}

void FilterMatrix::writeFilterAt (int row, int column, const float* taps, int tapCount)
{
    if (row >= 1 && row <= rows && column >= 1 && column <= columns)
        writeFilter (slotIndex (row, column), taps, tapCount);
}

void FilterMatrix::setGain (int row, int column, double value)
{
    if (row >= 1 && row <= rows && column >= 1 && column <= columns)
        gains[(size_t) slotIndex (row, column)] = value;
}

float FilterMatrix::getGain (int row, int column) const noexcept
{
    const int slot = slotIndex (row, column);
    if (slot < 0 || slot >= getNumSlots() || (size_t) slot >= gains.size())
        return 0.0f;

    return (float) gains[(size_t) slot];
}

const Spectrum& FilterMatrix::getSpectrum (int slot) const noexcept
{
    // An invalid slot gets this shared empty spectrum, so the returned reference is valid for
    // every index.
    static const Spectrum none;
    return isValidSlot (slot) ? spectra[(size_t) slot] : none;
}

bool FilterMatrix::isSlotChanged (int slot) const noexcept
{
    return isValidSlot (slot) && changed[(size_t) slot] != 0;
}

juce::uint64 FilterMatrix::getFilterId (int slot) const noexcept
{
    return isValidSlot (slot) ? filterIds[(size_t) slot] : 0;
}

void FilterMatrix::enterReadPatiently() const
{
    // A timeout only starts another try, so the method returns with the read lock held or not at
    // all.
    while (! lock.tryEnterReadWithTimeout (100))
    {
    }
}

bool FilterMatrix::copyGainsFrom (FilterMatrix& other)
{
    if (&other == this)
        return false;

    other.enterReadPatiently();
    lock.enterWrite();

    const auto count = (std::ptrdiff_t) std::min (gains.size(), other.gains.size());
    // The comparison has to precede the copy, after which the two ranges would be equal.
    const bool changedAny = ! std::equal (other.gains.begin(), other.gains.begin() + count, gains.begin());
    if (changedAny)
        std::copy_n (other.gains.begin(), count, gains.begin());

    other.lock.exitRead();
    lock.exitWrite();
    return changedAny;
}

bool FilterMatrix::pullFrom (FilterMatrix& pending)
{
    if (&pending == this)
        return false;

    // copyGainsFrom takes and releases both locks itself, so it runs before they are taken here.
    bool changedAny = copyGainsFrom (pending);

    pending.enterReadPatiently();
    lock.enterWrite();

    // The smallest of the sizes keeps each index in range when the two shapes differ.
    const size_t numSlots = std::min ({ (size_t) getNumSlots(), changed.size(), spectra.size(), filterIds.size(),
                                        pending.changed.size(), pending.spectra.size(), pending.filterIds.size() });
    for (size_t s = 0; s < numSlots; ++s)
    {
        // A write counts down its deliveries: a slot written again before its second pull
        // starts over, so both content sets end with the newest filter. A set that missed
        // a pull (the lock was busy) still differs from pending and is brought up to date.
        if (pending.changed[s] > 0 || filterIds[s] != pending.filterIds[s])
        {
            // The ids must be compared before the next lines make them equal. A repeated delivery
            // of a filter this set already holds is copied and flagged again, but does not count
            // as a change.
            changedAny = changedAny || filterIds[s] != pending.filterIds[s];
            spectra[s].copyFrom (pending.spectra[s]);
            filterIds[s] = pending.filterIds[s];
            // A write sets the count to 2 and two pulls bring it to 0. A third pull into a set
            // with the same id then takes the other branch and clears its flag.
            if (pending.changed[s] > 0)
                --pending.changed[s];
            changed[s] = 1;
        }
        else
        {
            changed[s] = 0;
        }
    }

    pending.lock.exitRead();
    lock.exitWrite();
    return changedAny;
}

void FilterMatrix::swapContents (FilterMatrix& other) noexcept
{
    // Only matrices of one shape can trade contents without breaking their indexing.
    if (&other == this || other.rows != rows || other.columns != columns || other.fftSize != fftSize
        || other.spectra.size() != spectra.size())
        return;

    // The ids must travel with their spectra, or the next pull would judge a slot by the wrong id
    // and could leave an old filter in place. No lock is taken here, so the caller must keep other
    // threads away from both matrices.
    std::swap (gains, other.gains);
    std::swap (spectra, other.spectra);
    std::swap (filterIds, other.filterIds);
}
