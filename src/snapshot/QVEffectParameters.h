#pragma once

#include "snapshot/QVPublished.h"

#include <memory>

struct QVImpulseResponse;

// The values of one effect of a chain, as an effect processor reads them: the effect type as
// a code and every parameter the effect types use. A value that the preset neither gives nor
// defaults holds unset (-1), which tells the processor to use its own default.
struct QVEffectValues
{
    // The value of a parameter that is neither given nor defaulted.
    static constexpr float unset = -1.0f;

    // Effect type codes (the `type` attribute, lower-cased). 0 makes no effect; 5 is
    // given to no type.
    enum TypeCode
    {
        noEffect         = 0,
        chorus           = 1,
        convolution      = 2,
        delay            = 3,
        gainEffect       = 4,
        lowpass          = 6,   // "lowpass" and "lowpass_4pl"
        lowpass1Pole     = 7,
        bandpass         = 8,
        highpass         = 9,
        phaser           = 10,
        reverb           = 11,
        waveFolder       = 12,
        waveShaper       = 13,
        peak             = 14,
        notch            = 15,
        pitchShiftEffect = 16,
        stereoSimulator  = 17,
        bitCrusher       = 18,
        compressor       = 19,
        stutter          = 20,
        lowShelf         = 21,
        highShelf        = 22
    };

    int typeCode = noEffect;
    bool enabled = true;
    float frequency = unset;
    float resonance = unset;
    float level = unset;                  // gain effect: a linear factor, 0 to 8 (or 10^1.2 from decibels)
    int levelUnit = 0;                    // 1 linear, 0 decibels
    float threshold = unset;
    float release = unset;
    float damping = unset;
    float roomSize = unset;
    float wetLevel = unset;               // also from `dryWet`, clamped to [0, 1]
    float mix = unset;
    float modDepth = unset;
    float modRate = unset;
    float centerFrequency = unset;
    float feedback = unset;
    float delayTime = unset;
    float stereoOffset = unset;
    float feedbackCutoff = unset;
    int delayTimeFormat = 0;              // 1 musical time, 0 seconds
    float drive = unset;
    float outputLevel = unset;
    float driveBoost = unset;
    bool highQuality = false;
    float gain = unset;
    float q = unset;
    bool gainGiven = false;               // true once a `gain` attribute was read
    int gainUnit = 0;                     // 1 decibels, 0 linear
    float pitchShift = unset;
    int algorithm = 2;                    // 0 lauridsen, 1 schroeder, 2 adt, or the number given
    float width = unset;                  // [0, 1]
    float bitDepth = unset;               // [1, 24]
    float sampleRateReduction = unset;    // [1, 32]
    float ratio = unset;                  // at least 1
    float attack = unset;
    float inputGain = unset;
    float outputGain = unset;
    bool autoBypass = false;
    float amount = unset;                 // [0, 1]

    // A convolution's response, read from `irFile`; null while none has been read, and
    // again after the file named has gone missing.
    std::shared_ptr<const QVImpulseResponse> impulseResponse;
};

// How an effect's values travel from the model to the audio thread: the model publishes a
// new set of values whenever the effect's element changes; a processor notices a newer
// publication when it processes, and applies it (QVProcessorBase::setEffectSetting).
using QVEffectParameters = QVPublished<const QVEffectValues>;
