#include "engine/effects/QVPartitionedConvolver.h"

#include <algorithm>

namespace
{
    // accRe/Im += aRe/Im * bRe/Im, complex, over n bins.
    inline void multiplyAdd (float* __restrict accRe, float* __restrict accIm,
                             const float* __restrict aRe, const float* __restrict aIm,
                             const float* __restrict bRe, const float* __restrict bIm, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
            accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
        }
    }

    // The first numBins complex values of the FFT's interleaved output, split.
    inline void split (const float* interleaved, float* re, float* im, int numBins) noexcept
    {
        for (int i = 0; i < numBins; ++i)
        {
            re[i] = interleaved[2 * i];
            im[i] = interleaved[2 * i + 1];
        }
    }
}

QVPartitionedConvolver::QVPartitionedConvolver() = default;
QVPartitionedConvolver::~QVPartitionedConvolver() = default;

void QVPartitionedConvolver::init (int newBlockSize, const float* response, int length)
{
    jassert (juce::isPowerOfTwo (newBlockSize));

    blockSize = juce::jmax (1, newBlockSize);
    const int fftSize = 2 * blockSize;
    numBins = blockSize + 1;
    numPartitions = response != nullptr && length > 0 ? (length + blockSize - 1) / blockSize : 0;
    fft = std::make_unique<juce::dsp::FFT> (juce::roundToInt (std::log2 ((double) fftSize)));

    const auto spectra = (size_t) (numPartitions * numBins);
    partitionRe.assign (spectra, 0.0f);
    partitionIm.assign (spectra, 0.0f);
    historyRe.assign (spectra, 0.0f);
    historyIm.assign (spectra, 0.0f);
    earlierRe.assign ((size_t) numBins, 0.0f);
    earlierIm.assign ((size_t) numBins, 0.0f);
    currentRe.assign ((size_t) numBins, 0.0f);
    currentIm.assign ((size_t) numBins, 0.0f);
    inputBlock.assign ((size_t) blockSize, 0.0f);
    overlap.assign ((size_t) blockSize, 0.0f);
    transform.assign ((size_t) (2 * fftSize), 0.0f);

    for (int p = 0; p < numPartitions; ++p)
    {
        const int count = juce::jmin (blockSize, length - p * blockSize);
        std::fill (transform.begin(), transform.end(), 0.0f);
        std::copy (response + p * blockSize, response + p * blockSize + count, transform.begin());
        fft->performRealOnlyForwardTransform (transform.data(), true);
        split (transform.data(), partitionRe.data() + p * numBins, partitionIm.data() + p * numBins, numBins);
    }

    reset();
}

void QVPartitionedConvolver::reset() noexcept
{
    std::fill (historyRe.begin(), historyRe.end(), 0.0f);
    std::fill (historyIm.begin(), historyIm.end(), 0.0f);
    std::fill (earlierRe.begin(), earlierRe.end(), 0.0f);
    std::fill (earlierIm.begin(), earlierIm.end(), 0.0f);
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    newestBlock = 0;
    fill = 0;
}

void QVPartitionedConvolver::transformCurrentBlock() noexcept
{
    std::copy (inputBlock.begin(), inputBlock.end(), transform.begin());
    std::fill (transform.begin() + blockSize, transform.end(), 0.0f);
    fft->performRealOnlyForwardTransform (transform.data(), true);
    split (transform.data(), currentRe.data(), currentIm.data(), numBins);
}

void QVPartitionedConvolver::finishBlock() noexcept
{
    // The transform holds the complete block's output: its second half spills into the next.
    std::copy (transform.begin() + blockSize, transform.begin() + 2 * blockSize, overlap.begin());

    newestBlock = newestBlock + 1 < numPartitions ? newestBlock + 1 : 0;
    std::copy (currentRe.begin(), currentRe.end(), historyRe.begin() + newestBlock * numBins);
    std::copy (currentIm.begin(), currentIm.end(), historyIm.begin() + newestBlock * numBins);

    // The next block meets partition p through the block p - 1 blocks older than this one.
    std::fill (earlierRe.begin(), earlierRe.end(), 0.0f);
    std::fill (earlierIm.begin(), earlierIm.end(), 0.0f);

    for (int p = 1; p < numPartitions; ++p)
    {
        int block = newestBlock - (p - 1);
        block += block < 0 ? numPartitions : 0;

        multiplyAdd (earlierRe.data(), earlierIm.data(),
                     historyRe.data() + block * numBins, historyIm.data() + block * numBins,
                     partitionRe.data() + p * numBins, partitionIm.data() + p * numBins, numBins);
    }

    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    fill = 0;
}

void QVPartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (numPartitions == 0)
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (numSamples - done, blockSize - fill);
        std::copy (input + done, input + done + n, inputBlock.begin() + fill);
        transformCurrentBlock();

        // This block times the first partition, plus what the older blocks add to it.
        auto* bins = transform.data();

        for (int i = 0; i < numBins; ++i)
        {
            const float re = currentRe[(size_t) i], im = currentIm[(size_t) i];
            const float pr = partitionRe[(size_t) i], pi = partitionIm[(size_t) i];
            bins[2 * i] = re * pr - im * pi + earlierRe[(size_t) i];
            bins[2 * i + 1] = re * pi + im * pr + earlierIm[(size_t) i];
        }

        fft->performRealOnlyInverseTransform (bins);

        for (int i = 0; i < n; ++i)
            output[done + i] = bins[fill + i] + overlap[(size_t) (fill + i)];

        fill += n;
        done += n;

        if (fill == blockSize)
            finishBlock();
    }
}
