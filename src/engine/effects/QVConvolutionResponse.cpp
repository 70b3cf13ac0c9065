/*
 * Turns an impulse response into what the convolvers play: audio at the engine rate, cut into head
 * and tail sizes for each channel and paired with streams. make() builds the cut without
 * publishing it; prepare() returns the published one if it still serves, otherwise takes a ready
 * cut or calls make(), attaches the streams and publishes. Both look at the last publication
 * first, so a new block size alone reuses the resampled audio, and a change of streams alone
 * reuses the cut too.
 */
#include "engine/effects/QVConvolutionResponse.h"

#include "snapshot/QVImpulseResponse.h"

#include <cmath>

namespace
{
    int nextPowerOfTwo (int n) noexcept
    {
        // Gives 1 for a zero or negative n, which make() relies on when the response is shorter
        // than the head.
        int p = 1;

        while (p < n)
            p <<= 1;

        return p;
    }

    std::shared_ptr<const juce::AudioBuffer<float>> makeWorkingResponse (const QVImpulseResponse& response, int rate)
    {
        const auto& samples = response.samples;

        if (response.fileRate == rate)
            return std::make_shared<const juce::AudioBuffer<float>> (samples);

        // Source samples per output sample: a 48000 Hz file at 96000 Hz gives 0.5, so 1000 samples
        // become 2000, and the gain of 0.5 below keeps the doubled count from doubling the
        // convolution's sum.
        const float ratio = (float) response.fileRate / (float) rate;
        const int length = (int) std::ceil ((double) samples.getNumSamples() / (double) ratio);
        auto working = std::make_shared<juce::AudioBuffer<float>> (samples.getNumChannels(), length);

        // Each channel from the same starting point, so that the channels stay aligned; past
        // the end the interpolator reads zeros.
        juce::LagrangeInterpolator interpolator;

        for (int ch = 0; ch < samples.getNumChannels(); ++ch)
        {
            interpolator.reset();
            interpolator.process ((double) ratio, samples.getReadPointer (ch), working->getWritePointer (ch),
                                  length, samples.getNumSamples(), 0);
        }

        working->applyGain (ratio);
        return working;
    }
}

std::shared_ptr<QVConvolutionResponse> QVConvolutionResponse::make (const QVImpulseResponse& source, int rate, int blockSize)
{
    if (source.samples.getNumSamples() == 0 || source.samples.getNumChannels() == 0 || source.fileRate <= 0
         || rate <= 0 || blockSize < 1)
        return nullptr;

    const auto previous = source.prepared.getLatest();
    const auto sameRate = previous != nullptr && previous->rate == rate;
    const auto sameSizes = sameRate && previous->blockSize == blockSize;

    std::shared_ptr<QVConvolutionResponse> made (new QVConvolutionResponse());
    made->rate = rate;
    made->blockSize = blockSize;
    made->sourceSerial = source.serial;
    made->working = sameRate ? previous->working : makeWorkingResponse (source, rate);

    if (sameSizes)
    {
        made->left = previous->left;
        made->right = previous->right;
        return made;
    }

    const auto& working = *made->working;
    const int length = working.getNumSamples();
    const int head = nextPowerOfTwo (blockSize);
    // With a block of 480 and 48000 samples, head is 512 and the remaining 47488 round up to
    // 65536, held to 8192. With 300 samples the remainder is negative and rounds to 1, so tail is
    // raised to 512.
    const int tail = juce::jmax (head, juce::jmin (maxTailSize, nextPowerOfTwo (length - head)));

    made->left = std::make_shared<const Response> ((size_t) head, (size_t) tail, working.getReadPointer (0), (size_t) length);
    made->right = working.getNumChannels() > 1
                    ? std::make_shared<const Response> ((size_t) head, (size_t) tail, working.getReadPointer (1), (size_t) length)
                    : made->left;
    return made;
}

std::shared_ptr<QVConvolutionResponse> QVConvolutionResponse::prepare (const QVImpulseResponse& source, int rate, int blockSize,
                                                                       bool withOwnVoice, std::shared_ptr<QVConvolutionVoicePool> pool,
                                                                       std::shared_ptr<QVConvolutionResponse> madeAlready)
{
    const auto previous = source.prepared.getLatest();
    const auto sameSizes = previous != nullptr && previous->rate == rate && previous->blockSize == blockSize;

    if (sameSizes && (! withOwnVoice || previous->ownVoice != nullptr) && (pool == nullptr || previous->pool == pool))
    {
        if (source.standIn.getLatest() != nullptr)
            source.standIn.publish (nullptr);

        return previous;
    }

    // A ready cut is taken only if rate, block size and source serial all match. The published
    // object itself is excluded, because the lines below set streams on the result and a published
    // one must not change.
    const auto usable = madeAlready != nullptr && madeAlready->rate == rate && madeAlready->blockSize == blockSize
                         && madeAlready->sourceSerial == source.serial && madeAlready != previous;
    auto made = usable ? std::move (madeAlready) : make (source, rate, blockSize);

    if (made == nullptr)
        return nullptr;

    // A bus's stream carries on through a publication for the same sizes.
    if (sameSizes && previous->ownVoice != nullptr)
        made->ownVoice = previous->ownVoice;
    else if (withOwnVoice)
        made->ownVoice = std::make_shared<QVConvolutionVoice> (made->getCapacity());

    // Both kinds of stream are in place before publish(), since readers may pick the object up
    // from then on.
    made->pool = pool != nullptr ? std::move (pool) : (sameSizes ? previous->pool : nullptr);
    source.prepared.publish (made);

    // Ready: what played in its place until now may go.
    if (source.standIn.getLatest() != nullptr)
        source.standIn.publish (nullptr);

    return made;
}

QVConvolutionResponse::Capacity QVConvolutionResponse::getCapacity() const noexcept
{
    auto capacity = Capacity::of (*left);
    return capacity.include (Capacity::of (*right));
}
