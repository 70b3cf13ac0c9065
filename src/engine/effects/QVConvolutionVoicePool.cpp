/*
 * Builds a fixed set of convolution voices up front and hands them out through a lock-free stack
 * of indices. acquire() pops and release() pushes, each retrying a compare-and-swap on head until
 * no other thread got in between; next links a free voice to the one below it.
 */
#include "engine/effects/QVConvolutionVoicePool.h"

QVConvolutionVoice::QVConvolutionVoice (const Capacity& capacity)
{
    left.allocate (capacity);
    right.allocate (capacity);
}

QVConvolutionVoicePool::QVConvolutionVoicePool (const Capacity& capacityToMake, int numVoices)
    : capacity (capacityToMake),
      next (new std::atomic<std::uint32_t>[(size_t) juce::jmax (1, numVoices)])
{
    for (int i = 0; i < numVoices; ++i)
    {
        voices.push_back (std::make_unique<QVConvolutionVoice> (capacity));
        voices.back()->poolIndex = i;
    }

    // Pushed in reverse, so that voice 0 ends on top and is handed out first.
    for (int i = numVoices; --i >= 0;)
        release (voices[(size_t) i].get());
}

QVConvolutionVoicePool::~QVConvolutionVoicePool() = default;

QVConvolutionVoice* QVConvolutionVoicePool::acquire() noexcept
{
    auto top = head.load (std::memory_order_acquire);

    for (;;)
    {
        const auto index = (std::uint32_t) (top & 0xffffffffu);

        if (index == 0)
            return nullptr;

        const auto below = next[index - 1].load (std::memory_order_relaxed);
        // In a fresh pool of three, taking voice 0 moves the low half from 1 to 2 and the count
        // from 3 to 4.
        const auto changed = ((top >> 32) + 1) << 32 | below;

        if (head.compare_exchange_weak (top, changed, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            free.fetch_sub (1, std::memory_order_relaxed);
            return voices[index - 1].get();
        }
    }
}

void QVConvolutionVoicePool::release (QVConvolutionVoice* voice) noexcept
{
    if (voice == nullptr || ! juce::isPositiveAndBelow (voice->poolIndex, (int) voices.size())
         || voices[(size_t) voice->poolIndex].get() != voice)
        return;

    const auto index = (std::uint32_t) voice->poolIndex + 1;
    auto top = head.load (std::memory_order_relaxed);

    for (;;)
    {
        // Linked before the exchange, whose release order shows the link to whoever pops this
        // voice next; a failed exchange reloads top, so the link is written again.
        next[index - 1].store ((std::uint32_t) (top & 0xffffffffu), std::memory_order_relaxed);
        const auto changed = ((top >> 32) + 1) << 32 | index;

        if (head.compare_exchange_weak (top, changed, std::memory_order_release, std::memory_order_relaxed))
            break;
    }

    free.fetch_add (1, std::memory_order_relaxed);
}
