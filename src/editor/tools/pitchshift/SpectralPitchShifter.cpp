/*
 * Shifts pitch by rebuilding sound block by block from modified spectra. process() counts output
 * samples and, once per interval, calls startBlock(), which brings the input history up to date,
 * analyses it into bandRecords, runs the numbered spectrum stages and passes the resulting output
 * values to synthesis. Those stages share bandRecords, predictions and frequencyMap: they realign
 * stored phases, map output bands to input positions, predict each channel and settle phases from
 * the lowest band upwards. configure() must come first because it sizes the buffers;
 * primeFromInput() resets the stream, so it precedes the ordinary process() calls.
 */
#include "editor/tools/pitchshift/SpectralPitchShifter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <type_traits>

namespace
{
    using Complex = std::complex<float>;

    // Plain products: std::complex's operator* checks for infinities and NaNs through a
    // library call, which the hot loops cannot afford and these finite values never need.
    inline Complex mul (Complex a, Complex b) noexcept
    {
        return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
    }

    // a x conj(b)
    inline Complex mulConj (Complex a, Complex b) noexcept
    {
        // The angle of the result is the angle of a minus the angle of b, which is how the
        // prediction and assembly stages measure phase differences.
        return { a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag() };
    }

    inline Complex scale (Complex a, float s) noexcept
    {
        return { a.real() * s, a.imag() * s };
    }

    inline float squaredMagnitude (Complex a) noexcept
    {
        return a.real() * a.real() + a.imag() * a.imag();
    }

    inline Complex lerp (Complex a, Complex b, float f) noexcept
    {
        return { a.real() + (b.real() - a.real()) * f, a.imag() + (b.imag() - a.imag()) * f };
    }

    using Band = SpectralPitchShifter::SpectralBand;

    // A field of the bands at a fractional position, linearly interpolated between the two
    // bands around it; bands outside [0, bands) read 0. Positions outside (-1, bands), NaN
    // included, read 0 without reaching the integer conversion.
    template <typename Value, Value Band::*field>
    inline Value interpolate (const Band* records, int bands, float position) noexcept
    {
        if (! (position > -1.0f && position < (float) bands))
            return {};

        // At position -0.25 the cast gives 0, which is above the position, so low becomes -1 and
        // fraction 0.75; the missing lower band counts as 0 and the result is three quarters of
        // band 0.
        int low = (int) position;   // toward zero, then down for negative fractions: floor

        if ((float) low > position)
            --low;

        const float fraction = position - (float) low;
        const Value lower = low >= 0 ? records[low].*field : Value {};
        const Value upper = low + 1 < bands ? records[low + 1].*field : Value {};

        if constexpr (std::is_same_v<Value, float>)
            return lower + (upper - lower) * fraction;
        else
            return lerp (lower, upper, fraction);
    }

    constexpr int phaseSections = 8;
}

void SpectralPitchShifter::configureForSampleRate (int numChannels, float sampleRate)
{
    // At 22050 Hz this gives a block of 2646 and a hop of 661 (from 661.5), so the hop is not
    // necessarily an exact quarter of the block.
    const int blockLength = (int) ((double) sampleRate * 0.12);
    const int hop = (int) ((double) sampleRate * 0.03);
    configure (numChannels, blockLength, hop);
}

void SpectralPitchShifter::configure (int numChannels, int blockLength, int hop)
{
    assert (numChannels >= 1 && blockLength >= 1 && hop >= 1);

    channels = numChannels;
    block = blockLength;
    interval = hop;

    spectrum.configure (channels, channels, block, interval + 1, interval);
    spectrum.useKaiserWindow (interval);
    spectrum.reset (0.1f);

    // Everything below is derived from the length the spectrum object settled on, so it has to be
    // configured first. A transform of 6144 with a hop of 1440, for example, gives 3072 bands,
    // smoothingBins of about 4.27 and a longStep of 4.
    transformLength = spectrum.getTransformLength();
    bands = transformLength / 2;
    smoothingBins = (float) transformLength / (float) interval;
    longStep = std::max (1, (int) std::lround (smoothingBins));

    // This size is the limit that copyInput(), seek() and drainTail() respect when they use
    // scratch.
    scratch.assign ((size_t) (block + interval), 0.0f);
    bandRecords.assign ((size_t) channels * (size_t) bands, {});
    predictions.assign ((size_t) channels * (size_t) bands, {});
    peaks.clear();
    // Neighbouring peaks have at least one band between them that belongs to neither, so an even
    // number of bands yields at most bands / 2 peaks and push_back stays within this capacity.
    peaks.reserve ((size_t) bands / 2);
    energy.assign ((size_t) bands, 0.0f);
    smoothedEnergy.assign ((size_t) bands, 0.0f);
    frequencyMap.assign ((size_t) bands, {});
    preRoll.assign ((size_t) outputLatency() * (size_t) channels, 0.0f);
    remainingInput.assign ((size_t) channels, nullptr);
    preRollChannels.assign ((size_t) channels, nullptr);
    // reset() leaves this record alone, so block numbers keep counting across resets until the
    // next configure().
    lastBlock = {};

    clearBlockState();
}

