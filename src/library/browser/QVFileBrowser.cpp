/*
 * Runs the page that shows the sample-library folder as a searchable tree and carries out the
 * folder and library changes asked for there. Changes end in refreshTree, which refills the two
 * matched lists from the search index, hands the search text to the root item, then closes and
 * reopens part of the tree. Renames and conversions between folder and library touch the disk
 * first and the database after, then look the parent item up again by its identifier, because a
 * database notification can rebuild the tree midway. detailFile decides whether the right half of
 * the page is laid out for the detail panel.
 */
#include "library/browser/QVFileBrowser.h"

#include "library/browser/QVFileBrowserArt.h"
#include "library/database/QVLibraryInfoFile.h"
#include "loading/QVFileManager.h"
#include "shared/QVLogger.h"
#include "shared/QVDesktop.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"

#include <set>

namespace
{
    constexpr const char* libraryInfoFileName = "QVLibraryInfo.xml";
    constexpr int maxAncestorLevels = 10;

    void logBrowserError (const juce::String& text)
    {
        QVLogger::getInstance()->logError (text);
    }

    juce::File localFileOf (const juce::URL& url)
    {
        // A URL that is not a local file gives an empty File, which runSearchQueries tests for
        // before it uses the folder.
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    // A database call whose failure is reported by throwing: logged as the database logs
    // its own failures; false then.
    template <typename Call>
    bool runDatabaseCall (Call&& call)
    {
        // Both handlers are needed, because a thrown object need not derive from std::exception;
        // without the second one it would escape into the message-thread callback that made the
        // call.
        try
        {
            call();
            return true;
        }
        catch (const std::exception& e)
        {
            QVLogger::getInstance()->logWarning ("SQLite error: " + juce::String (e.what()));
        }
        catch (...)
        {
            QVLogger::getInstance()->logWarning ("Unknown SQLite unknown error");
        }

        return false;
    }

    // A folder move that never replaces what is already at the target.
    bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
    {
        // The exists test comes first because moveFileTo deletes a file that is already at the
        // target. False covers both a taken target and a failed move; the callers then carry on
        // with the folder at its old path.
        return ! to.exists() && from.moveFileTo (to);
    }
}

// The root item is given the addresses of matchedLibraries and matchedFolders, so both must
// outlive it; they are declared before rootItem and therefore destroyed after it. The tree is
// filled once before the browser registers with the database, so no database notification reaches
// it through that registration while it is still being set up.
QVFileBrowser::QVFileBrowser (QVModalManager& dialogs, QVDatabase& databaseToUse, QVFileManager& files)
    : database (databaseToUse),
      modalManager (dialogs),
      fileManager (files),
      rootItem (this, &databaseToUse, files.getSampleLibraryDirectory(), {}, {}, QVFileBrowserTreeViewItem::Root, 0, {}, {},
                &matchedLibraries, &matchedFolders, {})
{
    tree.setRootItem (&rootItem);
    tree.setRootItemVisible (false);
    tree.setMultiSelectEnabled (true);
    addAndMakeVisible (tree);

    QVFileBrowserArt::setButtonImage (newFolderButton, QVFileBrowserArt::getNewFolder());
    newFolderButton.addListener (this);
    addAndMakeVisible (newFolderButton);

    searchBox.setMultiLine (false);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xff808080));
    searchBox.setTextToShowWhenEmpty ("Search", juce::Colour (0xffd3d3d3));
    searchBox.addListener (this);
    addAndMakeVisible (searchBox);

    QVFileBrowserArt::setButtonImage (menuButton, QVFileBrowserArt::getMenuBars());
    addAndMakeVisible (menuButton);
    menuButton.addListener (this);

    detail.addListener (this);
    // Added as a hidden child: it becomes visible once a library is selected.
    addChildComponent (detail);

    lastSearchText = {};
    refreshTree (&rootItem);

    database.addListener (this);
}

