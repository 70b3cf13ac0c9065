/*
 * Builds a float parameter from JUCE's attributes and keeps the name it reports in its own string,
 * so getName follows later renames while the base class keeps the name given at construction.
 */
#include "engine/processor/QVAudioParameterFloat.h"

QVAudioParameterFloat::QVAudioParameterFloat (const juce::ParameterID& parameterId, const juce::String& parameterName,
                                              juce::NormalisableRange<float> valueRange, float defaultValue,
                                              const juce::String& parameterLabel, ValueToText valueToText, TextToValue textToValue)
    : juce::AudioParameterFloat (parameterId, parameterName, valueRange, defaultValue,
                                 juce::AudioParameterFloatAttributes().withLabel (parameterLabel)
                                                                      .withStringFromValueFunction (std::move (valueToText))
                                                                      .withValueFromStringFunction (std::move (textToValue))),
      displayName (parameterName)
{
}

juce::String QVAudioParameterFloat::getName (int maximumLength) const
{
    // A name shorter than maximumLength comes back whole, because substring stops at the end of
    // the text.
    return displayName.substring (0, maximumLength);
}