void SpectralPitchShifter::setSemitones (float semitones) noexcept
{
    // Twelve semitones give a ratio of 2, minus twelve give 0.5 and zero gives exactly 1, the
    // value for which startBlock() skips the frequency mapping.
    setPitchRatio ((float) std::pow (2.0, (double) (semitones / 12.0f)));
}

int SpectralPitchShifter::primingLength (float rate) const noexcept
{
    // The rate is input samples per output sample. primeFromInput() works the other way round,
    // recovering the rate from the length it is given.
    return (int) ((float) inputLatency() + rate * (float) outputLatency());
}

void SpectralPitchShifter::clearBlockState() noexcept
{
    // The largest value passes the interval test in process(), so the next processed sample starts
    // a new block at once.
    samplesSinceLast = std::numeric_limits<unsigned int>::max();
    newSpectrum = reanalysePrevious = mappedFrequencies = false;
    timeFactor = 1.0f;
}

void SpectralPitchShifter::zeroBands() noexcept
{
    std::fill (bandRecords.begin(), bandRecords.end(), SpectralBand {});
}

void SpectralPitchShifter::reset()
{
    spectrum.reset (0.1f);
    // With -1, a first block at input offset 0 sees an input interval of 1 and therefore analyses
    // a spectrum even without a preceding seek.
    previousInputOffset = -1;
    zeroBands();
    silenceCounter = 0;
    didSeek = false;
    clearBlockState();
}

//==============================================================================
void SpectralPitchShifter::copyInput (const float* const* input, int upTo) noexcept
{
    // upTo counts from the start of the current call's input, and previouslyCopied marks how far
    // earlier copies got. Only the newest block + interval samples are stored: with a block of
    // 5760 and a hop of 1440, going from 0 to 10000 copies samples 2800 to 9999.
    const int length = std::min (block + interval, upTo - previouslyCopied);

    if (length > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            if (input != nullptr)
                std::copy (input[c] + (upTo - length), input[c] + upTo, scratch.data());
            else
                std::fill (scratch.begin(), scratch.begin() + length, 0.0f);

            spectrum.storeInput (c, length, scratch.data());
        }

        // The position is common to the channels, so it moves once, after the last of them has
        // been stored.
        spectrum.advanceInput (length);
    }

    previouslyCopied = upTo;
}

