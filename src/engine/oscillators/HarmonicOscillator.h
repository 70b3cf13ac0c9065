#pragma once

#include "engine/oscillators/QVModulatableOscillator.h"

// Up to 64 sine partials at whole multiples of the note, each with its own level, shaped by
// a spectral tilt, an odd/even balance and a partial count that fades the last partial in
// when it is fractional; partials fade out just below half the sample rate and vanish above
// it, and an optional normalization holds the loudness. Count, tilt, balance and
// normalization glide to new values over about 8 ms; partial levels act at once. The
// partials are rotating phasors laid out eight to a vector, so a sample costs no sine.
class HarmonicOscillator : public QVModulatableOscillator
{
public:
    static constexpr int maxPartials = QVOscillatorParameters::maxPartials;

    static constexpr int numPartialsParameter = 72;
    static constexpr int tiltParameter = 73;
    static constexpr int oddEvenParameter = 74;
    static constexpr int normalizationParameter = 75;
    static constexpr int firstPartialParameter = 83;    // partial n is 82 + n

    HarmonicOscillator();

    // Note start: the targets and levels from the zone, the smoothing coefficient of 44.1 kHz
    // until a rate arrives.
    void setUp (const QVOscillatorParameters& zone) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override;
    float getNextSample() override;
    void skipSamples (int numSamples) override;
    void updateFromZone (const QVOscillatorParameters& zone) override;

    bool isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                      const int* tags, int numTags) const override;
    void applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                          const int* tags, int numTags) override;

    // Partial n (1-based): its gain from tilt, balance, count and the band limit, without
    // its level; whether it is below half the rate; its band gain.
    float getGain (int n) const noexcept       { return gains[n - 1]; }
    bool isActive (int n) const noexcept       { return bandGains[n - 1] > 0.0f; }
    float getBandGain (int n) const noexcept   { return bandGains[n - 1]; }
    float getLevel (int n) const noexcept      { return levels[n - 1]; }

    float getPartialCount() const noexcept     { return count.current; }
    float getPartialCountTarget() const noexcept  { return count.target; }
    float getTilt() const noexcept             { return tilt.current; }
    bool isSmoothing() const noexcept          { return smoothing; }

private:
    struct Smoothed
    {
        float target = 0.0f, current = 0.0f;
    };

    void setTargets (float newCount, float newTilt, float newBalance, float newNormalization) noexcept;
    void setLevel (int index, float value) noexcept;
    void smoothAndRecompute() noexcept;
    void recomputeGains() noexcept;
    void updateWeights() noexcept;
    float step() noexcept;

    // Per partial, eight to a vector.
    alignas (64) float levels[maxPartials] {};
    alignas (64) float gains[maxPartials] {};
    alignas (64) float weights[maxPartials] {};      // level × gain
    alignas (64) float sines[maxPartials] {};
    alignas (64) float cosines[maxPartials] {};
    alignas (64) float rotationSines[maxPartials] {};
    alignas (64) float rotationCosines[maxPartials] {};
    alignas (64) float bandGains[maxPartials] {};

    Smoothed count { 8.0f, 8.0f }, tilt, balance { 0.5f, 0.5f }, normalization;
    float cachedTilt = -99.0f, cachedBalance = -99.0f, cachedCount = -99.0f;
    bool recompute = true;
    bool smoothing = true;
    bool weightsChanged = true;
    float coefficient = 1.0f;
    float outputScale = 1.0f;
    int activeCount = maxPartials;        // partials that can sound, rounded up to whole steps
    bool eightLanes = false;              // the processor runs eight-lane vector arithmetic
    float frequency = 440.0f;
    float sampleRate = 44100.0f;
    bool firstCall = true;
    int renormalizeCounter = 0;
};
