/*
 * Shows the group elements of a value tree as table rows and turns menu, key and mouse input into
 * undoable edits of that tree. Edits go into the tree, whose listener callbacks re-read the rows
 * and the group count, so the table never holds group data of its own. Selection changes leave
 * through selectedRowsChanged to the listeners and the menu bar. Rename, merge and delete finish
 * in a dialog callback that may run much later, so they capture tree handles, row numbers or a
 * weak reference instead of relying on the list still being there. Row numbers count groups only,
 * while tree insertions need child positions, and the code converts between the two.
 */
#include "editor/QVSampleEditorGroupListBox.h"

#include "editor/QVEditorFonts.h"
#include "editor/QVGroupIndex.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVEditorTheme.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"

namespace id = QVIdentifiers;

namespace
{
    constexpr int groupColumnId = 2;
}

QVSampleEditorGroupListBox::QVSampleEditorGroupListBox (QVModalManager& dialogs, QVInstrument& model, juce::UndoManager& undo)
    : modalManager (dialogs), instrument (model), undoManager (undo)
{
    table.setModel (this);
    table.setOutlineThickness (0);
    table.setMultipleSelectionEnabled (true);
    table.setRowHeight (30);
    // No header strip is shown; the header object still exists because it supplies the single
    // column, which stretches to the table's width.
    table.setHeaderHeight (0);

    auto& header = table.getHeader();
    header.addColumn ("Group", groupColumnId, 200, 50, -1,
                      juce::TableHeaderComponent::visible | juce::TableHeaderComponent::draggable
                          | juce::TableHeaderComponent::appearsOnColumnMenu);
    header.setStretchToFitActive (true);

    addAndMakeVisible (menuBar);
    addAndMakeVisible (table);
    menuBar.addListener (this);
    attachToGroups();
    refreshRows();
}

// Detaches from the menu bar, the tree and the table while the members still exist. Clearing the
// master reference then turns each outstanding weak reference null, so a queued refresh or a late
// merge or delete answer finds no list and does nothing.
QVSampleEditorGroupListBox::~QVSampleEditorGroupListBox()
{
    menuBar.removeListener (this);
    groups.removeListener (this);
    table.setModel (nullptr);
    beingDestroyed = true;
    masterReference.clear();
}

//==============================================================================
void QVSampleEditorGroupListBox::attachToGroups()
{
    // Tree equality means the same underlying element, not equal contents, so a replaced element
    // is noticed even if it looks identical.
    if (groups == instrument.groupsTree)
        return;

    // The listener is registered on this handle, so it comes off before the handle is pointed at
    // another element and goes back on afterwards.
    groups.removeListener (this);
    groups = instrument.groupsTree;
    groups.addListener (this);
}

void QVSampleEditorGroupListBox::refreshGroups()
{
    attachToGroups();
    refreshRows();
}

// The repaint is needed besides updateContent because a rename changes what a row shows without
// changing the number of rows.
void QVSampleEditorGroupListBox::refreshRows()
{
    table.updateContent();
    table.repaint();
    menuBar.setItemCount (countGroups (groups));
}

// On the message thread the rows are refreshed before this returns, so code that has just edited
// the tree can go on to use the new rows. From another thread the work is queued, since components
// may only be touched on the message thread.
void QVSampleEditorGroupListBox::refreshFromTreeChange()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        refreshRows();
        return;
    }

    juce::WeakReference<QVSampleEditorGroupListBox> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* list = weakThis.get(); list != nullptr && ! list->beingDestroyed)
            list->refreshRows();
    });
}

juce::Array<int> QVSampleEditorGroupListBox::getSelectedGroupRows() const
{
    juce::Array<int> rows;
    const auto selected = table.getSelectedRows();

    for (int i = 0; i < selected.getNumRanges(); ++i)
    {
        // Ranges exclude their end: rows 1, 2 and 5 are held as 1 to 3 and 5 to 6, and expand to
        // 1, 2, 5.
        const auto range = selected.getRange (i);

        for (auto row = range.getStart(); row < range.getEnd(); ++row)
            rows.add (row);
    }

    return rows;
}