void SpectralPitchShifter::process (const float* const* input, int inputCount, float* const* output, int outputCount) noexcept
{
    previouslyCopied = 0;

    // Silence: after two blocks of it the engine passes its input straight through, so a
    // long silent stretch costs nothing; a quiet tail right after sound is still processed.
    float total = 0.0f;

    if (input != nullptr)
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < inputCount; ++i)
                total += input[c][i] * input[c][i];

    if (total < noiseFloor)
    {
        // The counter is tested before this call is added to it. With a block of 5760 the
        // threshold is 11520, so silent calls of 4096 samples bring it to 4096, 8192 and 12288,
        // and the fourth call is the first to pass straight through.
        if (silenceCounter >= 2u * (unsigned int) block)
        {
            // Done once per silent stretch: old phases are dropped and the block state is cleared,
            // so that sound returning later begins with a fresh block.
            if (silenceFirst)
            {
                silenceFirst = false;
                clearBlockState();
                zeroBands();
            }

            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < outputCount; ++i)
                    output[c][i] = (input != nullptr && inputCount > 0) ? input[c][i % inputCount] : 0.0f;

            // The input history must keep moving during the bypass, or the first block after the
            // silence would analyse outdated samples.
            copyInput (input, inputCount);
            return;
        }

        // The bypass returns before this line, so the counter stops growing once the threshold is
        // reached and a long silence cannot wrap it.
        silenceCounter += (unsigned int) std::max (0, inputCount);
    }
    else
    {
        silenceCounter = 0;
        silenceFirst = true;
    }

    int i = 0;

    while (i < outputCount)
    {
        // After this test samplesSinceLast lies between 0 and interval - 1, so the cast below fits
        // an int and run is at least 1, which guarantees that the loop advances. The count
        // survives between calls, so a block may span several of them.
        if (samplesSinceLast >= (unsigned int) interval)
            startBlock (input, i, inputCount, outputCount);

        // Every output sample up to the next block is read in one run.
        const int run = std::min (outputCount - i, interval - (int) samplesSinceLast);

        for (int c = 0; c < channels; ++c)
            spectrum.readOutputBlock (c, 0, run, output[c] + i);

        spectrum.advanceOutput (run);
        samplesSinceLast += (unsigned int) run;
        i += run;
    }

    copyInput (input, inputCount);
    // Rebases the offset to the start of the next call's input. With 4096 samples in and out and a
    // hop of 1440, a last block at 2880 becomes -1216; the next block starts at index 224, and 224
    // + 1216 is again 1440.
    previousInputOffset -= inputCount;
}

void SpectralPitchShifter::startBlock (const float* const* input, int outputIndex, int inputCount, int outputCount) noexcept
{
    samplesSinceLast = 0;

    // In double precision: with equal counts the offset is then the output index exactly,
    // however long the call (single precision drifts by a sample past about 4 million).
    const int inputOffset = (int) std::round ((double) outputIndex * (double) inputCount / (double) outputCount);
    const int inputInterval = inputOffset - previousInputOffset;
    previousInputOffset = inputOffset;

    copyInput (input, inputOffset);

    // Without input progress the spectrum already in bandRecords is used again, and the stages
    // that realign and store it are left out.
    newSpectrum = didSeek || inputInterval >= 1;
    mappedFrequencies = pitchRatio != 1.0f;

    // The phase advance is measured over one hop, so the stored previous frame serves only if the
    // input moved by a hop, give or take one sample of rounding. Otherwise the frame one hop back
    // is analysed afresh.
    if (newSpectrum)
        reanalysePrevious = didSeek || std::abs (inputInterval - interval) > 1;

    // Output hop over input hop: 1440 output samples for 720 input samples give 2. The lower limit
    // of 1 keeps a stalled input from dividing by zero.
    timeFactor = didSeek ? seekTimeFactor : (float) interval / (float) std::max (1, inputInterval);
    didSeek = false;

    lastBlock = { lastBlock.number + 1, inputInterval, newSpectrum, newSpectrum && reanalysePrevious, timeFactor };

    if (newSpectrum && reanalysePrevious)
    {
        // The earlier frame is copied out first because analysing the current one reuses the same
        // spectrum buffer.
        for (int c = 0; c < channels; ++c)
        {
            spectrum.analyseChannel (c, interval);
            const Complex* values = spectrum.getSpectrum (c);

            for (int b = 0; b < bands; ++b)
                bandRecords[index (c, b)].previousInput = values[b];
        }
    }

    if (newSpectrum)
    {
        for (int c = 0; c < channels; ++c)
        {
            spectrum.analyseChannel (c, 0);
            const Complex* values = spectrum.getSpectrum (c);

            for (int b = 0; b < bands; ++b)
                bandRecords[index (c, b)].input = values[b];
        }
    }

    // The count and the meaning of a stage number depend on newSpectrum and mappedFrequencies, so
    // both must be settled by now and stay unchanged until the loop ends.
    const int stages = getNumSpectrumStages();

    for (int stage = 0; stage < stages; ++stage)
        processSpectrumStep (stage);

    for (int c = 0; c < channels; ++c)
    {
        Complex* values = spectrum.getSpectrum (c);

        for (int b = 0; b < bands; ++b)
            values[b] = bandRecords[index (c, b)].output;
    }

    for (int c = 0; c < channels; ++c)
        spectrum.synthesiseChannel (c);
}

