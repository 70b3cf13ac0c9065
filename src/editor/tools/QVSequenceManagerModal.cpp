/*
 * Lists the instrument's note sequences in a two-column table under a menu bar, and lets the user
 * import one from a MIDI file, select all of them or delete the selected ones. The rows are read
 * straight from the sequences tree, so there is no second list to keep in step. Imports and
 * deletions change that tree through the undo manager, and a refresh then makes the table read it
 * again. Questions and settings are answered through callbacks that may outlive this component, so
 * these hold a weak reference and do nothing once it is gone.
 */
#include "editor/tools/QVSequenceManagerModal.h"

#include "editor/tools/QVMidiImportSettingsModal.h"
#include "editor/tools/QVMidiSequenceReader.h"
#include "ui/foundation/QVScreenOwner.h"
#include "model/QVInstrument.h"
#include "shared/QVIdentifiers.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalManager.h"

namespace id = QVIdentifiers;

QVSequenceManagerModal::QVSequenceManagerModal (QVScreenOwner& processorToUse, QVModalManager& manager)
    : processor (processorToUse),
      modalManager (manager),
      undoManager (processorToUse.getUndoManager()),
      sequences (processorToUse.getInstrument().noteSequencesTree)
{
    menuBar.addListener (this);
    addAndMakeVisible (menuBar);

    auto& header = table.getHeader();
    // The numbers 1 and 2 are the column ids that getCellText tests, so a change here must be made
    // there too. The id column starts at 40 pixels and can be dragged to between 40 and 50.
    header.addColumn ("ID", 1, 40, 40, 50);
    header.addColumn ("Sequence", 2, 100, 50, 400);
    table.setOutlineThickness (1);
    table.setColour (juce::ListBox::outlineColourId, findColour (QVThemeColourIds::outline));
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    sequences.addListener (this);
}

QVSequenceManagerModal::~QVSequenceManagerModal()
{
    beingDestroyed = true;
    menuBar.removeListener (this);
    sequences.removeListener (this);
    // From here on every weak reference gives null, so a question still open or a refresh still
    // queued does nothing when its callback runs.
    masterReference.clear();
}

//==============================================================================
int QVSequenceManagerModal::getNumRows()
{
    return sequences.isValid() ? sequences.getNumChildren() : 0;
}

void QVSequenceManagerModal::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    if (selected)
        g.fillAll (findColour (QVThemeColourIds::selectionBackground));
    else if (row % 2 == 1)
        g.fillAll (table.findColour (juce::ListBox::backgroundColourId)
                        .interpolatedWith (table.findColour (juce::ListBox::textColourId), 0.03f));
}

// Rows count from 0, and an unnamed sequence takes its row number as its name: the third row
// without a name shows "2" and "Sequence 2".
juce::String QVSequenceManagerModal::getCellText (int row, int column) const
{
    if (! juce::isPositiveAndBelow (row, sequences.getNumChildren()))
        return {};

    if (column == 1)
        return juce::String (row);

    const auto name = sequences.getChild (row).getProperty (id::name).toString();
    return name.isNotEmpty() ? name : "Sequence " + juce::String (row);
}

void QVSequenceManagerModal::paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected)
{
    // The tree can shrink before the table has updated its row count, so a row asked for here may
    // no longer exist.
    if (! juce::isPositiveAndBelow (row, sequences.getNumChildren()))
        return;

    g.setColour (selected ? findColour (QVThemeColourIds::selectionText) : table.findColour (juce::ListBox::textColourId));
    g.setFont ((float) height * 0.7f);
    g.drawText (getCellText (row, column), 2, 0, width - 4, height, juce::Justification::centredLeft, true);

    g.setColour (table.findColour (juce::ListBox::backgroundColourId));
    // A one-pixel line at the right edge separates the columns. In a cell 40 wide the text covers
    // 2 to 38 and the line lies at 39.
    g.fillRect (width - 1, 0, 1, height);
}

void QVSequenceManagerModal::selectedRowsChanged (int)
{
    const auto selection = table.getSelectedRows();
    int count = 0;

    // The selection is kept as ranges of neighbouring rows: rows 0 to 2 and row 5 are two ranges
    // of lengths 3 and 1, which gives 4.
    for (int i = 0; i < selection.getNumRanges(); ++i)
        count += selection.getRange (i).getLength();

    menuBar.setNumSelectedSequences (count);
}

void QVSequenceManagerModal::backgroundClicked (const juce::MouseEvent&)
{
    table.deselectAllRows();
}

