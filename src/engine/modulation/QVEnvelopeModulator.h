#pragma once

#include "engine/modulation/QVModulator.h"
#include "engine/modulation/QVSettingsExchange.h"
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
    float getCurrentOutput() const override  { return output * settings.modAmount; }
    void setValueTree (const juce::ValueTree& element) override;
    void skipSamples (int numSamples) override;
    void readProperty (const juce::Identifier& name) override;
    void takeSettings() noexcept override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& name) override;

    // The state in effect, for the audio thread (or while no block runs).
    const QVADSREnvelope& getEnvelope() const noexcept  { return envelope; }
    float getModAmount() const noexcept                 { return settings.modAmount; }

private:
    // The element's values, as the message thread reads them.
    struct Settings
    {
        float attack = 0.0f, decay = 0.0f, release = 0.5f, sustain = 1.0f;
        float attackCurve = -100.0f, decayCurve = 100.0f, releaseCurve = 100.0f;
        float modAmount = 1.0f;
    };

    // A stage length for a time in seconds at the envelope's rate.
    std::uint64_t stageLength (float seconds) const noexcept;

    // Puts the values that differ from those in effect (or all of them) into the envelope.
    void apply (const Settings& next, bool all) noexcept;

    // Message thread.
    juce::ValueTree element;
    Settings edited;
    QVSettingsExchange<Settings> exchange;

    // Audio thread.
    Settings settings;
    QVADSREnvelope envelope;
    float output = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVEnvelopeModulator)
};