//==============================================================================
void SpectralPitchShifter::seek (const float* const* input, int seekCount, float rate) noexcept
{
    const int length = block + interval;
    const int start = std::max (0, seekCount - length);
    const int count = seekCount - start;
    float total = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        std::fill (scratch.begin(), scratch.end(), 0.0f);

        if (input != nullptr)
        {
            // Samples are aligned to the end, with silence before them: for a length of 7200 and a
            // seekCount of 2880 they occupy scratch positions 4320 to 7199.
            std::copy (input[c] + start, input[c] + seekCount, scratch.data() + (length - count));

            for (int j = 0; j < count; ++j)
                total += input[c][start + j] * input[c][start + j];
        }

        spectrum.storeInput (c, length, scratch.data());
    }

    spectrum.advanceInput (length);

    if (total >= noiseFloor)
    {
        silenceCounter = 0;
        silenceFirst = true;
    }

    // The stored bands do not belong to this new history, so the next block is made to analyse
    // both of its frames. startBlock() clears the flag after that one use.
    didSeek = true;
    // A rate of 0.5 gives a factor of 2. A rate so low that 1 / rate would reach the hop, zero
    // included, gives the hop instead.
    seekTimeFactor = rate * (float) interval > 1.0f ? 1.0f / rate : (float) interval;
}

void SpectralPitchShifter::primeFromInput (const float* const* input, int length)
{
    reset();

    const int latencyIn = inputLatency(), latencyOut = outputLatency();
    // The first latencyIn samples go in as history and the surplus is processed into latencyOut
    // output samples. With both latencies at 2880, a length of 5760 means a seek of 2880 and a
    // rate of 1; a length below latencyIn leaves no surplus and a rate of 0.
    const int surplus = std::max (length - latencyIn, 0);
    const float rate = (float) surplus / (float) latencyOut;
    const int seekCount = length - surplus;

    seek (input, seekCount, rate);

    // The output that precedes input sample 0 ...
    std::fill (preRoll.begin(), preRoll.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        remainingInput[(size_t) c] = input != nullptr ? input[c] + seekCount : nullptr;
        preRollChannels[(size_t) c] = preRoll.data() + (size_t) c * (size_t) latencyOut;
    }

    process (input != nullptr ? remainingInput.data() : nullptr, surplus, preRollChannels.data(), latencyOut);

    // ... is folded back over the start, time-reversed with its sign inverted.
    for (int c = 0; c < channels; ++c)
    {
        // The last pre-roll sample, just before the start, ends up negated on the first output
        // sample, the one before it on the second, and so on.
        float* samples = preRollChannels[(size_t) c];
        std::reverse (samples, samples + latencyOut);

        for (int j = 0; j < latencyOut; ++j)
            samples[j] = -samples[j];

        spectrum.accumulateOutput (c, latencyOut, samples);
    }
}

void SpectralPitchShifter::drainTail (float* const* output, int count) noexcept
{
    spectrum.finishOutput();

    const int folded = std::min (count, (int) scratch.size());

    for (int c = 0; c < channels; ++c)
    {
        spectrum.readOutputBlock (c, 0, count, output[c]);
        // Reading at offset count without advancing fetches what would follow the tail. With a
        // count of 100, sample 100 is then subtracted from sample 99 and sample 101 from sample
        // 98.
        spectrum.readOutputBlock (c, count, folded, scratch.data());

        for (int j = 0; j < folded; ++j)
            output[c][count - 1 - j] -= scratch[(size_t) j];
    }

    spectrum.reset (0.1f);

    for (auto& band : bandRecords)
    {
        band.previousInput = {};
        band.output = {};
    }
}

//==============================================================================
int SpectralPitchShifter::getNumSpectrumStages() const noexcept
{
    // A stereo block with a new spectrum and a shifted pitch has 2 + 5 + 2 + 8 + 1 = 18 stages.
    // These terms must match the amounts processSpectrumStep() subtracts.
    const int reReferencing = newSpectrum ? channels : 0;
    const int mapping = mappedFrequencies ? 5 : 1;
    const int keeping = newSpectrum ? 1 : 0;
    return reReferencing + mapping + channels + phaseSections + keeping;
}

