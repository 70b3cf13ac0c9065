#pragma once

#include <atomic>

// A setting that the message thread writes while the audio thread reads it: every read
// sees a whole value that some write stored, never a torn one, with no lock and no wait.
// Nothing is ordered with other memory: a reader that needs several values to agree with
// each other must be handed them together some other way.
//
// It reads and assigns like the plain value it replaces, and copies (value by value), so
// a struct of such settings stays a plain copyable struct.
template <typename Type>
class QVRelaxedAtomic
{
public:
    static_assert (std::atomic<Type>::is_always_lock_free, "the audio thread must never wait for a read");

    constexpr QVRelaxedAtomic() noexcept = default;
    constexpr QVRelaxedAtomic (Type initialValue) noexcept : value (initialValue) {}

    QVRelaxedAtomic (const QVRelaxedAtomic& other) noexcept : value (other.load()) {}

    QVRelaxedAtomic& operator= (const QVRelaxedAtomic& other) noexcept
    {
        store (other.load());
        return *this;
    }

    // Returns the value stored, so that assignments chain as they do with the plain type.
    Type operator= (Type newValue) noexcept
    {
        store (newValue);
        return newValue;
    }

    operator Type() const noexcept          { return load(); }

    Type load() const noexcept              { return value.load (std::memory_order_relaxed); }
    void store (Type newValue) noexcept     { value.store (newValue, std::memory_order_relaxed); }

private:
    std::atomic<Type> value {};
};
