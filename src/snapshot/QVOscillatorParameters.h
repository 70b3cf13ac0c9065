#pragma once

#include "snapshot/QVHarmonicSnapshotData.h"
#include "snapshot/QVWavetableLevels.h"

#include <memory>

// The times, level and curves of an ADSR envelope: the zone's amplitude envelope and each
// FM operator's own.
struct QVEnvelopeSettings
{
    float attack = 0.0f, decay = 0.0f, sustain = 1.0f, release = 0.0f;   // seconds; sustain a level
    float attackCurve = -100.0f, decayCurve = 100.0f, releaseCurve = 100.0f;
};

// Everything an oscillator zone plays with, as read from its element: what the voice needs at
// note start, what the player reads while it sounds and what each oscillator kind is made
// from. The model keeps one per zone and the snapshot a copy of it.
struct QVOscillatorParameters
{
    enum Waveform
    {
        sine = 0, saw = 1, square = 2, triangle = 3, whiteNoise = 4, pluck = 5, wavetable = 6,
        fm = 7, harmonic = 8, harmonicSnapshot = 9, formant = 10
    };

    static constexpr int numOutputs = 8;
    static constexpr int maxPartials = 64;
    static constexpr int numFormants = 3;
    static constexpr int numFmOperators = 6;
    static constexpr int numFmStages = 4;

    int waveformType = sine;

    // Pitch.
    int rootNote = 60;
    double tuning = 0.0;                // semitones
    float pitchKeyTrack = 1.0f;
    bool tuningIgnoresKeyTrack = false;
    int glideMode = 1;                  // 0 off, 1 legato, 2 always
    float glideTime = 0.0f;             // seconds

    // Velocity bounds as fractions of 127; a note plays for loVel <= v < hiVel + 1/127.
    float loVel = 0.0f, hiVel = 1.0f;

    // Level and place.
    float volume = 1.0f;                // linear gain, 0 to 16
    float pan = 0.0f;                   // -1 to 1
    float ampVelTrack = 1.0f;
    float releaseTriggerDecay = 0.0f;
    int polyphony = -1;                 // -1: no limit of the zone's own
    bool ampEnvEnabled = true;
    QVEnvelopeSettings ampEnvelope;

    // Bus codes (1 main output, 2..17 auxiliary outputs, 18..33 buses, 0 none) and gains.
    int outputTarget[numOutputs] { 1, 0, 0, 0, 0, 0, 0, 0 };
    float outputVolume[numOutputs] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // Plucked string.
    float damping = 0.5f, pluckType = 0.5f;

    // User wavetable; levels is null until a file has loaded.
    int wavetableFrameSize = 2048;
    float wavetablePosition = 0.0f;
    bool randomPhase = false;
    bool wavetableFrameInterpolation = true;
    std::shared_ptr<const QVWavetableLevels> levels;

    // Harmonic snapshot; null without loaded data.
    std::shared_ptr<const QVHarmonicSnapshotData> snapshotData;
    bool loopDuringRelease = true;

    // Harmonic.
    int numPartials = 8;
    float harmonicTilt = 0.0f;
    float harmonicOddEvenBalance = 0.5f;
    float harmonicNormalization = 0.0f;
    float partialLevels[maxPartials] { 1.0f };

    // Formant: the vowel ("ee", "ih", "eh", "aa", "oh", "oo", "uh"), the three formants and
    // whether each value was given (in the order 1, 2, 3 frequencies, then 1, 2, 3 bandwidths).
    int vowel = 0;
    float formantFreq[numFormants] { 270.0f, 2300.0f, 3000.0f };
    float formantBw[numFormants] { 130.0f, 70.0f, 160.0f };
    bool formantOverrides[2 * numFormants] {};

    // Six-operator FM.
    struct FmOperator
    {
        float ratio = 1.0f;
        bool fixedFrequency = false;
        float fixedFrequencyHz = 440.0f;
        float level = 0.0f;
        float feedback = 0.0f;
        QVEnvelopeSettings envelope { 0.0f, 0.0f, 1.0f, -1.0f, -100.0f, 100.0f, 100.0f };
        bool dx7Envelope = false;
        int rates[numFmStages] { 99, 99, 99, 99 };
        int stageLevels[numFmStages] { 99, 99, 99, 99 };
        int velocitySensitivity = 0;
        int detune = 0;
    };

    int fmAlgorithm = 1;
    FmOperator fmOperators[numFmOperators];
    float fmModulatorAttack = 0.0f, fmModulatorDecay = 0.0f, fmCarrierAttack = 0.0f, fmCarrierDecay = 0.0f;

    QVOscillatorParameters() noexcept
    {
        for (int k = 0; k < numFmOperators; ++k)
        {
            fmOperators[k].ratio = (float) (k + 1);
            fmOperators[k].level = k == 0 ? 1.0f : 0.0f;
        }
    }
};
