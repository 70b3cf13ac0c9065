#pragma once

#include "editor/QVSampleEditorSampleMapperStage.h"
#include "editor/panels/QVSampleEditorRegionEditBar.h"

#include <array>

// The map view of the zone list: the stage with the keyboard under it, and the region edit
// bar it holds for the inspector. For now the stage fills the box; the keyboard shows as
// its root-note marks. Message thread only.
class QVSampleEditorSampleMapperBox : public juce::Component
{
public:
    QVSampleEditorSampleMapperBox()  { addAndMakeVisible (stage); }

    void resized() override  { stage.setBounds (getLocalBounds()); }

    QVSampleEditorSampleMapperStage stage;
    QVSampleEditorRegionEditBar regionEditBar;

    // One flag per MIDI note: the root notes of the selected zones.
    std::array<bool, 128> rootNoteMarks {};
};
