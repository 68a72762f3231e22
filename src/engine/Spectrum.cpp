/*
 * Allocates and copies a spectrum's complex bins and adds, scales or multiplies spectra bin by
 * bin; where counts differ, the smallest one sets how many bins are touched, and the output's
 * further bins keep their values.
 */
#include "Spectrum.h"

#include <algorithm>

void Spectrum::allocate (int newCount)
{
    count = std::max (0, newCount);
    bins.allocate ((size_t) count);
}

void Spectrum::copyFrom (const Spectrum& other) noexcept
{
    const int n = std::min (count, other.count);
    // n is -1 when either side was never allocated, and nothing is copied then; a copy onto itself
    // is skipped.
    if (n > 0 && &other != this)
        std::copy (other.bins.get(), other.bins.get() + n, bins.get());
}

namespace
{
    int commonCount (const Spectrum& a, const Spectrum& b, const Spectrum& out) noexcept
    {
        // An unallocated spectrum counts -1; the floor of 0 makes the loops do nothing.
        return std::max (0, std::min ({ a.getCount(), b.getCount(), out.getCount() }));
    }
}

void complexAdd (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept
{
    const int n = commonCount (a, b, out);
    for (int i = 0; i < n; ++i)
    {
        const auto x = a[i], y = b[i];
        out[i] = { x.r + y.r, x.i + y.i };
    }
}

void complexScale (float factor, const Spectrum& a, Spectrum& out) noexcept
{
    const int n = commonCount (a, a, out);
    for (int i = 0; i < n; ++i)
    {
        const auto x = a[i];
        out[i] = { factor * x.r, factor * x.i };
    }
}

void complexMultiply (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept
{
    // Both inputs of a bin are read before it is written, so out may alias either.
    const int n = commonCount (a, b, out);
    for (int i = 0; i < n; ++i)
    {
        const auto x = a[i], y = b[i];
        out[i] = { x.r * y.r - x.i * y.i, x.i * y.r + x.r * y.i };
    }
}
