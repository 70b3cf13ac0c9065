#pragma once

#include "library/browser/QVFileBrowserDetail.h"
#include "library/browser/QVFileBrowserTreeViewItem.h"
#include "library/database/QVDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVFileManager;
class QVModalManager;

// The library screen's page of installed sample libraries: the sample-library folder as a
// tree of folders, libraries, their presets and preset-menu groups, built lazily as items
// open; a search box that filters the tree through the database's search index (on
// Return); a new-folder button; a menu to rescan or show the folder; and a detail panel
// for the selected library. It keeps the database in step with every rename, move, delete
// and marking it makes, and hands what the user opens to its listeners.
//
// Dialog answers and menu choices arrive after the tree may have been rebuilt, so they work
// on copies of the item's data and find items again by their place in the tree.
// Message thread only.
class QVFileBrowser : public juce::Component,
                      public QVFileBrowserDetail::Listener,
                      public QVFileBrowserTreeViewItem::Listener,
                      public juce::DragAndDropContainer,
                      public juce::Button::Listener,
                      public juce::TextEditor::Listener,
                      public QVDatabase::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record) = 0;
        virtual void loadPreset (const juce::File& preset, const QVPresetRecord& record) = 0;
    };

    // Menu ids of the menu button.
    enum MenuId { rescanId = 1, showFolderId = 2 };

    QVFileBrowser (QVModalManager& modalManager, QVDatabase& database, QVFileManager& fileManager);
    ~QVFileBrowser() override;

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

    // Runs the search again and rebuilds the item's part of the tree, keeping which items
    // are open and selected. For the root, the sample-library folder is read again first,
    // so a folder newly chosen in the preferences shows.
    void refreshTree (QVFileBrowserTreeViewItem* item);
    void refreshTree()  { refreshTree (&rootItem); }

    // The answers of the menu button and the new-folder dialog.
    void handleMenuResult (int result);
    void createFolder (const juce::String& typedName);

    juce::TreeView& getTree() noexcept                    { return tree; }
    QVFileBrowserTreeViewItem& getRootItem() noexcept     { return rootItem; }
    QVFileBrowserDetail& getDetail() noexcept             { return detail; }
    const juce::File& getDetailFile() const noexcept      { return detailFile; }
    juce::TextEditor& getSearchBox() noexcept             { return searchBox; }
    juce::ImageButton& getNewFolderButton() noexcept      { return newFolderButton; }
    juce::ImageButton& getMenuButton() noexcept           { return menuButton; }
    const juce::Array<juce::File>& getMatchedLibraries() const noexcept { return matchedLibraries; }
    const juce::Array<juce::File>& getMatchedFolders() const noexcept   { return matchedFolders; }

    // The text a typed folder or library name is refused with.
    static constexpr const char* unusableNameMessage = "That name cannot be used here.";
    static constexpr const char* trashFailedMessage = "The folder could not be moved to the Trash.";

    void paint (juce::Graphics& g) override;
    void resized() override;

    // QVFileBrowserTreeViewItem::Listener
    void folderSelected (const juce::File& folder) override;
    void folderDeselected (const juce::File& folder) override;
    void loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record) override;
    void loadPreset (const juce::File& preset, const QVPresetRecord& record) override;
    QVSampleLibraryRecord toggleSampleLibraryFavorite (int sampleLibraryId) override;
    QVPresetRecord togglePresetFavorite (int presetId) override;
    void sampleLibrarySelected (const juce::File& library, const QVSampleLibraryRecord& record) override;
    void sampleLibraryDeselected (const juce::File& library) override;
    void showRenameDialogBoxForThisItem (QVFileBrowserTreeViewItem* item) override;
    void turnSampleLibraryIntoFolder (QVFileBrowserTreeViewItem* item) override;
    void markFolderAsSampleLibrary (QVFileBrowserTreeViewItem* item) override;
    void showDeleteDialogBoxForThisItem (QVFileBrowserTreeViewItem* item) override;
    void itemMoved (const juce::File& oldFile, const juce::File& newFile, int sampleLibraryId) override;

    // juce::Button::Listener, juce::TextEditor::Listener
    void buttonClicked (juce::Button* button) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    // QVDatabase::Listener
    void rowAdded (int) override {}
    void sampleLibraryRemoved (int sampleLibraryId) override;
    void allSampleLibrariesRemoved() override;

    // A rescan has ended: the results of the current search are read again.
    void searchIndexRebuilt() override;

    // What a rename or delete answer works on: the item as it was when its dialog opened.
    struct ItemCopy
    {
        int kind = 0;
        int id = 0;
        juce::File file;
        QVSampleLibraryRecord libraryRecord;
        juce::String parentIdentifier;   // empty when the item had no parent
    };

    static ItemCopy copyOf (const QVFileBrowserTreeViewItem& item);

    // The rename and delete answers, as the dialogs give them.
    void renameItem (const ItemCopy& item, const juce::String& typedName);
    void deleteItem (const ItemCopy& item);

private:
    // The item at that place in the tree now; the root when it is gone.
    QVFileBrowserTreeViewItem* findItem (const juce::String& identifier);

    // Fills the matched lists for the text below the folder: folders, then libraries and
    // the libraries of matched presets with their ancestors.
    void runSearchQueries (const juce::String& text, const juce::File& searchFolder);
    void addAncestors (const juce::File& start, const juce::File& searchFolder);

    // A typed name that would leave the folder, name nothing, or replace an existing entry
    // is refused (with a message); true when the name can be used for the target.
    bool checkTypedName (const juce::String& typedName, const juce::File& target);

    void afterDelete (const ItemCopy& item);

    // The detail panel shows a library that is selected in the tree, or nothing: after a
    // refresh (a search may have left no item selected) it follows what is still selected.
    void showDetailOfSelection();

    void showNewFolderDialog();
    void showFolderMenu();

    juce::ListenerList<Listener> listeners;
    QVDatabase& database;
    QVModalManager& modalManager;
    QVFileManager& fileManager;
    juce::File detailFile;
    QVFileBrowserDetail detail;
    juce::TreeView tree { "Sample List" };
    juce::Array<juce::File> matchedLibraries, matchedFolders;
    QVFileBrowserTreeViewItem rootItem;
    juce::ImageButton newFolderButton;
    juce::ImageButton menuButton;
    juce::TextEditor searchBox { "Search Box" };
    juce::String lastSearchText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFileBrowser)
};
