#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVTempoManager;
class QVMPESampler;

// The arpeggiator's settings, read from the preset's `arpeggiator` element and kept in
// step with it.
class QVArpeggiator : public juce::ValueTree::Listener
{
public:
    QVArpeggiator (QVTempoManager& tempoManager, QVMPESampler& synthesiser);
    ~QVArpeggiator() override;

    // Moves the arpeggiator to another `arpeggiator` element and reads its settings.
    void setValueTree (juce::ValueTree arpeggiator);

    // Reads every setting from the element; nothing while the element is invalid.
    void readSettings();

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    const juce::ValueTree& getValueTree() const noexcept  { return tree; }

    QVTempoManager& tempoManager;
    QVMPESampler& synthesiser;

    // The settings, read by the audio thread.
    bool enabled = false;
    int order = 0;
    int octaveMode = 0;
    int octaveRange = 1;
    int stepCount = 16;
    float gateLength = 0.75f;
    bool followGlobalTempo = true;
    int syncDivision = 7;
    float rateMultiplier = 1.0f;
    float overrideTempo = 120.0f;

private:
    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVArpeggiator)
};
