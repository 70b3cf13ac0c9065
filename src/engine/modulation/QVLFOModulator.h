#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVSettingsExchange.h"
#include "engine/oscillators/SteppedWavetableOscillator.h"
#include "engine/oscillators/WavetableOscillator.h"
#include "engine/processor/QVTempoManager.h"

#include <atomic>

// The `lfo` modulator: a sine, square, saw or triangle from the shared waveform tables, at
// a rate in hertz or locked to the tempo as a note division, with an optional delay after
// each restart. A global LFO runs freely; a voice LFO restarts at every note start. Its
// bindings take inputs from -1 to 1.
//
// The LFO keeps one oscillator of each shape: a shape change taken in on the audio thread
// resets the new one, so nothing is made or freed while the LFO runs.
class QVLFOModulator : public QVModulator,
                       public juce::ValueTree::Listener
{
public:
    enum Shape { noShape = 0, sineShape = 1, squareShape = 2, sawShape = 3, triangleShape = 4 };
    enum FrequencyFormat { hertz = 0, musicalTime = 1 };

    // The tempo comes from the set's sampler, read at each block's start; without one the LFO
    // runs at 120 BPM until setTempo says otherwise.
    QVLFOModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVLFOModulator() override;

    void setSampleRate (double sampleRate) override;
    void noteStarted() override;
    void reset() override;
    float getNextValue() override;
    float getCurrentOutput() const override  { return output * settings.modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;
    void takeSettings() noexcept override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;
    // Audio thread, or while no block runs: the tempo a musical-time rate follows.
    void setTempo (float bpm) noexcept;

    // The state in effect, for the audio thread (or while no block runs). The rate in hertz
    // the LFO runs at now.
    float getFrequencyHz() const noexcept    { return frequencyHz; }
    int getShape() const noexcept            { return settings.shape; }
    float getOutput() const noexcept         { return output; }
    int getDelayLength() const noexcept      { return delayLength; }

    // The length of a tempo-sync division in quarter-note beats; an index below 0 is the
    // shortest, one above 24 the longest.
    static double divisionBeats (int index) noexcept;

private:
    // The element's values, as the message thread reads them.
    struct Settings
    {
        int shape = noShape;
        int frequencyFormat = hertz;
        float frequency = 10.0f;
        float modAmount = 1.0f;
        float delayTime = 0.0f;
    };

    QVOscillator& oscillatorFor (int shapeCode) noexcept;
    QVOscillator& current() noexcept         { return oscillatorFor (settings.shape); }
    void restart() noexcept;

    // Hands the oscillator the rate for the frequency, format and tempo in effect.
    void updateFrequency() noexcept;

    // Message thread.
    juce::ValueTree element;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    QVTempoManager* tempoManager = nullptr;
    Settings settings;

    WavetableOscillator sine;
    SteppedWavetableOscillator square, saw, triangle;

    float frequencyHz = 10.0f;
    double sampleRate = 44100.0;
    float output = 0.0f;
    float tempo = 120.0f;
    int delayLength = 0;
    int delayCounter = 0;
    bool delayActive = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLFOModulator)
};