// Rows without a matching group are skipped, so the result can be shorter than the list of rows.
// The entries are handles on the live groups, not copies.
juce::Array<juce::ValueTree> QVSampleEditorGroupListBox::getSelectedGroups() const
{
    juce::Array<juce::ValueTree> result;

    for (const auto row : getSelectedGroupRows())
        if (auto group = findGroupByIndex (groups, row); group.isValid())
            result.add (group);

    return result;
}

//==============================================================================
void QVSampleEditorGroupListBox::paint (juce::Graphics& g)
{
    g.fillAll (findColour (QVThemeColourIds::panelBackground));
}

void QVSampleEditorGroupListBox::resized()
{
    menuBar.setBounds (0, 0, getWidth(), 40);
    // The table starts 6 pixels below the 40 pixel menu bar; the clamp keeps its height from going
    // negative in a very short component.
    table.setBounds (0, 46, getWidth(), juce::jmax (0, getHeight() - 46));
}

bool QVSampleEditorGroupListBox::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0))
    {
        copySelectedGroups();
        return true;
    }

    if (key == juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0))
    {
        pasteGroups();
        return true;
    }

    // Returning false lets other keys travel on to the parent components.
    return false;
}

int QVSampleEditorGroupListBox::getNumRows()
{
    return countGroups (groups);
}

void QVSampleEditorGroupListBox::paintRowBackground (juce::Graphics& g, int, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (findColour (QVThemeColourIds::selectionBackground));
}

// Draws a row from left to right as a coloured square, the name and the zone count. The count is
// measured first because the name gets only the width left over.
void QVSampleEditorGroupListBox::paintCell (juce::Graphics& g, int rowNumber, int, int width, int height, bool rowIsSelected)
{
    const auto group = findGroupByIndex (groups, rowNumber);

    if (! group.isValid())
        return;

    // A group without the property counts as enabled.
    const auto enabled = (bool) group.getProperty (id::enabled, true);
    int zones = 0, oscillators = 0;

    for (const auto& child : group)
    {
        if (isZone (child))
            ++zones;

        if (child.hasType (id::oscillator))
            ++oscillators;
    }

    // Disabled wins over the kind of zones. Otherwise three oscillators among three zones give the
    // oscillator colour, while two among three, or an empty group, give the sample colour.
    const auto marker = ! enabled                              ? QVThemeColourIds::textDisabled
                      : (zones > 0 && oscillators == zones)    ? QVThemeColourIds::oscillatorZone
                                                               : QVThemeColourIds::sampleZone;

    const juce::Rectangle<int> content (12, 0, juce::jmax (0, width - 24), height);
    // Below 32 pixels the content area is narrower than the 8 pixel square, so the square is
    // centred on it: at width 30 the content is 12 to 18 and the square runs from 11 to 19.
    const auto squareX = width < 32 ? content.getX() + (content.getWidth() - 8) / 2 : content.getX();
    g.setColour (findColour (marker));
    g.fillRect (squareX, (height - 8) / 2, 8, 8);

    const juce::Rectangle<int> textArea (content.getX() + 16, 0, juce::jmax (0, content.getWidth() - 16), height);

    const auto countFont = makeEditorTextFont (false, 11.0f);
    const auto countText = juce::String (zones);
    const auto countWidth = juce::jmin (juce::roundToInt (countFont.getStringWidthFloat (countText)) + 2, textArea.getWidth());
    g.setFont (countFont);
    g.setColour (rowIsSelected ? findColour (QVThemeColourIds::selectionText).withMultipliedAlpha (0.75f)
                               : findColour (QVThemeColourIds::textMuted));
    g.drawText (countText, textArea.getRight() - countWidth, 0, countWidth, height, juce::Justification::centredRight, false);

    const auto nameFont = makeEditorTextFont (rowIsSelected, 12.0f);
    const auto name = groupDisplayName (group, rowNumber);
    // Keeps 6 pixels clear between the name and the count; a name that doesn't fit is cut with an
    // ellipsis.
    const auto nameWidth = juce::jmax (0, textArea.getWidth() - countWidth - 6);
    const auto nameColour = rowIsSelected ? findColour (QVThemeColourIds::selectionText)
                          : enabled       ? findColour (QVThemeColourIds::textPrimary)
                                          : findColour (QVThemeColourIds::textMuted);
    g.setFont (nameFont);
    g.setColour (nameColour);
    g.drawText (name, textArea.getX(), 0, nameWidth, height, juce::Justification::centredLeft, true);

    if (! enabled)
    {
        // The strike-through ends with the text, or at the edge of the name's area when the name
        // was cut short. It uses the name's colour, which is still set.
        const auto struck = juce::jmin (juce::roundToInt (nameFont.getStringWidthFloat (name)), nameWidth);
        g.fillRect (textArea.getX(), height / 2, struck, 1);
    }
}