// The registrations are undone first, so no listener call arrives while the tree is taken apart.
// tree is declared before rootItem and so is destroyed after it; if it kept its root until then,
// it would be left pointing at a destroyed item.
QVFileBrowser::~QVFileBrowser()
{
    newFolderButton.removeListener (this);
    menuButton.removeListener (this);
    searchBox.removeListener (this);
    detail.removeListener (this);
    database.removeListener (this);

    // The tree must not outlive its root's children.
    tree.setRootItem (nullptr);
    rootItem.clearSubItems();
}

//==============================================================================
void QVFileBrowser::refreshTree (QVFileBrowserTreeViewItem* item)
{
    if (item == nullptr)
        item = &rootItem;

    if (item == &rootItem)
        rootItem.setFile (fileManager.getSampleLibraryDirectory());

    // Emptied in place, since the root item holds pointers to these two arrays. Without a search
    // text both stay empty.
    matchedFolders.clearQuick();
    matchedLibraries.clearQuick();

    if (lastSearchText.isNotEmpty())
        runSearchQueries (lastSearchText, rootItem.getFile());

    rootItem.setSearchText (lastSearchText);

    // The state must be taken before the item is closed, as it records which items are open and
    // selected, and the scroll position. Closing the item and restoring the state makes its lazily
    // built children be created afresh. If no state can be had, the item is just opened.
    const auto state = tree.getOpennessState (true);
    item->setOpen (false);

    if (state != nullptr)
        tree.restoreOpennessState (*state, true);
    else
        item->setOpen (true);

    // The owner test skips an item that is not attached to this tree at the moment, which could
    // not be scrolled to.
    if (tree.getNumSelectedItems() > 0)
        if (auto* first = tree.getSelectedItem (0); first != nullptr && first->getOwnerView() == &tree)
            tree.scrollToKeepItemVisible (first);

    showDetailOfSelection();
}

// Prefers the library the panel already shows, as long as it is still selected, and takes the
// first selected library otherwise. With A and B selected and detailFile at B, the panel stays on
// B and is not set again; once detailFile no longer matches either, A is loaded into it.
void QVFileBrowser::showDetailOfSelection()
{
    QVFileBrowserTreeViewItem* shown = nullptr;
    QVFileBrowserTreeViewItem* firstLibrary = nullptr;

    for (int i = 0; i < tree.getNumSelectedItems(); ++i)
    {
        auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (tree.getSelectedItem (i));

        if (item == nullptr || item->getKind() != QVFileBrowserTreeViewItem::SampleLibrary)
            continue;

        if (firstLibrary == nullptr)
            firstLibrary = item;

        if (item->getFile() == detailFile)
            shown = item;
    }

    if (shown == nullptr && firstLibrary != nullptr)
    {
        detailFile = firstLibrary->getFile();
        detail.setItem (firstLibrary->getFile(), firstLibrary->getLibraryRecord());
    }

    // paint and resized both read detailFile to choose between full and half width, so it has to
    // be settled before the layout below runs.
    const auto showing = shown != nullptr || firstLibrary != nullptr;

    if (! showing)
        detailFile = juce::File();

    detail.setVisible (showing);
    resized();
}

// Adds to the matched lists without clearing them; refreshTree clears them beforehand, while
// itemMoved adds to what is there. A matched library brings its ancestor folders along, so that
// the path down to it matches too. A matched preset counts only through the library it belongs to.
void QVFileBrowser::runSearchQueries (const juce::String& text, const juce::File& searchFolder)
{
    for (const auto& row : database.searchIndexedPresets (text, QVDatabase::folderKind, searchFolder))
        matchedFolders.addIfNotAlreadyThere (juce::File (row.path));

    for (const auto& row : database.searchIndexedPresets (text, QVDatabase::libraryKind, searchFolder))
    {
        const juce::File library (row.path);
        matchedLibraries.addIfNotAlreadyThere (library);
        addAncestors (library, searchFolder);
    }

    // Many presets share one library: each library is looked up once.
    std::set<int> librariesSeen;

    for (const auto& row : database.searchIndexedPresets (text, QVDatabase::presetKind, searchFolder))
    {
        const auto preset = database.getPresetByFileUrl (juce::URL (juce::File (row.path)));

        // insert reports false for an id already in the set, so of 200 matching presets in library
        // 7 only the first gets past this test. The id is entered before the lookups below, so a
        // library that turns out to have no row or no local folder is not looked up again either.
        // Ids of 0 or less stop here without entering the set.
        if (preset.sample_library_id <= 0 || ! librariesSeen.insert (preset.sample_library_id).second)
            continue;

        const auto library = database.getSampleLibraryById (preset.sample_library_id);

        if (library.sample_library_id == -1)
            continue;

        const auto folder = localFileOf (library.file_url);

        if (folder == juce::File())
            continue;

        matchedLibraries.addIfNotAlreadyThere (folder);
        addAncestors (folder, searchFolder);
    }
}

