#pragma once

#include "editor/tools/QVExtendRangeUpwardModal.h"
#include "editor/tools/QVExtendedNotes.h"
#include "editor/tools/QVGenerateInBetweenNotesModal.h"
#include "editor/tools/QVInBetweenNotes.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVSampleEditorSampleListBox;

// The zone list's two note generators, Generate In-Between Notes and Extend Range Upward:
// their dialogs, the preparation of a run from the selected samples (their audio copied
// once), the worker that renders and writes the new files, and the completion that adds
// the new zones as one undo step. Every file a run writes becomes a zone or is deleted:
// a cancelled run, a run whose group went away and a run a newer one superseded (or
// whose zone list closed) leave nothing behind.
//
// Message thread only; the workers touch only their jobs and report back through posted
// messages that hold weak references.
class QVNoteGeneratorRuns
{
public:
    explicit QVNoteGeneratorRuns (QVSampleEditorSampleListBox& zoneList);

    // Open the dialogs: in-between notes for two or more selected samples, extending for one
    // or more; nothing otherwise.
    void showGenerateInBetweenNotesModal();
    void showExtendRangeUpwardModal();

    void runGenerateInBetweenNotes (const QVGenerateInBetweenNotesModal::Result& settings);
    void runExtendRangeUpward (const QVExtendRangeUpwardModal::Result& settings);

    void finishInBetweenNotes (const QVInBetweenNotes::Outcome& outcome);
    void finishExtendRangeUpward (const QVExtendedNotes::Outcome& outcome);

    // The dialogs last opened; null once closed.
    QVGenerateInBetweenNotesModal* getInBetweenModal() const  { return inBetweenModal.getComponent(); }
    QVExtendRangeUpwardModal* getExtendRangeModal() const     { return extendRangeModal.getComponent(); }

    // "Samples" beside the current preset; an empty File while the preset was never saved.
    juce::File getOutputFolder() const;

    int getInBetweenRunCounter() const noexcept  { return inBetweenRunCounter; }
    int getExtendRangeRunCounter() const noexcept  { return extendRangeRunCounter; }

    // Handed to the workers of the runs started from now on: called on the worker once a
    // note's file is written, before the note is recorded. Tests throw from it as a failed
    // allocation would.
    void setNoteWrittenHook (std::function<void (int note)> hook)  { noteWrittenHook = std::move (hook); }

private:
    // The first selected group; invalid when none is selected.
    juce::ValueTree getFirstSelectedGroup() const;

    // A copy of the zone's whole decoded file (its first two channels) and its rate; null
    // when the zone's audio is not loaded.
    std::shared_ptr<juce::AudioBuffer<float>> copyLoadedAudio (const juce::ValueTree& zone, double& sampleRate) const;

    QVSampleEditorSampleListBox& list;
    int inBetweenRunCounter = 0, extendRangeRunCounter = 0;
    juce::Component::SafePointer<QVGenerateInBetweenNotesModal> inBetweenModal;
    juce::Component::SafePointer<QVExtendRangeUpwardModal> extendRangeModal;
    std::function<void (int)> noteWrittenHook;

    JUCE_DECLARE_NON_COPYABLE (QVNoteGeneratorRuns)
};
