/*
 * Builds the browser's tree one level at a time and carries out what the user does to a row.
 * Opening an item replaces its children: folders read the disk, libraries their preset menu or
 * loose preset files, menu groups the node they hold, and a library or preset without a database
 * row is recorded on the way. Clicks, menu choices and drops end in calls to the one Listener that
 * all items share. Re-opening deletes the former child items, so a pointer to one must not be kept
 * across it.
 */
#include "library/browser/QVFileBrowserTreeViewItem.h"

#include "library/browser/QVFileBrowserArt.h"
#include "library/browser/QVFileBrowserTreeViewItemComponent.h"
#include "library/database/QVDatabase.h"
#include "library/database/QVLibraryInfoFile.h"
#include "loading/QVFileManager.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"

#include <algorithm>

namespace
{
    void sortByPath (juce::Array<juce::File>& files)
    {
        // Character codes with case, so "Zeta" comes before "alpha".
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
        {
            return a.getFullPathName().compare (b.getFullPathName()) < 0;
        });
    }

    // Keeps rows of different kinds apart when they stand for the same path. The root never gets
    // here, as getUniqueName answers for it first.
    juce::String kindPrefix (int kind)
    {
        switch (kind)
        {
            case QVFileBrowserTreeViewItem::Folder:          return "Folder_";
            case QVFileBrowserTreeViewItem::SampleLibrary:   return "SampleLibrary_";
            case QVFileBrowserTreeViewItem::Preset:          return "Preset_";
            case QVFileBrowserTreeViewItem::PresetMenuGroup: return "PresetMenuGroup_";
            default:                                         return {};
        }
    }
}

// The two match arrays are kept as pointers and handed on to every child, so they must outlive the
// items. Both are read without a null check once the search text isn't empty.
QVFileBrowserTreeViewItem::QVFileBrowserTreeViewItem (Listener* listenerToUse, QVDatabase* databaseToUse, const juce::File& itemFile,
                                                      const QVSampleLibraryRecord& library, const QVPresetRecord& preset,
                                                      int itemKind, int itemId, const juce::String& itemName,
                                                      const juce::String& search, const juce::Array<juce::File>* libraries,
                                                      const juce::Array<juce::File>* folders, const QVPresetMenuNode& node)
    : database (databaseToUse),
      kind (itemKind),
      id (itemId),
      name (itemName),
      file (itemFile),
      libraryRecord (library),
      presetRecord (preset),
      listener (listenerToUse),
      searchText (search),
      matchedLibraries (libraries),
      matchedFolders (folders),
      menuNode (node)
{
    // The suffix becomes part of the name itself, so getName() returns it too. Code that needs the
    // plain name takes it from the record.
    if (kind == SampleLibrary)
        name << " [Sample Library]";
    else if (kind == Preset)
        name << " [Preset]";
}

juce::Image QVFileBrowserTreeViewItem::getStarImage (bool filled)
{
    return QVFileBrowserArt::getStar (filled);
}

//==============================================================================
bool QVFileBrowserTreeViewItem::mightContainSubItems()
{
    // Answered by kind, without looking at the disk, so an empty folder also counts as something
    // that can be opened.
    return kind != Preset;
}

// The tree finds items again by this name, both for saved openness and for the context menu, so
// siblings need different ones. A menu group carries its library's file and therefore adds its own
// name: the group "Pads" of /Lib/Piano becomes "PresetMenuGroup_/Lib/Piano_Pads". A renamed or
// moved file gives a new name, and state saved under the old one no longer matches.
juce::String QVFileBrowserTreeViewItem::getUniqueName() const
{
    if (kind == Root)
        return "Root";

    auto unique = kindPrefix (kind) + file.getFullPathName();

    if (kind == PresetMenuGroup)
        unique << "_" << name;

    return unique;
}

void QVFileBrowserTreeViewItem::itemOpennessChanged (bool isNowOpen)
{
    // Closing leaves the children in place until the next opening. itemDropped relies on this: it
    // closes parents while it still holds pointers to their children.
    if (! isNowOpen || kind == Preset)
        return;

    // Without this every re-opening would add the same children a second time.
    clearSubItems();

    if (kind == PresetMenuGroup)
        addMenuEntries (menuNode);
    else if (kind == Root || kind == Folder)
        addFolderChildren();
    else if (kind == SampleLibrary)
        addLibraryChildren();
}

