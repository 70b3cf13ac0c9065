/*
 * Lists the zones of the selected groups and shows them either as a map (view mode 1) or as a
 * table (view mode 2), with the inspector, waveform panel and menu bar following the selection.
 * Both views address a zone by its index in one shared array, which is rebuilt from the groups
 * tree when the group selection or the tree's children change. A selection made in the active view
 * is copied silently to the other one and then handed to the panels. Edits go into the zone trees
 * through the undo manager, and the tree's callbacks bring the views up to date.
 */
#include "editor/QVSampleEditorSampleListBox.h"

#include "editor/QVFirstDropWizardContext.h"

#include "editor/QVGroupIndex.h"
#include "editor/QVSampleListCellText.h"
#include "editor/panels/QVWaveformNames.h"
#include "editor/tools/QVZoneMapping.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorTheme.h"

#include <utility>

namespace id = QVIdentifiers;

QVSampleEditorSampleListBox::QVSampleEditorSampleListBox (QVModalManager& dialogs, juce::AudioFormatManager& formats,
                                                          QVMPESampler& synth, QVInstrument& model, QVWaveCache& cache,
                                                          juce::UndoManager& undo, QVFileManager& files,
                                                          juce::MidiKeyboardState& keyboard, QVSampleEditorGroupListBox& groupListBox)
    : modalManager (dialogs), formatManager (formats), sampler (synth), instrument (model), waveCache (cache),
      undoManager (undo), fileManager (files), keyboardState (keyboard), groupList (groupListBox)
{
    selectionNote.setFixedFontSize (12.0f);
    lookAndFeelChanged();

    auto& header = table.getHeader();
    constexpr int columnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                              | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;

    struct Column { const char* title; int width, minimum, maximum; };
    const Column columns[] { { "File", 220, 120, -1 }, { "Root", 66, 64, 120 },  { "Low", 66, 64, 120 },   { "High", 66, 64, 120 },
                             { "Vel lo", 74, 72, 110 }, { "Vel hi", 74, 72, 110 }, { "Volume", 82, 80, 120 } };
    // Ids are handed out from 1 in the order of the array, so File is 1 and Volume is 7. Cell
    // painting, cell editing and the property table in finishCellEdit all rely on these numbers,
    // so a column can't be inserted or moved here alone.
    int columnId = 0;

    for (const auto& column : columns)
        header.addColumn (column.title, ++columnId, column.width, column.minimum, column.maximum, columnFlags);

    header.setStretchToFitActive (true);
    table.setOutlineThickness (0);
    table.setRowHeight (26);
    table.setHeaderHeight (28);
    table.setModel (this);
    table.setMultipleSelectionEnabled (true);
    // Added without being shown, while the map box is made visible: the component starts with the
    // map on screen.
    addChildComponent (table);
    addAndMakeVisible (mapBox);

    // Sizes are minimum, maximum and preferred; negative values are fractions of the whole height.
    // The view takes at least 160 pixels and prefers 70 percent, the resizer bar is fixed at 5,
    // and the waveform panel prefers 210 between 110 pixels and 60 percent.
    layout.setItemLayout (0, 160, -1.0, -0.7);
    layout.setItemLayout (1, 5, 5, 5);
    layout.setItemLayout (2, 110, -0.6, 210);
    addAndMakeVisible (resizerBar);
    addAndMakeVisible (menuBar);
    addAndMakeVisible (waveformPanel);
    addAndMakeVisible (inspector);

    menuBar.addListener (this);
    mapBox.getStage().setDataSource (this);
    attachToGroups();

    // A file picked in the details panel while no zone is edited needs a zone to go to.
    sampleDetails.onZoneNeeded = [this] { zoneCommands.addSampleZone(); };

    inspector.onCollapsedChanged = [this] (bool collapsed)
    {
        // The inspector's width depends on its collapsed state, so the children are laid out again
        // before the owner is told.
        resized();

        if (onInspectorCollapsedChanged)
            onInspectorCollapsedChanged (collapsed);
    };
}

QVSampleEditorSampleListBox::~QVSampleEditorSampleListBox()
{
    // Everything that could still call back into this object is cut off first: the cell editor's
    // lambdas, the listeners, the stage's data source and the table's model. Clearing the master
    // reference makes repaints already posted by repaintZone find nothing.
    dropCellEditor();
    menuBar.removeListener (this);
    groups.removeListener (this);
    mapBox.getStage().setDataSource (nullptr);
    table.setModel (nullptr);
    masterReference.clear();
}