// The table passes -1 when no row is left selected, which becomes the cleared call; any other
// value is forwarded as the last row selected. The menu bar gets its new counts after the
// listeners have run.
void QVSampleEditorGroupListBox::selectedRowsChanged (int lastRowSelected)
{
    if (lastRowSelected == -1)
        listeners.call ([] (Listener& l) { l.groupSelectionCleared(); });
    else
        listeners.call ([lastRowSelected] (Listener& l) { l.groupSelectionChanged (lastRowSelected); });

    const auto selected = table.getNumSelectedRows();
    menuBar.setSelectionCounts (selected, selected);
}

void QVSampleEditorGroupListBox::backgroundClicked (const juce::MouseEvent&)
{
    // The listeners learn of this through selectedRowsChanged, as with any other selection change.
    table.deselectAllRows();
}

void QVSampleEditorGroupListBox::cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&)
{
    if (columnId == groupColumnId)
        renameGroup (rowNumber);
}

//==============================================================================
void QVSampleEditorGroupListBox::sampleEditorMenuOptionSelected (QVSampleEditorMenuBar*, QVSampleEditorMenuBar::MenuType,
                                                                 QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions option)
{
    using Bar = QVSampleEditorMenuBar;

    switch ((int) option)
    {
        case Bar::optionAddGroup:        addGroup(); break;
        // getSelectedRow (0) is the topmost selected row, or -1 without a selection. Deleting
        // ignores the number and acts on the whole selection.
        case Bar::optionDeleteGroups:    deleteKeyPressed (table.getSelectedRow (0)); break;
        case Bar::optionCopyGroups:      copySelectedGroups(); break;
        case Bar::optionPasteGroups:     pasteGroups(); break;
        case Bar::optionSelectAllGroups: selectAllGroups(); break;
        case Bar::optionRenameGroup:     renameGroup (table.getSelectedRow (0)); break;
        case Bar::optionDuplicateGroup:  duplicateSelectedGroup(); break;
        case Bar::optionMergeGroups:     mergeSelectedGroups(); break;
        default: break;
    }
}

void QVSampleEditorGroupListBox::addGroup()
{
    juce::ValueTree group (id::group);
    // Set without the undo manager because the group is not in the tree yet: the append is the one
    // recorded step, and undoing it takes the group away, name included.
    group.setProperty (id::name, "Untitled", nullptr);
    groups.appendChild (group, &undoManager);

    // The table has to know the new row count before the new row can be selected.
    refreshRows();
    const auto row = indexOfGroup (groups, group);

    if (row >= 0)
        table.selectRow (row);
}

void QVSampleEditorGroupListBox::selectAllGroups()
{
    const auto rows = getNumRows();

    if (rows > 0)
        table.selectRangeOfRows (0, rows - 1);
}

void QVSampleEditorGroupListBox::copySelectedGroups()
{
    // Stores handles on the groups themselves; the deep copies are made by copyGroupWithUniqueName
    // when pasting.
    groupClipboard = getSelectedGroups();
    menuBar.setClipboardCount (groupClipboard.size());
}