void QVFileBrowserTreeViewItem::addChild (const juce::File& childFile, const QVSampleLibraryRecord& library,
                                          const QVPresetRecord& preset, int childKind, int childId,
                                          const juce::String& childName, const QVPresetMenuNode& node)
{
    // The parent item takes ownership of the new one. The search text and match arrays go down
    // unchanged, so a whole branch is filtered by the same search.
    addSubItem (new QVFileBrowserTreeViewItem (listener, database, childFile, library, preset, childKind, childId, childName,
                                               searchText, matchedLibraries, matchedFolders, node));
}

QVSampleLibraryRecord QVFileBrowserTreeViewItem::correctedFromLibraryInfo (QVDatabase& db, const juce::File& library,
                                                                          const QVSampleLibraryRecord& row)
{
    // A row recorded before the library had its information file (or from the folder's
    // name alone) takes the name and version the file states.
    if (readLibraryInfoDocument (library) == nullptr)
        return row;

    // Working copies for the reader to fill in. The product id and cover art it reads are dropped
    // here; only the name and version can change the row.
    auto name = row.name;
    auto productId = row.product_id;
    auto coverArt = row.cover_art_url;
    auto version = row.version;
    readLibraryInfoFile (library, name, productId, coverArt, version);

    // A field changes in the copy only after the database has accepted it, so the returned row
    // doesn't run ahead of the stored one. For a row "Strings" 1.0 and a file that says "Strings"
    // 1.1, only the version is written.
    auto corrected = row;

    if (name.isNotEmpty() && name != row.name && db.updateSampleLibraryName (row.sample_library_id, name))
        corrected.name = name;

    // A default-built version counts as none stated and doesn't replace the recorded one.
    if (version != row.version && version != QVVersion() && db.updateSampleLibraryVersion (row.sample_library_id, version))
        corrected.version = version;

    return corrected;
}

// Lists the subfolders first and the loadable entries after them, each group sorted on its own.
// Without a database nothing is listed, not even plain folders.
void QVFileBrowserTreeViewItem::addFolderChildren()
{
    if (database == nullptr)
        return;

    auto folders = findFilesWithPatterns (file, juce::File::findDirectories, "*");
    sortByPath (folders);

    for (const auto& folder : folders)
    {
        // During a search a folder stays if it is among the matches or its own name contains the
        // text: "pia" keeps "Pianos" whatever it holds.
        if (searchIsActive() && ! matchedFolders->contains (folder)
            && ! folder.getFileNameWithoutExtension().containsIgnoreCase (searchText))
            continue;

        // Libraries come with the loadable files below.
        if (isSampleLibraryFolder (folder))
            continue;

        addChild (folder, {}, {}, Folder, 0, folder.getFileNameWithoutExtension(), {});
    }

    auto loadable = findLoadableFiles (file, 0);
    sortByPath (loadable);

    // While a folder whose name matches is open, everything loadable in it is listed.
    const auto folderMatches = file.getFileName().containsIgnoreCase (searchText);

    for (const auto& entry : loadable)
    {
        if (searchIsActive() && ! matchedLibraries->contains (entry) && ! folderMatches)
            continue;

        if (isPresetFile (entry))
        {
            // The search was already applied above and must not be applied again: with the search
            // "pads", a preset "Warm" in the folder "Pads" is let in by the folder's name and
            // would be lost to a second test on its own. The -1 and empty strings say that no
            // library is known for it.
            addPresetItem (entry, entry.getFileNameWithoutExtension(), -1, {}, {}, false);
        }
        else if (isSampleLibraryFolder (entry))
        {
            // An id of -1 means there is no row for this folder yet.
            auto row = database->getSampleLibraryByFileUrl (juce::URL (entry));

            if (row.sample_library_id == -1)
            {
                // Recorded with what its information file says (name, version, product,
                // cover art), which is only read here.
                auto libraryName = entry.getFileNameWithoutExtension();
                juce::String productId;
                juce::URL coverArt;
                QVVersion version;
                readLibraryInfoFile (entry, libraryName, productId, coverArt, version);
                const auto newId = database->addSampleLibrary (libraryName, juce::URL (entry), productId, {}, coverArt, version);

                // Read back so that the item shows what was stored, with its new id. If recording
                // or reading fails, the id stays -1 and the library is left out of the tree.
                if (newId != -1)
                    row = database->getSampleLibraryById (newId);
            }
            else
            {
                row = correctedFromLibraryInfo (*database, entry, row);
            }

            if (row.sample_library_id != -1)
                addChild (entry, row, {}, SampleLibrary, row.sample_library_id, row.name, {});
        }
        // Archives such as ".zip" are installed, not browsed.
    }
}

