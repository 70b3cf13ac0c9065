#pragma once

#include "editor/tools/QVSequenceManagerModalMenuBar.h"
#include "ui/foundation/QVModal.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenOwner;
class QVModalManager;

// "SEQUENCES": the preset's note sequences (the `noteSequences` element's children, row r
// being child r) in a table, with an EDIT menu that imports a standard MIDI file as a new
// sequence, deletes the selected sequences after asking, and selects them all. The table
// follows the element: additions, removals and renames refresh it. Message thread only;
// changes made on another thread reach the table through posted refreshes.
class QVSequenceManagerModal : public QVModal,
                               public juce::TableListBoxModel,
                               public QVSequenceManagerModalMenuBar::Listener,
                               public juce::ValueTree::Listener
{
public:
    QVSequenceManagerModal (QVScreenOwner& processor, QVModalManager& modalManager);
    ~QVSequenceManagerModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void backgroundClicked (const juce::MouseEvent&) override;
    void deleteKeyPressed (int lastRowSelected) override;

    // QVSequenceManagerModalMenuBar::Listener
    void menuOptionSelected (int itemId) override;

    // Asks for a .mid file, then for its quantize grid, then imports it.
    void chooseMidiFileToImport();

    // Appends the file's first note track to the preset's sequences through the shared undo
    // history (joining its current step), or shows why it cannot.
    void importMidiFile (const juce::File& file, int quantize);

    // The text of a cell: column 1 the row number, column 2 the name or "Sequence <row>".
    juce::String getCellText (int row, int column) const;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TableListBox& getTable() noexcept                   { return table; }
    QVSequenceManagerModalMenuBar& getMenuBar() noexcept      { return menuBar; }
    int getNumRefreshes() const noexcept                      { return numRefreshes; }

    // juce::ValueTree::Listener
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override          { refresh (false); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override   { refresh (false); }

private:
    void refresh (bool forPropertyChange);
    void refreshNow();

    QVScreenOwner& processor;
    QVModalManager& modalManager;
    juce::UndoManager& undoManager;
    QVSequenceManagerModalMenuBar menuBar;
    juce::TableListBox table { "sequences", this };
    juce::ValueTree sequences;
    bool beingDestroyed = false;
    int numRefreshes = 0;

    juce::WeakReference<QVSequenceManagerModal>::Master masterReference;
    friend class juce::WeakReference<QVSequenceManagerModal>;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSequenceManagerModal)
};