void QVSequenceManagerModal::deleteKeyPressed (int)
{
    const auto selection = table.getSelectedRows();
    // Holds the trees themselves, not row numbers, because the rows may shift while the question
    // is open and do shift with each removal.
    juce::Array<juce::ValueTree> doomed;
    int number = 0;

    for (const auto& child : sequences)
    {
        if (! child.hasType (id::sequence))
            continue;

        if (selection.contains (number))
            doomed.add (child);

        ++number;
    }

    if (doomed.isEmpty())
        return;

    juce::WeakReference<QVSequenceManagerModal> weakThis (this);

    modalManager.askYesNo ("Are you sure you want to delete\n this sequence?", "Yes", "No", [weakThis, doomed] (bool yes)
    {
        auto* dialog = weakThis.get();

        if (! yes || dialog == nullptr)
            return;

        for (auto tree : doomed)
        {
            // A sequence that was removed while the question was open has no parent any more and
            // is passed over.
            auto parent = tree.getParent();

            if (parent.isValid())
                parent.removeChild (tree, &dialog->undoManager);
        }

        // The selection goes by row number, so if kept it would now mark the sequences that moved
        // up into the deleted rows.
        if (dialog->table.getNumSelectedRows() > 0)
            dialog->table.deselectAllRows();
    }, 300, 110, true);
}

//==============================================================================
void QVSequenceManagerModal::menuOptionSelected (int itemId)
{
    switch (itemId)
    {
        case QVSequenceManagerModalMenuBar::importMidiFile:
            chooseMidiFileToImport();
            break;

        case QVSequenceManagerModalMenuBar::deleteSequences:
            // The argument is ignored, as deleteKeyPressed reads the whole selection itself. With
            // nothing selected it returns before asking.
            deleteKeyPressed (table.getSelectedRow (0));
            break;

        case QVSequenceManagerModalMenuBar::selectAll:
            // An empty list is left alone, since its last row would be -1.
            if (const auto rows = getNumRows(); rows > 0)
                table.selectRangeOfRows (0, rows - 1);
            break;

        default:
            break;
    }
}

void QVSequenceManagerModal::chooseMidiFileToImport()
{
    const auto file = QVFileChooser::ask ({ "Select a MIDI (.mid) file...", {}, "*.mid" });

    // A default File means that nothing was chosen. The extension test ignores case, so "song.MID"
    // passes.
    if (file == juce::File() || ! file.hasFileExtension ("mid"))
        return;

    juce::WeakReference<QVSequenceManagerModal> weakThis (this);

    auto settings = std::make_shared<QVMidiImportSettingsModal> ([weakThis, file] (bool confirmed, int quantize)
    {
        if (auto* dialog = weakThis.get(); dialog != nullptr && confirmed)
            dialog->importMidiFile (file, quantize);
    });

    modalManager.showModal (settings, 300, 190, true);
}

void QVSequenceManagerModal::importMidiFile (const juce::File& file, int quantize)
{
    // Failure shows as an invalid sequence tree. The instrument's tree is not touched until the
    // read has succeeded.
    auto result = QVMidiSequenceReader::read (file, quantize);

    if (! result.sequence.isValid())
    {
        // The reason, where there is one, is a second line under the message, and in the log.
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("MIDI file " + file.getFullPathName() + " not imported: " + result.error
                                + (result.reason.isNotEmpty() ? " " + result.reason : juce::String()));

        modalManager.showMessage (result.reason.isNotEmpty() ? result.error + "\n" + result.reason : result.error);
        return;
    }

    // The sequence is built whole and appended in one change the history can take back.
    sequences.appendChild (result.sequence, &undoManager);
    refreshNow();
}

//==============================================================================
void QVSequenceManagerModal::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree.hasType (id::sequence) && property == id::name)
        refresh (true);
}

void QVSequenceManagerModal::refresh (bool forPropertyChange)
{
    // Tree listeners are called on the thread that made the change, but the table may only be
    // touched on the message thread. A call from another thread is therefore queued.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        refreshNow();
        return;
    }

    juce::WeakReference<QVSequenceManagerModal> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, forPropertyChange]
    {
        if (auto* dialog = weakThis.get(); dialog != nullptr && ! (forPropertyChange && dialog->beingDestroyed))
            dialog->refreshNow();
    });
}

void QVSequenceManagerModal::refreshNow()
{
    ++numRefreshes;
    // updateContent picks up a changed number of rows. The repaint is needed as well, because a
    // new name leaves that number the same.
    table.updateContent();
    table.repaint();
}

//==============================================================================
void QVSequenceManagerModal::paint (juce::Graphics& g)
{
    g.setColour (findColour (QVThemeColourIds::modalBackground));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
}

void QVSequenceManagerModal::resized()
{
    // In a window of 400 by 300 the area is 380 by 280: the menu bar takes 30 of the height and
    // the table the other 250.
    const auto area = getLocalBounds().reduced (10);

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.items.add (juce::FlexItem (menuBar).withHeight (30.0f));
    box.items.add (juce::FlexItem (table).withFlex (1.0f));
    box.performLayout (juce::Rectangle<int> (area.getX(), area.getY(), juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight())));
}