// Climbs from the parent of start and stops below searchFolder, which is not added itself. For
// Samples/Keys/Soft/Pianos.qvbundle searched from Samples, it adds Soft, then Keys, and ends at
// Samples. When searchFolder is not above start, the climb ends at a missing folder or after ten
// levels; the limit matters because the parent of a file system root is that root again.
void QVFileBrowser::addAncestors (const juce::File& start, const juce::File& searchFolder)
{
    auto ancestor = start.getParentDirectory();

    for (int level = 0; level < maxAncestorLevels; ++level, ancestor = ancestor.getParentDirectory())
    {
        if (ancestor == searchFolder || ! ancestor.exists())
            break;

        matchedFolders.addIfNotAlreadyThere (ancestor);
    }
}

// Falling back to the root means that refreshing the result rebuilds the whole tree when the
// wanted item has gone. The result is therefore not null, and callers pass it on untested.
QVFileBrowserTreeViewItem* QVFileBrowser::findItem (const juce::String& identifier)
{
    if (identifier.isNotEmpty())
        if (auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (tree.findItemFromIdentifierString (identifier)))
            return item;

    return &rootItem;
}

// The parent is kept as an identifier string and not as a pointer, because the parent item may be
// destroyed while a dialog is open. An item without a parent leaves the string empty, which
// afterDelete tests for.
QVFileBrowser::ItemCopy QVFileBrowser::copyOf (const QVFileBrowserTreeViewItem& item)
{
    ItemCopy copy;
    copy.kind = item.getKind();
    copy.id = item.getId();
    copy.file = item.getFile();
    copy.libraryRecord = item.getLibraryRecord();

    if (auto* parent = item.getParentItem())
        copy.parentIdentifier = parent->getItemIdentifierString();

    return copy;
}

//==============================================================================
void QVFileBrowser::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xffd3d3d3));
    // Draws the line inside the 2-pixel gap that resized leaves above the search row. At a height
    // of 500 the row covers 470 to 500, the tree ends at 468 and the line lies at 469. With the
    // panel showing, the line stops at half the width, where the left column ends.
    const auto y = (float) (getHeight() - 31);
    const auto right = detailFile != juce::File() ? (float) getWidth() / 2.0f : (float) getWidth();
    g.drawLine (0.0f, y, right, y, 1.0f);
}

