/*
 * Tests the dialog that sorts a folder's presets into nested menus and stores the result in
 * QVLibraryInfo.xml. The fixture fills a temporary folder with five presets, and open builds the
 * dialog from what is there, so a test that needs an existing information file writes it first.
 * Helpers then act as the user, dropping rows and answering prompts, and the outcome is read from
 * the rows, from the nodes that findNode returns or from the saved XML. Button clicks are
 * delivered by the message loop, so dispatchPosted has to run between a triggerClick and the check
 * of its effect.
 */
#include "editor/dialogs/QVPresetMenuEditorModal.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

namespace
{
    struct PresetMenuEditor : ::testing::Test
    {
        PresetMenuEditor()
        {
            // The files lie at different depths, differ in case and have two extensions. They are
            // listed as Bass, EP, organ, Warm, zeta: by name alone, ignoring the folder and the
            // case.
            for (const auto* name : { "Bass.qvpreset", "Keys/EP.qvpreset", "Keys/organ.qvpreset", "Pads/Warm.qvpreset", "zeta.qvproduct" })
                write (folder / name, "<Quorvantelisk/>");
        }

        ~PresetMenuEditor() override  { dialogs.manager.closeAllModals(); }

        // A separate void function, because ASSERT_TRUE returns from the function it is in and so
        // cannot be used in the constructor. A failure ends only this helper, not the test that
        // called it.
        static void write (const juce::File& file, const juce::String& text)
        {
            file.getParentDirectory().createDirectory();
            ASSERT_TRUE (file.replaceWithText (text));
        }

        std::shared_ptr<QVPresetMenuEditorModal> open()
        {
            // The test shares ownership with the manager, so it can still ask the dialog whether
            // it is closed after the manager has let go of it.
            auto dialog = std::make_shared<QVPresetMenuEditorModal> (dialogs.manager, folder.get());
            dialogs.manager.showModal (dialog, 400, 600, true);
            return dialog;
        }

        // The rows as shown, depth-first, indented by two spaces a level; closed menus hide
        // nothing here because every row is walked.
        static juce::StringArray rows (juce::TreeViewItem& item, int depth = 0)
        {
            // A cast to a reference throws if a row is of another type, so a wrong row fails the
            // test instead of being passed over.
            auto& row = dynamic_cast<QVPresetMenuTreeViewItem&> (item);
            juce::StringArray lines (juce::String::repeatedString ("  ", depth) + row.getDisplayText());

            for (int i = 0; i < item.getNumSubItems(); ++i)
                lines.addArray (rows (*item.getSubItem (i), depth + 1));

            return lines;
        }

        // Searches depth-first and returns the first row with this text. With no match it returns
        // the item it was given, since a reference cannot be null; the recursive call therefore
        // compares the text again to tell a find from this fallback. Tests look rows up again
        // after a change rather than keep the references.
        static QVPresetMenuTreeViewItem& rowNamed (juce::TreeViewItem& item, const juce::String& text)
        {
            for (int i = 0; i < item.getNumSubItems(); ++i)
            {
                auto& row = dynamic_cast<QVPresetMenuTreeViewItem&> (*item.getSubItem (i));

                if (row.getDisplayText() == text)
                    return row;

                if (row.getNumSubItems() > 0)
                    if (auto* found = &rowNamed (row, text); found->getDisplayText() == text)
                        return *found;
            }

            return dynamic_cast<QVPresetMenuTreeViewItem&> (item);
        }

        static void drop (QVPresetMenuTreeViewItem& source, QVPresetMenuTreeViewItem& target)
        {
            const juce::DragAndDropTarget::SourceDetails details (source.getDragSourceDescription(), nullptr, {});
            ASSERT_TRUE (target.isInterestedInDragSource (details));
            // The insert index is 0 in every drop, yet Warm dropped on EP lands after it, so the
            // place of an entry follows from the two rows and not from this number.
            target.itemDropped (details, 0);
        }

        // Needs the text prompt to be the top modal. The prompt's answer is handled once the
        // posted click has been dispatched.
        void answerText (const juce::String& text)
        {
            auto* prompt = dynamic_cast<QVSimpleTextboxModal*> (dialogs.manager.getTopModal());
            ASSERT_NE (prompt, nullptr);
            prompt->getTextField().setText (text);
            prompt->getOkButton().triggerClick();
            qvtest::dispatchPosted();
        }

