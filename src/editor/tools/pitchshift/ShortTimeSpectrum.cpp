/*
 * Turns a stream of samples into overlapping windowed spectra, and spectra back into a stream.
 * Samples enter a ring, from which analyseChannel() fills a channel's spectrum;
 * synthesiseChannel() transforms that same storage back and adds it to the output ring. The
 * channels share one set of window sums, so each frame needs channel 0 synthesised once, and every
 * channel has to be read before advanceOutput() clears the positions. configure(),
 * useKaiserWindow() and reset() must run first, in that order.
 */
#include "editor/tools/pitchshift/ShortTimeSpectrum.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace
{
    // The modified Bessel function of the first kind, order 0, from its series; terms stop
    // being added at the first one that is not above 1e-4.
    double besselI0 (double z)
    {
        // Each term is the one before times z^2 / (4k^2). For z = 2 the terms 1, 1, 0.25, 0.0278
        // and 0.0017 add up to about 2.2795 and 0.00007 ends the loop; z = 0 gives 1.
        const double zSquared = z * z;
        double sum = 0.0, term = 1.0;

        for (int k = 1; term > 0.0001; ++k)
        {
            sum += term;
            term = term * zSquared / (4.0 * (double) k * (double) k);
        }

        return sum;
    }

    int positiveModulo (int value, int modulus) noexcept
    {
        // The remainder takes the sign of the dividend: -3 % 8 is -3, which becomes 5.
        const int r = value % modulus;
        return r < 0 ? r + modulus : r;
    }
}

int ShortTimeSpectrum::chooseTransformLength (int blockLength)
{
    // t is a quarter of the block, rounded up, and is then covered by k steps of p, with k at most
    // 8. For a block of 5292, t is 1323, p grows to 256 and k is 6, which gives 6144.
    const int t = ((blockLength + 1) / 2 + 1) / 2;
    int p = 2;

    while (p <= 15 && p < t)
        p *= 2;

    while (8 * p < t)
        p *= 2;

    int k = (t + p - 1) / p;

    // 7 would bring in a prime factor above 5, so a block of 7000 gets 8192 and not 7168.
    if (k == 7)
        k = 8;

    return 4 * std::max (1, k) * p;
}

void ShortTimeSpectrum::configure (int analysisChannelCount, int synthesisChannelCount, int blockLength,
                                   int extraHistory, int hop)
{
    assert (blockLength >= 1 && hop >= 1 && analysisChannelCount >= 1 && synthesisChannelCount >= 1);

    analysisChannels = analysisChannelCount;
    synthesisChannels = synthesisChannelCount;
    block = blockLength;
    interval = hop;
    // The extra history is how far back analyseChannel() can reach; a larger samplesInPast would
    // wrap round to newer samples.
    inputLength = block + extraHistory;
    transformLength = chooseTransformLength (block);
    bands = transformLength / 2;

    inputRing.assign ((size_t) analysisChannels * (size_t) inputLength, 0.0f);
    outputRing.assign ((size_t) synthesisChannels * (size_t) block, 0.0f);
    windowSums.assign ((size_t) block, windowSumFloor);
    analysisWindow.assign ((size_t) block, 0.0f);
    synthesisWindow.assign ((size_t) block, 0.0f);
    windowProduct.assign ((size_t) block, 0.0f);
    timeBuffer.assign ((size_t) std::max (transformLength, block), 0.0f);
    spectra.assign ((size_t) std::max (analysisChannels, synthesisChannels) * (size_t) bands, {});
    transform = std::make_unique<HalfBinRealFft> (transformLength);
    inputPosition = 0;
    readPosition = 0;
}

