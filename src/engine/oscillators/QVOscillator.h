#pragma once

#include "snapshot/QVOscillatorParameters.h"

class QVModulatableOscillator;

// A synthesised sound source of an oscillator zone: asked for one sample (or one stereo pair)
// at a time on the audio thread. Players keep one of each kind, made with the player, and
// pick one at note start, so that starting a note makes nothing; the LFO runs a table
// oscillator of its own. No operation allocates or locks.
class QVOscillator
{
public:
    virtual ~QVOscillator() = default;

    // Pitch and sample rate: before the first sample and whenever the player's pitch changes.
    virtual void setFrequency (float hz, float sampleRate) = 0;

    // Back to the start of the waveform.
    virtual void reset() = 0;

    // One mono sample, advancing the oscillator.
    virtual float getNextSample() = 0;

    // 1, or 2 for an oscillator that produces stereo pairs.
    virtual int getNumChannels() const;

    // By default one mono sample on both sides.
    virtual void getNextStereoSample (float& left, float& right);

    // Advances as if that many samples (taken as unsigned) had been produced.
    virtual void skipSamples (int numSamples);

    // The note begins with a velocity of 0..1 after the voice's shaping, or is released.
    virtual void noteStarted (float velocity);
    virtual void noteReleased();

    // At every 64-sample frame the player hands over the zone's values; a kind takes those
    // it plays with.
    virtual void updateFromZone (const QVOscillatorParameters& zone);

    // The same object as a modulatable oscillator, or null for a kind that reads no frames.
    virtual QVModulatableOscillator* asModulatable() noexcept;

    // The deleter of every owner's unique pointer.
    static void deleteInstance (QVOscillator* oscillator);

    struct Deleter
    {
        void operator() (QVOscillator* oscillator) const  { deleteInstance (oscillator); }
    };
};