// A preset menu in the library's information file takes precedence; loose preset files are listed
// only when that menu has no entries.
void QVFileBrowserTreeViewItem::addLibraryChildren()
{
    const auto menu = QVPresetMenuNode::readFromLibraryInfo (file);

    if (! menu.children.empty())
    {
        auto full = QVPresetMenuNode::buildForLibraryFolder (file);

        // A library whose own name matches shows its whole menu: "piano" leaves all of "Grand
        // Piano" in place. The record's name is tested and not the item's, because the suffix in
        // the item's name would make a search for "sample" match every library.
        if (searchIsActive() && ! libraryRecord.name.containsIgnoreCase (searchText))
            full.filterByName (searchText);

        addMenuEntries (full);
        return;
    }

    // With no menu to go by, each file is listed under its file name, and the search is left to
    // addPresetItem.
    for (const auto& preset : findFilesWithPatterns (file, 1, juce::File::findFiles, "*.qvpreset;*.qvproduct"))
        addPresetItem (preset, preset.getFileNameWithoutExtension(), libraryRecord.sample_library_id, libraryRecord.product_id,
                       libraryRecord.name, true);
}

// Adds one level only. A submenu's item keeps its node and comes back here with it when opened; it
// also carries the library's file and record, so presets further down are still recorded under the
// right library.
void QVFileBrowserTreeViewItem::addMenuEntries (const QVPresetMenuNode& node)
{
    for (const auto& entry : node.children)
    {
        if (entry.isPreset())
            addPresetItem (juce::File (entry.file), entry.name, libraryRecord.sample_library_id, libraryRecord.product_id,
                           libraryRecord.name, true);
        else
            addChild (file, libraryRecord, {}, PresetMenuGroup, 0, entry.name, entry);
    }
}

void QVFileBrowserTreeViewItem::addPresetItem (const juce::File& presetFile, const juce::String& testedName, int libraryId,
                                               const juce::String& productId, const juce::String& libraryName, bool checkSearch)
{
    if (database == nullptr)
        return;

    // The row is looked up or made before the search test below, so a preset the search hides is
    // recorded all the same.
    auto row = database->getPresetByFileUrl (juce::URL (presetFile));

    if (row.preset_id == -1)
    {
        auto recordedLibraryId = libraryId;
        const auto newId = database->addPresetAndLibrary (presetFile, testedName, libraryName, recordedLibraryId, productId);

        if (newId == -1)
            return;

        // Read back for the stored values; if no row can be had, the preset gets no item.
        row = database->getPresetById (newId);

        if (row.preset_id == -1)
            return;
    }

    // Any one match is enough: the file is among the matches, or the text is in the preset's name
    // or its library's name.
    if (checkSearch && searchIsActive() && ! matchedLibraries->contains (presetFile)
        && ! testedName.containsIgnoreCase (searchText) && ! libraryName.containsIgnoreCase (searchText))
        return;

    // The item shows the name in the row, while the search looked at testedName, so the two differ
    // when the stored name isn't the one from the file or menu.
    addChild (presetFile, {}, row, Preset, row.preset_id, row.name, {});
}

//==============================================================================
std::unique_ptr<juce::Component> QVFileBrowserTreeViewItem::createItemComponent()
{
    return std::make_unique<QVFileBrowserTreeViewItemComponent> (*this);
}

void QVFileBrowserTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    g.fillAll (isSelected() ? juce::Colour (0xffadd8e6) : juce::Colours::white.withAlpha (0.7f));

    g.setColour (juce::Colours::black);
    auto font = g.getCurrentFont().withHeight ((float) height * 0.7f);
    // Folders and menu groups are made with id 0 and stay plain; libraries and recorded presets
    // are bold.
    font.setBold (id > 0 || kind == SampleLibrary);
    g.setFont (font);

    auto textX = 5;

    if (kind == SampleLibrary || kind == Preset)
    {
        const auto favourite = kind == SampleLibrary ? libraryRecord.is_favorite : presetRecord.is_favorite;
        g.drawImage (getStarImage (favourite), juce::Rectangle<float> (0.0f, 2.0f, 15.0f, 15.0f),
                     juce::RectanglePlacement::centred);
        // The star covers x 0 to 15 and the text starts at 20, the limit itemClicked uses for a
        // click on the star. The two have to change together.
        textX = 20;
    }

    g.drawText (name, juce::Rectangle<int> (textX, 0, width, height), juce::Justification::centredLeft, true);
}

