#include "editor/tools/QVSequenceManagerModal.h"

#include "engine/processor/QVAudioProcessor.h"
#include "model/QVIdentifiers.h"

QVSequenceManagerModal::QVSequenceManagerModal (QVAudioProcessor& processor, QVModalManager&)
{
    title.setJustificationType (juce::Justification::centred);
    title.setStyle (2);
    addAndMakeVisible (title);

    juce::StringArray names;
    const auto sequences = processor.getPresetTree().getChildWithName (QVIdentifiers::noteSequences);

    for (int i = 0; i < sequences.getNumChildren(); ++i)
    {
        const auto name = sequences.getChild (i).getProperty (QVIdentifiers::name).toString();
        names.add (name.isNotEmpty() ? name : "Sequence " + juce::String (i + 1));
    }

    list.setReadOnly (true);
    list.setMultiLine (true, true);
    list.setText (names.isEmpty() ? juce::String ("This preset has no note sequences.") : names.joinIntoString ("\n"), false);
    addAndMakeVisible (list);

    closeButton.addListener (this);
    addAndMakeVisible (closeButton);
}

QVSequenceManagerModal::~QVSequenceManagerModal()
{
    closeButton.removeListener (this);
}

void QVSequenceManagerModal::buttonClicked (juce::Button* button)
{
    if (button == &closeButton)
        closeSelf();
}

void QVSequenceManagerModal::paint (juce::Graphics& g)
{
    paintBackground (g);
}

void QVSequenceManagerModal::resized()
{
    auto area = getLocalBounds().reduced (10);
    title.setBounds (area.removeFromTop (24));
    auto buttons = area.removeFromBottom (30);
    closeButton.setBounds (buttons.removeFromRight (80));
    list.setBounds (area.reduced (0, 6));
}
