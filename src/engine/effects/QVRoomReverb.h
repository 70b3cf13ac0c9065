#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The room of the "reverb" effect: per channel eight damped comb filters in parallel and four
// all-passes in series, computed sample for sample as JUCE's reverb computes them, with its
// parameters and its 10 ms glides. It works through a stretch of frames at a time, filter
// after filter: a stretch is never longer than the shortest filter, so nothing a filter writes
// in a stretch is read back in it. The all-passes run over whole arrays, the combs four at a
// time side by side. Set-up on the message thread, processing on the audio thread.
class QVRoomReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    // At 44.1 kHz with the default parameters.
    QVRoomReverb();

    const Parameters& getParameters() const noexcept  { return parameters; }
    void setParameters (const Parameters& newParameters) noexcept;

    // Sizes the filters for the rate (allocating only for a size that changes), clears them
    // and ends the glides.
    void setSampleRate (double sampleRate);

    // Clears the filters.
    void reset() noexcept;

    void processStereo (float* left, float* right, int numSamples) noexcept;
    void processMono (float* samples, int numSamples) noexcept;

private:
    static constexpr int numCombs = 8;
    static constexpr int numAllPasses = 4;
    static constexpr int maximumStretch = 128;

    struct Line
    {
        std::vector<float> buffer;
        int index = 0;
        float last = 0.0f;   // the comb's damping state

        void setSize (int size);
        void clear() noexcept;
    };

    struct Stretch;

    // A linear glide taking the same steps as juce::SmoothedValue (each value the last
    // plus the step, the target itself at the end), so the reverb sounds as it always has;
    // it hands out a stretch's values in one go, without the per-value checks.
    class Glide
    {
    public:
        void reset (double sampleRate, double seconds) noexcept;
        void setTargetValue (float newTarget) noexcept;
        void fill (float* values, int length) noexcept;

    private:
        float current = 0.0f, target = 0.0f, step = 0.0f;
        int countdown = 0, stepsToTarget = 0;
    };

    void updateDamping() noexcept;
    void prepareStretch (Stretch& s, int length) noexcept;
    static void runCombGroup (Line* const* group, const Stretch& s, float* output, int length) noexcept;
    static void runAllPass (Line& allPass, float* signal, int length) noexcept;

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Line, numCombs>, 2> combs;
    std::array<std::array<Line, numAllPasses>, 2> allPasses;
    int stretchLength = 1;
    Glide damping, feedback, dryGain, wetGain1, wetGain2;
};
