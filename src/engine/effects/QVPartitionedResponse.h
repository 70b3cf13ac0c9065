#pragma once

#include "engine/effects/QVRealFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

// A response cut into partitions of one size, each kept as its spectrum over twice the
// partition size (the partition, then zeros). Made once, off the audio thread; never
// changed afterwards, so any number of streams on any threads convolve with it at once
// (QVPartitionedConvolver, and the background stage of the two-stage convolver).
class QVPartitionedResponse
{
public:
    // Partitions of blockSize samples (a power of two, at least 1) over length samples of
    // the response; a response of no samples has no partitions. Allocates.
    QVPartitionedResponse (int blockSize, const float* response, int length);
    ~QVPartitionedResponse();

    int getBlockSize() const noexcept      { return blockSize; }
    int getNumBins() const noexcept        { return numBins; }
    int getNumPartitions() const noexcept  { return numPartitions; }

    // Partition p's spectrum, numBins values each, real and imaginary parts apart.
    const float* getReal (int p) const noexcept       { return re.data() + p * numBins; }
    const float* getImaginary (int p) const noexcept  { return im.data() + p * numBins; }

    // The transform over twice the block size. Its transforms are const, keep no state and
    // take no lock, so every thread may use it at once.
    const QVRealFFT& getFFT() const noexcept  { return fft; }

    // The numBins complex values of the transform's interleaved output, split.
    static void split (const float* interleaved, float* re, float* im, int numBins) noexcept;

    // accRe/Im += aRe/Im * bRe/Im, complex, over n bins.
    static void multiplyAdd (float* accRe, float* accIm, const float* aRe, const float* aIm,
                             const float* bRe, const float* bIm, int n) noexcept;

private:
    int blockSize = 1;
    int numBins = 2;
    int numPartitions = 0;
    QVRealFFT fft;
    std::vector<float> re, im;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPartitionedResponse)
};
