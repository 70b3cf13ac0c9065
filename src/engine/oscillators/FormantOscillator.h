#pragma once

#include "engine/oscillators/QVModulatableOscillator.h"

// A vowel: a band-limited pulse train at the note sent through three formant resonators.
// The resonators are the parallel form of one cascade of three two-pole sections (their
// coefficients come from the residues of the six poles), and a loudness gain keeps the
// filter's average power at that of the first setting it was made with, the vowel "ee" at
// 44.1 kHz, so every vowel and rate plays about as loud. Vowel and the six formant values
// follow the zone and its modulation frames; the filter is worked out again only when one
// of them or the rate changes, before the next sample.
class FormantOscillator : public QVModulatableOscillator
{
public:
    static constexpr int numVowels = 7;
    static constexpr int numFormants = QVOscillatorParameters::numFormants;

    static constexpr int vowelParameter = 76;
    static constexpr int firstFormantParameter = 77;    // frequency, bandwidth, for 1, 2, 3
    static constexpr int lastFormantParameter = 82;

    FormantOscillator();

    // Note start: back to "ee" at 44.1 kHz (which fixes the reference loudness), then the
    // zone's vowel and its own formant values.
    void setUp (const QVOscillatorParameters& zone) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override;
    float getNextSample() override;
    void updateFromZone (const QVOscillatorParameters& zone) override;

    bool isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                      const int* tags, int numTags) const override;
    void applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                          const int* tags, int numTags) override;

    int getHarmonicCount() const noexcept          { return harmonics; }
    float getFrequency() const noexcept            { return frequency; }
    int getVowel() const noexcept                  { return vowel; }
    double getFormantFrequency (int k) const noexcept  { return formantFrequencies[k]; }
    double getBandwidth (int k) const noexcept     { return bandwidths[k]; }
    double getLoudnessGain() const noexcept        { return loudnessGain; }
    double getReferencePower() const noexcept      { return referencePower; }
    double getPower() const noexcept               { return power; }
    int getFilterComputations() const noexcept     { return filterComputations; }

    // Works out a pending filter now, as the next sample would; or works it out again
    // whatever changed (what a benchmark times).
    void updateFilterNow() noexcept                { updateFilter(); }
    void recomputeFilterNow() noexcept             { computeFilter(); }

    // The pulse source at a phase: (1/N) Σ cos(k·phase), k = 1..N, through the two sines it
    // is made of; 1 at the pulse peak.
    static double pulse (double halfPhaseSine, double sineOfNAndAHalf, double scale) noexcept;

private:
    void computeFilter() noexcept;
    void updateFilter() noexcept;
    void setVowel (int index) noexcept;
    void setFormantValue (int valueIndex, double value) noexcept;
    void applyZone (const QVOscillatorParameters& zone) noexcept;

    struct Section
    {
        float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
    };

    float sampleRate = 44100.0f;
    float frequency = 220.0f;
    double increment = 0.0;
    int harmonics = 100;
    double phase = 0.0;
    double pulseScale = 0.01;
    int vowel = 0;
    double formantFrequencies[numFormants] {};
    double bandwidths[numFormants] {};
    Section sections[numFormants];
    double outputScale = 0.002;
    double loudnessGain = 1.0;
    double referencePower = 0.0;
    double power = 0.0;
    float gain = 0.002f;      // output scale × loudness gain, for the sample loop
    double halfRotationSine = 0.0, halfRotationCosine = 1.0;
    double topRotationSine = 0.0, topRotationCosine = 1.0;
    double halfSine = 0.0, halfCosine = 1.0;
    double topSine = 0.0, topCosine = 1.0;
    int renormalizeCounter = 0;
    int filterComputations = 0;

    // What the filter was last worked out for; a change marks it pending until the next
    // sample, so a frame that restores and then modulates a value computes it once.
    bool filterPending = false;
    float computedRate = 0.0f;
    double computedFrequencies[numFormants] {};
    double computedBandwidths[numFormants] {};
};
