/*
 * Gathers input into blocks, multiplies each block's spectrum by the first partition and adds the
 * older blocks' share, which finishBlock() summed beforehand. The inverse transform plus the
 * overlap of the previous block is the output. allocate() has to come before bind(), because the
 * room it makes decides which responses are accepted; both start the stream again. While a block
 * is incomplete, the history, the older blocks' share and the overlap stay as they are, so
 * process() can transform the block again as it grows.
 */
#include "engine/effects/QVPartitionedConvolver.h"

#include <algorithm>

QVPartitionedConvolver::QVPartitionedConvolver() = default;
QVPartitionedConvolver::~QVPartitionedConvolver() = default;

void QVPartitionedConvolver::allocate (int newBlockSize, int maxPartitions)
{
    response = nullptr;
    blockSize = numBins = numPartitions = 0;
    roomBlockSize = juce::jmax (1, newBlockSize);
    roomPartitions = juce::jmax (0, maxPartitions);

    const auto bins = (size_t) roomBlockSize + 1;
    const auto spectra = (size_t) roomPartitions * bins;
    historyRe.assign (spectra, 0.0f);
    historyIm.assign (spectra, 0.0f);
    earlierRe.assign (bins, 0.0f);
    earlierIm.assign (bins, 0.0f);
    currentRe.assign (bins, 0.0f);
    currentIm.assign (bins, 0.0f);
    inputBlock.assign ((size_t) roomBlockSize, 0.0f);
    overlap.assign ((size_t) roomBlockSize, 0.0f);
    // A real transform of 2 * blockSize samples has blockSize + 1 complex bins, so the interleaved
    // spectrum takes two floats more than the samples.
    transform.assign ((size_t) (2 * roomBlockSize + 2), 0.0f);
    reset();
}

bool QVPartitionedConvolver::fits (const QVPartitionedResponse& r) const noexcept
{
    return r.getBlockSize() <= roomBlockSize && r.getNumPartitions() <= roomPartitions;
}

void QVPartitionedConvolver::bind (const QVPartitionedResponse* newResponse) noexcept
{
    // A response that is refused leaves all the sizes at 0 as well, and process() then takes its
    // silent path.
    response = newResponse != nullptr && fits (*newResponse) ? newResponse : nullptr;
    blockSize = response != nullptr ? response->getBlockSize() : 0;
    numBins = response != nullptr ? response->getNumBins() : 0;
    numPartitions = response != nullptr ? response->getNumPartitions() : 0;
    reset();
}

void QVPartitionedConvolver::reset() noexcept
{
    // The history is not cleared: only the blocks kept since now are ever read.
    std::fill (earlierRe.begin(), earlierRe.end(), 0.0f);
    std::fill (earlierIm.begin(), earlierIm.end(), 0.0f);
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    newestBlock = 0;
    // With no kept blocks, finishBlock() cannot reach spectra of the stream before, which still
    // lie in the history, perhaps laid out for another numBins.
    keptBlocks = 0;
    fill = 0;
}

void QVPartitionedConvolver::transformCurrentBlock() noexcept
{
    std::copy (inputBlock.begin(), inputBlock.begin() + blockSize, transform.begin());
    // The array still holds the last inverse transform, so the second half has to be cleared. The
    // zeros give the convolution's tail room; without them it would wrap round onto the start of
    // the block.
    std::fill (transform.begin() + blockSize, transform.begin() + 2 * blockSize, 0.0f);
    response->getFFT().forward (transform.data());
    QVPartitionedResponse::split (transform.data(), currentRe.data(), currentIm.data(), numBins);
}

void QVPartitionedConvolver::finishBlock() noexcept
{
    // The transform holds the complete block's output: its second half spills into the next.
    std::copy (transform.begin() + blockSize, transform.begin() + 2 * blockSize, overlap.begin());

    // The ring uses the bound response's numPartitions slots, numBins apart, not the whole room
    // allocated. Once it is full, the new block replaces the oldest.
    newestBlock = newestBlock + 1 < numPartitions ? newestBlock + 1 : 0;
    keptBlocks = juce::jmin (keptBlocks + 1, numPartitions);
    std::copy (currentRe.begin(), currentRe.begin() + numBins, historyRe.begin() + newestBlock * numBins);
    std::copy (currentIm.begin(), currentIm.begin() + numBins, historyIm.begin() + newestBlock * numBins);

    // The next block meets partition p through the block p - 1 blocks older than this one,
    // as far as the stream goes back.
    std::fill (earlierRe.begin(), earlierRe.end(), 0.0f);
    std::fill (earlierIm.begin(), earlierIm.end(), 0.0f);

    // With 4 partitions and newestBlock 1, partitions 1, 2 and 3 meet slots 1, 0 and 3 (-1
    // wrapped). The keptBlocks bound stops the sum at slots written since the reset.
    for (int p = 1; p < numPartitions && p <= keptBlocks; ++p)
    {
        int block = newestBlock - (p - 1);
        block += block < 0 ? numPartitions : 0;

        QVPartitionedResponse::multiplyAdd (earlierRe.data(), earlierIm.data(),
                                            historyRe.data() + block * numBins, historyIm.data() + block * numBins,
                                            response->getReal (p), response->getImaginary (p), numBins);
    }

    std::fill (inputBlock.begin(), inputBlock.begin() + blockSize, 0.0f);
    fill = 0;
}

void QVPartitionedConvolver::process (const float* input, float* output, int numSamples) noexcept
{
    if (response == nullptr || numPartitions == 0)
    {
        std::fill (output, output + numSamples, 0.0f);
        return;
    }

    const auto* firstRe = response->getReal (0);
    const auto* firstIm = response->getImaginary (0);

    for (int done = 0; done < numSamples;)
    {
        const int n = juce::jmin (numSamples - done, blockSize - fill);
        // The input is copied before the same range of output is written, which is what lets the
        // two share memory.
        std::copy (input + done, input + done + n, inputBlock.begin() + fill);
        transformCurrentBlock();

        // This block times the first partition, plus what the older blocks add to it.
        auto* bins = transform.data();

        for (int i = 0; i < numBins; ++i)
        {
            const float re = currentRe[(size_t) i], im = currentIm[(size_t) i];
            const float pr = firstRe[i], pi = firstIm[i];
            bins[2 * i] = re * pr - im * pi + earlierRe[(size_t) i];
            bins[2 * i + 1] = re * pi + im * pr + earlierIm[(size_t) i];
        }

        response->getFFT().inverse (bins);

        // Samples still to come in this block can change only later positions, so these n values
        // are final although zeros stood in for the rest. With blocks of 64, a call of 100 samples
        // writes 64, finishes the block, then writes 36; the next call goes on at fill 36.
        for (int i = 0; i < n; ++i)
            output[done + i] = bins[fill + i] + overlap[(size_t) (fill + i)];

        fill += n;
        done += n;

        // This has to happen before the next transform overwrites the block's second half. It also
        // sets fill back to 0, without which n would be 0 and the loop would not end.
        if (fill == blockSize)
            finishBlock();
    }
}
