/*
 * Edits an in-memory copy of a folder's preset menu and writes it back into the folder's
 * information file on save. Rows, prompts and drags name a node by its path of child indices, and
 * findNode turns the path into a node at the moment of use, because a node pointer does not
 * outlive an edit of the children around it. An edit first changes rootNode, then rescans the
 * unassigned presets where entries may have come or gone, and last rebuilds the rows, which are
 * made from both. A drop arrives as text, which handleDrop parses and passes on to one of two drop
 * methods.
 */
#include "editor/dialogs/QVPresetMenuEditorModal.h"

#include "library/database/QVLibraryInfoFile.h"
#include "shared/QVHelpers.h"
#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"
#include "model/QVSafeXml.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"

namespace
{
    const char* const libraryInfoRootName = "QuorvanteliskLibraryInfo";
    // A drag description is one of these prefixes followed by its payload: child indices joined by
    // commas for a menu entry, a full path for an unassigned preset.
    const char* const menuNodePrefix = "PresetMenuNode:";
    const char* const unassignedPrefix = "UnassignedPreset:";

    // Whether the path begins with every index of prefix.
    bool startsWith (const juce::Array<int>& path, const juce::Array<int>& prefix)
    {
        // Equal paths pass as well, and an empty prefix matches every path. {1, 2} begins with
        // {1}, but {1} is too short to begin with {1, 2}.
        if (path.size() < prefix.size())
            return false;

        for (int i = 0; i < prefix.size(); ++i)
            if (path[i] != prefix[i])
                return false;

        return true;
    }

    juce::Array<int> withoutLast (juce::Array<int> path)
    {
        // Works on the by-value copy, so the caller's path stays whole. On an empty path
        // removeLast does nothing, so the root's path stays the root's path.
        path.removeLast();
        return path;
    }

    // The menu as the file stores it. Unlike the library browser, the editor keeps sub-menus
    // that hold no preset yet: the author made them and would lose them on the next opening.
    QVPresetMenuNode readMenu (const juce::File& folder)
    {
        // The root is a menu without a name. It stays empty when no document comes back or the
        // document has no presetMenu element, so a folder without a stored menu opens as an empty
        // one.
        auto root = QVPresetMenuNode::makeMenu ({});

        if (const auto document = readLibraryInfoDocument (folder))
            if (const auto* menuElement = document->getChildByName ("presetMenu"))
                QVPresetMenuNode::readFromXml (*menuElement, folder, root);

        return root;
    }
}