// Each group of stages takes its share off the number and leaves the rest to the next group. In
// the 18-stage stereo case, stage 7 becomes 5 and then 0, which predicts channel 0, and stage 17
// ends as 8, past the phase sections, and stores the input.
void SpectralPitchShifter::processSpectrumStep (int stage) noexcept
{
    if (newSpectrum)
    {
        if (stage < channels)
            return moveToNewOrigin (stage);

        stage -= channels;
    }

    if (! mappedFrequencies)
    {
        // Without a shift each output band reads its own input band. The summed energies and peaks
        // are not touched, so their getters still return those of the last shifted block.
        if (stage == 0)
        {
            for (auto& band : bandRecords)
                band.inputEnergy = squaredMagnitude (band.input);

            for (int b = 0; b < bands; ++b)
                frequencyMap[(size_t) b] = { (float) b, 1.0f };

            return;
        }

        stage -= 1;
    }
    else
    {
        switch (stage)
        {
            case 0: return computeEnergies();
            case 1:
            case 2: return smoothEnergies();
            case 3: return findPeaks();
            case 4: return buildFrequencyMap();
            default: break;
        }

        stage -= 5;
    }

    if (stage < channels)
        return predictChannel (stage);

    stage -= channels;

    if (stage < phaseSections)
        return assemblePhases (stage);

    if (newSpectrum)
        keepInputAsPrevious();
}

// Both stored spectra move by one hop at each band's centre frequency, so that they share
// the new frame's time origin.
void SpectralPitchShifter::moveToNewOrigin (int channel) noexcept
{
    const float twoPi = 6.2831855f;
    // Band b is centred at b + 0.5, so its angle is 2 pi (b + 0.5) interval / transformLength;
    // repeated multiplication by step replaces a sine and cosine per band.
    const float firstAngle = twoPi * (0.5f / (float) transformLength) * (float) interval;
    const float stepAngle = twoPi * (1.5f / (float) transformLength - 0.5f / (float) transformLength) * (float) interval;
    Complex rotation { std::cos (firstAngle), std::sin (firstAngle) };
    const Complex step { std::cos (stepAngle), std::sin (stepAngle) };

    SpectralBand* records = bandRecords.data() + index (channel, 0);

    for (int b = 0; b < bands; ++b)
    {
        records[b].previousInput = mul (records[b].previousInput, rotation);
        records[b].output = mul (records[b].output, rotation);
        rotation = mul (rotation, step);
    }
}

void SpectralPitchShifter::computeEnergies() noexcept
{
    // Energies are summed over the channels so that one set of peaks, and hence one frequency map,
    // serves them all and the channels stay aligned.
    std::fill (energy.begin(), energy.end(), 0.0f);

    for (int c = 0; c < channels; ++c)
    {
        SpectralBand* records = bandRecords.data() + index (c, 0);

        for (int b = 0; b < bands; ++b)
        {
            records[b].inputEnergy = squaredMagnitude (records[b].input);
            energy[(size_t) b] += records[b].inputEnergy;
        }
    }

    std::copy (energy.begin(), energy.end(), smoothedEnergy.begin());
    smoothingState = 0.0f;
}

// A one-pole smoother swept down and up the bands; the state carries over from sweep to sweep.
void SpectralPitchShifter::smoothEnergies() noexcept
{
    // smoothingBins of 4.27 gives a coefficient of about 0.32. Sweeping both ways balances the lag
    // of a single direction, and since a call ends at the top band, the next one continues from
    // there without a jump.
    const float coefficient = 1.0f / (smoothingBins * 0.5f + 1.0f);
    float s = smoothingState;

    for (int b = bands - 1; b >= 0; --b)
    {
        s += (smoothedEnergy[(size_t) b] - s) * coefficient;
        smoothedEnergy[(size_t) b] = s;
    }

    for (int b = 0; b < bands; ++b)
    {
        s += (smoothedEnergy[(size_t) b] - s) * coefficient;
        smoothedEnergy[(size_t) b] = s;
    }

    smoothingState = s;
}

// A peak is a run of bands above the smoothed energy, located at its energy centroid.
void SpectralPitchShifter::findPeaks() noexcept
{
    peaks.clear();
    int b = 0;

    while (b < bands)
    {
        // The comparison is strict, so bands of zero energy never form a peak and sumEnergy is
        // above zero wherever the centroid is divided.
        if (! (energy[(size_t) b] > smoothedEnergy[(size_t) b]))
        {
            ++b;
            continue;
        }

        float sumEnergy = 0.0f, sumWeighted = 0.0f;

        while (b < bands && energy[(size_t) b] > smoothedEnergy[(size_t) b])
        {
            sumEnergy += energy[(size_t) b];
            sumWeighted += (float) b * energy[(size_t) b];
            ++b;
        }

        // Energies 1 and 3 in bands 10 and 11 give 10.75. The half-band offset matters when
        // scaling: at a ratio of 2 the peak moves to 2 x 11.25 - 0.5 = 22, not 21.5.
        const float inputBin = sumWeighted / sumEnergy;
        const float frequency = (inputBin + 0.5f) / (float) transformLength;
        const float outputBin = (pitchRatio * frequency) * (float) transformLength - 0.5f;
        peaks.push_back ({ inputBin, outputBin });

        ++b;   // the band that ended the run is not above the smoothed energy
    }
}