// Follows the instrument's current groups tree. Comparing two ValueTrees tests whether they share
// the same node, so a repeated call with the same tree returns early and the listener is never
// registered twice.
void QVSampleEditorSampleListBox::attachToGroups()
{
    if (groups == instrument.groupsTree)
        return;

    // The listener comes off before the assignment, because pointing a ValueTree that has
    // listeners at another node would send them a redirect callback.
    groups.removeListener (this);
    groups = instrument.groupsTree;
    groups.addListener (this);
}

//==============================================================================
void QVSampleEditorSampleListBox::setSelectedGroups (const juce::Array<int>& groupIndices)
{
    // The old selection is cleared while the zone array still holds the old groups. Its row
    // numbers would otherwise point at unrelated zones after the rebuild. Choosing the same groups
    // again keeps the selection but still rebuilds the list.
    if (groupIndices != selectedGroupIndices)
    {
        if (table.getNumSelectedRows() > 0)
            table.deselectAllRows();

        clearMapSelection();
    }

    selectedGroupIndices = groupIndices;
    rebuildZoneList();
    showGroupsInInspector();
    repaint();
}

// Fills two parallel arrays: the zones in the order of the selected groups, and for each zone its
// position among the zones of its own kind within its group. Both arrays must grow together, since
// applyZoneSelection reads them with the same index.
void QVSampleEditorSampleListBox::listZonesOfSelectedGroups()
{
    zones.clearQuick();
    zoneOrdinals.clearQuick();

    for (const auto index : selectedGroupIndices)
    {
        const auto group = findGroupByIndex (groups, index);

        if (! group.isValid())
        {
            if (auto* logger = QVLogger::getInstance())
                logger->logError ("Unable to find group with index " + juce::String (index) + ". This should never happen.");

            continue;
        }

        int samples = 0, oscillators = 0;

        for (auto child : group)
        {
            if (! isZone (child))
                continue;

            // Written without the undo manager, as this is bookkeeping and not an edit. It still
            // triggers valueTreePropertyChanged, which ignores this property.
            child.setProperty (id::_groupIndex, index, nullptr);
            zones.add (child);
            // Samples and oscillators are counted separately: a group holding sample, oscillator,
            // sample gives the ordinals 0, 0, 1. The sound lookup takes this number along with the
            // group index.
            zoneOrdinals.add (child.hasType (id::oscillator) ? oscillators++ : samples++);
        }
    }
}

// The zone array must be filled before the views are refreshed, because both read their rows and
// labels from it. Listeners are told last, when the array, the views and the titles agree.
void QVSampleEditorSampleListBox::rebuildZoneList()
{
    listZonesOfSelectedGroups();
    table.updateContent();
    mapBox.getStage().refreshRegions();
    updateSummaryLabels();
    listeners.call ([] (Listener& l) { l.zoneListRebuilt(); });
}

void QVSampleEditorSampleListBox::updateSummaryLabels()
{
    juce::String title ("Zones"), subtitle;

    if (selectedGroupIndices.size() == 1)
    {
        const auto index = selectedGroupIndices.getFirst();
        title = groupDisplayName (findGroupByIndex (groups, index), index);
    }
    else if (selectedGroupIndices.size() > 1)
    {
        title = juce::String (selectedGroupIndices.size()) + " groups";
    }

    // Without a selected group the subtitle stays empty. Otherwise it reads like "5 zones · 2
    // selected"; the second number is the count last stored by applyZoneSelection.
    if (! selectedGroupIndices.isEmpty())
    {
        subtitle = juce::String (zones.size()) + (zones.size() == 1 ? " zone" : " zones") + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
                 + (numSelectedZones > 0 ? juce::String (numSelectedZones) + " selected" : juce::String ("none selected"));
    }

    menuBar.setTitles (title, subtitle);
}

void QVSampleEditorSampleListBox::showGroupsInInspector()
{
    juce::Array<juce::ValueTree> shownGroups;
    juce::StringArray names;

    for (const auto index : selectedGroupIndices)
    {
        const auto group = findGroupByIndex (groups, index);

        // An index whose group can't be found is left out of both the trees and the names, so the
        // two lists stay in step.
        if (! group.isValid())
            continue;

        shownGroups.add (group);
        names.add (groupDisplayName (group, index));
    }

    // Up to three names are written out in full; five groups give "A, B and 3 more".
    inspector.setSelectedGroups (shownGroups,
                                 names.size() < 4 ? names.joinIntoString (", ")
                                                  : names[0] + ", " + names[1] + " and " + juce::String (names.size() - 2) + " more",
                                 groups);
}