void QVFileBrowserTreeViewItem::itemClicked (const juce::MouseEvent& event)
{
    // The release at the end of a drag also arrives as a click; without this, dragging a row by
    // its star would toggle it.
    if (event.mouseWasDraggedSinceMouseDown())
        return;

    if (event.mods.isPopupMenu() || event.mods.isCtrlDown())
        showItemContextMenu (event.eventComponent);

    // Folders and menu groups pass this test too, but toggleFavourite does nothing for kinds
    // without a star.
    if (event.mods.isLeftButtonDown() && event.x < 20)
        toggleFavourite();
}

void QVFileBrowserTreeViewItem::toggleFavourite()
{
    if (listener == nullptr)
        return;

    // The row the listener returns replaces the copy held here. paintItem and the menu's wording
    // read is_favorite from that copy, so it must be in place before the repaint.
    if (kind == SampleLibrary)
        libraryRecord = listener->toggleSampleLibraryFavorite (id);
    else if (kind == Preset)
        presetRecord = listener->togglePresetFavorite (id);
    else
        return;

    repaintItem();
}

void QVFileBrowserTreeViewItem::itemDoubleClicked (const juce::MouseEvent&)
{
    if (listener == nullptr)
        return;

    if (kind == SampleLibrary)
        listener->loadSampleLibrary (file, libraryRecord);
    else if (kind == Preset)
        listener->loadPreset (file, presetRecord);
}

// Presets and menu groups report nothing. Moving the selection from a library to one of its
// presets therefore only brings the library's deselection.
void QVFileBrowserTreeViewItem::itemSelectionChanged (bool isNowSelected)
{
    if (listener == nullptr)
        return;

    if (kind == Root || kind == Folder)
    {
        if (isNowSelected)
            listener->folderSelected (file);
        else
            listener->folderDeselected (file);
    }
    else if (kind == SampleLibrary)
    {
        if (isNowSelected)
            listener->sampleLibrarySelected (file, libraryRecord);
        else
            listener->sampleLibraryDeselected (file);
    }
}

//==============================================================================
juce::PopupMenu QVFileBrowserTreeViewItem::buildContextMenu() const
{
    juce::PopupMenu menu;

    if (kind == SampleLibrary)
    {
        menu.addItem (loadId, "Load Sample Library...");
        menu.addItem (favouriteId, libraryRecord.is_favorite ? "Unmark as Favorite" : "Mark as Favorite");
        menu.addSeparator();
        menu.addItem (renameId, "Rename Sample Library...");
        menu.addItem (deleteId, "Delete Sample Library...");

        // A store product's library keeps its shape; an archive has no folder to turn.
        if (file.isDirectory() && libraryRecord.product_id.isEmpty())
            menu.addItem (turnIntoFolderId, "Turn this sample library into a folder");
    }
    else if (kind == Preset)
    {
        menu.addItem (loadId, "Load Preset...");
        menu.addItem (favouriteId, presetRecord.is_favorite ? "Unmark as Favorite" : "Mark as Favorite");
    }
    else if (kind == Folder && file.isDirectory())
    {
        // Only an empty folder can go from here (hidden entries count), so nothing in it is
        // lost unnoticed.
        const auto empty = file.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0;

        menu.addItem (renameId, "Rename Folder...");
        // The entry stays visible but disabled while the folder holds anything.
        menu.addItem (deleteId, "Delete Folder...", empty);
        menu.addItem (markAsLibraryId, "Mark this folder as a sample library");
    }

    return menu;
}

void QVFileBrowserTreeViewItem::showItemContextMenu (juce::Component* target)
{
    auto menu = buildContextMenu();

    if (menu.getNumItems() == 0)
        return;

    auto* tree = getOwnerView();

    if (tree == nullptr)
        return;

    // The tree may be rebuilt while the menu is open: the choice goes to the item found
    // again at this place, if there still is one.
    juce::Component::SafePointer<juce::TreeView> safeTree (tree);
    // Made of the unique names of this item and its parents. If a rename or move changes one of
    // those paths while the menu is open, no item is found and the choice is dropped.
    const auto identifier = getItemIdentifierString();

    // Returns at once, and the callback runs later. It must not capture this item, which may be
    // deleted by then; the safe pointer covers the tree itself going away.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target).withMousePosition(),
                        [safeTree, identifier] (int result)
                        {
                            if (result == 0 || safeTree == nullptr)
                                return;

                            if (auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (safeTree->findItemFromIdentifierString (identifier)))
                                item->handleMenuResult (result);
                        });
}

