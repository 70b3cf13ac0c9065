#pragma once

#include "library/database/QVPresetRecord.h"
#include "library/database/QVSampleLibraryRecord.h"
#include "loading/QVPresetMenuNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVDatabase;

// One row of the file browser's tree: the hidden root (the sample-library folder), a
// folder, a sample library, a preset, or a menu of a library's preset menu. An item's
// children are made from disk and the database when it is opened, and made again at every
// re-opening; the rows it shows are copies taken then. Message thread only.
class QVFileBrowserTreeViewItem : public juce::TreeViewItem
{
public:
    enum Kind
    {
        Root = 0,
        Folder = 1,
        SampleLibrary = 2,
        Preset = 3,
        PresetMenuGroup = 4
    };

    // What the item tells the file browser. The three operations that take the item use
    // it only while they are called: it may be deleted by any tree refresh afterwards.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void folderSelected (const juce::File& folder) = 0;
        virtual void folderDeselected (const juce::File& folder) = 0;
        virtual void sampleLibrarySelected (const juce::File& library, const QVSampleLibraryRecord& record) = 0;
        virtual void sampleLibraryDeselected (const juce::File& library) = 0;
        virtual void loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record) = 0;
        virtual void loadPreset (const juce::File& preset, const QVPresetRecord& record) = 0;
        virtual void itemMoved (const juce::File& oldFile, const juce::File& newFile, int sampleLibraryId) = 0;
        virtual void showRenameDialogBoxForThisItem (QVFileBrowserTreeViewItem* item) = 0;
        virtual void showDeleteDialogBoxForThisItem (QVFileBrowserTreeViewItem* item) = 0;
        virtual void turnSampleLibraryIntoFolder (QVFileBrowserTreeViewItem* item) = 0;
        virtual void markFolderAsSampleLibrary (QVFileBrowserTreeViewItem* item) = 0;
        virtual QVSampleLibraryRecord toggleSampleLibraryFavorite (int sampleLibraryId) = 0;
        virtual QVPresetRecord togglePresetFavorite (int presetId) = 0;
    };

    // Context-menu item ids.
    enum MenuId
    {
        renameId = 1,
        deleteId = 2,
        markAsLibraryId = 3,
        turnIntoFolderId = 4,
        loadId = 5,
        favouriteId = 6
    };

    // A library's name is shown with " [Sample Library]" after it, a preset's with " [Preset]".
    QVFileBrowserTreeViewItem (Listener* listener, QVDatabase* database, const juce::File& file,
                               const QVSampleLibraryRecord& libraryRecord, const QVPresetRecord& presetRecord,
                               int kind, int id, const juce::String& name, const juce::String& searchText,
                               const juce::Array<juce::File>* matchedLibraries, const juce::Array<juce::File>* matchedFolders,
                               const QVPresetMenuNode& menuNode);

    int getKind() const noexcept                                 { return kind; }
    void setKind (int newKind) noexcept                          { kind = newKind; }
    int getId() const noexcept                                   { return id; }
    const juce::String& getName() const noexcept                 { return name; }
    const juce::File& getFile() const noexcept                   { return file; }
    void setFile (const juce::File& newFile)                     { file = newFile; }
    const QVSampleLibraryRecord& getLibraryRecord() const noexcept { return libraryRecord; }
    const QVPresetRecord& getPresetRecord() const noexcept       { return presetRecord; }
    const juce::String& getSearchText() const noexcept           { return searchText; }
    void setSearchText (const juce::String& text)                { searchText = text; }

    // The item's menu as it would be shown now; empty for the root and menu groups.
    juce::PopupMenu buildContextMenu() const;

    // Shows the menu at the mouse, next to the target; the choice is carried out on the
    // item found again by its place in the tree, if it is still there.
    void showItemContextMenu (juce::Component* target);

    // Carries out a menu choice (0, a dismissed menu, does nothing).
    void handleMenuResult (int result);

    // juce::TreeViewItem
    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void itemOpennessChanged (bool isNowOpen) override;
    int getItemHeight() const override  { return 20; }
    bool canBeSelected() const override { return kind != Root; }
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemClicked (const juce::MouseEvent& event) override;
    void itemDoubleClicked (const juce::MouseEvent& event) override;
    void itemSelectionChanged (bool isNowSelected) override;
    juce::var getDragSourceDescription() override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int insertIndex) override;

    // The favourite star's pictures, 100 x 100 black on transparent.
    static juce::Image getStarImage (bool filled);

    // The library's row brought in line with the name and version its information file
    // states (written to the database); the row unchanged when the folder has no such file.
    static QVSampleLibraryRecord correctedFromLibraryInfo (QVDatabase& database, const juce::File& library,
                                                           const QVSampleLibraryRecord& row);

private:
    // Children of the kinds that can hold them, as the tree model lists them.
    void addFolderChildren();
    void addLibraryChildren();
    void addMenuEntries (const QVPresetMenuNode& node);

    // Records the preset when it has no row yet and appends its item; checkSearch false
    // for the loose presets of a folder, which the folder's own test let through.
    void addPresetItem (const juce::File& presetFile, const juce::String& testedName, int libraryId,
                        const juce::String& productId, const juce::String& libraryName, bool checkSearch);

    void addChild (const juce::File& childFile, const QVSampleLibraryRecord& library, const QVPresetRecord& preset,
                   int childKind, int childId, const juce::String& childName, const QVPresetMenuNode& node);

    bool searchIsActive() const noexcept  { return searchText.isNotEmpty(); }
    void toggleFavourite();

    QVDatabase* database;
    int kind;
    int id;
    juce::String name;
    juce::File file;
    QVSampleLibraryRecord libraryRecord;
    QVPresetRecord presetRecord;
    Listener* listener;
    juce::String searchText;
    const juce::Array<juce::File>* matchedLibraries;
    const juce::Array<juce::File>* matchedFolders;
    QVPresetMenuNode menuNode;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFileBrowserTreeViewItem)
};