//==============================================================================
juce::Array<int> QVSampleEditorSampleListBox::getSelectedZoneIndices() const
{
    juce::Array<int> indices;

    // Only the view on screen is asked. The table reports ranges whose end is exclusive, which are
    // unrolled into single rows; the map's indices are passed on in the order it gives them, so
    // callers that need row order must sort.
    if (viewMode == 2)
    {
        const auto selected = table.getSelectedRows();

        for (int i = 0; i < selected.getNumRanges(); ++i)
            for (auto row = selected.getRange (i).getStart(); row < selected.getRange (i).getEnd(); ++row)
                indices.add (row);
    }
    else if (viewMode == 1)
    {
        indices = mapBox.getStage().getSelectedZones();
    }

    return indices;
}

juce::Array<juce::ValueTree> QVSampleEditorSampleListBox::getSelectedZones() const
{
    auto indices = getSelectedZoneIndices();
    indices.sort();

    juce::Array<juce::ValueTree> result;
    result.ensureStorageAllocated (indices.size());
    int previous = -1;

    // In row order, each row once, whatever order or repeats the view reports.
    for (const auto index : indices)
    {
        // Sorting has put repeats next to each other, so comparing with the previous index is
        // enough: 5, 2, 5 becomes 2, 5, 5 and yields rows 2 and 5. Indices outside the zone array
        // are dropped.
        if (index != previous && juce::isPositiveAndBelow (index, zones.size()))
            result.add (zones.getReference (index));

        previous = index;
    }

    return result;
}

juce::Array<juce::ValueTree> QVSampleEditorSampleListBox::getSelectedSamples() const
{
    juce::Array<juce::ValueTree> samples;

    for (const auto& zone : getSelectedZones())
        if (zone.hasType (id::sample))
            samples.add (zone);

    return samples;
}

void QVSampleEditorSampleListBox::maybeShowFirstDropWizard (juce::Array<juce::ValueTree> newZones)
{
    QVFirstDropWizardContext::offer (*this, newZones);
}

void QVSampleEditorSampleListBox::clearMapSelection()
{
    if (! mapBox.getStage().getSelectedZones().isEmpty())
        mapBox.getStage().setSelectedZones ({}, true);
}

// Rebuilds first so that zones just added to the tree have rows. Each zone is then looked up by
// node identity, and one that belongs to no selected group is skipped.
void QVSampleEditorSampleListBox::selectZones (const juce::Array<juce::ValueTree>& zonesToSelect)
{
    rebuildZoneList();

    juce::Array<int> rows;

    for (const auto& zone : zonesToSelect)
        if (const auto row = zones.indexOf (zone); row >= 0)
            rows.add (row);

    // When none of the zones is listed, the current selection stays as it is instead of being
    // emptied.
    if (rows.isEmpty())
        return;

    if (viewMode == 2)
    {
        juce::SparseSet<int> selection;

        for (const auto row : rows)
            selection.addRange ({ row, row + 1 });

        // The notification is wanted here: it leads through selectedRowsChanged to
        // applyZoneSelection, which updates the map and the panels.
        table.setSelectedRows (selection, juce::sendNotification);
    }
    else if (viewMode == 1)
    {
        mapBox.getStage().setSelectedZones (rows, true);
    }
}

// Works on the current selection, in row order. No undo transaction is begun in this method or in
// the three mapping methods after it; they only pass the undo manager on.
void QVSampleEditorSampleListBox::mapNoteRangesFromRootNotes (int rootPosition)
{
    QVZoneMapping::mapNoteRanges (getSelectedZones(), rootPosition, &undoManager);
}

void QVSampleEditorSampleListBox::closeNoteRangeGaps (const juce::Array<juce::ValueTree>& zonesToClose)
{
    QVZoneMapping::closeNoteRangeGaps (zonesToClose, &undoManager);
}

void QVSampleEditorSampleListBox::assignRoundRobinsFromTokens (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByVelocityLayer)
{
    QVZoneMapping::assignRoundRobins (records, alsoByVelocityLayer, &undoManager);
}

