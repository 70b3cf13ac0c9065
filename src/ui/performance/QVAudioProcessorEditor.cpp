#include "ui/performance/QVAudioProcessorEditor.h"

#include "engine/processor/QVAudioProcessor.h"

QVAudioProcessorEditor::QVAudioProcessorEditor (QVAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    setSize (1000, 660);
}

void QVAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}
