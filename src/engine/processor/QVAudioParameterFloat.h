#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A host parameter whose display name can change after construction: each preset names
// the generic parameters after the controls it binds them to.
class QVAudioParameterFloat : public juce::AudioParameterFloat
{
public:
    using ValueToText = std::function<juce::String (float value, int maximumLength)>;
    using TextToValue = std::function<float (const juce::String& text)>;

    QVAudioParameterFloat (const juce::ParameterID& parameterId, const juce::String& name,
                           juce::NormalisableRange<float> range, float defaultValue, const juce::String& label,
                           ValueToText valueToText = nullptr, TextToValue textToValue = nullptr);

    // The display name cut to its first maximumLength characters.
    juce::String getName (int maximumLength) const override;

    void setDisplayName (const juce::String& newName)  { displayName = newName; }
    const juce::String& getDisplayName() const noexcept  { return displayName; }

private:
    juce::String displayName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioParameterFloat)
};
