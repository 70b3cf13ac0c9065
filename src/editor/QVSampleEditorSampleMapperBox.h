#pragma once

#include "editor/QVSampleEditorSampleMapper.h"
#include "editor/panels/QVSampleEditorRegionEditBar.h"

#include <array>

// The zone list's map view: velocity labels down the left 28 pixels and, beside them, a
// viewport that scrolls the full-width map sideways (the map never stretches with the
// window). It also holds the region edit bar, which the inspector shows. Message thread only.
class QVSampleEditorSampleMapperBox : public juce::Component
{
public:
    static constexpr int labelWidth = 28;

    QVSampleEditorSampleMapperBox (juce::MidiKeyboardState& keyboardState, juce::UndoManager& undoManager);

    QVSampleEditorSampleMapper& getMapper() noexcept       { return mapper; }
    QVSampleEditorSampleMapperStage& getStage() noexcept   { return mapper.getStage(); }
    const QVSampleEditorSampleMapperStage& getStage() const noexcept  { return mapper.getStage(); }
    juce::Viewport& getViewport() noexcept                 { return viewport; }

    void resized() override;
    void paint (juce::Graphics& g) override;

    QVSampleEditorRegionEditBar regionEditBar;

    // One flag per MIDI note: the root notes of the selected zones.
    std::array<bool, 128> rootNoteMarks {};

private:
    juce::Viewport viewport;
    QVSampleEditorSampleMapper mapper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleMapperBox)
};