void QVSampleEditorGroupListBox::renameGroup (int row)
{
    auto group = findGroupByIndex (groups, row);

    if (! group.isValid())
        return;

    auto* undo = &undoManager;
    // The callback holds the group rather than its row, so the name goes to the right group even
    // if rows have moved while the dialog was open. It doesn't use the list at all. A text that is
    // blank after trimming leaves the name as it was.
    auto dialog = std::make_shared<QVSimpleTextboxModal> ("Rename Group:", "Group name", groupDisplayName (group, row),
                                                          [group, undo] (bool ok, juce::String text) mutable
                                                          {
                                                              text = text.trim();

                                                              if (ok && text.isNotEmpty())
                                                                  group.setProperty (id::name, text, undo);
                                                          });
    modalManager.showModal (dialog, 300, 110);
}

juce::ValueTree QVSampleEditorGroupListBox::copyGroupWithUniqueName (const juce::ValueTree& source, const juce::String& baseName) const
{
    juce::StringArray names;

    for (const auto& child : groups)
        if (child.hasType (id::group))
            names.add (child.getProperty (id::name).toString());

    auto candidate = baseName + " Copy";

    // With "Lead Copy" and "Lead Copy 2" present, the base "Lead" ends at "Lead Copy 3". The
    // comparison is case-sensitive.
    for (int n = 2; names.contains (candidate); ++n)
        candidate = baseName + " Copy " + juce::String (n);

    // The copy is deep and has no parent, so naming it needs no undo step; the caller's insertion
    // is what gets recorded.
    auto copy = source.createCopy();
    copy.setProperty (id::name, candidate, nullptr);
    return copy;
}

// Acts on the topmost selected group only and puts the copy directly after it. The base is the
// name shown in the row.
void QVSampleEditorGroupListBox::duplicateSelectedGroup()
{
    const auto row = table.getSelectedRow (0);
    const auto group = findGroupByIndex (groups, row);

    if (! group.isValid())
        return;

    // A fresh transaction keeps this edit apart from earlier ones, so one undo removes just the
    // duplicate.
    undoManager.beginNewTransaction ("Duplicate Group");
    groups.addChild (copyGroupWithUniqueName (group, groupDisplayName (group, row)), groups.indexOf (group) + 1, &undoManager);
}

// Inserts the copies below the lowest selected row on screen, or after the last group without a
// selection, and then selects them.
void QVSampleEditorGroupListBox::pasteGroups()
{
    if (groupClipboard.isEmpty())
        return;

    const auto selected = getSelectedGroupRows();
    const auto count = countGroups (groups);
    auto insertionRow = count;

    if (! selected.isEmpty())
    {
        auto highest = selected.getFirst();

        for (const auto row : selected)
            highest = juce::jmax (highest, row);

        // With five groups and rows 1 and 3 selected, the insertion row is 4. With row 4 selected
        // it is 5, equal to the count, which means after the last group.
        insertionRow = juce::jmin (highest + 1, count);
    }

    // The child position of the insertion row: before the group shown there, else after the
    // last group.
    int position = groups.getNumChildren();

    // Other children may stand between the groups, so the row can't serve as a child position; the
    // position is taken from a neighbouring group.
    if (insertionRow < count)
        position = groups.indexOf (findGroupByIndex (groups, insertionRow));
    else if (count > 0)
        position = groups.indexOf (findGroupByIndex (groups, count - 1)) + 1;

    undoManager.beginNewTransaction ("Paste Groups");

    const auto clipboard = groupClipboard;

    for (int i = 0; i < clipboard.size(); ++i)
    {
        const auto& source = clipboard.getReference (i);
        // Each copy is in the tree before the next is named, so two clipboard groups both called
        // "Lead" become "Lead Copy" and "Lead Copy 2". Adding i keeps the clipboard's order.
        groups.addChild (copyGroupWithUniqueName (source, source.getProperty (id::name, "Group").toString()), position + i,
                         &undoManager);
    }

    refreshRows();
    juce::SparseSet<int> pasted;
    // The end is exclusive: two groups pasted at row 4 select rows 4 and 5.
    pasted.addRange ({ insertionRow, insertionRow + clipboard.size() });
    table.setSelectedRows (pasted);
}