        qvtest::TempFolder folder;
        // Declared after the folder, so the manager is destroyed before the files its dialogs
        // refer to.
        qvtest::LookedDialogManager dialogs { 1300, 800 };
    };
}

TEST_F (PresetMenuEditor, WithoutAnInformationFileEveryPresetIsUnassignedAndAnEmptyMenuSavesNoMenu)
{
    auto dialog = open();
    EXPECT_EQ (rows (dialog->getRootItem()),
               juce::StringArray ({ "All Presets", "  Bass", "  EP", "  organ", "  Warm", "  zeta" }));

    for (int i = 0; i < dialog->getRootItem().getNumSubItems(); ++i)
        EXPECT_TRUE (dynamic_cast<QVPresetMenuTreeViewItem&> (*dialog->getRootItem().getSubItem (i)).isUnassignedPreset());

    dialog->getSaveButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE (dialog->isClosed());

    const auto saved = juce::parseXML (folder / "QVLibraryInfo.xml");
    ASSERT_NE (saved, nullptr);
    EXPECT_TRUE (saved->hasTagName ("QuorvanteliskLibraryInfo"));
    // With no sub-menu there is nothing to store, so the element is left out and not written
    // empty.
    EXPECT_EQ (saved->getChildByName ("presetMenu"), nullptr);
}

TEST_F (PresetMenuEditor, SavingKeepsTheLibraryDetailsAndPutsTheMenuLast)
{
    // Gone.qvpreset is named here but not on disk. The extra element stands after presetMenu so
    // that the saved order can show the menu being moved to the end.
    write (folder / "QVLibraryInfo.xml",
           "<QuorvanteliskLibraryInfo name=\"Lib\" productId=\"42\" version=\"1.2.3\" coverArt=\"cover.png\">"
           "<presetMenu><menu name=\"Keys\"><preset file=\"Keys/EP.qvpreset\"/><preset file=\"Gone.qvpreset\"/></menu>"
           "<menu name=\"Empty\"/></presetMenu><extra/></QuorvanteliskLibraryInfo>");

    auto dialog = open();
    // The missing preset is dropped; the empty sub-menu the author made stays.
    EXPECT_EQ (rows (dialog->getRootItem()),
               juce::StringArray ({ "All Presets", "  Bass", "  Empty", "  Keys", "    EP", "  organ", "  Warm", "  zeta" }));

    drop (rowNamed (dialog->getRootItem(), "Warm"), rowNamed (dialog->getRootItem(), "EP"));   // onto a preset: its menu
    dialog->save();
    EXPECT_TRUE (dialog->isClosed());

    const auto text = (folder / "QVLibraryInfo.xml").loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto saved = juce::parseXML (text);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("name"), "Lib");
    EXPECT_EQ (saved->getStringAttribute ("productId"), "42");
    EXPECT_EQ (saved->getStringAttribute ("version"), "1.2.3");
    EXPECT_EQ (saved->getStringAttribute ("coverArt"), "cover.png");
    // Stops the test if an element is missing, since the child pointers below are used without a
    // null check.
    ASSERT_EQ (saved->getNumChildElements(), 2);
    EXPECT_TRUE (saved->getChildElement (0)->hasTagName ("extra"));

    const auto* menu = saved->getChildElement (1);
    ASSERT_TRUE (menu->hasTagName ("presetMenu"));
    // The tree shows the menus by name, Empty above Keys, but the file keeps the order they were
    // stored in: Keys at 0 and Empty at 1.
    const auto* keys = menu->getChildElement (0);
    EXPECT_EQ (keys->getStringAttribute ("name"), "Keys");
    ASSERT_EQ (keys->getNumChildElements(), 2);
    EXPECT_EQ (keys->getChildElement (0)->getStringAttribute ("file"), "Keys/EP.qvpreset");
    // Presets are stored relative to the library folder, with forward slashes.
    EXPECT_EQ (keys->getChildElement (1)->getStringAttribute ("file"), "Pads/Warm.qvpreset");
    EXPECT_EQ (menu->getChildElement (1)->getStringAttribute ("name"), "Empty");
}