void QVSampleEditorSampleListBox::assignVelocityLayersFromTokens (const juce::Array<QVZoneFilenameInfo>& records, bool alsoByRoundRobin)
{
    QVZoneMapping::assignVelocityLayers (records, alsoByRoundRobin, &undoManager);
}

//==============================================================================
void QVSampleEditorSampleListBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::panelBackground));
}

// Takes the inspector off the right edge first, at its full height, then the menu bar off the top
// of what is left. The remaining area is divided between the active view, the resizer bar and the
// waveform panel. Both fixed sizes are limited to the space there is, so a tiny window gives empty
// areas and not negative ones.
void QVSampleEditorSampleListBox::resized()
{
    auto area = getLocalBounds();
    inspector.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), inspector.isCollapsed() ? 36 : 280)));
    menuBar.setBounds (area.removeFromTop (area.getHeight() < 40 ? area.getHeight() : 40));

    juce::Component* items[] { viewMode == 2 ? static_cast<juce::Component*> (&table) : &mapBox, &resizerBar, &waveformPanel };
    layout.layOutComponents (items, 3, area.getX(), area.getY(), area.getWidth(), area.getHeight(), true, true);

    // The hidden view keeps the same place, so switching shows it at once.
    (viewMode == 2 ? static_cast<juce::Component&> (mapBox) : table).setBounds (items[0]->getBounds());
}

void QVSampleEditorSampleListBox::lookAndFeelChanged()
{
    // Only the editor's looks know the theme's colours.
    if (getLookAndFeel().isColourSpecified (QVThemeColourIds::textSecondary))
        selectionNote.setColour (juce::Label::textColourId, findColour (QVThemeColourIds::textSecondary));
}

int QVSampleEditorSampleListBox::getNumRows()
{
    return zones.size();
}

void QVSampleEditorSampleListBox::paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected)
{
    g.setColour (findColour (rowIsSelected ? QVThemeColourIds::selectionBackground
                             : (rowNumber % 2 != 0 ? QVThemeColourIds::panelBackground : QVThemeColourIds::windowBackground)));
    g.fillRect (0, 0, width, height);

    // The kind square; column 1's text starts clear of it.
    const auto isOscillator = juce::isPositiveAndBelow (rowNumber, zones.size()) && zones.getReference (rowNumber).hasType (id::oscillator);
    g.setColour (findColour (isOscillator ? QVThemeColourIds::oscillatorZone : QVThemeColourIds::sampleZone));
    // The square covers x 12 to 18, and paintCell starts the File column's text at 24.
    g.fillRect (12, height / 2 - 3, 6, 6);
}

void QVSampleEditorSampleListBox::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (rowNumber, zones.size()))
        return;

    bool inherited = false;
    const auto text = getSampleListCellText (zones.getReference (rowNumber), columnId, rowNumber, inherited);

    if (text.isEmpty())
        return;

    // Selection wins over the muted colour, so an inherited value looks like any other while its
    // row is selected.
    const auto colourId = rowIsSelected ? QVThemeColourIds::selectionText
                                        : (inherited ? QVThemeColourIds::textMuted : QVThemeColourIds::textPrimary);
    const int inset = columnId == QVZoneColumn::file ? 24 : 12;

    g.setColour (findColour (colourId));
    g.setFont (cellFont);
    g.drawText (text, inset, 0, juce::jmax (0, width - inset - 6), height, juce::Justification::centredLeft, true);
}

void QVSampleEditorSampleListBox::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    startCellEdit (rowNumber, columnId);
}

