/*
 * Stacks the stage over the keyboard at one shared width and keeps the stage's first column in
 * step with the keyboard's lowest visible key. A change message from the keyboard carries that key
 * across; an unchanged key leaves the stage alone.
 */
#include "editor/QVSampleEditorSampleMapper.h"

QVSampleEditorSampleMapper::QVSampleEditorSampleMapper (juce::MidiKeyboardState& keyboardState)
    : keyboard (keyboardState)
{
    keyboard.setAvailableRange (0, 127);
    keyboard.setKeyWidth (16.0f);
    addAndMakeVisible (keyboard);
    addAndMakeVisible (stage);
    keyboard.addChangeListener (this);
}

QVSampleEditorSampleMapper::~QVSampleEditorSampleMapper()
{
    keyboard.removeChangeListener (this);
}

int QVSampleEditorSampleMapper::getFullWidth() const
{
    return (int) keyboard.getTotalKeyboardWidth();
}

void QVSampleEditorSampleMapper::resized()
{
    stage.setBounds (0, 0, getWidth(), getHeight() - keyboardHeight);
    keyboard.setBounds (0, getHeight() - keyboardHeight, getWidth(), keyboardHeight);
}

void QVSampleEditorSampleMapper::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &keyboard)
        return;

    const auto lowest = keyboard.getLowestVisibleKey();

    if (lowest != stage.getFirstKeyLine())
    {
        stage.setFirstKeyLine (lowest);
        stage.repaint();
        // Called directly because the stage keeps its size here, so JUCE would not trigger a
        // layout by itself.
        stage.resized();
    }
}
