#pragma once

#include "engine/oscillators/QVOscillator.h"

// Plays a harmonic snapshot: frames in time, each the levels of 64 harmonics for one or two
// channels. The harmonics sound at whole multiples of the note, their levels ramping from
// frame to frame; a sustain loop repeats while the note is held (and, if the zone asks, after
// it is released), otherwise a release jumps to the release frame; the last frame holds until
// the player's envelope ends the note. The only stereo oscillator.
//
// The data belongs to the snapshot the note plays, which outlives the note; nothing here
// allocates or frees it.
class HarmonicSnapshotOscillator : public QVOscillator
{
public:
    static constexpr int numHarmonics = QVHarmonicSnapshotData::numHarmonics;

    HarmonicSnapshotOscillator();

    // Note start: the zone's data (none gives silence) and its loop-during-release choice.
    void setUp (const QVOscillatorParameters& zone) noexcept;

    void setFrequency (float hz, float sampleRate) override;
    void reset() override;
    float getNextSample() override;
    int getNumChannels() const override            { return 2; }
    void getNextStereoSample (float& left, float& right) override;
    void noteStarted (float velocity) override;
    void noteReleased() override;

    enum LoopState
    {
        beforeLoop = 0,
        looping = 1,
        releasing = 2
    };

    // Positions in samples at the current rate.
    int getLoopStart() const noexcept              { return loopStart; }
    int getLoopEnd() const noexcept                { return loopEnd; }
    int getReleaseStart() const noexcept           { return releaseStart; }
    int getEnd() const noexcept                    { return end; }
    int getPosition() const noexcept               { return counter; }
    double getFramePeriod() const noexcept         { return framePeriod; }
    int getLoopState() const noexcept              { return loopState; }
    int getNumActive() const noexcept              { return activeCount; }
    bool isPlaying() const noexcept                { return playing; }

private:
    void computeTiming() noexcept;
    void restartPhasors() noexcept;

    // From the snapshot's beginning with fresh phases.
    void restart() noexcept;
    void readFrames (int channel, double seconds, float* amplitudes) const noexcept;
    void recomputeAmplitudes() noexcept;
    void setCounter (int newCounter) noexcept;
    void jumpTo (int newCounter) noexcept;

    const QVHarmonicSnapshotData* data = nullptr;

    alignas (64) float sines[numHarmonics] {};
    alignas (64) float cosines[numHarmonics] {};
    alignas (64) float rotationSines[numHarmonics] {};
    alignas (64) float rotationCosines[numHarmonics] {};
    alignas (64) float leftAmplitudes[numHarmonics] {};
    alignas (64) float leftSteps[numHarmonics] {};
    alignas (64) float rightAmplitudes[numHarmonics] {};
    alignas (64) float rightSteps[numHarmonics] {};

    int activeCount = 0;            // harmonics 1..activeCount lie below half the rate
    bool eightLanes = false;        // the processor runs eight-lane vector arithmetic
    float frequency = -1.0f;
    float sampleRate = 44100.0f;
    double time = 0.0;
    int counter = 0;
    int loopState = beforeLoop;
    bool released = false;
    bool loopDuringRelease = true;
    double framePeriod = 0.0;
    int loopStart = 0, loopEnd = 0, releaseStart = 0, end = 0;
    bool stereo = false;
    bool dirty = true;
    int countdown = 0;
    int renormalizeCounter = 0;
    bool playing = false;
};