// Opens a text editor over one cell, filled with the text the cell shows. The File column lies
// outside the accepted range and can't be edited. An editor that is still open is dropped without
// storing its text.
void QVSampleEditorSampleListBox::startCellEdit (int rowNumber, int columnId)
{
    if (columnId < QVZoneColumn::root || columnId > QVZoneColumn::volume || ! juce::isPositiveAndBelow (rowNumber, zones.size()))
        return;

    editingRow = rowNumber;
    editingColumn = columnId;

    bool inherited = false;
    auto text = getSampleListCellText (zones.getReference (rowNumber), columnId, rowNumber, inherited);

    // Leaves just the number of a volume to edit, by cutting the text at its first space.
    // parseCellValue accepts the value with or without the unit.
    if (columnId == QVZoneColumn::volume)
        text = text.upToFirstOccurrenceOf (" ", false, false);

    dropCellEditor();
    cellEditor = std::make_shared<juce::TextEditor>();
    cellEditor->setFont (cellFont);
    cellEditor->setIndents (11, 0);
    cellEditor->setJustification (juce::Justification::centredLeft);
    cellEditor->setText (text, false);
    cellEditor->selectAll();
    cellEditor->onReturnKey = [this] { finishCellEdit (true); };
    cellEditor->onEscapeKey = [this] { finishCellEdit (false); };
    // Losing focus stores the value just as Return does; only Escape gives it up.
    cellEditor->onFocusLost = [this] { finishCellEdit (true); };

    table.addAndMakeVisible (*cellEditor);
    auto cell = table.getCellPosition (columnId, rowNumber, true);
    cellEditor->setBounds (cell.withWidth (juce::jmax (0, cell.getWidth())).withHeight (table.getRowHeight()));

    // A component can take the keyboard focus only while it is on screen.
    if (cellEditor->isShowing())
        cellEditor->grabKeyboardFocus();
}

void QVSampleEditorSampleListBox::dropCellEditor()
{
    if (cellEditor == nullptr)
        return;

    // The callbacks go first, because hiding or removing a focused editor makes it lose focus, and
    // onFocusLost would then run finishCellEdit again from inside this method.
    cellEditor->onReturnKey = nullptr;
    cellEditor->onEscapeKey = nullptr;
    cellEditor->onFocusLost = nullptr;
    cellEditor->setVisible (false);
    table.removeChildComponent (cellEditor.get());

    // The editor may be inside one of its own callbacks: it goes once those returned.
    juce::MessageManager::callAsync ([editor = std::move (cellEditor)] {});
    cellEditor = nullptr;
}

// Closes the editor and, when committing, stores the parsed value. Text that doesn't parse changes
// nothing and the cell shows its old value again.
void QVSampleEditorSampleListBox::finishCellEdit (bool commit)
{
    if (cellEditor == nullptr)
        return;

    // The text and row are taken before dropCellEditor, which gives the editor away. editingColumn
    // is left alone because it is still needed for parsing.
    const auto text = cellEditor->getText().trim();
    const auto row = std::exchange (editingRow, -1);
    dropCellEditor();

    if (! commit || ! juce::isPositiveAndBelow (row, zones.size()))
        return;

    const auto value = parseCellValue (editingColumn, text);

    if (value.isVoid())
        return;

    // Indexed by column id, 2 for Root up to 7 for Volume. The null entries are never reached,
    // since parseCellValue returns void for columns it doesn't know and the method has returned by
    // then.
    static const juce::Identifier* const cellProperties[] { nullptr, nullptr, &id::rootNote, &id::loNote, &id::hiNote,
                                                        &id::loVel, &id::hiVel, &id::volume };
    const auto& property = *cellProperties[editingColumn];

    juce::Array<int> rows;

    // Editing a selected row writes the value to the whole selection; editing an unselected one
    // changes that row alone.
    if (table.isRowSelected (row))
    {
        const auto selected = table.getSelectedRows();

        for (int i = 0; i < selected.size(); ++i)
            rows.add (selected[i]);
    }
    else
    {
        rows.add (row);
    }

    // One transaction covers all the rows, so a single undo restores them together.
    undoManager.beginNewTransaction ("Edit zones");

    for (const auto r : rows)
        if (juce::isPositiveAndBelow (r, zones.size()))
            zones.getReference (r).setProperty (property, value, &undoManager);

    table.repaint();
}

// Turns typed text into the value to store, or into a void var when it isn't acceptable. Numbers
// out of range are limited, not refused.
juce::var QVSampleEditorSampleListBox::parseCellValue (int columnId, const juce::String& text)
{
    switch (columnId)
    {
        case QVZoneColumn::root:
        case QVZoneColumn::low:
        case QVZoneColumn::high:
            if (! isValidNoteValue (text))
                return {};

            return juce::jlimit (0, 127, parseNoteValue (text));

        case QVZoneColumn::velLo:
        case QVZoneColumn::velHi:
            if (text.isEmpty() || ! text.containsOnly ("0123456789"))
                return {};

            // Read as 64 bits so that a long entry such as 3000000000 is limited to 127 before it
            // is narrowed to int. An entry of 0 becomes 1.
            return (int) juce::jlimit ((juce::int64) 1, (juce::int64) 127, text.getLargeIntValue());

        case QVZoneColumn::volume:
        {
            const auto number = text.upToFirstOccurrenceOf ("dB", false, true).trim();

            if (number.isEmpty() || ! number.containsOnly ("-+.0123456789"))
                return {};

            // Volume is stored as text with two decimals and the unit: "-3.5" becomes "-3.50dB",
            // and "20" is limited to "12.00dB".
            return juce::String (juce::jlimit (-100.0, 12.0, number.getDoubleValue()), 2) + "dB";
        }

        default:
            return {};
    }
}

