#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class QVAudioProcessor;

// The plug-in's window content.
class QVAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QVAudioProcessorEditor (QVAudioProcessor& owner);
    ~QVAudioProcessorEditor() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAudioProcessorEditor)
};
