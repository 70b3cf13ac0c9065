#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVSettingsExchange.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What the MPE pressure and timbre modulators share: they follow the value the set pushes
// in at each block start, rising and falling along separate linear ramps.
class QVMPEExpressionModulator : public QVModulator,
                                 public juce::ValueTree::Listener
{
public:
    ~QVMPEExpressionModulator() override;

    void setSampleRate (double sampleRate) override;
    float getNextValue() override;
    float getCurrentOutput() const override  { return output * settings.modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;
    void takeSettings() noexcept override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // A new input value (0..1). The first one since the start (for timbre, since the last
    // note start) is taken at once; later ones become the targets of both ramps.
    void pushInput (float value);

    float getInput() const noexcept   { return input; }
    float getOutput() const noexcept  { return output; }

protected:
    QVMPEExpressionModulator (QVModulatorSet& owner, const juce::Identifier& kind, const juce::ValueTree& element);

    bool hasInput = false;

private:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // The element's values, as the message thread reads them.
    struct Settings
    {
        float risingTime = 0.0f;    // seconds
        float fallingTime = 0.0f;   // seconds
        float modAmount = 1.0f;
    };

    // The ramp length for a time in seconds at the present rate; the ramp jumps to its target.
    void setRampLength (Ramp& ramp, float seconds) noexcept;

    // Puts the values that differ from those in effect (or all of them) into the ramps.
    void apply (const Settings& next, bool all) noexcept;

    // Message thread.
    juce::ValueTree element;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    Settings settings;
    float sampleRate = 44100.0f;
    float input = 0.0f;
    float output = 0.0f;
    Ramp risingRamp { 0.0f };
    Ramp fallingRamp { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMPEExpressionModulator)
};
