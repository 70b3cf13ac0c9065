/*
 * Shows the dialog's menu as tree rows and passes what the user does on a row back to the dialog.
 * A row keeps a path or a file and asks the dialog for the node whenever it needs a name, a kind
 * or children, and rebuildSubItems makes the rows beneath it from the same source. Context
 * commands and drops end in dialog methods that may edit the menu and rebuild the rows, so a row
 * can be deleted during a call it made itself.
 */
#include "editor/dialogs/QVPresetMenuTreeViewItem.h"

#include "editor/dialogs/QVPresetMenuEditorModal.h"

#include <algorithm>
#include <vector>

namespace
{
    // The dialog tests drops against its own copies of these two prefixes, so a change here has to
    // be made there as well.
    const char* const itemMenuNodePrefix = "PresetMenuNode:";
    const char* const itemUnassignedPrefix = "UnassignedPreset:";

    // Numbered from 1 because a pop-up menu reports 0 when it is dismissed without a choice.
    enum ContextCommand
    {
        addSubMenuCommand = 1,
        renameCommand = 2,
        deleteCommand = 3,
        removeFromMenuCommand = 4
    };
}

QVPresetMenuTreeViewItem::QVPresetMenuTreeViewItem (QVPresetMenuEditorModal& editor, const juce::Array<int>& nodePath)
    : owner (editor), path (nodePath)
{
}

// The path stays empty, just like the root's. Code that uses the path therefore has to test
// isUnassigned first, or it would take this row for the root.
QVPresetMenuTreeViewItem::QVPresetMenuTreeViewItem (QVPresetMenuEditorModal& editor, const juce::File& file)
    : owner (editor), isUnassigned (true), unassignedFile (file)
{
}

bool QVPresetMenuTreeViewItem::mightContainSubItems()
{
    if (isUnassigned)
        return false;

    if (isRoot())
        return true;

    const auto* node = owner.findNode (path);
    // A menu without entries still answers true, so it is shown as a row that can be opened.
    return node != nullptr && node->isMenu();
}

juce::String QVPresetMenuTreeViewItem::getUniqueName() const
{
    // The tree matches saved open rows to rebuilt ones by this text. The differing prefixes keep a
    // file's row apart from a menu entry's.
    if (isUnassigned)
        return "UnassignedFile_" + unassignedFile.getFullPathName();

    if (isRoot())
        return "PresetMenuNode_ROOT";

    const auto* node = owner.findNode (path);
    return "PresetMenuNode_" + (node != nullptr ? node->name : juce::String());
}

void QVPresetMenuTreeViewItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen)
        rebuildSubItems();
}

juce::String QVPresetMenuTreeViewItem::getDisplayText() const
{
    if (isUnassigned)
        return unassignedFile.getFileNameWithoutExtension();

    if (isRoot())
        return "All Presets";

    const auto* node = owner.findNode (path);
    return node != nullptr ? node->name : juce::String();
}

void QVPresetMenuTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    g.fillAll (isSelected() ? juce::Colour (0xffadd8e6) : juce::Colours::white.withAlpha (0.7f));
    g.setColour (juce::Colours::black);

    auto font = g.getCurrentFont().withHeight ((float) height * 0.7f);

    // Without this test the empty path of an unassigned preset would find the root node, and the
    // preset would be drawn bold like a menu.
    if (! isUnassigned)
    {
        const auto* node = owner.findNode (path);
        font.setBold (isRoot() || (node != nullptr && node->isMenu()));
    }

    g.setFont (font);
    g.drawText (getDisplayText(), 5, 0, width, height, juce::Justification::centredLeft, true);
}

void QVPresetMenuTreeViewItem::itemClicked (const juce::MouseEvent& event)
{
    // The release at the end of a drag must not open a menu on top of the drop.
    if (isUnassigned || event.mouseWasDraggedSinceMouseDown())
        return;

    // Ctrl counts too, because Ctrl-click is the secondary click on macOS.
    if (event.mods.isRightButtonDown() || event.mods.isCtrlDown())
        showContextMenu (event.eventComponent);
}

juce::PopupMenu QVPresetMenuTreeViewItem::getContextMenu()
{
    juce::PopupMenu menu;

    if (isUnassigned)
        return menu;

    const auto* node = owner.findNode (path);

    if (isRoot() || (node != nullptr && node->isMenu()))
    {
        menu.addItem (addSubMenuCommand, "Add Sub-Menu...");

        // The root can take new sub-menus but is not an entry itself, so it offers neither a new
        // name nor deletion.
        if (! isRoot())
        {
            menu.addItem (renameCommand, "Rename...");
            menu.addItem (deleteCommand, "Delete");
        }
    }
    else if (node != nullptr)
    {
        menu.addItem (removeFromMenuCommand, "Remove from Menu");
    }

    return menu;
}

