#pragma once

#include "editor/QVSampleEditorInspector.h"
#include "editor/QVEditorFonts.h"
#include "editor/QVNoteGeneratorRuns.h"
#include "editor/QVZoneCommands.h"
#include "editor/QVZoneMappingCommands.h"
#include "editor/tools/QVZoneFilenameTokens.h"
#include "editor/QVZoneSoundLookup.h"
#include "editor/QVZoneToolCommands.h"
#include "editor/QVSampleEditorMenuBar.h"
#include "editor/QVSampleEditorSampleMapperBox.h"
#include "editor/panels/QVSampleEditorOscillatorDetails.h"
#include "editor/panels/QVSampleEditorSampleDetails.h"
#include "editor/panels/QVSampleEditorWaveformPanel.h"
#include "ui/foundation/QVLabel.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class QVFileManager;
class QVInstrument;
class QVModalManager;
class QVMPESampler;
class QVSampleEditorGroupListBox;
class QVWaveCache;

// The preset editor's right-hand pane: the zones (`sample` and `oscillator` children) of the
// groups selected in the group list, shown as a table or on the key and velocity map, with
// the waveform panel below, the inspector on the right and its own menu bar on top. It keeps
// the rows in step with the group selection and the preset tree, and is the map's data source.
//
// Every listed zone carries `_groupIndex`, the index of the group it is listed under, written
// without undo (a transient property, never saved).
//
// Message thread only; a zone changed from another thread repaints its row later, or not at
// all once the list is gone.
class QVSampleEditorSampleListBox : public juce::Component,
                                    public juce::TableListBoxModel,
                                    public juce::ValueTree::Listener,
                                    public QVSampleEditorMenuBar::Listener,
                                    public juce::FileDragAndDropTarget,
                                    public QVSampleEditorSampleMapperStage::DataSource
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // The rows were rebuilt from the selected groups.
        virtual void zoneListRebuilt() {}

        // The selected zones changed.
        virtual void zoneListSelectionChanged() {}
    };

    QVSampleEditorSampleListBox (QVModalManager& modalManager, juce::AudioFormatManager& formatManager, QVMPESampler& sampler,
                                 QVInstrument& instrument, QVWaveCache& waveCache, juce::UndoManager& undoManager,
                                 QVFileManager& fileManager, juce::MidiKeyboardState& keyboardState,
                                 QVSampleEditorGroupListBox& groupList);
    ~QVSampleEditorSampleListBox() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Shows the zones of these groups (indices among the `group` children, in the group
    // list's order). A different set of groups clears the zone selection of both views.
    void setSelectedGroups (const juce::Array<int>& groupIndices);

    // Re-reads the rows from the selected groups, keeping the zone selection.
    void rebuildZoneList();

    // Refreshes the menu bar's title and subtitle from the groups and the selection.
    void updateSummaryLabels();

    // Hands the active view's selection to everything that edits zones in one pass: the
    // other view (mirrored without notification), the detail panels, the region edit bar,
    // the waveform panel, the keyboard's root-note marks, the inspector and the header.
    void applyZoneSelection();

    // The text naming selected zones: sample file names first, then oscillator waveforms,
    // each in selection order; more than three read "<a>, <b> and N more".
    static juce::String describeSelectedZones (const juce::Array<juce::ValueTree>& sampleZones,
                                               const juce::Array<juce::ValueTree>& oscillatorZones);

    // Follows the instrument to its current `groups` element (a preset load replaces it).
    void attachToGroups();

    // The selected rows: the table's in list mode, the map's in map mode.
    juce::Array<int> getSelectedZoneIndices() const;
    juce::Array<juce::ValueTree> getSelectedZones() const;
    juce::Array<juce::ValueTree> getSelectedSamples() const;

    // Empties the map's selection and tells the list.
    void clearMapSelection();

    // Re-reads the rows, then selects the rows holding these very trees (equal copies do not
    // count) in the active view, which hands the selection on. Nothing changes when none of
    // them is listed.
    void selectZones (const juce::Array<juce::ValueTree>& zonesToSelect);

    // The zone tools' range routines over the shared undo history; none opens a step of its
    // own. Key ranges from the selected zones' root notes, the root at the top (0), in the
    // middle (1) or at the bottom (2) of its range:
    void mapNoteRangesFromRootNotes (int rootPosition);

    // The given zones' key ranges made contiguous over 0 to 127.
    void closeNoteRangeGaps (const juce::Array<juce::ValueTree>& zonesToClose);

    // Round-robin sequences and velocity layers from what the zones' file names say.
    void assignRoundRobinsFromTokens (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByVelocityLayer);
    void assignVelocityLayersFromTokens (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByRoundRobin);

    // After the first drop onto a blank new preset: offers the guided set-up for the zones
    // just added (once per preset, unless the user turned it off).
    void maybeShowFirstDropWizard (juce::Array<juce::ValueTree> newZones);

    // Set by the editor; called after the inspector was collapsed (true) or expanded (false).
    std::function<void (bool)> onInspectorCollapsedChanged;

    const juce::Array<int>& getSelectedGroupIndices() const noexcept   { return selectedGroupIndices; }
    const juce::Array<juce::ValueTree>& getZones() const noexcept       { return zones; }
    int getViewMode() const noexcept                                    { return viewMode; }
    QVSampleEditorMenuBar& getMenuBar() noexcept                        { return menuBar; }
    QVSampleEditorInspector& getInspector() noexcept                    { return inspector; }
    juce::TableListBox& getTable() noexcept                             { return table; }
    QVSampleEditorSampleMapperBox& getMapBox() noexcept                 { return mapBox; }
    QVSampleEditorWaveformPanel& getWaveformPanel() noexcept            { return waveformPanel; }
    QVSampleEditorSampleDetails& getSampleDetails() noexcept            { return sampleDetails; }
    QVSampleEditorOscillatorDetails& getOscillatorDetails() noexcept    { return oscillatorDetails; }
    juce::Label& getSelectionNote() noexcept                            { return selectionNote; }
    const juce::Array<juce::ValueTree>& getLastSelectedZones() const noexcept  { return lastSelectedZones; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;

    // The table takes Delete and Backspace itself and hands both here.
    void deleteKeyPressed (int) override  { zoneCommands.deleteSelectedZones(); }

    // Opens a text field over a value cell (columns 2 to 7 of an existing row; the file
    // column is not edited here).
    void startCellEdit (int rowNumber, int columnId);

    // Closes the cell's field. With commit, a valid text is written to the edited zone, or
    // to every selected zone when its row is selected, as one "Edit zones" step; an invalid
    // text changes nothing.
    void finishCellEdit (bool commit);

    juce::TextEditor* getCellEditor() const noexcept  { return cellEditor.get(); }
    int getEditingRow() const noexcept                { return editingRow; }
    void backgroundClicked (const juce::MouseEvent&) override;

    // QVSampleEditorMenuBar::Listener: the zone and zone tool commands; other options do
    // nothing.
    void sampleEditorMenuOptionSelected (QVSampleEditorMenuBar*, QVSampleEditorMenuBar::MenuType,
                                         QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option) override;
    void sampleEditorViewModeChanged (QVSampleEditorMenuBar*, int mode) override;

    // Backspace, Delete, Ctrl+C, Ctrl+V and Ctrl+A work on the zones.
    bool keyPressed (const juce::KeyPress& key) override;

    // juce::FileDragAndDropTarget: dropped audio files become sample zones.
    bool isInterestedInFileDrag (const juce::StringArray& files) override  { return QVZoneCommands::isInterestedInFileDrag (files); }
    void filesDropped (const juce::StringArray& files, int, int) override  { zoneCommands.filesDropped (files); }

    QVZoneCommands& getZoneCommands() noexcept       { return zoneCommands; }
    QVZoneToolCommands& getToolCommands() noexcept   { return toolCommands; }
    QVZoneMappingCommands& getMappingCommands() noexcept  { return mappingCommands; }
    QVNoteGeneratorRuns& getNoteGenerators() noexcept  { return generators; }
    const juce::Array<juce::ValueTree>& getClipboard() const noexcept  { return zoneClipboard; }

    // QVSampleEditorSampleMapperStage::DataSource
    int getNumZones() override  { return zones.size(); }
    QVSampleEditorSampleMapperStage::ZoneInfo getZoneLabel (int index) override;
    void zoneBoundsChanged (int index, QVSampleEditorSampleMapperStage::ZoneInfo& info) override;
    void zoneSelectionChanged (int currentZone) override;

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void listZonesOfSelectedGroups();
    void showGroupsInInspector();
    void updateRootNoteMarks();
    void repaintZone (const juce::ValueTree& zone);
    void dropCellEditor();

    // The file name of a zone's path, without its extension, as the map labels it.
    static juce::String fileNameWithoutExtension (const juce::String& path);

    // The value a cell text stands for in that column, void for an invalid text.
    static juce::var parseCellValue (int columnId, const juce::String& text);

    QVModalManager& modalManager;
    juce::AudioFormatManager& formatManager;
    QVMPESampler& sampler;
    QVInstrument& instrument;
    QVWaveCache& waveCache;
    juce::UndoManager& undoManager;
    QVFileManager& fileManager;
    juce::MidiKeyboardState& keyboardState;
    QVSampleEditorGroupListBox& groupList;
    QVZoneSoundLookup soundLookup { instrument };

    juce::ValueTree groups;   // the element listened to

    juce::Array<int> selectedGroupIndices;
    juce::Array<juce::ValueTree> zones;
    juce::Array<int> zoneOrdinals;   // per row, its position among its group's zones of its kind
    bool deferRowRebuild = false;    // set while a command adds many zones and rebuilds once after
    juce::Array<juce::ValueTree> zoneClipboard;
    int viewMode = 1;
    int numSelectedZones = 0, numSelectedSampleZones = 0;
    juce::Array<juce::ValueTree> lastSelectedZones;

    QVSampleEditorSampleDetails sampleDetails { formatManager, sampler, undoManager, waveCache, fileManager };
    QVSampleEditorOscillatorDetails oscillatorDetails { undoManager, fileManager };
    QVLabel selectionNote;
    juce::TableListBox table;
    QVSampleEditorSampleMapperBox mapBox { keyboardState, undoManager };
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar { &layout, 1, false };
    QVSampleEditorMenuBar menuBar { QVSampleEditorMenuBar::zoneList };
    QVSampleEditorWaveformPanel waveformPanel { sampleDetails };
    QVSampleEditorInspector inspector { mapBox.regionEditBar, sampleDetails, oscillatorDetails, selectionNote, undoManager };

    juce::ListenerList<Listener> listeners;

    int editingRow = -1, editingColumn = 0;
    std::shared_ptr<juce::TextEditor> cellEditor;
    const juce::Font cellFont { makeEditorTextFont (false, 12.0f) };

    QVZoneCommands zoneCommands { *this };
    QVZoneToolCommands toolCommands { *this };
    QVZoneMappingCommands mappingCommands { *this };
    QVNoteGeneratorRuns generators { *this };
    friend class QVZoneCommands;
    friend class QVZoneToolCommands;
    friend class QVZoneMappingCommands;
    friend class QVNoteGeneratorRuns;
    friend class QVFirstDropWizardContext;

    juce::WeakReference<QVSampleEditorSampleListBox>::Master masterReference;
    friend class juce::WeakReference<QVSampleEditorSampleListBox>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorSampleListBox)
};
