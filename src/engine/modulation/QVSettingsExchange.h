#pragma once

#include <atomic>
#include <type_traits>

// Hands a small settings struct from one writer thread (the message thread, where the
// modulators hear their elements change) to one reader thread (the audio thread) without a
// lock, without allocating and without ever letting the reader see half of an edit.
//
// Three copies: the writer fills its own, then swaps it with the middle one and marks the
// middle fresh; the reader, when the middle is fresh, swaps it with its own. The reader
// always ends up with the newest complete settings; settings the reader never took are
// simply overwritten.
template <typename Settings>
class QVSettingsExchange
{
    static_assert (std::is_trivially_copyable_v<Settings>, "settings are copied byte for byte between threads");

public:
    // Writer thread only.
    void publish (const Settings& settings) noexcept
    {
        copies[writerIndex] = settings;
        writerIndex = middle.exchange (writerIndex | freshBit, std::memory_order_acq_rel) & indexMask;
    }

    // Reader thread only: copies the newest published settings into destination and returns
    // true, or returns false and leaves destination alone when nothing new was published.
    bool take (Settings& destination) noexcept
    {
        if ((middle.load (std::memory_order_acquire) & freshBit) == 0)
            return false;

        readerIndex = middle.exchange (readerIndex, std::memory_order_acq_rel) & indexMask;
        destination = copies[readerIndex];
        return true;
    }

private:
    static constexpr int indexMask = 3;
    static constexpr int freshBit = 4;

    Settings copies[3] {};
    std::atomic<int> middle { 1 };
    int writerIndex = 0;
    int readerIndex = 2;
};
