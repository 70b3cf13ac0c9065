#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVPresetMenuEditorModal;

// One row of the preset-menu editor's tree: either the menu node at a path of child
// indices (the empty path is the root, "All Presets"), or one preset file that no menu
// lists yet. Rows hold no node of their own: they look their node up in the dialog each
// time, so an edit followed by a rebuild can never leave a row pointing at a freed node.
// Message thread only.
class QVPresetMenuTreeViewItem : public juce::TreeViewItem
{
public:
    // A row for the menu node at the path.
    QVPresetMenuTreeViewItem (QVPresetMenuEditorModal& owner, const juce::Array<int>& path);

    // A row for a preset file outside every menu.
    QVPresetMenuTreeViewItem (QVPresetMenuEditorModal& owner, const juce::File& unassignedFile);

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& event) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;

    // Replaces the row's sub-rows with the entries of its menu: in menu order below a
    // sub-menu; at the root the menu's entries and the unassigned presets together, sorted
    // by name ignoring case (equal names keep menu entries first).
    void rebuildSubItems();

    // The right-click menu of the row (empty for an unassigned preset), and what each of
    // its commands does.
    juce::PopupMenu getContextMenu();
    void performContextMenuCommand (int commandId);
    void showContextMenu (juce::Component* clickedComponent);

    // The text the row shows.
    juce::String getDisplayText() const;

    const juce::Array<int>& getPath() const noexcept     { return path; }
    bool isUnassignedPreset() const noexcept             { return isUnassigned; }
    const juce::File& getUnassignedFile() const noexcept { return unassignedFile; }
    bool isRoot() const noexcept                         { return ! isUnassigned && path.isEmpty(); }

private:
    QVPresetMenuEditorModal& owner;
    juce::Array<int> path;
    bool isUnassigned = false;
    juce::File unassignedFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPresetMenuTreeViewItem)
};