// The tree takes the height left over by the 30-pixel search row and its 2-pixel top margin. The
// detail panel joins the outer row only while detailFile is set; both sides then have flex 1 and
// share the width equally. The repaint is needed because the length of the separator line depends
// on the same state.
void QVFileBrowser::resized()
{
    juce::FlexBox searchRow;
    searchRow.flexDirection = juce::FlexBox::Direction::row;
    searchRow.items.add (juce::FlexItem (newFolderButton).withWidth (30.0f));
    searchRow.items.add (juce::FlexItem (searchBox).withFlex (1.0f).withMargin ({ 2, 0, 2, 0 }));
    searchRow.items.add (juce::FlexItem (menuButton).withWidth (30.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (tree).withFlex (1.0f));
    column.items.add (juce::FlexItem (searchRow).withHeight (30.0f).withMargin ({ 2, 0, 0, 0 }));

    juce::FlexBox outer;
    outer.flexDirection = juce::FlexBox::Direction::row;
    outer.items.add (juce::FlexItem (column).withFlex (1.0f));

    if (detailFile != juce::File())
        outer.items.add (juce::FlexItem (detail).withFlex (1.0f));

    outer.performLayout (getLocalBounds().toFloat());
    repaint();
}

//==============================================================================
void QVFileBrowser::buttonClicked (juce::Button* button)
{
    if (button == &newFolderButton)
        showNewFolderDialog();
    else if (button == &menuButton)
        showFolderMenu();
}

void QVFileBrowser::showFolderMenu()
{
    juce::PopupMenu menu;
    menu.addItem (rescanId, "Rescan Samples Folder");
    menu.addItem (showFolderId, "Show Samples Folder...");

    juce::Component::SafePointer<QVFileBrowser> safeThis (this);
    // The choice arrives later, when the browser may already be deleted; the SafePointer then
    // reads null and the answer is dropped. A menu dismissed without a choice gives 0, which
    // matches neither id in handleMenuResult.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton), [safeThis] (int result)
    {
        if (safeThis != nullptr)
            safeThis->handleMenuResult (result);
    });
}

void QVFileBrowser::handleMenuResult (int result)
{
    if (result == rescanId)
    {
        juce::Component::SafePointer<QVFileBrowser> safeThis (this);

        database.scanSampleLibrariesForPresets ([safeThis] (const QVDatabase::ScanSummary& summary)
        {
            if (safeThis != nullptr)
                safeThis->modalManager.showSizedMessage (summary.describe(), 420, 170);
        });
        // This refresh does not depend on the summary callback above. When a search is active,
        // searchIndexRebuilt reads its results again after the rescan.
        refreshTree (&rootItem);
    }
    else if (result == showFolderId)
    {
        if (! fileManager.openSampleLibraryFolder())
            modalManager.showSizedMessage (QVDesktop::describeMissingFolderOpener (fileManager.getSampleLibraryDirectory()), 420, 170);
    }
}

void QVFileBrowser::showNewFolderDialog()
{
    juce::Component::SafePointer<QVFileBrowser> safeThis (this);

    auto dialog = std::make_shared<QVSimpleTextboxModal> ("New Folder:", "Folder name", juce::String(),
                                                          [safeThis] (bool confirmed, juce::String text)
                                                          {
                                                              if (confirmed && safeThis != nullptr)
                                                                  safeThis->createFolder (text);
                                                          });
    modalManager.showModal (dialog, 300, 110, true);
}

// The new folder goes into the first selected item, or into the sample-library folder when nothing
// is selected. A selected item that cannot have children stands for its parent. If that leads to a
// library, nothing is created and no message is shown, so a preset directly inside a library ends
// here too.
void QVFileBrowser::createFolder (const juce::String& typedName)
{
    auto parentFolder = rootItem.getFile();
    auto* target = &rootItem;

    if (tree.getNumSelectedItems() > 0)
    {
        juce::TreeViewItem* selected = tree.getSelectedItem (0);

        if (selected != nullptr && ! selected->mightContainSubItems())
            selected = selected->getParentItem();

        auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (selected);

        if (item == nullptr || item->getKind() == QVFileBrowserTreeViewItem::SampleLibrary)
            return;

        parentFolder = item->getFile();
        target = item;
    }

    if (! parentFolder.exists())
        return;

    const auto folder = parentFolder.getChildFile (typedName);

    // The check must come before createDirectory, because getChildFile resolves ".." and
    // separators and could yield a path outside parentFolder.
    if (! checkTypedName (typedName, folder))
        return;

    folder.createDirectory();
    refreshTree (target);
    target->setOpen (true);
}