// Moves the zones of the selected groups into the topmost one and removes the others, after a
// confirmation. Fewer than two selected rows leave nothing to merge.
void QVSampleEditorGroupListBox::mergeSelectedGroups()
{
    auto rows = getSelectedGroupRows();

    if (rows.size() < 2)
        return;

    // Both the choice of target and the removal loop rely on ascending order.
    rows.sort();
    const auto target = findGroupByIndex (groups, rows.getFirst());
    const auto question = "Merge " + juce::String (rows.size()) + " groups into \"" + groupDisplayName (target, rows.getFirst())
                        + "\"?\n\nOnly samples are kept - each other group's own effects and settings will be discarded.";

    juce::WeakReference<QVSampleEditorGroupListBox> weakThis (this);

    auto dialog = std::make_shared<QVYesNoModal> (question, "Yes", "No", [weakThis, rows] (bool yes)
    {
        auto* list = weakThis.get();

        if (! yes || list == nullptr)
            return;

        auto& groupsTree = list->groups;
        auto& undo = list->undoManager;
        auto mergeTarget = findGroupByIndex (groupsTree, rows.getFirst());

        if (! mergeTarget.isValid())
            return;

        undo.beginNewTransaction ("Merge Groups");

        // Goes from the highest row down so that removing a group doesn't shift the rows still to
        // come: for rows 1, 3 and 4, group 4 goes first, then 3, and 1 is the target. Index 0 is
        // left out for that reason.
        for (int i = rows.size() - 1; i >= 1; --i)
        {
            auto source = findGroupByIndex (groupsTree, rows[i]);

            if (! source.isValid() || source == mergeTarget)
                continue;

            // Backwards again, since each removal shifts the children after it.
            for (int c = source.getNumChildren() - 1; c >= 0; --c)
            {
                auto zone = source.getChild (c);

                // Children that are not zones stay in the source and disappear with it; undoing
                // the merge restores them.
                if (! isZone (zone))
                    continue;

                // An element can have only one parent, so it leaves the old one before joining the
                // new one. Both steps are recorded in the same transaction.
                source.removeChild (zone, &undo);
                mergeTarget.appendChild (zone, &undo);
            }

            groupsTree.removeChild (source, &undo);
        }

        list->refreshRows();
        // Without this the target might already be the only selected row, and selecting it again
        // would notify nobody although its zones have changed.
        list->table.deselectAllRows();

        if (const auto row = indexOfGroup (groupsTree, mergeTarget); row >= 0)
            list->table.selectRow (row);
    }, false);

    modalManager.showModal (dialog, 340, 170);
}

// Serves both the Delete key and the menu's delete command. The row passed in is unused, as the
// whole selection is deleted.
void QVSampleEditorGroupListBox::deleteKeyPressed (int)
{
    const auto selected = getSelectedGroups();

    if (selected.isEmpty())
        return;

    const auto question = "Are you sure you want to delete\n "
                        + (selected.size() == 1 ? juce::String ("this group? Any samples under\nthis groups will be deleted as well.")
                                                : "these " + juce::String (selected.size())
                                                      + " groups? Any samples under\nthese groups will be deleted as well.");

    juce::WeakReference<QVSampleEditorGroupListBox> weakThis (this);

    // Captures the groups themselves, so the ones named in the question are deleted even if row
    // numbers have changed by the time of the answer.
    auto dialog = std::make_shared<QVYesNoModal> (question, "Yes", "No", [weakThis, selected] (bool yes)
    {
        auto* list = weakThis.get();

        if (! yes || list == nullptr)
            return;

        for (auto group : selected)
            if (auto parent = group.getParent(); parent.isValid())
                parent.removeChild (parent.indexOf (group), &list->undoManager);

        // The old row numbers would now point at other groups.
        list->table.deselectAllRows();
    }, false);

    modalManager.showModal (dialog, 300, 110);
}

//==============================================================================
void QVSampleEditorGroupListBox::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The listener hears property changes from the whole subtree, zones included; this filter
    // keeps those edits from refreshing the list.
    if (tree.hasType (id::group) && property == id::name)
        refreshFromTreeChange();
}

// Not limited to groups, because an added zone changes the count and possibly the marker colour in
// its group's row. The same holds for removal.
void QVSampleEditorGroupListBox::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    refreshFromTreeChange();
}

void QVSampleEditorGroupListBox::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    refreshFromTreeChange();
}
