#pragma once

#include "engine/effects/QVConvolutionVoicePool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

struct QVImpulseResponse;

// An impulse response made ready for a convolution to play at one engine rate and block
// size: the response at that rate (a copy at the file's own rate, else resampled with
// Lagrange interpolation to ceil(length / ratio) samples and scaled by the ratio, so that it
// keeps its energy per second), cut for both channels' two-stage convolvers (head = the
// block size rounded up to a power of two, tail = the part after the head rounded likewise,
// between the head and 8192; a mono response serves both channels), and the streams that
// play it: one of its own for a bus, and the pool of the group convolutions' voices.
//
// Made on the message thread (prepare) and published in the response's own publication;
// never changed once published, except the streams, which their players own in turn.
class QVConvolutionResponse
{
public:
    using Response = fftconvolver::TwoStageFFTConvolver::Response;
    using Capacity = fftconvolver::TwoStageFFTConvolver::Capacity;

    static constexpr int maxTailSize = 8192;

    // Message thread. The response prepared for this rate and block size, made and
    // published only when what is published for it does not serve: another rate or block
    // size, no stream of its own when one is wanted, or another pool when one is given.
    // What the last publication already made (the response at the same rate, the cut for
    // the same sizes, its own stream) is taken over. Null for a response of no samples or
    // a rate or block size below 1. A cut made for it by make() and not yet published is
    // used rather than made again.
    static std::shared_ptr<QVConvolutionResponse> prepare (const QVImpulseResponse& source, int rate, int blockSize,
                                                           bool withOwnVoice, std::shared_ptr<QVConvolutionVoicePool> pool,
                                                           std::shared_ptr<QVConvolutionResponse> madeAlready = nullptr);

    // Message thread: what prepare would make, not published: the cut alone, for working
    // out the room the streams need (getCapacity()) before the pool is made.
    static std::shared_ptr<QVConvolutionResponse> make (const QVImpulseResponse& source, int rate, int blockSize);

    int getRate() const noexcept        { return rate; }
    int getBlockSize() const noexcept   { return blockSize; }
    std::uint64_t getSourceSerial() const noexcept  { return sourceSerial; }

    // The response at the engine's rate.
    const juce::AudioBuffer<float>& getWorking() const noexcept  { return *working; }

    const Response& getLeft() const noexcept   { return *left; }
    const Response& getRight() const noexcept  { return *right; }

    // The room both channels' streams need.
    Capacity getCapacity() const noexcept;

    // The stream a bus plays it with (one bus at a time: a setting belongs to one chain);
    // null unless prepared with one.
    QVConvolutionVoice* getOwnVoice() const noexcept  { return ownVoice.get(); }

    // The voices the group convolutions play it with; null unless prepared with one.
    QVConvolutionVoicePool* getPool() const noexcept  { return pool.get(); }
    const std::shared_ptr<QVConvolutionVoicePool>& getSharedPool() const noexcept  { return pool; }

private:
    QVConvolutionResponse() = default;

    int rate = 0, blockSize = 0;
    std::uint64_t sourceSerial = 0;
    std::shared_ptr<const juce::AudioBuffer<float>> working;
    std::shared_ptr<const Response> left, right;
    std::shared_ptr<QVConvolutionVoice> ownVoice;
    std::shared_ptr<QVConvolutionVoicePool> pool;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVConvolutionResponse)
};