// Callers pass both the text and the resulting path because each catches different cases. An empty
// library name, for example, gives the target ".qvbundle", which may well not exist; only the test
// on the text refuses it.
bool QVFileBrowser::checkTypedName (const juce::String& typedName, const juce::File& target)
{
    // Anything else would leave the folder or name it or its parent, and a move onto an
    // existing entry would delete that entry.
    if (typedName.isEmpty() || typedName == "." || typedName == ".." || typedName.containsAnyOf ("/\\") || target.exists())
    {
        modalManager.showMessage (unusableNameMessage);
        return false;
    }

    return true;
}

// Return on unchanged text does nothing, which spares a query and a rebuild. Return on an emptied
// box differs from the last text, so it goes through and removes the filter.
void QVFileBrowser::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor != &searchBox)
        return;

    const auto text = searchBox.getText();

    if (text == lastSearchText)
        return;

    lastSearchText = text;
    refreshTree (&rootItem);
}

//==============================================================================
void QVFileBrowser::folderSelected (const juce::File&)
{
    resized();
}

void QVFileBrowser::folderDeselected (const juce::File&)
{
    resized();
}

void QVFileBrowser::sampleLibrarySelected (const juce::File& library, const QVSampleLibraryRecord& record)
{
    // detailFile must be set before resized, which gives the panel space only when that file is
    // not empty.
    detail.setVisible (true);
    detailFile = library;
    detail.setItem (library, record);
    resized();
}

// Forgetting the file first lets showDetailOfSelection move on to another library that is still
// selected, or hide the panel if there is none. Deselecting a library the panel does not show
// leaves detailFile alone.
void QVFileBrowser::sampleLibraryDeselected (const juce::File& library)
{
    if (detailFile == library)
        detailFile = juce::File();

    showDetailOfSelection();
}

void QVFileBrowser::loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record)
{
    listeners.call ([&] (Listener& l) { l.loadSampleLibrary (library, record); });
}

void QVFileBrowser::loadPreset (const juce::File& preset, const QVPresetRecord& record)
{
    listeners.call ([&] (Listener& l) { l.loadPreset (preset, record); });
}

QVSampleLibraryRecord QVFileBrowser::toggleSampleLibraryFavorite (int sampleLibraryId)
{
    return database.toggleSampleLibraryFavorite (sampleLibraryId);
}

QVPresetRecord QVFileBrowser::togglePresetFavorite (int presetId)
{
    return database.togglePresetFavorite (presetId);
}

//==============================================================================
void QVFileBrowser::showRenameDialogBoxForThisItem (QVFileBrowserTreeViewItem* item)
{
    if (item == nullptr)
        return;

    const auto copy = copyOf (*item);
    const auto isLibrary = copy.kind == QVFileBrowserTreeViewItem::SampleLibrary;

    if (! isLibrary && copy.kind != QVFileBrowserTreeViewItem::Folder)
        return;

    juce::Component::SafePointer<QVFileBrowser> safeThis (this);

    auto dialog = std::make_shared<QVSimpleTextboxModal> (isLibrary ? "Rename Sample Library:" : "Rename Folder:",
                                                          isLibrary ? "Sample Library name" : "Folder name",
                                                          copy.file.getFileNameWithoutExtension(),
                                                          [safeThis, copy] (bool confirmed, juce::String text)
                                                          {
                                                              if (confirmed && safeThis != nullptr)
                                                                  safeThis->renameItem (copy, text);
                                                          });
    modalManager.showModal (dialog, 300, 110, true);
}

