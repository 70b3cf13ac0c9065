#pragma once

#include <cstdint>
#include <vector>

// The engine's curved attack-decay-sustain-release envelope: amplitude envelope of every
// wave and oscillator player and the source of the envelope modulator. A segment's shape
// runs from -100 to 100: 0 is a straight line, and the two ends bend it towards one of
// two curve tables. Advanced one sample at a time on the audio thread; it allocates only
// when constructed.
class QVADSREnvelope
{
public:
    enum State
    {
        stateIdle    = 0,
        stateAttack  = 1,
        stateDecay   = 2,
        stateSustain = 3,
        stateRelease = 4
    };

    // One curve table: 101 points for the positions 0, 0.01, ..., 1.
    struct CurveTable
    {
        static constexpr int numPoints = 101;

        float base = 1.0f;
        float steepness = 10.0f;
        float values[numPoints] {};
        bool rising = true;
    };

    // Idle at 44100 Hz with attack 0.0105 s, decay 0.035 s, sustain 0.5, release 0.3 s and
    // curves -100, 100, 100.
    QVADSREnvelope();

    // Stores the rate and recomputes the segment lengths.
    void setSampleRate (double newSampleRate);

    // Takes the times, the sustain level and the curves written into the public fields:
    // each segment becomes max(1, time in samples) long (negative times count as 0), the
    // sustain level is held in 0..1.
    void updateParameters();

    // The shaped position of p (0..1) for the curve c (-100..100): 1 from p = 1 on, -1 at
    // p = -1 and below, and odd-symmetric in between.
    float applyCurve (float curve, float position) const noexcept;

    // Starts the envelope at the attack (or, without one, the decay from level 1, or the
    // sustain level).
    void noteOn() noexcept;

    // Starts the release from the present level; without a release the envelope falls
    // silent at once. An idle envelope stays idle.
    void noteOff() noexcept;

    // Idle at level 0.
    void reset() noexcept;

    // Advances one sample and returns the new level.
    float getNextSample() noexcept;

    // Advances n samples through the stage counters without computing levels, one sample
    // per step as getNextSample counts them; the level catches up at the next sample.
    void skipSamples (int numSamples) noexcept;

    bool isActive() const noexcept      { return state != stateIdle; }

    //==============================================================================
    // What the owner sets before calling updateParameters.
    int state = stateIdle;
    float attack = 0.0105f;         // seconds
    float decay = 0.035f;           // seconds
    float sustain = 0.5f;           // 0..1
    float release = 0.3f;           // seconds
    float attackCurve = -100.0f;
    float decayCurve = 100.0f;
    float releaseCurve = 100.0f;

    // Segment lengths at the current rate, each at least 1 sample, and the samples left in
    // the segment that runs.
    std::uint64_t samplesRemaining = 65535;
    std::uint64_t attackSamples = 1;
    std::uint64_t decaySamples = 1;
    std::uint64_t releaseSamples = 1;

    // 5 ms at the rate the envelope was made with.
    std::uint64_t fiveMsSamples = 0;

    double sampleRate = 44100.0;
    float level = 0.0f;

    // The curves in effect, as of the last updateParameters.
    float activeAttackCurve = -100.0f;
    float activeDecayCurve = 100.0f;
    float activeReleaseCurve = 100.0f;

    float peakLevel = 1.0f;
    float releaseStartLevel = 0.0f;
    float sustainTarget = 0.5f;     // the level a decay heads for

private:
    // The length in samples of a segment of that many seconds at the current rate; the
    // time is stored back as it was counted (through milliseconds in single precision).
    std::uint64_t samplesForTime (float& seconds) const noexcept;

    // Table 0 rises steeply then flattens, table 1 is the straight line, table 2 starts flat
    // and rises steeply.
    std::vector<CurveTable> curveTables;

    float readTable (int table, float position) const noexcept;
};
