#pragma once

#include "engine/modulation/QVModulator.h"

#include <atomic>

// The `midiVelocity` modulator: the note's velocity (0..1), taken at each block start.
// In the global set it stays 0.
class QVMidiVelocityModulator : public QVModulator,
                                public juce::ValueTree::Listener
{
public:
    QVMidiVelocityModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVMidiVelocityModulator() override;

    float getNextValue() override            { return value; }
    float getCurrentOutput() const override  { return value * modAmount; }
    void takeSettings() noexcept override;
    void setValueTree (const juce::ValueTree& element) override;
    void readProperty (const juce::Identifier& name) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // Audio thread: takes the set's velocity.
    void pushInput();

    float getValue() const noexcept  { return value; }

private:
    // Message thread.
    juce::ValueTree element;
    std::atomic<float> editedModAmount { 1.0f };

    // Audio thread.
    float value = 0.0f;
    float modAmount = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMidiVelocityModulator)
};