void ShortTimeSpectrum::useKaiserWindow (int hop)
{
    interval = hop;

    const double overlap = (double) block / (double) interval;
    const double bandwidth = 8.0 / ((overlap + 3.0) * (overlap + 3.0)) + overlap + 0.25 * std::max (3.0 - overlap, 0.0);
    // A bandwidth below 2, which means a hop longer than the block, would put a negative number
    // under the root, so beta becomes 0. An overlap of 4 gives a bandwidth of about 4.163 and a
    // beta of about 5.74.
    const double beta = bandwidth >= 2.0 ? std::numbers::pi * std::sqrt (bandwidth * bandwidth * 0.25 - 1.0) : 0.0;
    const double normaliser = besselI0 (beta);
    const double inverseBlock = 1.0 / (double) block;

    std::vector<float> window ((size_t) block);

    for (int i = 0; i < block; ++i)
    {
        // The parity term puts x = 0 at index block / 2 for even and odd blocks: 4 values lie at
        // -1, -0.5, 0, 0.5, and 5 values run from -0.8 to 0.8.
        const double x = (double) ((block % 2) + 2 * i) * inverseBlock - 1.0;
        window[(size_t) i] = (float) (besselI0 (beta * std::sqrt (1.0 - x * x)) / normaliser);
    }

    // Power-complementary: the squares of every comb of values a hop apart sum to 1.
    for (int j = 0; j < std::min (interval, block); ++j)
    {
        double sum = 0.0;

        for (int i = j; i < block; i += interval)
            sum += (double) (window[(size_t) i] * window[(size_t) i]);

        // Each comb has its own scale, so the peak can leave the middle; that is why it is
        // searched for below.
        const double scale = 1.0 / std::sqrt (sum);

        for (int i = j; i < block; i += interval)
            window[(size_t) i] = (float) ((double) window[(size_t) i] * scale);
    }

    analysisWindow = window;
    synthesisWindow = window;

    // Each offset is the window's peak: the first strictly larger value wins, starting from
    // the value at the middle.
    analysisOffset = synthesisOffset = block / 2;
    float largestAnalysis = analysisWindow[(size_t) analysisOffset];
    float largestSynthesis = synthesisWindow[(size_t) synthesisOffset];

    for (int i = 0; i < block; ++i)
    {
        if (analysisWindow[(size_t) i] > largestAnalysis)
        {
            largestAnalysis = analysisWindow[(size_t) i];
            analysisOffset = i;
        }

        if (synthesisWindow[(size_t) i] > largestSynthesis)
        {
            largestSynthesis = synthesisWindow[(size_t) i];
            synthesisOffset = i;
        }
    }

    // The product each frame adds to the sums; N cancels the gain of forward then inverse.
    const int shift = synthesisOffset - analysisOffset;
    std::fill (windowProduct.begin(), windowProduct.end(), 0.0f);

    for (int j = std::max (0, shift); j < std::min (block, block + shift); ++j)
        windowProduct[(size_t) j] = analysisWindow[(size_t) (j - shift)] * synthesisWindow[(size_t) j] * (float) transformLength;
}

void ShortTimeSpectrum::reset (float weight)
{
    inputPosition = block % inputLength;
    readPosition = 0;
    std::fill (inputRing.begin(), inputRing.end(), 0.0f);
    std::fill (outputRing.begin(), outputRing.end(), 0.0f);
    std::fill (spectra.begin(), spectra.end(), std::complex<float>());
    std::fill (windowSums.begin(), windowSums.end(), 0.0f);

    // Lays down one frame's products p. The loop below must count down, so that each sum picks up
    // totals already built: with block 8 and hop 2, sums[5] becomes p5 + p7 before sums[3] adds
    // it.
    addWindowProduct();

    // As if the stream had been running: each position also holds the products of the
    // earlier frames that overlap it.
    for (int i = block - interval - 1; i >= 0; --i)
        windowSums[(size_t) i] += windowSums[(size_t) (i + interval)];

    for (auto& sum : windowSums)
        sum = sum * weight + windowSumFloor;

    advanceOutput (interval);
}

int ShortTimeSpectrum::ringIndex (int position) const noexcept
{
    return positiveModulo (readPosition + position, block);
}

void ShortTimeSpectrum::storeInput (int channel, int count, const float* samples) noexcept
{
    float* ring = inputRing.data() + (size_t) channel * (size_t) inputLength;
    int position = inputPosition;

    for (int j = 0; j < count; ++j)
    {
        ring[position] = samples != nullptr ? samples[j] : 0.0f;

        if (++position == inputLength)
            position = 0;
    }
}

void ShortTimeSpectrum::advanceInput (int count) noexcept
{
    inputPosition = positiveModulo (inputPosition + count, inputLength);
}