void QVSampleEditorSampleListBox::selectedRowsChanged (int)
{
    // The mirror of a map selection into the table comes back here: only the active view's
    // own changes are handed on.
    if (viewMode == 2)
        applyZoneSelection();
}

void QVSampleEditorSampleListBox::backgroundClicked (const juce::MouseEvent&)
{
    if (table.getNumSelectedRows() > 0)
        table.deselectAllRows();

    clearMapSelection();
}

void QVSampleEditorSampleListBox::sampleEditorMenuOptionSelected (QVSampleEditorMenuBar*, QVSampleEditorMenuBar::MenuType,
                                                                  QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option)
{
    // The zone commands get the option first; it goes to the tool commands only if they return
    // false.
    if (! zoneCommands.perform (option))
        toolCommands.perform (option);
}

bool QVSampleEditorSampleListBox::keyPressed (const juce::KeyPress& key)
{
    return zoneCommands.keyPressed (key);
}

void QVSampleEditorSampleListBox::sampleEditorViewModeChanged (QVSampleEditorMenuBar*, int mode)
{
    if (mode == viewMode)
        return;

    // Must be set before resized(), which picks the component to lay out by this value. The
    // selection needs no copying here, because applyZoneSelection has kept the hidden view in
    // step.
    viewMode = mode;
    table.setVisible (mode == 2);
    mapBox.setVisible (mode == 1);
    resized();
}

//==============================================================================
juce::String QVSampleEditorSampleListBox::fileNameWithoutExtension (const juce::String& path)
{
    // The map asks for every label whenever it places its regions: a plain last component
    // is read straight from the text; only paths the file system must resolve take that road.
    const auto name = path.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty() || name == "." || name == ".." || path.startsWithChar ('~') || path.contains ("/../"))
        return juce::File::getCurrentWorkingDirectory().getChildFile (path).getFileNameWithoutExtension();

    // Only the last extension is removed: "drums/Kick.01.wav" gives "Kick.01".
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

// Answers the map stage's questions about one region. An index outside the list gets a default
// ZoneInfo.
QVSampleEditorSampleMapperStage::ZoneInfo QVSampleEditorSampleListBox::getZoneLabel (int index)
{
    QVSampleEditorSampleMapperStage::ZoneInfo info;

    if (! juce::isPositiveAndBelow (index, zones.size()))
        return info;

    const auto& zone = zones.getReference (index);
    info.isOscillator = zone.hasType (id::oscillator);

    if (info.isOscillator)
        info.label = waveformDisplayName (getEffectiveWaveform (zone));
    else if (zone.hasProperty (id::path))
        info.label = fileNameWithoutExtension (zone.getProperty (id::path).toString());

    info.loNote = (int) zone.getProperty (id::loNote, 0);
    // The upper end is never below the lower one: a zone with low 60 and high 40 is reported as 60
    // to 60. The tree itself isn't changed. Missing limits count as 0 and 127.
    info.hiNote = juce::jmax (info.loNote, (int) zone.getProperty (id::hiNote, 127));
    info.loVel = (int) zone.getProperty (id::loVel, 0);
    info.hiVel = juce::jmax (info.loVel, (int) zone.getProperty (id::hiVel, 127));
    return info;
}

void QVSampleEditorSampleListBox::zoneBoundsChanged (int index, QVSampleEditorSampleMapperStage::ZoneInfo& info)
{
    if (! juce::isPositiveAndBelow (index, zones.size()))
        return;

    auto zone = zones[index];
    // The four limits share one transaction, so one undo brings back the whole rectangle. Each
    // changed value also comes back through valueTreePropertyChanged, which refreshes its field
    // and region.
    undoManager.beginNewTransaction ("Resize zone");
    zone.setProperty (id::loNote, info.loNote, &undoManager);
    zone.setProperty (id::hiNote, info.hiNote, &undoManager);
    zone.setProperty (id::loVel, info.loVel, &undoManager);
    zone.setProperty (id::hiVel, info.hiVel, &undoManager);
}

