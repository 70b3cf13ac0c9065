#pragma once

#include "engine/oscillators/QVOscillator.h"

#include <juce_core/juce_core.h>

// A plucked string: a delay line one period long, read with a fractional, interpolated
// tap, with an averaging loss filter in the loop and a short burst of noise and triangle
// written into it when the note starts. Damping sets how bright the string is and how long
// it rings; the pluck type mixes noise (1) against a soft triangle (0). The string falls
// silent by itself once its energy has died away; the player's envelope ends the note.
// Everything lives inside the object.
class GayageumPluckOscillator : public QVOscillator
{
public:
    static constexpr int lineLength = 4096;
    static constexpr int burstLength = 128;

    GayageumPluckOscillator();

    // Note start: loss, brightness and noise mix from the zone's damping and pluck type.
    void setUp (const QVOscillatorParameters& zone) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override;
    float getNextSample() override;
    void skipSamples (int numSamples) override;
    void noteStarted (float velocity) override;

    float getLoss() const noexcept             { return loss; }
    float getBrightness() const noexcept       { return brightness; }
    float getTargetDelay() const noexcept      { return targetDelay; }
    float getCurrentDelay() const noexcept     { return currentDelay; }
    int getBurstSamples() const noexcept       { return burstSamples; }
    float getExcitation (int i) const noexcept { return excitation[i]; }
    bool isActive() const noexcept             { return active; }
    int getWriteIndex() const noexcept         { return writeIndex; }

private:
    // One step of the string: the new output.
    float tick() noexcept;

    float line[lineLength] {};
    int writeIndex = 0;
    float currentDelay = 100.0f;
    float targetDelay = 100.0f;
    float previousTap = 0.0f;
    float brightness = 0.525f;
    float loss = 0.999f;
    float excitation[burstLength] {};
    int excitationIndex = 0;
    bool exciting = false;
    float frequency = 220.0f;
    float noiseMix = 1.0f;
    bool active = false;
    float energy = 0.0f;
    double sampleRate = 44100.0;
    int burstSamples = 0;

    // The audio thread's own generator: the burst's noise takes no lock and shares no state.
    juce::Random random;
};
