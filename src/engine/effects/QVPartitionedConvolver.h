#pragma once

#include "engine/effects/QVPartitionedResponse.h"

#include <vector>

// Convolves a stream with a partitioned response (QVPartitionedResponse, shared and never
// changed), in the frequency domain: each block of input is transformed once and kept, and
// each output block sums the kept spectra times the partitions' spectra (overlap-add over
// transforms of twice the block size). The output follows the input without latency: a call
// that ends inside a block transforms the part of the block it has, so every sample it was
// given gets its complete output at once; calls of whole, aligned blocks cost one transform
// each way.
//
// allocate() makes room off the audio thread; bind(), process() and reset() allocate
// nothing and may run on the audio thread.
class QVPartitionedConvolver
{
public:
    QVPartitionedConvolver();
    ~QVPartitionedConvolver();

    // Room for responses of at most this block size and this many partitions. Allocates;
    // unbinds.
    void allocate (int blockSize, int maxPartitions);

    // Whether the response fits the room made.
    bool fits (const QVPartitionedResponse& response) const noexcept;

    // Convolves with this response from now on (null or one that does not fit: silence),
    // the stream starting again. The response must outlive the binding.
    void bind (const QVPartitionedResponse* response) noexcept;

    // Writes (not adds) the convolution of the continuing input stream into output, for any
    // number of samples. The two may be the same memory.
    void process (const float* input, float* output, int numSamples) noexcept;

    // Forgets the stream (in constant time: nothing kept before is read again); the
    // response stays.
    void reset() noexcept;

    const QVPartitionedResponse* getResponse() const noexcept  { return response; }

private:
    // Spectrum of the current block as far as it is filled, into current.
    void transformCurrentBlock() noexcept;

    // Once a block is complete: keeps its spectrum and sums the older blocks' share of the
    // next block.
    void finishBlock() noexcept;

    const QVPartitionedResponse* response = nullptr;
    int blockSize = 0, numBins = 0, numPartitions = 0;

    // Spectra, numBins long, real and imaginary parts apart.
    std::vector<float> historyRe, historyIm;       // the last input blocks, a ring
    int newestBlock = 0;                           // index in history of the latest block
    int keptBlocks = 0;                            // blocks in history since the stream started
    std::vector<float> earlierRe, earlierIm;       // older blocks' share of the current block
    std::vector<float> currentRe, currentIm;

    std::vector<float> inputBlock;                 // the block being filled, zeros past fill
    int fill = 0;
    std::vector<float> overlap;                    // second half of the last complete block
    std::vector<float> transform;                  // fft size + 2: the samples, then the bins interleaved

    int roomBlockSize = 0, roomPartitions = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPartitionedConvolver)
};