void QVSampleEditorSampleListBox::zoneSelectionChanged (int)
{
    if (viewMode == 1)
        applyZoneSelection();
}

//==============================================================================
void QVSampleEditorSampleListBox::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A group's name appears in the menu bar's title and in the inspector; its other properties
    // have no effect here.
    if (tree.hasType (id::group))
    {
        if (property == id::name)
        {
            updateSummaryLabels();
            showGroupsInInspector();
        }

        return;
    }

    // The list writes `_groupIndex` itself while it lists the zones; nothing shows it.
    if (! isZone (tree) || property == id::_groupIndex)
        return;

    mapBox.regionEditBar.refreshRangeField (property);

    if (property == id::rootNote)
        updateRootNoteMarks();

    repaintZone (tree);
}

// Carries the active view's selection to everything that depends on it: first the other view, then
// the detail panels, inspector, waveform panel, range fields, root note marks, menu bar and
// listeners. Only the two selection callbacks call it, each for its own view mode.
void QVSampleEditorSampleListBox::applyZoneSelection()
{
    const auto indices = getSelectedZoneIndices();

    if (viewMode == 2)
    {
        // Mirrored without notification, as is the table below, so that copying a selection
        // doesn't start another round.
        mapBox.getStage().setSelectedZones (indices, false);
    }
    else
    {
        juce::SparseSet<int> rows;

        for (const auto index : indices)
            rows.addRange ({ index, index + 1 });

        table.setSelectedRows (rows, juce::dontSendNotification);
    }

    juce::Array<juce::ValueTree> selected, sampleZones, oscillatorZones;
    juce::ReferenceCountedArray<QVSamplerSound> sounds;
    juce::ReferenceCountedArray<QVOscillatorSound> oscillatorSounds;
    QVSamplerSound::Ptr firstSound;

    selected.ensureStorageAllocated (indices.size());
    sounds.ensureStorageAllocated (indices.size());

    for (const auto index : indices)
    {
        if (! juce::isPositiveAndBelow (index, zones.size()))
            continue;

        const auto& zone = zones.getReference (index);
        const auto groupIndex = (int) zone.getProperty (id::_groupIndex, -1);
        selected.add (zone);

        if (zone.hasType (id::oscillator))
        {
            oscillatorZones.add (zone);
            oscillatorSounds.add (soundLookup.findOscillatorSound (zone, groupIndex, zoneOrdinals[index]));
            // A null entry holds the oscillator's place, so that sounds[i] still belongs to
            // selected[i] when both go to the region edit bar.
            sounds.add (nullptr);
        }
        else
        {
            sampleZones.add (zone);
            auto sound = soundLookup.findSampleSound (zone, groupIndex, zoneOrdinals[index]);

            // Keeps the first sound that was found; selected samples before it may have none.
            if (firstSound == nullptr)
                firstSound = sound;

            sounds.add (sound);
        }
    }

    const auto s = sampleZones.size(), o = oscillatorZones.size();
    int kind = 0;

    if (s > 0 && o > 0)
    {
        // A mixed selection empties both detail panels, since neither could show all of it, and
        // explains this in a note such as "This selection mixes 2 samples and 1 oscillator". The
        // kinds are 0 for nothing, 1 for samples, 2 for oscillators and 3 for a mixture.
        sampleDetails.clearZones();
        oscillatorDetails.clearZones();
        selectionNote.setText ("This selection mixes " + juce::String (s) + (s == 1 ? " sample" : " samples") + " and "
                                   + juce::String (o) + (o == 1 ? " oscillator" : " oscillators")
                                   + ". They share only their mapping; select one kind to edit the rest.",
                               juce::dontSendNotification);
        kind = 3;
    }
    else if (o > 0)
    {
        sampleDetails.clearZones();
        oscillatorDetails.setZones (oscillatorZones, oscillatorSounds);
        oscillatorDetails.refreshAllFields();
        kind = 2;
    }
    else if (s > 0)
    {
        oscillatorDetails.clearZones();
        sampleDetails.setZones (sampleZones, firstSound.get());
        kind = 1;
    }
    else
    {
        sampleDetails.clearZones();
        oscillatorDetails.clearZones();
    }

    inspector.zoneCount = s + o;
    inspector.zoneKind = kind;
    inspector.zoneTitle = describeSelectedZones (sampleZones, oscillatorZones);

    // Selecting zones brings the inspector to the zone scope; clearing the selection leaves its
    // scope alone.
    if (kind != 0)
        inspector.scope = QVSampleEditorInspector::zoneScope;

    inspector.updateVisiblePanels();

    waveformPanel.setZoneKind (kind);

    // Kept so that a later root note change can redraw the marks without asking the views. It has
    // to be set before updateRootNoteMarks runs.
    lastSelectedZones = selected;

    if (selected.isEmpty())
        mapBox.regionEditBar.clearZones();
    else
        mapBox.regionEditBar.setZones (selected, sounds);

    updateRootNoteMarks();

    // The counts are stored before updateSummaryLabels, which puts them into the subtitle.
    numSelectedZones = selected.size();
    numSelectedSampleZones = s;
    menuBar.setSelectionCounts (numSelectedZones, numSelectedSampleZones);
    updateSummaryLabels();
    listeners.call ([] (Listener& l) { l.zoneListSelectionChanged(); });
}

