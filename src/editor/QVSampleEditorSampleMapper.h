#pragma once

#include "editor/QVSampleEditorSampleMapperStage.h"
#include "ui/performance/widgets/QVMidiKeyboardComponent.h"

// The scrolling content of the key and velocity map: the stage above a full-range keyboard
// (notes 0 to 127, white keys 16 pixels) on the processor's keyboard state, so clicking a
// key plays the instrument. The stage takes its columns from the keyboard's key positions.
// Message thread only.
class QVSampleEditorSampleMapper : public juce::Component,
                                   public juce::ChangeListener,
                                   public juce::ValueTree::Listener
{
public:
    static constexpr int keyboardHeight = 56;

    explicit QVSampleEditorSampleMapper (juce::MidiKeyboardState& keyboardState);
    ~QVSampleEditorSampleMapper() override;

    QVMidiKeyboardComponent& getKeyboard() noexcept         { return keyboard; }
    QVSampleEditorSampleMapperStage& getStage() noexcept    { return stage; }
    const QVSampleEditorSampleMapperStage& getStage() const noexcept  { return stage; }

    // The x just past the keyboard's last key: the map's full width.
    int getFullWidth() const;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    QVMidiKeyboardComponent keyboard;
    QVSampleEditorSampleMapperStage stage { keyboard };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleMapper)
};
