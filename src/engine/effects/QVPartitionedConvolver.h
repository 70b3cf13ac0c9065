#pragma once

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// Convolves a stream with a response cut into partitions of one size, in the frequency
// domain: each block of input is transformed once and kept, and each output block sums the
// kept spectra times the partitions' spectra (overlap-add over transforms of twice the block
// size). The output follows the input without latency: a call that ends inside a block
// transforms the part of the block it has, so every sample it was given gets its complete
// output at once; calls of whole, aligned blocks cost one transform each way.
//
// init() allocates; process() and reset() do not, and may run on the audio thread.
class QVPartitionedConvolver
{
public:
    QVPartitionedConvolver();
    ~QVPartitionedConvolver();

    // Partitions of blockSize samples (a power of two, at least 1) over length samples of the
    // response. A response of no samples gives silence. The stream starts again.
    void init (int blockSize, const float* response, int length);

    // Writes (not adds) the convolution of the continuing input stream into output, for any
    // number of samples. The two may be the same memory.
    void process (const float* input, float* output, int numSamples) noexcept;

    // Forgets the stream; the response stays.
    void reset() noexcept;

    int getBlockSize() const noexcept      { return blockSize; }
    int getNumPartitions() const noexcept  { return numPartitions; }

private:
    // Spectrum of the current block as far as it is filled, into current.
    void transformCurrentBlock() noexcept;

    // Once a block is complete: keeps its spectrum and sums the older blocks' share of the
    // next block.
    void finishBlock() noexcept;

    int blockSize = 0;
    int numBins = 0;
    int numPartitions = 0;
    std::unique_ptr<juce::dsp::FFT> fft;

    // Spectra, each numBins long, stored as separate real and imaginary parts.
    std::vector<float> partitionRe, partitionIm;   // numPartitions of them
    std::vector<float> historyRe, historyIm;       // the last numPartitions input blocks
    int newestBlock = 0;                           // index in history of the latest block
    std::vector<float> earlierRe, earlierIm;       // older blocks' share of the current block
    std::vector<float> currentRe, currentIm;

    std::vector<float> inputBlock;                 // the block being filled, zeros past fill
    int fill = 0;
    std::vector<float> overlap;                    // second half of the last complete block
    std::vector<float> transform;                  // 2 * fft size, interleaved for the FFT

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPartitionedConvolver)
};