void ShortTimeSpectrum::analyseChannel (int channel, int samplesInPast) noexcept
{
    const float* ring = inputRing.data() + (size_t) channel * (size_t) inputLength;
    const int start = positiveModulo (inputPosition - samplesInPast - block, inputLength);
    const int n = transformLength, a = analysisOffset;
    float* time = timeBuffer.data();

    auto sampleAt = [&] (int j) { return ring[(start + j) % inputLength]; };

    // The part from the window's peak on starts the buffer; the part before it wraps to the
    // end with its sign inverted (the half-bin transform is anti-periodic).
    for (int j = a; j < block; ++j)
        time[j - a] = analysisWindow[(size_t) j] * sampleAt (j);

    // For a block of 10, N = 16 and a peak at 5, samples 5 to 9 fill 0 to 4, zeros fill 5 to 10,
    // and samples 0 to 4 go negated to 11 to 15. N must not be below the block.
    std::fill (time + (block - a), time + (n - a), 0.0f);

    for (int j = 0; j < a; ++j)
        time[n - a + j] = -analysisWindow[(size_t) j] * sampleAt (j);

    transform->forward (time, getSpectrum (channel));
}

void ShortTimeSpectrum::synthesiseChannel (int channel) noexcept
{
    if (channel == 0)
        addWindowProduct();

    transform->inverse (getSpectrum (channel), timeBuffer.data());

    float* ring = outputRing.data() + (size_t) channel * (size_t) block;
    const float* time = timeBuffer.data();
    const int n = transformLength, s = synthesisOffset;
    int position = readPosition;

    for (int j = 0; j < block; ++j)
    {
        // Undoes the rotation of analyseChannel(): the part before the peak comes from the end of
        // the buffer and gets its sign back.
        const float value = j < s ? -synthesisWindow[(size_t) j] * time[n - s + j]
                                  : synthesisWindow[(size_t) j] * time[j - s];
        ring[position] += value;

        if (++position == block)
            position = 0;
    }
}

void ShortTimeSpectrum::addWindowProduct() noexcept
{
    int position = readPosition;

    for (int j = 0; j < block; ++j)
    {
        windowSums[(size_t) position] += windowProduct[(size_t) j];

        if (++position == block)
            position = 0;
    }
}

float ShortTimeSpectrum::readOutput (int channel, int position) const noexcept
{
    const int index = ringIndex (position);
    // Where nothing has been added this is 0 divided by the floor, which reads as 0 and not as
    // NaN.
    return outputRing[(size_t) channel * (size_t) block + (size_t) index] / windowSums[(size_t) index];
}

void ShortTimeSpectrum::readOutputBlock (int channel, int start, int count, float* destination) const noexcept
{
    const float* ring = outputRing.data() + (size_t) channel * (size_t) block;
    int position = ringIndex (start);

    for (int j = 0; j < count; ++j)
    {
        destination[j] = ring[position] / windowSums[(size_t) position];

        if (++position == block)
            position = 0;
    }
}

void ShortTimeSpectrum::advanceOutput (int count) noexcept
{
    int position = readPosition;

    // One turn clears the whole ring, so a larger count needs no more, though the read position
    // still moves by all of it.
    for (int j = 0; j < std::min (count, block); ++j)
    {
        for (int c = 0; c < synthesisChannels; ++c)
            outputRing[(size_t) c * (size_t) block + (size_t) position] = 0.0f;

        windowSums[(size_t) position] = windowSumFloor;

        if (++position == block)
            position = 0;
    }

    readPosition = positiveModulo (readPosition + count, block);
}

// Multiplying by the sum cancels the division on reading: with a sum of 4, 0.5 is stored as 2. The
// sums must not change in between, so no frame may be added over these positions first.
void ShortTimeSpectrum::accumulateOutput (int channel, int count, const float* samples) noexcept
{
    float* ring = outputRing.data() + (size_t) channel * (size_t) block;
    int position = readPosition;

    for (int j = 0; j < count; ++j)
    {
        ring[position] += samples[j] * windowSums[(size_t) position];

        if (++position == block)
            position = 0;
    }
}

// Without further frames the sums shrink towards the end, and dividing by them would lift the
// incomplete tail to full level. With the maximum held it fades: sums 4, 3, 1 become 4, 4, 4, so a
// stored 3 reads as 0.75 and not 1.
void ShortTimeSpectrum::finishOutput() noexcept
{
    float largest = 0.0f;
    int position = readPosition;

    for (int j = 0; j < block; ++j)
    {
        largest = std::max (largest, windowSums[(size_t) position]);
        windowSums[(size_t) position] = largest;

        if (++position == block)
            position = 0;
    }
}