void QVFileBrowser::renameItem (const ItemCopy& item, const juce::String& typedName)
{
    const auto isLibrary = item.kind == QVFileBrowserTreeViewItem::SampleLibrary;

    if (! isLibrary && item.kind != QVFileBrowserTreeViewItem::Folder)
        return;

    // A library keeps its extension, so Pianos.qvbundle named Keys becomes Keys.qvbundle.
    const auto target = item.file.getSiblingFile (isLibrary ? typedName + item.file.getFileExtension() : typedName);

    // An unchanged name ends quietly here. Were it to reach checkTypedName, the item's own folder
    // would count as an existing entry and the user would be told the name cannot be used.
    if (target == item.file)
        return;

    if (! checkTypedName (typedName, target) || ! item.file.moveFileTo (target))
        return;

    // A library without a database row may have no positive id, and folders pass 0; itemMoved then
    // updates by path instead of by id.
    itemMoved (item.file, target, isLibrary ? item.id : 0);

    if (isLibrary && target.isDirectory())
    {
        juce::String productId;
        juce::URL coverArt;
        QVVersion version (1, 0, 0);

        // The details are taken in order of preference: the store product's cover art and
        // downloaded version, else the row's cover art with version 1.0.0, else empty values with
        // 1.0.0. The info file is written under the typed name, without the extension.
        if (item.libraryRecord.sample_library_id != -1)
        {
            productId = item.libraryRecord.product_id;
            coverArt = item.libraryRecord.cover_art_url;

            if (productId.isNotEmpty())
                if (const auto product = database.getProductByProductId (productId.getIntValue()); product.product_id != -1)
                {
                    coverArt = product.cover_art_url;
                    version = product.downloaded_version;
                }
        }

        writeLibraryInfoFile (target, typedName, productId, coverArt, version);
    }

    // Renaming an item does not change its parent's place in the tree, so the parent identifier
    // copied before the dialog opened still leads to the folder to rebuild.
    refreshTree (findItem (item.parentIdentifier));
}

void QVFileBrowser::showDeleteDialogBoxForThisItem (QVFileBrowserTreeViewItem* item)
{
    if (item == nullptr)
        return;

    // The answer arrives after this call has returned, so the lambda captures this copy and not
    // the item pointer, which a rebuild in between could leave dangling.
    const auto copy = copyOf (*item);
    juce::String question;

    if (copy.kind == QVFileBrowserTreeViewItem::Folder)
        question = "Are you sure you want to delete\nthe \"" + copy.file.getFileName()
                   + "\" folder? This will also delete any sample libraries inside this folder.";
    else if (copy.kind == QVFileBrowserTreeViewItem::SampleLibrary)
        question = "Are you sure you want to delete\nthe \"" + copy.file.getFileNameWithoutExtension() + "\" sample library?";
    else
        return;

    juce::Component::SafePointer<QVFileBrowser> safeThis (this);

    modalManager.askYesNo (question, "Yes", "No", [safeThis, copy] (bool yes)
    {
        if (yes && safeThis != nullptr)
            safeThis->deleteItem (copy);
    }, 300, 200, true);
}

// Each failed step returns before afterDelete, so the selection and the panel stay as they were.
// For a library, three tests recognise the loaded one: its recorded URL, its URL on disk, or a
// loaded preset lying inside its folder. The last one catches a preset in Pianos.qvbundle even
// when the current library's URL is written differently.
void QVFileBrowser::deleteItem (const ItemCopy& item)
{
    if (item.kind == QVFileBrowserTreeViewItem::SampleLibrary)
    {
        const auto current = fileManager.getCurrentLibraryUrl();
        const auto loadedPreset = localFileOf (fileManager.presetUrl);

        // The loaded preset's samples may still be read from the library.
        if (current.toString (false).isNotEmpty()
            && (current == item.libraryRecord.file_url || current == juce::URL (item.file) || loadedPreset.isAChildOf (item.file)))
        {
            modalManager.showMessage ("You can't delete the currently loaded library.");
            return;
        }

        if (! fileManager.deleteSampleLibrary (item.file, item.libraryRecord))
            return;
    }
    else if (item.kind == QVFileBrowserTreeViewItem::Folder)
    {
        // A folder still on disk keeps its libraries' rows.
        if (! QVDesktop::moveToTrash (item.file))
        {
            modalManager.showMessage (trashFailedMessage);
            return;
        }

        if (! database.removeSampleLibrariesInFolder (item.file))
            return;
    }
    else
    {
        return;
    }

    afterDelete (item);
}

