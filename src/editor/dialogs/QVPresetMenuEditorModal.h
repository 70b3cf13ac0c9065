#pragma once

#include "editor/dialogs/QVPresetMenuTreeViewItem.h"
#include "loading/QVPresetMenuNode.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <memory>

class QVModalManager;

// Arranges a library's preset menu: one tree under "All Presets" holding the menu's
// sub-menus and presets together with every preset file of the folder that no menu lists
// yet. Sub-menus are added, renamed and deleted from a right-click menu, presets and
// sub-menus are dragged between menus, and "Save" writes the menu into the folder's
// "QVLibraryInfo.xml", keeping everything else the file holds. Nothing reaches the disk
// before "Save"; preset files are never touched. Message thread only.
class QVPresetMenuEditorModal : public QVModal,
                                public juce::DragAndDropContainer,
                                public juce::Button::Listener
{
public:
    QVPresetMenuEditorModal (QVModalManager& modalManager, const juce::File& libraryFolder);
    ~QVPresetMenuEditorModal() override;

    // The node at a path of child indices from the root (the empty path is the root); null
    // when an index is out of range or a step passes through a preset.
    QVPresetMenuNode* findNode (const juce::Array<int>& path);

    // Re-lists the folder's preset files that no menu entry names, sorted by full path.
    void rescanUnassignedPresets();

    // Rebuilds the rows from the menu, keeping which menus are open.
    void refreshTree();

    void promptAddSubMenu (const juce::Array<int>& path);
    void promptRenameMenu (const juce::Array<int>& path);
    void promptDeleteNode (const juce::Array<int>& path);

    // Removes the entry at the path (a sub-menu with everything in it); its presets become
    // unassigned.
    void deleteNode (const juce::Array<int>& path);

    // As deleteNode, for a preset entry only.
    void removePresetFromMenu (const juce::Array<int>& path);

    // A drag with that description let go over the row.
    void handleDrop (const QVPresetMenuTreeViewItem& target, const juce::String& description);

    // Writes the menu into the folder's information file and closes the dialog; a file
    // that cannot be written is told and the dialog stays open with its edits.
    void save();

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    const QVPresetMenuNode& getRootNode() const noexcept               { return rootNode; }
    const juce::Array<juce::File>& getUnassignedPresets() const noexcept { return unassignedPresets; }
    const juce::File& getLibraryFolder() const noexcept               { return libraryFolder; }
    juce::TreeView& getTreeView() noexcept                             { return *treeView; }
    QVPresetMenuTreeViewItem& getRootItem() noexcept                   { return *rootItem; }
    juce::TextButton& getAddSubMenuButton() noexcept                   { return addSubMenuButton; }
    juce::TextButton& getSaveButton() noexcept                         { return saveButton; }
    juce::TextButton& getCancelButton() noexcept                       { return cancelButton; }

    // The library information file inside the library folder.
    static constexpr const char* libraryInfoFileName = "QVLibraryInfo.xml";

private:
    void dropUnassignedPreset (const juce::Array<int>& targetMenu, const juce::String& file);
    void dropMenuNode (const juce::Array<int>& source, juce::Array<int> target);

    QVModalManager& modalManager;
    juce::File libraryFolder;
    QVPresetMenuNode rootNode;
    juce::Array<juce::File> unassignedPresets;
    std::unique_ptr<juce::TreeView> treeView;
    std::unique_ptr<QVPresetMenuTreeViewItem> rootItem;   // the tree does not own it
    QVLabel titleLabel { "presetMenuEditorTitle", "MANAGE PRESET MENU" };
    QVLabel hintLabel { "presetMenuEditorHint",
                        "Presets not in any menu show up automatically at the top level. Drag a preset into a menu, "
                        "or right-click \"All Presets\"/a menu to add one." };
    juce::TextButton addSubMenuButton { "Add Sub-Menu..." };
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPresetMenuEditorModal)
};
