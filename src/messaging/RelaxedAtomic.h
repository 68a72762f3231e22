#pragma once

#include <atomic>

// A number that one thread changes while others read it without a lock (meters, counts,
// the mix settings that the periodic cycle reads): every load and store is whole, in
// relaxed order, so it orders nothing around it. It reads and assigns like the plain value,
// so the fields that hold one keep their callers; a read-modify-write is two steps.
template <typename Value>
class RelaxedAtomic
{
public:
    constexpr RelaxedAtomic (Value initial = Value()) noexcept : value (initial) {}
    RelaxedAtomic (const RelaxedAtomic& other) noexcept : value (other.load()) {}

    RelaxedAtomic& operator= (const RelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    RelaxedAtomic& operator= (Value newValue) noexcept
    {
        store (newValue);
        return *this;
    }

    operator Value() const noexcept { return load(); }

    Value load() const noexcept { return value.load (std::memory_order_relaxed); }
    void store (Value newValue) noexcept { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<Value> value;
};