void QVFileBrowserTreeViewItem::handleMenuResult (int result)
{
    if (listener == nullptr)
        return;

    switch (result)
    {
        // Nothing of the item is used after these calls, and it should stay so: a tree refresh
        // started by the listener would delete it.
        case renameId:          listener->showRenameDialogBoxForThisItem (this); break;
        case deleteId:          listener->showDeleteDialogBoxForThisItem (this); break;
        case markAsLibraryId:   listener->markFolderAsSampleLibrary (this); break;
        case turnIntoFolderId:  listener->turnSampleLibraryIntoFolder (this); break;

        case loadId:
            if (kind == SampleLibrary)
                listener->loadSampleLibrary (file, libraryRecord);
            else if (kind == Preset)
                listener->loadPreset (file, presetRecord);
            break;

        case favouriteId:
            // Only items with a database row can be toggled; folders and menu groups have id 0.
            if (id >= 1)
                toggleFavourite();
            break;

        default:
            break;
    }
}

//==============================================================================
juce::var QVFileBrowserTreeViewItem::getDragSourceDescription()
{
    // isInterestedInDragSource compares these strings, so a change here needs the same change
    // there.
    if (kind == Preset)
        return "Preset";

    if (kind == SampleLibrary)
        return "SampleLibrary";

    return "Folder";
}

// Only the root and folders take drops, and "Preset" isn't accepted, so a preset can't be moved to
// another folder by dragging.
bool QVFileBrowserTreeViewItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    if (kind != Root && kind != Folder)
        return false;

    const auto description = details.description.toString();
    return description == "SampleLibrary" || description == "Folder";
}

// Moves the files of the tree's selected items into this folder; the drag's description isn't
// consulted, so a selection of several rows moves as one. For each item the order is disk,
// listener, closing the parents on both sides. The saved openness is restored once at the end,
// which rebuilds the closed branches.
void QVFileBrowserTreeViewItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int)
{
    const auto target = file;

    if (! target.isDirectory())
    {
        QVLogger::getInstance()->logError ("For some reason, a folder TreeViewItem exists for the folder \"" + target.getFullPathName()
                                          + "\", but that doesn't seem to be a directory.");
        return;
    }

    auto* tree = dynamic_cast<juce::TreeView*> (details.sourceComponent.get());

    // The drag can start from the tree itself or from a component inside it, such as a row's own.
    if (tree == nullptr && details.sourceComponent != nullptr)
        tree = details.sourceComponent->findParentComponentOfClass<juce::TreeView>();

    if (tree == nullptr || tree->getNumSelectedItems() == 0)
        return;

    // Has to be saved before the loop closes anything, or the branches closed there would be
    // stored as closed. The false leaves out the scroll position.
    const auto state = tree->getOpennessState (false);

    // Taken before anything moves: closing items below changes nothing about them, but
    // the list is what the user selected.
    juce::Array<QVFileBrowserTreeViewItem*> chosen;

    for (int i = 0; i < tree->getNumSelectedItems(); ++i)
        if (auto* item = dynamic_cast<QVFileBrowserTreeViewItem*> (tree->getSelectedItem (i)); item != nullptr && item->kind != Root)
            chosen.add (item);

    auto* const owner = listener;
    auto* const targetParent = getParentItem();
    auto* const targetItem = this;

    for (auto* item : chosen)
    {
        const auto source = item->file;

        // Already in the target. Without this, the search for a free name would find the item's
        // own name taken and rename it with a number.
        if (source.getParentDirectory() == target)
            continue;

        // Into itself or below itself would lose it; the whole drop stops there.
        if (target.getParentDirectory() == source || source == target || target.isAChildOf (source))
            return;

        // A name already taken in the target gets a number, "Piano.qvbundle" becoming
        // "Piano2.qvbundle", so the drop doesn't overwrite what is there.
        const auto destination = target.getNonexistentChildFile (source.getFileNameWithoutExtension(), source.getFileExtension(), false);

        if (! source.moveFileTo (destination))
            return;

        // Told only after the move on disk has succeeded. The id is 0 for anything but a library,
        // which has a row to go with its file.
        if (owner != nullptr)
            owner->itemMoved (source, destination, item->kind == SampleLibrary ? item->id : 0);

        // Children are made only when an item goes from closed to open, so a parent left open
        // would go on listing the moved file at its old place.
        if (auto* parent = item->getParentItem())
            parent->setOpen (false);

        // Closing the target's parent makes the restore rebuild the target along with its
        // siblings. The root has no parent and is closed itself.
        if (targetParent != nullptr)
            targetParent->setOpen (false);
        else
            targetItem->setOpen (false);
    }

    // Re-opening rebuilds the closed items with the moved files; this item may be among
    // the rebuilt ones, so nothing of it is used from here on.
    if (state != nullptr)
        tree->restoreOpennessState (*state, false);
}
