#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// One complex value of a spectrum, laid out as the transforms read and write it.
struct ComplexBin
{
    float r, i;
};

// Zeroed memory on the boundary the transforms and the vector kernels read fastest (at
// least 64 bytes); nullptr for a count of 0.
void* allocateAlignedZeroed (size_t bytes);
void freeAligned (void* block) noexcept;

template <typename Type>
class AlignedArray
{
public:
    AlignedArray() = default;
    AlignedArray (AlignedArray&&) noexcept = default;
    AlignedArray& operator= (AlignedArray&&) noexcept = default;

    // Frees the old elements and allocates count zeroed ones.
    void allocate (size_t count)
    {
        elements.reset (static_cast<Type*> (allocateAlignedZeroed (count * sizeof (Type))));
        numElements = elements != nullptr ? count : 0;
    }

    Type* get() noexcept { return elements.get(); }
    const Type* get() const noexcept { return elements.get(); }
    Type& operator[] (size_t index) noexcept { return elements[index]; }
    const Type& operator[] (size_t index) const noexcept { return elements[index]; }
    size_t size() const noexcept { return numElements; }

private:
    struct Free
    {
        void operator() (Type* block) const noexcept { freeAligned (block); }
    };

    std::unique_ptr<Type[], Free> elements;
    size_t numElements = 0;

    JUCE_DECLARE_NON_COPYABLE (AlignedArray)
};

// One complex frequency response: N/2 + 1 bins for an FFT of size N.
class Spectrum
{
public:
    Spectrum() = default;
    Spectrum (Spectrum&&) noexcept = default;
    Spectrum& operator= (Spectrum&&) noexcept = default;

    // Frees the old bins and allocates count zeroed ones.
    void allocate (int count);

    // -1 before the first allocation.
    int getCount() const noexcept { return count; }

    ComplexBin* getBins() noexcept { return bins.get(); }
    const ComplexBin* getBins() const noexcept { return bins.get(); }

    ComplexBin& operator[] (int index) noexcept { return bins[(size_t) index]; }
    const ComplexBin& operator[] (int index) const noexcept { return bins[(size_t) index]; }

    // Copies the bins of another spectrum, as many as this one holds (and the other has).
    void copyFrom (const Spectrum& other) noexcept;

private:
    AlignedArray<ComplexBin> bins;
    int count = -1;

    JUCE_DECLARE_NON_COPYABLE (Spectrum)
};

// Bin-by-bin operations on spectra of equal size; out may be one of the inputs.
void complexAdd (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept;
void complexScale (float x, const Spectrum& a, Spectrum& out) noexcept;
void complexMultiply (const Spectrum& a, const Spectrum& b, Spectrum& out) noexcept;
