/*
 * Cuts an impulse response into equal partitions and stores their spectra one after another,
 * numBins apart, in re and im. split() and multiplyAdd() are the matching steps the convolver uses
 * on its own input spectra.
 */
#include "engine/effects/QVPartitionedResponse.h"

#include <algorithm>

QVPartitionedResponse::QVPartitionedResponse (int newBlockSize, const float* response, int length)
    : fft (2 * juce::jmax (1, newBlockSize))
{
    jassert (juce::isPowerOfTwo (newBlockSize));

    blockSize = juce::jmax (1, newBlockSize);
    const int fftSize = 2 * blockSize;
    numBins = blockSize + 1;
    // Rounded up, so a short last piece gets a partition too: 1000 samples in blocks of 256 give 4
    // partitions, the last with 232 samples and zeros after them.
    numPartitions = response != nullptr && length > 0 ? (length + blockSize - 1) / blockSize : 0;

    re.assign ((size_t) (numPartitions * numBins), 0.0f);
    im.assign ((size_t) (numPartitions * numBins), 0.0f);
    std::vector<float> transform ((size_t) (fftSize + 2), 0.0f);

    for (int p = 0; p < numPartitions; ++p)
    {
        const int count = juce::jmin (blockSize, length - p * blockSize);
        // Clears the previous partition's spectrum, which the forward transform left here, and
        // provides the zero padding.
        std::fill (transform.begin(), transform.end(), 0.0f);
        std::copy (response + p * blockSize, response + p * blockSize + count, transform.begin());
        fft.forward (transform.data());
        split (transform.data(), re.data() + p * numBins, im.data() + p * numBins, numBins);
    }
}

QVPartitionedResponse::~QVPartitionedResponse() = default;

void QVPartitionedResponse::split (const float* interleaved, float* reOut, float* imOut, int bins) noexcept
{
    for (int i = 0; i < bins; ++i)
    {
        reOut[i] = interleaved[2 * i];
        imOut[i] = interleaved[2 * i + 1];
    }
}

// The accumulators must not overlap the inputs or each other: __restrict lets the compiler assume
// so when it reorders loads and stores.
void QVPartitionedResponse::multiplyAdd (float* __restrict accRe, float* __restrict accIm,
                                         const float* __restrict aRe, const float* __restrict aIm,
                                         const float* __restrict bRe, const float* __restrict bIm, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
        accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
    }
}