TEST_F (PresetMenuEditor, DropsMoveEntriesOnlyWhereAMenuCanGo)
{
    // A holds the menu A1 and the preset Bass, and B is empty. The other four presets are
    // unassigned.
    write (folder / "QVLibraryInfo.xml",
           "<QuorvanteliskLibraryInfo><presetMenu>"
           "<menu name=\"A\"><menu name=\"A1\"/><preset file=\"Bass.qvpreset\"/></menu>"
           "<menu name=\"B\"/>"
           "</presetMenu></QuorvanteliskLibraryInfo>");

    auto dialog = open();
    auto& root = dialog->getRootItem();

    // A menu onto its own sub-menu stays; a preset onto its own menu is not reordered.
    drop (rowNamed (root, "A"), rowNamed (root, "A1"));
    drop (rowNamed (root, "Bass"), rowNamed (root, "A"));
    EXPECT_EQ (rows (root), juce::StringArray ({ "All Presets", "  A", "    A1", "    Bass", "  B", "  EP", "  organ", "  Warm", "  zeta" }));

    // [0] onto [1]: taken out first, so it ends inside the other, which is now [0].
    drop (rowNamed (root, "A"), rowNamed (root, "B"));
    // Taking A out moves B from [1] to [0], and A is then added inside it at [0, 0]. That puts A1
    // at [0, 0, 0] and Bass at [0, 0, 1].
    ASSERT_EQ (dialog->getRootNode().children.size(), 1u);
    EXPECT_EQ (dialog->findNode ({ 0 })->name, "B");
    EXPECT_EQ (dialog->findNode ({ 0, 0 })->name, "A");
    EXPECT_EQ (dialog->findNode ({ 0, 0, 1 })->name, "Bass");
    EXPECT_EQ (dialog->findNode ({ 0, 0, 1, 0 }), nullptr);   // a step through a preset
    // An index past the last child gives null, as B is now the only top-level menu.
    EXPECT_EQ (dialog->findNode ({ 3 }), nullptr);

    // A preset of a sub-menu let go over "All Presets" becomes unassigned.
    drop (rowNamed (root, "Bass"), root);
    EXPECT_EQ (dialog->findNode ({ 0, 0 })->children.size(), 1u);
    // Bass comes first because the unassigned presets are kept in name order, not in the order
    // they arrived.
    EXPECT_EQ (dialog->getUnassignedPresets().getFirst(), folder / "Bass.qvpreset");

    // An unassigned preset dropped on a preset inside a sub-menu joins that sub-menu.
    drop (rowNamed (root, "organ"), rowNamed (root, "A1"));
    // A1 is itself a menu, at [0, 0, 0], so organ becomes its first child. In memory a preset has
    // its full path; it is made relative only when saved.
    EXPECT_EQ (dialog->findNode ({ 0, 0, 0, 0 })->file, (folder / "Keys/organ.qvpreset").getFullPathName());
    EXPECT_FALSE (dialog->getUnassignedPresets().contains (folder / "Keys/organ.qvpreset"));

    // Unassigned rows take no drops, the root cannot be dragged.
    const juce::DragAndDropTarget::SourceDetails details (rowNamed (root, "A").getDragSourceDescription(), nullptr, {});
    EXPECT_FALSE (rowNamed (root, "EP").isInterestedInDragSource (details));
    // A tree row with a void description does not start a drag.
    EXPECT_TRUE (root.getDragSourceDescription().isVoid());
    // The description carries the node's path through the menus, here [0, 0] because A now lies
    // inside B.
    EXPECT_EQ (rowNamed (root, "A").getDragSourceDescription().toString(), "PresetMenuNode:0,0");
}