// Names the selection, samples first and then oscillators, whatever their row order. Three zones
// are all named; five give two names "and 3 more". Sample names keep their extension, and
// backslashes are treated as slashes so that either kind of path is cut to its last part.
juce::String QVSampleEditorSampleListBox::describeSelectedZones (const juce::Array<juce::ValueTree>& sampleZones,
                                                                 const juce::Array<juce::ValueTree>& oscillatorZones)
{
    const auto count = sampleZones.size() + oscillatorZones.size();

    // Only the first two names are ever shown when there are more than three.
    const auto wanted = count > 3 ? 2 : count;
    juce::StringArray names;

    for (const auto& zone : sampleZones)
        if (names.size() < wanted)
            names.add (zone.getProperty (id::path).toString().replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false));

    for (const auto& zone : oscillatorZones)
        if (names.size() < wanted)
            names.add (waveformDisplayName (getEffectiveWaveform (zone)));

    if (count > 3)
        return names[0] + ", " + names[1] + " and " + juce::String (count - 2) + " more";

    return names.joinIntoString (", ");
}

void QVSampleEditorSampleListBox::updateRootNoteMarks()
{
    std::array<bool, 128> marks {};

    for (const auto& zone : lastSelectedZones)
    {
        // A zone without a root note is marked at 48; a note outside 0 to 127 gets no mark.
        const auto note = (int) zone.getProperty (id::rootNote, 48);

        if (juce::isPositiveAndBelow (note, 128))
            marks[(size_t) note] = true;
    }

    // Property changes and selections both end up here, so the map box is repainted only if a mark
    // really differs.
    if (marks != mapBox.rootNoteMarks)
    {
        mapBox.rootNoteMarks = marks;
        mapBox.repaint();
    }
}

// Redraws one zone in the active view only. On another thread it posts itself to the message
// thread and does the work there.
void QVSampleEditorSampleListBox::repaintZone (const juce::ValueTree& zone)
{
    const auto repaintRow = [this, zone]
    {
        // The row is looked up when the repaint runs, because the list may have been rebuilt since
        // the call was posted. A zone no longer listed is ignored.
        const auto row = zones.indexOf (zone);

        if (row < 0)
            return;

        if (viewMode == 2 && row < table.getNumRows())
            table.repaintRow (row);
        else if (viewMode == 1 && row < mapBox.getStage().getNumRegions())
            mapBox.getStage().updateRegion (row);
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        repaintRow();
        return;
    }

    // The weak reference covers the case where the list is deleted before the message arrives. The
    // lambda holds its own ValueTree, which keeps the zone's node alive until then.
    juce::WeakReference<QVSampleEditorSampleListBox> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, zone]
    {
        if (auto* list = weakThis.get())
            list->repaintZone (zone);
    });
}

void QVSampleEditorSampleListBox::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    // While deferRowRebuild is set, added children stay unlisted until something else rebuilds the
    // list, as selectZones does. This spares a full rebuild for each child of a batch.
    if (! deferRowRebuild)
        rebuildZoneList();
}

void QVSampleEditorSampleListBox::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // Removal is never deferred: the array would otherwise keep rows for zones that have left the
    // tree.
    rebuildZoneList();
}
