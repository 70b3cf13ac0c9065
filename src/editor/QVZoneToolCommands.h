#pragma once

#include "editor/QVSampleEditorMenuBar.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QVSampleEditorSampleListBox;

// The zone list's batch commands on the selected zones (menu options 6 to 32): the ones
// carried out here (root note from the file name, loop start and end at the audio's ends,
// Trim Silence, start at the first transient, fades), the hand-over of the others to the
// region edit bar's tools, the mapping commands and the note generators' dialogs.
//
// The commands carried out here work on the region edit bar's zones with their sounds and
// skip zones whose audio is not loaded; each is one named undo step, and the bar is left out
// of the change notifications and refreshes the fields afterwards. Message thread only.
class QVZoneToolCommands
{
public:
    explicit QVZoneToolCommands (QVSampleEditorSampleListBox& zoneList);

    // Handles options 6 to 32; false for any other option.
    bool perform (QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option);

    void setRootNotesFromFileNames();

    // Shows the message, when there is one, over the editor.
    void tell (const juce::String& message);
    void setLoopStartToFileStart();
    void setLoopEndToFileEnd();
    void trimSilence();
    void setStartToFirstTransient();
    void applyFadeInOut();

    // Each opens its dialog only when the selection is enough for the tool.
    void showGenerateInBetweenNotesModal();
    void showExtendRangeUpwardModal();

    // The root note a file name (without extension) gives: its "_"-separated parts from the
    // last to the first, the first note name or number that is a MIDI note; -1 for none.
    static int rootNoteFromFileName (const juce::String& name);

    // The dialogs that stay open while their tools run; null once closed.
    QVModal* getGenerateInBetweenNotesDialog() const;
    QVModal* getExtendRangeUpwardDialog() const;

private:
    using ZoneAction = std::function<void (juce::ValueTree&, QVSamplerSound&, QVWaveCacheFile&)>;

    // Runs the action for each of the bar's zones whose sound has loaded audio.
    void forEachLoadedZone (const ZoneAction& action);
    void setProperty (juce::ValueTree& zone, const juce::Identifier& property, const juce::var& value);

    QVSampleEditorSampleListBox& list;

    JUCE_DECLARE_NON_COPYABLE (QVZoneToolCommands)
};