TEST_F (PresetMenuEditor, RightClickMenusAndPrompts)
{
    auto dialog = open();
    auto& root = dialog->getRootItem();

    // An unassigned preset has no commands, while the root has one, which adds a sub-menu.
    EXPECT_EQ (rowNamed (root, "Bass").getContextMenu().getNumItems(), 0);
    EXPECT_EQ (root.getContextMenu().getNumItems(), 1);

    // Add, rename, then delete: an empty menu goes at once, one with content asks first.
    root.performContextMenuCommand (1);
    answerText ("");
    // An empty name is taken as no answer, so no menu is added.
    EXPECT_TRUE (dialog->getRootNode().children.empty());
    dialog->getAddSubMenuButton().triggerClick();
    qvtest::dispatchPosted();
    answerText ("Leads");
    ASSERT_EQ (dialog->getRootNode().children.size(), 1u);

    auto& leads = rowNamed (root, "Leads");
    EXPECT_EQ (leads.getContextMenu().getNumItems(), 3);
    // The commands go by number: 1 adds a sub-menu, 2 renames and 3 deletes.
    leads.performContextMenuCommand (2);
    answerText ("Lead Sounds");
    EXPECT_EQ (dialog->findNode ({ 0 })->name, "Lead Sounds");

    drop (rowNamed (root, "Bass"), rowNamed (root, "Lead Sounds"));
    // The same preset had no commands while unassigned; it gains one by being in a menu.
    EXPECT_EQ (rowNamed (root, "Bass").getContextMenu().getNumItems(), 1);

    rowNamed (root, "Lead Sounds").performContextMenuCommand (3);
    auto* question = dynamic_cast<QVYesNoModal*> (dialogs.manager.getTopModal());
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "Delete \"Lead Sounds\" and everything inside it? Any presets inside will become unassigned, not deleted from disk.");
    question->getYesButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_TRUE (dialog->getRootNode().children.empty());
    EXPECT_TRUE ((folder / "Bass.qvpreset").existsAsFile());
    // Bass is back with the other four, so deleting a menu loses none of its presets.
    EXPECT_EQ (dialog->getUnassignedPresets().size(), 5);
}

TEST_F (PresetMenuEditor, AnUnwritableFolderKeepsTheDialogAndItsEdits)
{
    auto dialog = open();
    write (folder / "QVLibraryInfo.xml", "<QuorvanteliskLibraryInfo name=\"Lib\"/>");
    dialog->getAddSubMenuButton().triggerClick();
    qvtest::dispatchPosted();
    answerText ("Keep me");

    // A folder in the file's place: no write gets through, whoever runs the test.
    ASSERT_TRUE ((folder / "QVLibraryInfo.xml").deleteFile());
    // Writing the inner file creates its parent, so QVLibraryInfo.xml is now a folder that is not
    // empty and cannot be replaced by a file.
    write (folder / "QVLibraryInfo.xml/inside", "x");
    dialog->save();

    auto* message = dynamic_cast<QVSimpleMessageModal*> (dialogs.manager.getTopModal());
    ASSERT_NE (message, nullptr);
    EXPECT_EQ (message->getMessageLabel().getText(), "Unable to write a QVLibraryInfo.xml file to " + (folder / "QVLibraryInfo.xml").getFullPathName());
    // The dialog closes only after a successful write, so the edits are still there for another
    // try.
    EXPECT_FALSE (dialog->isClosed());
    EXPECT_EQ (dialog->findNode ({ 0 })->name, "Keep me");
}

TEST_F (PresetMenuEditor, SnapshotFramesTheTreeInBlack)
{
    auto dialog = open();
    qvtest::dispatchPosted();   // the tree lays its rows out on the message loop
    const auto image = qvtest::snapshot (*dialog, "preset-menu-editor");
    const auto tree = dialog->getTreeView().getBounds();

    // Takes one pixel just outside the middle of each side. getRight and getBottom already lie one
    // past the edge, so only left and top need the -1: for this tree the columns are 9 and 390 and
    // the rows 62 and 555.
    for (const auto& [x, y] : { std::pair { tree.getX() - 1, tree.getCentreY() }, std::pair { tree.getRight(), tree.getCentreY() },
                                std::pair { tree.getCentreX(), tree.getY() - 1 }, std::pair { tree.getCentreX(), tree.getBottom() } })
        EXPECT_EQ (qvtest::argbAt (image, x, y), 0xff000000u) << x << "," << y;

    // The dialog is 400 wide, so 380 leaves a margin of 10 on both sides.
    EXPECT_EQ (tree, juce::Rectangle<int> (10, 63, 380, 492));
}
