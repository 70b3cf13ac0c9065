#pragma once

#include "engine/effects/MultiThreadedFFTConvolver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The streams of one convolution effect as one voice (or one bus) plays it: channel 0
// through the left convolver, channel 1 through the right.
struct QVConvolutionVoice
{
    using Capacity = fftconvolver::TwoStageFFTConvolver::Capacity;

    // Room for responses of this capacity in both channels. Allocates.
    explicit QVConvolutionVoice (const Capacity& capacity);

    MultiThreadedFFTConvolver left, right;
    int poolIndex = -1;
};

// Streams made ahead, off the audio thread, for the group convolutions: one for each
// convolution a playing voice may hold, each with room for the largest response of every
// group, so that a voice takes one at its first block, allocating nothing, and gives it back
// when its note ends. Taking and giving back are lock-free.
class QVConvolutionVoicePool
{
public:
    using Capacity = fftconvolver::TwoStageFFTConvolver::Capacity;

    QVConvolutionVoicePool (const Capacity& capacity, int numVoices);
    ~QVConvolutionVoicePool();

    const Capacity& getCapacity() const noexcept  { return capacity; }
    int getNumVoices() const noexcept             { return (int) voices.size(); }

    // A free voice, or null when every voice is taken. Audio thread allowed.
    QVConvolutionVoice* acquire() noexcept;

    // Gives a voice of this pool back. Audio thread allowed.
    void release (QVConvolutionVoice* voice) noexcept;

    int getNumFree() const noexcept  { return free.load(); }

private:
    Capacity capacity;
    std::vector<std::unique_ptr<QVConvolutionVoice>> voices;

    // The free voices as a stack of indices: the top (index + 1, 0 for none) in the low
    // half of head, a count of changes in the high half, so that a top taken and given back
    // meanwhile is never mistaken for an unchanged one.
    std::unique_ptr<std::atomic<std::uint32_t>[]> next;
    std::atomic<std::uint64_t> head { 0 };
    std::atomic<int> free { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionVoicePool)
};
