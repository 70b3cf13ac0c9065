#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVSettingsExchange.h"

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
    float getCurrentOutput() const override  { return output * settings.modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;
    void takeSettings() noexcept override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // The state in effect, for the audio thread (or while no block runs).
    int getMode() const noexcept              { return settings.mode; }
    float getPeriod() const noexcept          { return period; }
    float getOutput() const noexcept          { return output; }
    juce::int64 getStoredSeed() const noexcept  { return settings.storedSeed; }
    bool isSeedGiven() const noexcept         { return settings.seedGiven; }
    int getCounter() const noexcept           { return counter; }

private:
    // The element's values, as the message thread reads them.
    struct Settings
    {
        juce::int64 storedSeed = defaultSeed;
        bool seedGiven = false;
        float frequency = 10.0f;
        float modAmount = 1.0f;
        int mode = noteOnMode;
    };

    float drawValue() noexcept  { return generator.nextFloat() * 2.0f - 1.0f; }
    void updatePeriod() noexcept;

    // Puts new values in effect; a seed (or its removal) reseeds the generator only when it
    // changed, or always when all is set and a seed is given.
    void apply (const Settings& next, bool all) noexcept;

    // Message thread.
    juce::ValueTree element;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    Settings settings;
    juce::Random generator;
    double sampleRate = 44100.0;
    float output = 0.0f;
    int counter = 0;
    float period = 44100.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVRandomModulator)
};
