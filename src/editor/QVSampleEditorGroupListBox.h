#pragma once

#include "editor/QVSampleEditorMenuBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVInstrument;
class QVModalManager;

// The preset editor's left-hand list of groups, with its menu bar above it. Its rows are the
// `group` children of the `groups` element, counted as findGroupByIndex counts, so every
// command acts on the group shown. It adds, renames, duplicates, merges, deletes, copies and
// pastes groups through the editor's undo manager, and reports the selection to its
// listeners (the editor, which hands it to the zone list).
//
// Message thread only. Tree changes that arrive from another thread are applied later
// through the message loop, or dropped when the list is gone by then.
class QVSampleEditorGroupListBox : public juce::Component,
                                   public juce::TableListBoxModel,
                                   public juce::ValueTree::Listener,
                                   public QVSampleEditorMenuBar::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void groupSelectionCleared() = 0;
        virtual void groupSelectionChanged (int lastRowSelected) = 0;
    };

    QVSampleEditorGroupListBox (QVModalManager& modalManager, QVInstrument& instrument, juce::UndoManager& undoManager);
    ~QVSampleEditorGroupListBox() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Follows the instrument to its current `groups` element (a preset load replaces it) and
    // re-reads the rows and the group count.
    void refreshGroups();

    // The selected rows, each range expanded in ascending order.
    juce::Array<int> getSelectedGroupRows() const;

    // The groups of the selected rows.
    juce::Array<juce::ValueTree> getSelectedGroups() const;

    void renameGroup (int row);
    void duplicateSelectedGroup();
    void mergeSelectedGroups();
    void pasteGroups();
    void copySelectedGroups();

    // A copy of the group named base + " Copy" (then " Copy 2", " Copy 3" ...), the first
    // name no group bears yet.
    juce::ValueTree copyGroupWithUniqueName (const juce::ValueTree& source, const juce::String& baseName) const;

    juce::TableListBox& getTable() noexcept         { return table; }
    QVSampleEditorMenuBar& getMenuBar() noexcept    { return menuBar; }
    const juce::Array<juce::ValueTree>& getClipboard() const noexcept  { return groupClipboard; }

    // juce::Component
    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;

    // QVSampleEditorMenuBar::Listener
    void sampleEditorMenuOptionSelected (QVSampleEditorMenuBar*, QVSampleEditorMenuBar::MenuType,
                                         QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option) override;
    void sampleEditorViewModeChanged (QVSampleEditorMenuBar*, int) override {}

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

private:
    void addGroup();
    void selectAllGroups();
    void refreshRows();
    void refreshFromTreeChange();
    void attachToGroups();

    QVModalManager& modalManager;
    QVInstrument& instrument;
    juce::UndoManager& undoManager;

    juce::ValueTree groups;   // the element listened to
    juce::TableListBox table;
    QVSampleEditorMenuBar menuBar { QVSampleEditorMenuBar::groupList };
    juce::Array<juce::ValueTree> groupClipboard;
    juce::ListenerList<Listener> listeners;
    bool beingDestroyed = false;

    juce::WeakReference<QVSampleEditorGroupListBox>::Master masterReference;
    friend class juce::WeakReference<QVSampleEditorGroupListBox>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditorGroupListBox)
};