// The selection is cleared before the refresh, because refreshTree saves and restores the
// selection and would otherwise carry the deleted item along. Without a parent identifier no
// rebuild takes place.
void QVFileBrowser::afterDelete (const ItemCopy& item)
{
    tree.clearSelectedItems();
    detailFile = juce::File();
    detail.setVisible (false);
    resized();

    if (item.parentIdentifier.isNotEmpty())
        refreshTree (findItem (item.parentIdentifier));

    resized();
}

//==============================================================================
void QVFileBrowser::markFolderAsSampleLibrary (QVFileBrowserTreeViewItem* item)
{
    if (item == nullptr || item->getKind() != QVFileBrowserTreeViewItem::Folder || ! item->getFile().isDirectory())
        return;

    // The item may be rebuilt by a database notification below: only the copy is used.
    const auto copy = copyOf (*item);
    item->setKind (QVFileBrowserTreeViewItem::SampleLibrary);

    // firstPath keeps the old place while folder follows the move. The database still files the
    // library under the old path, so the row lookup below needs firstPath, and the two differ
    // later only if the move succeeded.
    const auto firstPath = copy.file;
    auto folder = firstPath;

    if (! folder.hasFileExtension (".qvbundle"))
    {
        const auto target = folder.withFileExtension (".qvbundle");

        // A failed or refused move does not stop the marking: it is logged, folder stays at
        // firstPath, and the remaining steps register the library under its old name.
        if (moveWithoutReplacing (folder, target))
            folder = target;
        else
            logBrowserError ("File browser was unable to rename folder " + firstPath.getFullPathName() + " to " + target.getFullPathName());
    }

    // Starts from the folder name, so Pianos.qvbundle gives Pianos, and lets a name already in the
    // database win. A row can exist here if the folder was known as a library before.
    auto name = folder.getFileNameWithoutExtension();
    juce::String productId;
    const auto row = database.getSampleLibraryByFileUrl (juce::URL (firstPath));

    if (row.sample_library_id != -1)
    {
        if (row.name.isNotEmpty())
            name = row.name;

        if (row.product_id.isNotEmpty())
            productId = row.product_id;
    }

    // An info file that is already there is left untouched, so its details survive the marking.
    // Only a missing one is written, and a failure is logged without ending the method.
    if (! folder.getChildFile (libraryInfoFileName).exists()
        && ! writeLibraryInfoFile (folder, name, productId, {}, QVVersion (1, 0, 0)))
        logBrowserError ("File browser was unable to create a QVLibraryInfo.xml file for " + folder.getFullPathName());

    // A known library keeps its row, and so its id, and only has its path changed, and that only
    // after a real move. A new row is added with the new path directly.
    if (row.sample_library_id != -1)
    {
        if (folder != firstPath)
            database.updateSampleLibraryFolderPaths (firstPath, folder);
    }
    else
    {
        database.addSampleLibrary (name, juce::URL (folder), productId, {}, {}, QVVersion (1, 0, 0));
    }

    // Takes both paths so that the entry can be carried from the old place to the new one. Without
    // a move, the two are equal and followMovedFolder below is skipped.
    database.addToSearchIndex (firstPath, folder, name, QVDatabase::libraryKind);

    if (folder != firstPath)
        database.followMovedFolder (firstPath, folder);

    refreshTree (findItem (copy.parentIdentifier));
}

