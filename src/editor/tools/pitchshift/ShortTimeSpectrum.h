#pragma once

#include "editor/tools/pitchshift/HalfBinRealFft.h"

#include <complex>
#include <memory>
#include <vector>

// The framing layer of the pitch shifter: a ring of recent input per channel, cut into
// windowed blocks and transformed into half-bin spectra; spectra windowed again and
// overlap-added into an output ring. Every output position keeps the sum of the window
// products that reached it, and reading divides by that sum, so unchanged spectra come
// back as the input whatever the window. The window is a Kaiser window made exactly
// power-complementary for the hop; each block is rotated so that the window's peak is the
// time origin of its spectrum.
//
// All buffers are sized by configure(); nothing else allocates. Single-threaded.
class ShortTimeSpectrum
{
public:
    // The transform length for a block: a power of two times 1, 3 or 5, at least block.
    static int chooseTransformLength (int block);

    // Sizes everything; the caller follows with useKaiserWindow() and reset().
    void configure (int analysisChannels, int synthesisChannels, int block, int extraHistory, int interval);

    // Builds the analysis and synthesis window (identical) for the hop and their offsets.
    void useKaiserWindow (int interval);

    // Clears every ring and spectrum and primes the window sums as if frames had been
    // overlapping before, scaled by weight, so that the first outputs are not inflated.
    void reset (float weight);

    // Writes samples at the input position (samples may be null: zeros); advanceInput moves
    // the input position.
    void storeInput (int channel, int count, const float* samples) noexcept;
    void advanceInput (int count) noexcept;

    // The spectrum of the block that ends samplesInPast samples before the input position.
    void analyseChannel (int channel, int samplesInPast) noexcept;

    // Overlap-adds the channel's spectrum at the read position; channel 0 also adds the
    // window product to the sums.
    void synthesiseChannel (int channel) noexcept;

    // The output sample at (read position + position) divided by its window sum.
    float readOutput (int channel, int position) const noexcept;

    // count samples from (read position + start), each divided by its window sum.
    void readOutputBlock (int channel, int start, int count, float* destination) const noexcept;

    // Consumes output: the samples are cleared and their sums set to the floor.
    void advanceOutput (int count) noexcept;

    // Adds samples from the read position so that they read back unchanged.
    void accumulateOutput (int channel, int count, const float* samples) noexcept;

    // Prepares the sums for reading the last output with no further frames: each sum over
    // one block from the read position becomes the running maximum up to it.
    void finishOutput() noexcept;

    void addWindowProduct() noexcept;

    std::complex<float>* getSpectrum (int channel) noexcept { return spectra.data() + (size_t) channel * (size_t) bands; }
    const std::complex<float>* getSpectrum (int channel) const noexcept { return spectra.data() + (size_t) channel * (size_t) bands; }

    int getBlock() const noexcept { return block; }
    int getInterval() const noexcept { return interval; }
    int getTransformLength() const noexcept { return transformLength; }
    int getNumBands() const noexcept { return bands; }
    int getAnalysisOffset() const noexcept { return analysisOffset; }
    int getSynthesisOffset() const noexcept { return synthesisOffset; }
    int getAnalysisLatency() const noexcept { return block - analysisOffset; }
    int getSynthesisLatency() const noexcept { return synthesisOffset; }
    const std::vector<float>& getWindow() const noexcept { return synthesisWindow; }
    float getWindowSum (int position) const noexcept { return windowSums[(size_t) ringIndex (position)]; }

    static constexpr float windowSumFloor = 1e-30f;

private:
    int ringIndex (int position) const noexcept;   // (read position + position) mod block

    int analysisChannels = 0, synthesisChannels = 0;
    int block = 0, interval = 0, inputLength = 0;
    int transformLength = 0, bands = 0;
    int analysisOffset = 0, synthesisOffset = 0;
    int inputPosition = 0, readPosition = 0;

    std::vector<float> inputRing;       // analysisChannels x inputLength
    std::vector<float> outputRing;      // synthesisChannels x block
    std::vector<float> windowSums;      // block
    std::vector<float> analysisWindow, synthesisWindow;
    std::vector<float> windowProduct;   // analysis x synthesis x N, by synthesis position
    std::vector<float> timeBuffer;
    std::vector<std::complex<float>> spectra;
    std::unique_ptr<HalfBinRealFft> transform;
};
