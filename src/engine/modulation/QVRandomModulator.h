#pragma once

#include "engine/modulation/QVModulator.h"

// The `random` modulator: values spread evenly over [-1, 1), one per note start ("note_on")
// or a new one every period ("periodic"), reproducible when the element gives a seed.
class QVRandomModulator : public QVModulator,
                          public juce::ValueTree::Listener
{
public:
    // What reset seeds the generator with while the element gives no seed.
    static constexpr juce::int64 defaultSeed = 34871985721975LL;

    enum Mode
    {
        noteOnMode   = 0,
        periodicMode = 1
    };

    QVRandomModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVRandomModulator() override;

    void setSampleRate (double sampleRate) override;
    void noteStarted() override;
    void reset() override;
    float getNextValue() override;
    float getCurrentOutput() const override  { return output * modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    int getMode() const noexcept              { return mode; }
    float getPeriod() const noexcept          { return period; }
    float getOutput() const noexcept          { return output; }
    juce::int64 getStoredSeed() const noexcept  { return storedSeed; }
    bool isSeedGiven() const noexcept         { return seedGiven; }
    int getCounter() const noexcept           { return counter; }

private:
    float drawValue() noexcept  { return generator.nextFloat() * 2.0f - 1.0f; }
    void updatePeriod() noexcept;

    juce::ValueTree element;
    juce::int64 storedSeed = defaultSeed;
    bool seedGiven = false;
    juce::Random generator;
    float frequency = 10.0f;
    double sampleRate = 44100.0;
    float output = 0.0f;
    float modAmount = 1.0f;
    int counter = 0;
    float period = 44100.0f;
    int mode = noteOnMode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVRandomModulator)
};
