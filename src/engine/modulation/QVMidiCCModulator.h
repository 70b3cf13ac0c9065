#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVSettingsExchange.h"

// The `midiCC` modulator: follows one MIDI controller, on its own channel or the set's,
// taking the value the set holds at each block start, without smoothing.
class QVMidiCCModulator : public QVModulator,
                          public juce::ValueTree::Listener
{
public:
    QVMidiCCModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVMidiCCModulator() override;

    float getNextValue() override            { return value; }
    float getCurrentOutput() const override  { return value * settings.modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void readProperty (const juce::Identifier& name) override;
    void takeSettings() noexcept override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // Audio thread: takes the set's value of the controller (nothing for a number outside 0..127).
    void pushInput();

    // The state in effect, for the audio thread (or while no block runs).
    float getValue() const noexcept           { return value; }
    int getControllerNumber() const noexcept  { return settings.number; }
    bool hasOwnChannel() const noexcept       { return settings.ownChannel != 0; }
    int getChannel() const noexcept           { return settings.channel; }

private:
    // The element's values, as the message thread reads them.
    struct Settings
    {
        int number = 0;
        int ownChannel = 0;
        int channel = 1;
        float modAmount = 1.0f;
    };

    // Message thread.
    juce::ValueTree element;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    Settings settings;
    float value = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMidiCCModulator)
};