void QVPresetMenuTreeViewItem::performContextMenuCommand (int commandId)
{
    // Acts on the path the menu was built for: the row itself may be gone by now.
    switch (commandId)
    {
        case addSubMenuCommand:     owner.promptAddSubMenu (path); break;
        case renameCommand:         owner.promptRenameMenu (path); break;
        case deleteCommand:         owner.promptDeleteNode (path); break;
        case removeFromMenuCommand: owner.removePresetFromMenu (path); break;
        default: break;
    }
}

void QVPresetMenuTreeViewItem::showContextMenu (juce::Component* clickedComponent)
{
    auto menu = getContextMenu();

    // Also the case for a row whose path no longer leads to a node: there is nothing to offer, so
    // no empty pop-up appears.
    if (menu.getNumItems() == 0)
        return;

    // The rows are rebuilt after every edit, so the answer goes to the dialog with the path
    // read now, never to this row.
    juce::Component::SafePointer<QVPresetMenuEditorModal> safeOwner (&owner);
    const auto menuPath = path;

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (clickedComponent).withMousePosition(),
                        [safeOwner, menuPath] (int result)
                        {
                            if (safeOwner == nullptr || result == 0)
                                return;

                            // A temporary row outside the tree, built from the copied path,
                            // carries out the command, so the clicked row may already be deleted.
                            QVPresetMenuTreeViewItem target (*safeOwner, menuPath);
                            target.performContextMenuCommand (result);
                        });
}

juce::var QVPresetMenuTreeViewItem::getDragSourceDescription()
{
    if (isUnassigned)
        return itemUnassignedPrefix + unassignedFile.getFullPathName();

    // A void description tells the tree view that the row cannot be dragged.
    if (isRoot())
        return {};

    juce::StringArray indices;

    // The path {2, 0, 3} is sent as "PresetMenuNode:2,0,3", which handleDrop splits again at the
    // commas.
    for (auto index : path)
        indices.add (juce::String (index));

    return itemMenuNodePrefix + indices.joinIntoString (",");
}

bool QVPresetMenuTreeViewItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    if (isUnassigned)
        return false;

    const auto description = details.description.toString();
    return description.startsWith (itemMenuNodePrefix) || description.startsWith (itemUnassignedPrefix);
}

// The drop may rebuild the rows and delete this one, so nothing that uses the row may follow the
// call.
void QVPresetMenuTreeViewItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int)
{
    // A dropped entry always goes to the end of its new menu, wherever it was let go.
    owner.handleDrop (*this, details.description.toString());
}

void QVPresetMenuTreeViewItem::rebuildSubItems()
{
    // Deletes the old rows, so any pointer to one of them is dead from here on.
    clearSubItems();

    if (isUnassigned)
        return;

    const auto* node = owner.findNode (path);

    if (node == nullptr)
        return;

    const auto addNodeItem = [this, node] (int index)
    {
        auto childPath = path;
        childPath.add (index);
        auto* item = new QVPresetMenuTreeViewItem (owner, childPath);
        addSubItem (item);

        // Menus are filled right away at every depth, open or not, so the whole tree of rows
        // exists after one call on the root.
        if (node->children[(size_t) index].isMenu())
            item->rebuildSubItems();
    };

    if (! isRoot())
    {
        for (int i = 0; i < (int) node->children.size(); ++i)
            addNodeItem (i);

        return;
    }

    struct Entry
    {
        juce::String name;
        int index = -1;      // of a menu entry; -1 for an unassigned preset
        juce::File file;
    };

    std::vector<Entry> entries;

    for (int i = 0; i < (int) node->children.size(); ++i)
        entries.push_back ({ node->children[(size_t) i].name, i, {} });

    for (const auto& file : owner.getUnassignedPresets())
        entries.push_back ({ file.getFileNameWithoutExtension(), -1, file });

    // Menu entries were added before the files, and a stable sort keeps that order among equal
    // names. Each entry carries its index through the sort, so its path still fits the menu: with
    // [Pads, Bass] stored, Bass is shown first, but its row has the path {1}.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        return a.name.compareIgnoreCase (b.name) < 0;
    });

    for (const auto& entry : entries)
    {
        if (entry.index >= 0)
            addNodeItem (entry.index);
        else
            addSubItem (new QVPresetMenuTreeViewItem (owner, entry.file));
    }
}