// Each peak lands exactly on its shifted frequency; between two peaks the offset between
// input and output bands moves from one peak's to the next one's along a smoothstep.
void SpectralPitchShifter::buildFrequencyMap() noexcept
{
    if (peaks.empty())
    {
        for (int b = 0; b < bands; ++b)
            frequencyMap[(size_t) b] = { (float) b, 1.0f };
        return;
    }

    const auto& first = peaks.front();

    // Below the first peak its offset applies unchanged. For a peak moved from 10.75 to 22, band
    // 10 reads position -1.25, which interpolate() treats as 0.
    for (int b = 0; b < std::min (bands, (int) std::ceil (first.outputBin)); ++b)
        frequencyMap[(size_t) b] = { (float) b + (first.inputBin - first.outputBin), 1.0f };

    for (size_t p = 0; p + 1 < peaks.size(); ++p)
    {
        const auto& a = peaks[p];
        const auto& z = peaks[p + 1];
        const float scaleFactor = 1.0f / (z.outputBin - a.outputBin);
        const float offset = a.inputBin - a.outputBin;
        const float change = (z.inputBin - z.outputBin) - (a.inputBin - a.outputBin);
        const int from = std::max (0, (int) std::ceil (a.outputBin));
        const int to = std::min (bands, (int) std::ceil (z.outputBin));

        for (int b = from; b < to; ++b)
        {
            const float t = ((float) b - a.outputBin) * scaleFactor;
            // At t = 0 this is the lower peak's input position and at t = 1 the upper one's. The
            // gradient on the next line is its derivative with respect to the output band.
            frequencyMap[(size_t) b].inputBin = ((float) b + offset) + change * t * t * (3.0f - 2.0f * t);
            frequencyMap[(size_t) b].frequencyGradient = 1.0f + 6.0f * t * (1.0f - t) * change * scaleFactor;
        }
    }

    const auto& last = peaks.back();

    // Truncation starts this range one band early when the last peak is fractional: at 40.5, band
    // 40 was filled by the loop above and is overwritten here.
    for (int b = std::max (0, (int) std::trunc (last.outputBin)); b < bands; ++b)
        frequencyMap[(size_t) b] = { (float) b + (last.inputBin - last.outputBin), 1.0f };
}

// The horizontal prediction: each band's output advances by the input's own phase advance
// at its mapped position, its magnitude normalised by energy.
void SpectralPitchShifter::predictChannel (int channel) noexcept
{
    SpectralBand* records = bandRecords.data() + index (channel, 0);
    BandPrediction* predicted = predictions.data() + index (channel, 0);

    for (int b = 0; b < bands; ++b)
    {
        const auto point = frequencyMap[(size_t) b];
        // The energy predicted for the previous block is still in place and has to be read before
        // it is replaced, as the normaliser needs both.
        const float previous = predicted[b].energy;
        // The gradient keeps energy in proportion when the spectrum is stretched. Between peaks it
        // can fall below zero, for a ratio of 4 to 1 + 1.5 x (0.25 - 1) = -0.125, hence the limit
        // at 0.
        predicted[b].energy = interpolate<float, &Band::inputEnergy> (records, bands, point.inputBin)
                              * std::max (point.frequencyGradient, 0.0f);
        predicted[b].input = interpolate<Complex, &Band::input> (records, bands, point.inputBin);

        const Complex previousInput = interpolate<Complex, &Band::previousInput> (records, bands, point.inputBin);
        const Complex twist = mulConj (predicted[b].input, previousInput);
        const float normaliser = std::max (previous, predicted[b].energy) + noiseFloor;
        const Complex advanced = mul (records[b].output, twist);
        // The output is overwritten in place, which works because the interpolations read the
        // input fields alone. The noise floor in the divisor keeps silent bands from dividing by
        // zero.
        records[b].output = { advanced.real() / normaliser, advanced.imag() / normaliser };
    }
}

