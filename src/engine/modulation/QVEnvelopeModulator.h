#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/voice/QVADSREnvelope.h"

// The `envelope` modulator: an attack-decay-sustain-release envelope started and released
// by the voice's note. Only voice sets receive notes, so a global envelope stays at 0.
class QVEnvelopeModulator : public QVModulator,
                            public juce::ValueTree::Listener
{
public:
    QVEnvelopeModulator (QVModulatorSet& owner, const juce::ValueTree& element);
    ~QVEnvelopeModulator() override;

    void setSampleRate (double sampleRate) override;
    void noteStarted() override;
    void noteReleased() override;
    void reset() override;
    float getNextValue() override;
    float getCurrentOutput() const override  { return output * modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    const QVADSREnvelope& getEnvelope() const noexcept  { return envelope; }
    float getModAmount() const noexcept                 { return modAmount; }

private:
    // A stage length for a time in seconds at the envelope's rate.
    std::uint64_t stageLength (float seconds) const noexcept;

    QVADSREnvelope envelope;
    juce::ValueTree element;
    float output = 0.0f;
    float modAmount = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEnvelopeModulator)
};
