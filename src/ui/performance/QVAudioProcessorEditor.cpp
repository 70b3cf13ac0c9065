#include "ui/performance/QVAudioProcessorEditor.h"

#include "engine/processor/QVAudioProcessor.h"

QVAudioProcessorEditor::QVAudioProcessorEditor (QVAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      defaultLookAndFeel (DefaultLookAndFeel::acquire())
{
    addChildComponent (modalManager);
    setSize (1000, 660);
}

QVAudioProcessorEditor::~QVAudioProcessorEditor() = default;

void QVAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1f22));
}

void QVAudioProcessorEditor::resized()
{
    modalManager.setBounds (getLocalBounds());
}
