#pragma once

#include "editor/tools/pitchshift/ShortTimeSpectrum.h"

#include <complex>
#include <cstddef>
#include <limits>
#include <vector>

// A phase-vocoder pitch shifter. It analyses overlapping windowed frames of its input,
// moves every frame's spectrum to new frequencies by the pitch ratio (partials land exactly
// on their shifted frequencies, the spectrum between them is stretched smoothly), predicts
// coherent phases from the previous frame and from neighbouring bands, and resynthesises by
// overlap-add. The loudest channel of each band leads the phase and the others follow it,
// which keeps a stereo image stable.
//
// Used as a stream: configure once, primeFromInput once, any number of process calls,
// drainTail once. Equal input and output counts give a pure pitch change with a constant
// latency that priming removes. All buffers are sized by configure(); processing, priming
// and draining allocate nothing. One thread per engine; engines share nothing.
class SpectralPitchShifter
{
public:
    struct SpectralBand
    {
        std::complex<float> input;          // this frame's analysed value
        std::complex<float> previousInput;  // the previous frame's, moved to this frame's time origin
        std::complex<float> output;         // the value sent to synthesis
        float inputEnergy = 0.0f;           // |input|^2
    };

    struct BandPrediction
    {
        float energy = 0.0f;
        std::complex<float> input;
    };

    struct FrequencyMapPoint
    {
        float inputBin = 0.0f;            // the fractional input band an output band reads
        float frequencyGradient = 1.0f;   // d inputBin / d outputBin
    };

    struct SpectralPeak
    {
        float inputBin = 0.0f;
        float outputBin = 0.0f;
    };

    // What the most recent block decided; for tests and diagnostics.
    struct BlockRecord
    {
        long long number = 0;   // blocks started since configure
        int inputInterval = 0;
        bool newSpectrum = false;
        bool reanalysedPrevious = false;
        float timeFactor = 1.0f;
    };

    SpectralPitchShifter() = default;
    SpectralPitchShifter (const SpectralPitchShifter&) = delete;
    SpectralPitchShifter& operator= (const SpectralPitchShifter&) = delete;

    // Block 0.12 s and interval 0.03 s of the rate, each truncated.
    void configureForSampleRate (int channels, float sampleRate);
    void configure (int channels, int block, int interval);

    void setSemitones (float semitones) noexcept;
    void setPitchRatio (float ratio) noexcept { pitchRatio = ratio; }
    float getPitchRatio() const noexcept { return pitchRatio; }

    int inputLatency() const noexcept { return spectrum.getAnalysisLatency(); }
    int outputLatency() const noexcept { return spectrum.getSynthesisLatency(); }
    int primingLength (float rate) const noexcept;

    void reset();

    // Feeds the first length input samples so that the next output sample process()
    // returns corresponds to input sample 0.
    void primeFromInput (const float* const* input, int length);

    // input and output are arrays of one pointer per channel; a null input reads as silence.
    void process (const float* const* input, int inputCount, float* const* output, int outputCount) noexcept;

    // Writes the last count output samples with no further input, folding the output that
    // would follow them back in, time-reversed with its sign inverted.
    void drainTail (float* const* output, int count) noexcept;

    // One stage of the work on a frame's spectrum, in the order 0 .. getNumSpectrumStages() - 1.
    int getNumSpectrumStages() const noexcept;
    void processSpectrumStep (int stage) noexcept;

    // The complex input of a channel at a fractional band, linearly interpolated; 0 outside.
    std::complex<float> interpolatedBand (int channel, float position) const noexcept;

    int getNumChannels() const noexcept { return channels; }
    int getBlock() const noexcept { return block; }
    int getInterval() const noexcept { return interval; }
    int getTransformLength() const noexcept { return transformLength; }
    int getNumBands() const noexcept { return bands; }
    int getLongVerticalStep() const noexcept { return longStep; }

    const SpectralBand& getBand (int channel, int band) const noexcept { return bandRecords[index (channel, band)]; }
    const std::vector<FrequencyMapPoint>& getFrequencyMap() const noexcept { return frequencyMap; }
    const std::vector<SpectralPeak>& getPeaks() const noexcept { return peaks; }
    const std::vector<float>& getEnergy() const noexcept { return energy; }
    const BlockRecord& getLastBlock() const noexcept { return lastBlock; }
    const ShortTimeSpectrum& getSpectrum() const noexcept { return spectrum; }

    static constexpr float noiseFloor = 1e-15f;

private:
    size_t index (int channel, int band) const noexcept { return (size_t) channel * (size_t) bands + (size_t) band; }

    void clearBlockState() noexcept;
    void zeroBands() noexcept;
    void copyInput (const float* const* input, int upTo) noexcept;
    void seek (const float* const* input, int seekCount, float rate) noexcept;
    void startBlock (const float* const* input, int outputIndex, int inputCount, int outputCount) noexcept;

    void moveToNewOrigin (int channel) noexcept;
    void computeEnergies() noexcept;
    void smoothEnergies() noexcept;
    void findPeaks() noexcept;
    void buildFrequencyMap() noexcept;
    void predictChannel (int channel) noexcept;
    void assemblePhases (int section) noexcept;
    void keepInputAsPrevious() noexcept;

    ShortTimeSpectrum spectrum;

    int channels = 0, block = 0, interval = 0, transformLength = 0, bands = 0, longStep = 1;
    float smoothingBins = 1.0f;
    float pitchRatio = 1.0f;

    std::vector<SpectralBand> bandRecords;      // channels x bands, channel-major
    std::vector<BandPrediction> predictions;    // channels x bands
    std::vector<float> energy, smoothedEnergy;
    std::vector<FrequencyMapPoint> frequencyMap;
    std::vector<SpectralPeak> peaks;
    float smoothingState = 0.0f;

    // Block state
    unsigned int samplesSinceLast = std::numeric_limits<unsigned int>::max();
    bool newSpectrum = false, reanalysePrevious = false, mappedFrequencies = false;
    float timeFactor = 1.0f;
    BlockRecord lastBlock;

    // Stream state
    int previousInputOffset = -1;
    int previouslyCopied = 0;
    unsigned int silenceCounter = 0;
    bool silenceFirst = true;
    bool didSeek = false;
    float seekTimeFactor = 1.0f;
    std::vector<float> scratch;       // block + interval
    std::vector<float> preRoll;       // output latency x channels
    std::vector<const float*> remainingInput;
    std::vector<float*> preRollChannels;
};