// The phase of each band combines the final output of the bands below (vertical coherence)
// with the horizontal predictions of the bands above, each rotated by the input's phase
// difference between the positions involved; the magnitude follows the predicted energy.
void SpectralPitchShifter::assemblePhases (int section) noexcept
{
    // The sections cover the bands without gap or overlap: 100 bands split into 0 to 11, 12 to 24
    // and so on. They must run in ascending order, since a section reads the finished outputs
    // below it.
    const int from = (int) ((long long) section * bands / phaseSections);
    const int to = (int) ((long long) (section + 1) * bands / phaseSections);
    // The distance in input bands that stands for one output band: 1 at equal counts, 2 when the
    // output is twice as long, and no less than 0.5.
    const float tau = std::max (timeFactor, 0.5f);
    const float longTau = tau * (float) longStep;

    for (int b = from; b < to; ++b)
    {
        // The strict comparison gives a tie to the lower channel number.
        int leader = 0;

        for (int c = 1; c < channels; ++c)
            if (predictions[index (c, b)].energy > predictions[index (leader, b)].energy)
                leader = c;

        const Complex p = predictions[index (leader, b)].input;
        const float e = predictions[index (leader, b)].energy;
        const float inputBin = frequencyMap[(size_t) b].inputBin;
        const SpectralBand* records = bandRecords.data() + index (leader, 0);
        const BandPrediction* predicted = predictions.data() + index (leader, 0);
        auto inputAt = [records, this] (float position) { return interpolate<Complex, &Band::input> (records, bands, position); };
        Complex phase {};

        if (b >= 1)
        {
            phase += mul (records[b - 1].output, mulConj (p, inputAt (inputBin - tau)));

            if (b >= longStep)
                phase += mul (records[b - longStep].output, mulConj (p, inputAt (inputBin - longTau)));
        }

        if (b < bands - 1)
        {
            const Complex u = inputAt (frequencyMap[(size_t) (b + 1)].inputBin - tau);
            // The band above still holds its horizontal prediction. The inner product is the
            // input's phase step up to that band, and conjugating it takes the step back down to
            // band b.
            phase += mulConj (records[b + 1].output, mulConj (predicted[b + 1].input, u));

            if (b < bands - longStep)
            {
                const Complex v = inputAt (frequencyMap[(size_t) (b + longStep)].inputBin - longTau);
                phase += mulConj (records[b + longStep].output, mulConj (predicted[b + longStep].input, v));
            }
        }

        float n = squaredMagnitude (phase);

        // When the contributions vanish or cancel there is no usable direction, so the input's own
        // phase is taken, and the added floor keeps the division defined.
        if (n <= noiseFloor)
        {
            phase = p;
            n = squaredMagnitude (p) + noiseFloor;
        }

        // Scaling by the root of e / n sets the squared magnitude to e: a phase of 3 + 4i has n =
        // 25, so for e = 100 it doubles to 6 + 8i.
        const Complex leading = scale (phase, std::sqrt (e / n));
        bandRecords[index (leader, b)].output = leading;

        for (int c = 0; c < channels; ++c)
        {
            if (c == leader)
                continue;

            const auto& own = predictions[index (c, b)];
            // Turning the leader's output by the input's phase difference between the two channels
            // preserves that difference; the magnitude then comes from the channel's own energy.
            Complex q = mul (leading, mulConj (own.input, p));
            float nc = squaredMagnitude (q);

            if (nc <= noiseFloor)
            {
                q = own.input;
                nc = squaredMagnitude (own.input) + noiseFloor;
            }

            bandRecords[index (c, b)].output = scale (q, std::sqrt (own.energy / nc));
        }
    }
}

void SpectralPitchShifter::keepInputAsPrevious() noexcept
{
    // This comes last because predictChannel() needs the older values. If the next block has no
    // new spectrum, both inputs are equal, the twist has no angle and the horizontal prediction
    // leaves the output phase as it was.
    for (auto& band : bandRecords)
        band.previousInput = band.input;
}

//==============================================================================
Complex SpectralPitchShifter::interpolatedBand (int channel, float position) const noexcept
{
    return interpolate<Complex, &Band::input> (bandRecords.data() + index (channel, 0), bands, position);
}
