#pragma once

#include "engine/modulation/QVModulator.h"

// The `midiCC` modulator: follows one MIDI controller, on its own channel or the set's,
// taking the value the set holds at each block start, without smoothing.
class QVMidiCCModulator : public QVModulator,
                          public juce::ValueTree::Listener
{
public:
    QVMidiCCModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVMidiCCModulator() override;

    float getNextValue() override            { return value; }
    float getCurrentOutput() const override  { return value * modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void readProperty (const juce::Identifier& name) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // Takes the set's value of the controller (nothing for a number outside 0..127).
    void pushInput();

    float getValue() const noexcept           { return value; }
    int getControllerNumber() const noexcept  { return number; }
    bool hasOwnChannel() const noexcept       { return ownChannel != 0; }
    int getChannel() const noexcept           { return channel; }

private:
    juce::ValueTree element;
    float value = 0.0f;
    int number = 0;
    int ownChannel = 0;
    int channel = 1;
    float modAmount = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMidiCCModulator)
};