void QVFileBrowser::turnSampleLibraryIntoFolder (QVFileBrowserTreeViewItem* item)
{
    if (item == nullptr || item->getKind() != QVFileBrowserTreeViewItem::SampleLibrary || ! item->getFile().isDirectory())
        return;

    const auto copy = copyOf (*item);
    // The item is last used here. Removing the row further down triggers sampleLibraryRemoved,
    // which refreshes from the root and may destroy this item, so the rest works from the copy.
    item->setKind (QVFileBrowserTreeViewItem::Folder);

    const auto firstPath = copy.file;
    auto folder = firstPath;

    if (folder.hasFileExtension (".qvbundle"))
    {
        // An empty extension strips the ending, so Pianos.qvbundle becomes Pianos. If a folder
        // Pianos already exists, the move is refused and logged, and the conversion goes on under
        // the old name.
        const auto target = folder.withFileExtension ({});

        if (moveWithoutReplacing (folder, target))
            folder = target;
        else
            logBrowserError ("QVFileBrowser was unable to rename folder " + firstPath.getFullPathName() + " to " + target.getFullPathName());
    }

    // The info file is looked for in folder, not in firstPath, since after a successful move it
    // lies at the new place.
    if (const auto info = folder.getChildFile (libraryInfoFileName); info.exists() && ! info.deleteFile())
        logBrowserError ("File browser was unable to delete the file " + info.getFullPathName());

    // Removing the row rebuilds the tree at once (the database tells this browser).
    if (const auto row = database.getSampleLibraryByFileUrl (juce::URL (firstPath)); row.sample_library_id != -1)
        runDatabaseCall ([&] { database.removeSampleLibrary (row.sample_library_id); });

    // Files the path as a folder in the search index, so later searches return it with the folder
    // rows instead of the library rows.
    database.addToSearchIndex (firstPath, folder, folder.getFileNameWithoutExtension(), QVDatabase::folderKind);

    if (folder != firstPath)
        database.followMovedFolder (firstPath, folder);

    refreshTree (findItem (copy.parentIdentifier));
}

// Expects the move on disk to be done already. A positive id updates that one library's URL and
// name; otherwise the paths of libraries are updated from the old folder to the new one. A failed
// update is logged and the remaining steps still run.
void QVFileBrowser::itemMoved (const juce::File& oldFile, const juce::File& newFile, int sampleLibraryId)
{
    if (sampleLibraryId > 0)
    {
        const juce::URL newUrl (newFile);

        if (! database.updateSampleLibraryFileUrl (sampleLibraryId, newUrl))
            logBrowserError ("Unable to tell the internal sample database that sample library ID " + juce::String (sampleLibraryId)
                             + " has moved to " + newUrl.toString (true));

        const auto newName = newFile.getFileNameWithoutExtension();

        if (! database.updateSampleLibraryName (sampleLibraryId, newName))
            logBrowserError ("Unable to tell the internal sample database that sample library ID " + juce::String (sampleLibraryId)
                             + " has been renamed to " + newName);
    }
    else
    {
        database.updateSampleLibraryFolderPaths (oldFile, newFile);
    }

    // The presets below it keep their rows (and favourite marks), and search and the preset
    // arrows find everything at its new place without a rescan.
    database.followMovedFolder (oldFile, newFile);

    // What moved is still found by the search, at its new place.
    if (lastSearchText.isNotEmpty())
        runSearchQueries (lastSearchText, newFile.getParentDirectory());
}

//==============================================================================
void QVFileBrowser::sampleLibraryRemoved (int)
{
    // Starts from the root because the notification carries only an id, which does not tell where
    // in the tree the library was.
    refreshTree (&rootItem);
}

void QVFileBrowser::searchIndexRebuilt()
{
    // Without a search text the matched lists are empty and do not depend on the index, so there
    // is nothing to read again.
    if (lastSearchText.isNotEmpty())
        refreshTree (&rootItem);
}

void QVFileBrowser::allSampleLibrariesRemoved()
{
    // The tree is refreshed before the question is asked, so it reflects the cleared database
    // while the dialog is open. A second refresh follows only if the user agrees to a scan.
    refreshTree (&rootItem);

    juce::Component::SafePointer<QVFileBrowser> safeThis (this);

    modalManager.askYesNo ("The database was successfully cleared.\n\nWould you like to scan the preset directory for presets?",
                           "Yes", "No", [safeThis] (bool yes)
                           {
                               if (yes && safeThis != nullptr)
                               {
                                   safeThis->database.scanSampleLibrariesForPresets();
                                   safeThis->refreshTree (&safeThis->rootItem);
                               }
                           }, 300, 140, true);
}