QVPresetMenuEditorModal::QVPresetMenuEditorModal (QVModalManager& dialogs, const juce::File& folder)
    : modalManager (dialogs), libraryFolder (folder), rootNode (readMenu (folder))
{
    titleLabel.setStyle (2);
    titleLabel.setFixedFontSize (22.0f);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xe61a1a1a));
    addAndMakeVisible (titleLabel);

    hintLabel.setFixedFontSize (13.0f);
    hintLabel.setJustificationType (juce::Justification::centred);
    hintLabel.setColour (juce::Label::textColourId, juce::Colour (0x991a1a1a));
    addAndMakeVisible (hintLabel);

    treeView = std::make_unique<juce::TreeView> ("presetMenuTree");
    rootItem = std::make_unique<QVPresetMenuTreeViewItem> (*this, juce::Array<int>());
    treeView->setRootItem (rootItem.get());
    treeView->setRootItemVisible (true);
    addAndMakeVisible (*treeView);

    for (auto* button : { &addSubMenuButton, &saveButton, &cancelButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // The scan has to come before the rows are built: the root row lists the unassigned presets
    // beside the menu's entries and would miss them otherwise.
    rescanUnassignedPresets();
    rootItem->setOpen (true);
    rootItem->rebuildSubItems();
}

QVPresetMenuEditorModal::~QVPresetMenuEditorModal()
{
    for (auto* button : { &addSubMenuButton, &saveButton, &cancelButton })
        button->removeListener (this);

    // The tree must let go of the root row before the row goes, and the row before the tree.
    treeView->setRootItem (nullptr);
    rootItem.reset();
    treeView.reset();
}

//==============================================================================
QVPresetMenuNode* QVPresetMenuEditorModal::findNode (const juce::Array<int>& path)
{
    if (path.isEmpty())
        return &rootNode;

    auto* node = &rootNode;

    for (auto index : path)
    {
        // Both tests are made before the step is taken, so a path that no longer fits the menu
        // gives null instead of reading past the children. With one child under the root, {1, 0}
        // fails at once, as 1 is not below 1.
        if (! node->isMenu() || ! juce::isPositiveAndBelow (index, (int) node->children.size()))
            return nullptr;

        node = &node->children[(size_t) index];
    }

    // The pointer leads into the menu's own storage, so use it before the next insertion or
    // removal and look the path up again afterwards.
    return node;
}

void QVPresetMenuEditorModal::rescanUnassignedPresets()
{
    juce::StringArray assigned;
    // Collected afresh from the whole menu on each call, so callers must change rootNode first and
    // rescan second.
    rootNode.collectPresetFiles (assigned);

    unassignedPresets.clearQuick();

    // Files are matched to menu entries by full path. The second test keeps a file that the search
    // returns more than once from being listed twice.
    for (const auto& file : findFilesWithPatterns (libraryFolder, 10, juce::File::findFiles, "*.qvpreset;*.qvproduct"))
        if (! assigned.contains (file.getFullPathName()) && ! unassignedPresets.contains (file))
            unassignedPresets.add (file);

    unassignedPresets.sort();
}

void QVPresetMenuEditorModal::refreshTree()
{
    // The state is taken while the old rows still exist, since the rebuild deletes them, and is
    // put back on the new rows by their unique names. The two false arguments leave the scroll
    // position and the stored selection out of it.
    const auto openness = treeView->getOpennessState (false);
    rootItem->rebuildSubItems();

    if (openness != nullptr)
        treeView->restoreOpennessState (*openness, false);
}

//==============================================================================
void QVPresetMenuEditorModal::promptAddSubMenu (const juce::Array<int>& path)
{
    // The answer may come after this dialog has gone or the menu has changed. The SafePointer
    // turns null with the dialog, and the lambda keeps a copy of the path, not a node pointer that
    // an edit could leave dangling.
    juce::Component::SafePointer<QVPresetMenuEditorModal> safeThis (this);

    modalManager.showModal (std::make_shared<QVSimpleTextboxModal> ("Enter a name for the new sub-menu:", "Menu name", juce::String(),
                                                                    [safeThis, path] (bool ok, juce::String name)
                                                                    {
                                                                        // Confirming with an empty name counts as a cancel,
                                                                        // so no nameless sub-menu is made here.
                                                                        if (! ok || name.isEmpty() || safeThis == nullptr)
                                                                            return;

                                                                        if (auto* node = safeThis->findNode (path); node != nullptr && node->isMenu())
                                                                        {
                                                                            // The new menu goes to the end of its parent. An
                                                                            // empty menu changes no preset's place, so the rows
                                                                            // are rebuilt without a rescan.
                                                                            node->children.push_back (QVPresetMenuNode::makeMenu (name));
                                                                            safeThis->refreshTree();
                                                                        }
                                                                    }),
                            320, 110, true);
}

void QVPresetMenuEditorModal::promptRenameMenu (const juce::Array<int>& path)
{
    // Used at once and only to fill the text box with the present name; the callback looks the
    // node up again. If the path leads nowhere, the box opens empty.
    const auto* current = findNode (path);
    juce::Component::SafePointer<QVPresetMenuEditorModal> safeThis (this);

    modalManager.showModal (std::make_shared<QVSimpleTextboxModal> ("Rename this menu:", "Menu name",
                                                                    current != nullptr ? current->name : juce::String(),
                                                                    [safeThis, path] (bool ok, juce::String name)
                                                                    {
                                                                        if (! ok || name.isEmpty() || safeThis == nullptr)
                                                                            return;

                                                                        if (auto* node = safeThis->findNode (path); node != nullptr && node->isMenu())
                                                                        {
                                                                            // Rows read their node's name when asked, so the
                                                                            // state that refreshTree saves next already carries
                                                                            // the new name.
                                                                            node->name = name;
                                                                            safeThis->refreshTree();
                                                                        }
                                                                    }),
                            320, 110, true);
}

void QVPresetMenuEditorModal::promptDeleteNode (const juce::Array<int>& path)
{
    const auto* node = findNode (path);

    if (node == nullptr)
        return;

    // A preset entry or an empty menu holds nothing else that could be lost with it, so it goes
    // without a question.
    if (node->isPreset() || node->children.empty())
    {
        deleteNode (path);
        return;
    }

    juce::Component::SafePointer<QVPresetMenuEditorModal> safeThis (this);

    modalManager.showModal (std::make_shared<QVYesNoModal> ("Delete " + node->name.quoted()
                                                                + " and everything inside it? Any presets inside will become "
                                                                  "unassigned, not deleted from disk.",
                                                            "Delete", "Cancel",
                                                            [safeThis, path] (bool yes)
                                                            {
                                                                // Only the path is carried over the wait. deleteNode
                                                                // checks it again and does nothing if it has stopped
                                                                // leading to an entry.
                                                                if (yes && safeThis != nullptr)
                                                                    safeThis->deleteNode (path);
                                                            },
                                                            false),
                            380, 170, true);
}

void QVPresetMenuEditorModal::deleteNode (const juce::Array<int>& path)
{
    // The root has no parent to be taken out of, so it cannot be deleted.
    if (path.isEmpty())
        return;

    const auto index = path.getLast();
    auto* parent = findNode (withoutLast (path));

    // The parent is looked up without the last index, so that index is still unchecked and has to
    // be tested before it is used in the erase.
    if (index < 0 || parent == nullptr || index >= (int) parent->children.size())
        return;

    parent->children.erase (parent->children.begin() + index);
    // Comes after the erase because the scan reads the menu as it stands: a preset that went with
    // the entry shows up as unassigned again, unless another entry still names it.
    rescanUnassignedPresets();
    refreshTree();
}

void QVPresetMenuEditorModal::removePresetFromMenu (const juce::Array<int>& path)
{
    // A path that leads to a menu is ignored, so a sub-menu cannot vanish this way without the
    // question promptDeleteNode asks.
    if (const auto* node = findNode (path); node != nullptr && ! path.isEmpty() && node->isPreset())
        deleteNode (path);
}

//==============================================================================
void QVPresetMenuEditorModal::handleDrop (const QVPresetMenuTreeViewItem& target, const juce::String& description)
{
    // Left empty, which means the root menu, for a drop on the root row or on an unassigned
    // preset. A drop on a preset entry goes to the menu around it: letting go over the preset at
    // {2, 1} gives {2}, while letting go over a menu gives that menu's own path.
    juce::Array<int> targetMenu;

    if (! target.isUnassignedPreset() && ! target.isRoot())
    {
        const auto* node = findNode (target.getPath());
        targetMenu = (node != nullptr && node->isMenu()) ? target.getPath() : withoutLast (target.getPath());
    }

    if (description.startsWith (unassignedPrefix))
    {
        // Cuts at the first colon only, so later ones survive, such as the one after a Windows
        // drive letter: "UnassignedPreset:C:\a.qvpreset" gives "C:\a.qvpreset".
        dropUnassignedPreset (targetMenu, description.fromFirstOccurrenceOf (":", false, false));
    }
    else if (description.startsWith (menuNodePrefix))
    {
        juce::Array<int> source;

        // "PresetMenuNode:1,0" becomes {1, 0}. Blank tokens are skipped, because getIntValue would
        // read them as 0, which is a real index.
        for (const auto& index : juce::StringArray::fromTokens (description.fromFirstOccurrenceOf (":", false, false), ",", {}))
            if (index.trim().isNotEmpty())
                source.add (index.getIntValue());

        dropMenuNode (source, targetMenu);
    }
}

void QVPresetMenuEditorModal::dropUnassignedPreset (const juce::Array<int>& targetMenu, const juce::String& file)
{
    auto* menu = findNode (targetMenu);

    if (menu == nullptr || ! menu->isMenu())
        return;

    // The text is checked against the current list, so a path from elsewhere, or a preset that has
    // been given a menu since the drag began, adds nothing.
    const auto isUnassigned = std::any_of (unassignedPresets.begin(), unassignedPresets.end(),
                                           [&file] (const juce::File& f) { return f.getFullPathName() == file; });

    if (! isUnassigned)
        return;

    // The entry has to be in the menu before the rescan, which then drops the file from the
    // unassigned list.
    menu->children.push_back (QVPresetMenuNode::makePreset (juce::File (file)));
    rescanUnassignedPresets();
    refreshTree();
}

void QVPresetMenuEditorModal::dropMenuNode (const juce::Array<int>& source, juce::Array<int> target)
{
    if (source.isEmpty())
        return;

    // A menu cannot move into itself or into one of its own sub-menus.
    if (startsWith (target, source))
        return;

    const auto* sourceNode = findNode (source);

    if (sourceNode == nullptr)
        return;

    // Letting a preset go over the top level takes it out of every menu.
    if (target.isEmpty() && sourceNode->isPreset())
    {
        removePresetFromMenu (source);
        return;
    }

    const auto parentPath = withoutLast (source);
    const auto index = source.getLast();

    // Already directly in the target menu: entries are not reordered.
    if (parentPath == target)
        return;

    auto* parent = findNode (parentPath);

    if (parent == nullptr || ! juce::isPositiveAndBelow (index, (int) parent->children.size()))
        return;

    // Copied before the erase, after which sourceNode would point at the next sibling or past the
    // last one.
    auto moved = *sourceNode;
    parent->children.erase (parent->children.begin() + index);

    // The removal shifts the later siblings, and with them a target below one of them.
    if (startsWith (target, parentPath) && target.size() > parentPath.size() && target[parentPath.size()] > index)
        target.set (parentPath.size(), target[parentPath.size()] - 1);

    // Looked up only now, with the corrected path. Moving {0} into {2} looks for {1}, and moving
    // {1, 0} into {1, 2} looks for {1, 1}, while moving {2} into {0} leaves the target alone. The
    // shifted index is never equal to the removed one, since such a target lies inside the source
    // and was turned away above. If no menu is found, the copy goes back to its old place.
    if (auto* menu = findNode (target); menu != nullptr && menu->isMenu())
    {
        menu->children.push_back (std::move (moved));
        rescanUnassignedPresets();
    }
    else
    {
        // Re-found: the erase may have moved the parent's storage.
        if (auto* sameParent = findNode (parentPath))
            sameParent->children.insert (sameParent->children.begin() + index, std::move (moved));
    }

    refreshTree();
}

//==============================================================================
void QVPresetMenuEditorModal::save()
{
    const auto keepAlive = keepAliveDuringCallback();

    // With the folder gone there is no place to write to, so the dialog closes without a message.
    if (! libraryFolder.isDirectory())
    {
        closeSelf();
        return;
    }

    const auto file = libraryFolder.getChildFile (libraryInfoFileName);

    // A pipe or a device in the file's place would block or never end, and a file too large
    // to be an information file is not read: neither is written over, as its library's
    // name, product and version would be lost with it. The edits stay for another try.
    // (A folder there fails at the write, as any unwritable place does.)
    if (! file.isDirectory() && (file.exists() || file.isSymbolicLink()))
    {
        // "does not exist" lets the save go on, for instance for a link whose target is missing,
        // as there is no content to lose. The literal must stay equal to the text whyNotReadable
        // gives for that case, or such a save would be refused.
        if (const auto why = QVRegularFile::whyNotReadable (file, QVRegularFile::maxPresetBytes);
            why.isNotEmpty() && why != "does not exist")
        {
            const auto message = "Unable to write a QVLibraryInfo.xml file to " + file.getFullPathName() + " (the file " + why + ")";
            QVLogger::getInstance()->logError (message);
            showMessage (message);
            return;
        }
    }

    // A file that does not parse, or has another root, is started afresh.
    juce::String unusable;
    auto document = QVSafeXml::parseFile (file, QVRegularFile::maxPresetBytes, unusable);

    if (document == nullptr || ! document->hasTagName (libraryInfoRootName))
        document = std::make_unique<juce::XmlElement> (libraryInfoRootName);

    // The old element goes before a new one is added: readMenu takes the first presetMenu it finds
    // and would keep loading the old menu. The true argument also deletes the removed element.
    if (auto* oldMenu = document->getChildByName ("presetMenu"))
        document->removeChildElement (oldMenu, true);

    // An empty menu is stored as no element at all, which readMenu turns back into an empty root.
    if (! rootNode.children.empty())
    {
        auto* menuElement = document->createNewChildElement ("presetMenu");
        rootNode.writeToXml (*menuElement, libraryFolder);
    }

    // JUCE writes the XML to a temporary file and then puts that in the target's place, so a write
    // that fails midway does not leave a half-written information file.
    if (! document->writeTo (file))
    {
        // The edits stay in the open dialog, so the author can free the folder and try again.
        const auto message = "Unable to write a QVLibraryInfo.xml file to " + file.getFullPathName();
        QVLogger::getInstance()->logError (message);
        showMessage (message);
        return;
    }

    closeSelf();
}

void QVPresetMenuEditorModal::buttonClicked (juce::Button* button)
{
    const auto keepAlive = keepAliveDuringCallback();

    // The empty path puts the new menu at the top level, whatever row is selected.
    if (button == &addSubMenuButton)
        promptAddSubMenu ({});
    else if (button == &saveButton)
        save();
    else if (button == &cancelButton)
        closeSelf();
}

void QVPresetMenuEditorModal::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    // Just outside the tree: its rows paint over everything inside it.
    g.setColour (juce::Colours::black);
    g.drawRect (treeView->getBounds().expanded (1), 1);
}

void QVPresetMenuEditorModal::resized()
{
    juce::FlexBox buttonRow;
    buttonRow.items.add (juce::FlexItem (addSubMenuButton).withWidth (140.0f));
    // An empty item that takes all spare width and so pushes Cancel and Save to the right edge.
    buttonRow.items.add (juce::FlexItem().withFlex (1.0f));
    buttonRow.items.add (juce::FlexItem (cancelButton).withWidth (90.0f).withMargin ({ 0, 10, 0, 0 }));
    buttonRow.items.add (juce::FlexItem (saveButton).withWidth (90.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (titleLabel).withHeight (30.0f));
    column.items.add (juce::FlexItem (hintLabel).withHeight (18.0f));
    // The tree gets the height the fixed rows leave. In a dialog 400 high, the inset takes 20, the
    // three rows 30 + 18 + 30 = 78 and the tree's margins 10, which leaves 292.
    column.items.add (juce::FlexItem (*treeView).withFlex (1.0f).withMargin ({ 5, 0, 5, 0 }));
    // The item refers to buttonRow and does not copy it, so the box has to live until
    // performLayout has run.
    column.items.add (juce::FlexItem (buttonRow).withHeight (30.0f));
    column.performLayout (getLocalBounds().reduced (10));
}
