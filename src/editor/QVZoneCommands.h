#pragma once

#include "editor/QVSampleEditorMenuBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVSampleEditorSampleListBox;

// The zone list's commands that change which zones exist: adding a sample or an oscillator
// zone, deleting, copying and pasting zones, selecting all of them and adding sample zones
// from dropped audio files. Every change goes through the editor's undo manager without a
// transaction of its own: the editor's periodic boundary separates it from earlier edits.
// Message thread only.
class QVZoneCommands
{
public:
    explicit QVZoneCommands (QVSampleEditorSampleListBox& zoneList);

    // Handles options 1 to 5 and 40 to 49; false for any other option.
    bool perform (QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option);

    // Backspace, Delete, Ctrl+C, Ctrl+V and Ctrl+A; false for any other key.
    bool keyPressed (const juce::KeyPress& key);

    // The first selected group; with none, a new group "Untitled" appended and selected in
    // the group list (which shows it in the zone list).
    juce::ValueTree getTargetGroupForNewZones();

    // A "New Sample" zone in the target group, selected in the active view. It names no
    // file yet, so nothing is offered to map or loop (the first-drop wizard is for a drop).
    void addSampleZone();

    // An oscillator zone of the waveform, selected in the active view. Where neither its
    // group nor `groups` sets `release`, it gets an envelope default of its own.
    void addOscillatorZone (const juce::String& waveform);

    // Asks before removing the selected zones.
    void deleteSelectedZones();

    void copySelectedZones();

    // Deep copies of the copied zones: in one selected group from the anchor row on, else at
    // the end of the last selected group.
    void pasteZones();

    // Every zone selected: every table row in list mode, every region on the map otherwise.
    void selectAllZones();

    // Whether any path is a wav, aif or aiff file (any letter case).
    static bool isInterestedInFileDrag (const juce::StringArray& paths);

    // A sample zone per dropped audio file, the keyboard split evenly between them.
    void filesDropped (const juce::StringArray& paths);

    // "sample", "oscillator" or "zone" for a mixed list, with "s" when plural.
    static juce::String describeZoneKind (const juce::Array<juce::ValueTree>& zones, bool plural);

    // The waveform an Add Oscillator option writes; empty for other options.
    static juce::String waveformForOption (int option);

private:
    bool offersFirstDrop() const;
    int firstSelectedRow() const;
    void selectNewZone (const juce::ValueTree& zone);

    QVSampleEditorSampleListBox& list;

    JUCE_DECLARE_NON_COPYABLE (QVZoneCommands)
};
