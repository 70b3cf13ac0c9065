/*
 * Drives the group list through its menu callback, key handler and table, then checks the group
 * tree, the selected rows, the undo history and the texts of the modals. The tests share a fixture
 * that writes groups straight into the processor's tree. A typical test then syncs the list,
 * selects rows, sends a command and, where a question opens, clicks its button and runs the posted
 * messages before it looks at the result. The last tests cover tree changes from another thread
 * and the painted rows.
 */
#include "editor/QVSampleEditorGroupListBox.h"

#include "QVMessagePump.h"
#include "editor/QVGroupIndex.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVEditorLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;

namespace
{
    using Bar = QVSampleEditorMenuBar;

    struct GroupListFixture : ::testing::Test
    {
        GroupListFixture()
        {
            manager.setBounds (0, 0, 1024, 768);
            list.setBounds (0, 0, 188, 600);
            // Emptied so that row numbers in the tests start at 0 with their own first group.
            groups().removeAllChildren (nullptr);
            undo().clearUndoHistory();
        }

        // The body runs before the members are destroyed, so open modals are closed while the list
        // and processor still exist.
        ~GroupListFixture() override  { manager.closeAllModals(); }

        juce::ValueTree& groups()     { return processor.getInstrument().groupsTree; }
        juce::UndoManager& undo()     { return processor.getUndoManager(); }

        // A group with the name (none when empty) and that many sample zones named
        // "<name>-<i>" by their `path`.
        juce::ValueTree addGroup (const juce::String& name, int zoneCount = 0)
        {
            juce::ValueTree group (id::group);

            if (name.isNotEmpty())
                group.setProperty (id::name, name, nullptr);

            for (int i = 0; i < zoneCount; ++i)
                group.appendChild (juce::ValueTree (id::sample, { { id::path, name + "-" + juce::String (i) } }), nullptr);

            // The null undo manager keeps this setup out of the history, so a later undo reverts
            // the command under test and not the groups.
            groups().appendChild (group, nullptr);
            // A ValueTree is a handle to shared data, so the caller can go on adding children or
            // properties to the group that is already in the tree.
            return group;
        }

        static juce::StringArray zonePaths (const juce::ValueTree& group)
        {
            juce::StringArray paths;

            for (const auto& child : group)
                if (isZone (child))
                    paths.add (child.getProperty (id::path).toString());

            return paths;
        }

        juce::StringArray rowNames()
        {
            juce::StringArray names;

            for (int row = 0; row < list.getNumRows(); ++row)
                names.add (groupDisplayName (findGroupByIndex (groups(), row), row));

            return names;
        }

        void choose (Bar::QVSampleEditorMenuBarMenuOptions option)
        {
            list.sampleEditorMenuOptionSelected (&list.getMenuBar(), Bar::groupList, option);
        }

        // Null when the top modal is of another type, so one null check proves that the expected
        // dialog opened.
        template <typename Dialog>
        Dialog* topDialog()  { return dynamic_cast<Dialog*> (manager.getTopModal()); }

        // triggerClick posts the click, so the answer takes effect when the posted messages are
        // dispatched. A failed ASSERT leaves just this helper; the calling test carries on.
        void answerYes()
        {
            auto* question = topDialog<QVYesNoModal>();
            ASSERT_NE (question, nullptr);
            question->getYesButton().triggerClick();
            qvtest::dispatchPosted();
        }

        // The list is constructed from the two members above it, so it has to come last; it is
        // then also destroyed first.
        QVAudioProcessor processor;
        QVModalManager manager;
        QVSampleEditorGroupListBox list { manager, processor.getInstrument(), processor.getUndoManager() };
    };
}

TEST_F (GroupListFixture, DuplicatesGetTheFirstFreeCopyNameAfterTheOriginal)
{
    addGroup ({});
    // The table ignores a selection beyond the row count it last read, so it must learn of the new
    // row first.
    list.getTable().updateContent();
    list.getTable().selectRow (0);

    // The selection stays on the original, so the second copy also goes directly below it and
    // pushes the first one down. "Group 1 Copy" is taken by then, which makes the second "Group 1
    // Copy 2".
    choose (Bar::optionDuplicateGroup);
    choose (Bar::optionDuplicateGroup);
    EXPECT_EQ (rowNames(), juce::StringArray ({ "Group 1", "Group 1 Copy 2", "Group 1 Copy" }));
    EXPECT_EQ (undo().getUndoDescription(), "Duplicate Group");

    // Row 2 is "Group 1 Copy". Its whole name is the base for the next copy, so the suffix is
    // added again instead of counted up.
    list.getTable().selectRow (2);
    choose (Bar::optionDuplicateGroup);
    EXPECT_EQ (rowNames()[3], "Group 1 Copy Copy");

    // Rename pre-fills the shown name and takes the trimmed text; an empty text changes nothing.
    list.renameGroup (0);
    auto* rename = topDialog<QVSimpleTextboxModal>();
    ASSERT_NE (rename, nullptr);
    EXPECT_EQ (rename->getTextField().getText(), "Group 1");
    EXPECT_EQ (rename->getBounds().getWidth(), 300);
    rename->getTextField().setText ("  Keys  ");
    rename->getOkButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (rowNames()[0], "Keys");

    list.renameGroup (0);
    topDialog<QVSimpleTextboxModal>()->getTextField().setText ("   ");
    topDialog<QVSimpleTextboxModal>()->getOkButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (rowNames()[0], "Keys");
}

TEST_F (GroupListFixture, PasteInsertsUniqueCopiesAfterTheSelectionAndSelectsThem)
{
    for (const auto* name : { "Bass", "Keys", "Lead" })
        addGroup (name, 1);

    // Another kind of child between the groups does not count as a row.
    groups().appendChild (juce::ValueTree (id::effects), nullptr);
    // The effects node is child 3, so Pads is child 4 but row 3. Mixing up the two indices would
    // copy the wrong node below.
    addGroup ("Pads", 2);
    addGroup ("Drums");
    list.refreshGroups();
    ASSERT_EQ (list.getNumRows(), 5);

    auto& table = list.getTable();
    table.selectRow (3);
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0)));
    ASSERT_EQ (list.getClipboard().size(), 1);
    EXPECT_EQ (list.getClipboard()[0].getProperty (id::name).toString(), "Pads");

    // The copy goes below the selected row 3 and becomes the selection itself, which decides where
    // the next paste lands.
    EXPECT_TRUE (list.keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (rowNames()[4], "Pads Copy");
    EXPECT_EQ (list.getSelectedGroupRows(), juce::Array<int> ({ 4 }));
    EXPECT_EQ (zonePaths (findGroupByIndex (groups(), 4)), juce::StringArray ({ "Pads-0", "Pads-1" }));

    // The new name is built from the copied "Pads", not from the selected "Pads Copy", so it is
    // "Pads Copy 2" and not "Pads Copy Copy".
    choose (Bar::optionPasteGroups);
    EXPECT_EQ (rowNames(), juce::StringArray ({ "Bass", "Keys", "Lead", "Pads", "Pads Copy", "Pads Copy 2", "Drums" }));
    EXPECT_EQ (list.getSelectedGroupRows(), juce::Array<int> ({ 5 }));
    EXPECT_EQ (undo().getUndoDescription(), "Paste Groups");

    // The copies are separate trees.
    findGroupByIndex (groups(), 5).setProperty (id::volume, "-3dB", nullptr);
    EXPECT_FALSE (findGroupByIndex (groups(), 3).hasProperty (id::volume));
}

TEST_F (GroupListFixture, MergeAsksThenMovesTheOtherGroupsZonesIntoTheFirstInOneUndoStep)
{
    for (const auto* name : { "A", "B", "C", "D", "E", "F" })
        addGroup (name, 2);

    // Gives C a child that is not a zone: the merge discards it, and undo has to bring it back.
    findGroupByIndex (groups(), 2).appendChild (juce::ValueTree (id::effects), nullptr);
    list.refreshGroups();
    const auto before = groups().toXmlString();

    juce::SparseSet<int> rows;
    // Range ends are exclusive, so these select rows 0, 2 and 5, which are A, C and F. The gaps
    // check that removing one group does not make the merge hit a wrong row.
    rows.addRange ({ 0, 1 });
    rows.addRange ({ 2, 3 });
    rows.addRange ({ 5, 6 });
    list.getTable().setSelectedRows (rows);
    undo().beginNewTransaction();

    choose (Bar::optionMergeGroups);
    auto* question = topDialog<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "Merge 3 groups into \"A\"?\n\nOnly samples are kept - each other group's own effects and settings will be discarded.");
    EXPECT_EQ (question->getBounds().getWidth(), 340);
    EXPECT_EQ (question->getBounds().getHeight(), 170);

    answerYes();
    EXPECT_EQ (rowNames(), juce::StringArray ({ "A", "B", "D", "E" }));

    // The other groups are taken from the bottom up and their zones from last to first, so F comes
    // before C and "F-1" before "F-0". A's own zones stay in front in their old order.
    EXPECT_EQ (zonePaths (findGroupByIndex (groups(), 0)), juce::StringArray ({ "A-0", "A-1", "F-1", "F-0", "C-1", "C-0" }));
    EXPECT_EQ (list.getSelectedGroupRows(), juce::Array<int> ({ 0 }));

    EXPECT_TRUE (undo().undo());
    EXPECT_EQ (groups().toXmlString(), before);
}

TEST_F (GroupListFixture, DeleteAsksAndRemovesTheGroupsWithTheirZones)
{
    for (const auto* name : { "A", "B", "C", "D" })
        addGroup (name, 1);

    list.refreshGroups();
    // Both ends are included here, unlike in a SparseSet range: rows 1 to 3 are B, C and D.
    list.getTable().selectRangeOfRows (1, 3);

    choose (Bar::optionDeleteGroups);
    auto* question = topDialog<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "Are you sure you want to delete\n these 3 groups? Any samples under\nthese groups will be deleted as well.");

    answerYes();
    EXPECT_EQ (rowNames(), juce::StringArray ({ "A" }));
    EXPECT_EQ (list.getTable().getNumSelectedRows(), 0);
    EXPECT_TRUE (undo().canUndo());

    // One group gets the singular question; No keeps it.
    list.getTable().selectRow (0);
    list.deleteKeyPressed (0);
    EXPECT_EQ (topDialog<QVYesNoModal>()->getMessageLabel().getText(),
               "Are you sure you want to delete\n this group? Any samples under\nthis groups will be deleted as well.");
    topDialog<QVYesNoModal>()->getNoButton().triggerClick();
    qvtest::dispatchPosted();
    EXPECT_EQ (list.getNumRows(), 1);
}

TEST_F (GroupListFixture, AddSelectsTheNewGroupAndCommandsWithoutTargetsDoNothing)
{
    struct Counter : QVSampleEditorGroupListBox::Listener
    {
        void groupSelectionCleared() override         { ++cleared; }
        void groupSelectionChanged (int row) override { lastRows.add (row); }
        int cleared = 0;
        juce::Array<int> lastRows;
    } counter;

    list.addListener (&counter);

    // With no groups there is nothing to act on, and renameGroup gets a row that does not exist.
    // None of these may open a modal or notify the listener.
    choose (Bar::optionSelectAllGroups);
    choose (Bar::optionMergeGroups);
    choose (Bar::optionDuplicateGroup);
    list.renameGroup (0);
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_TRUE (counter.lastRows.isEmpty());

    addGroup ("Bass");
    list.refreshGroups();
    list.getMenuBar().buttonClicked (&list.getMenuBar().getAddGroupButton());
    EXPECT_EQ (rowNames(), juce::StringArray ({ "Bass", "Untitled" }));
    EXPECT_EQ (list.getSelectedGroupRows(), juce::Array<int> ({ 1 }));
    EXPECT_EQ (counter.lastRows, juce::Array<int> ({ 1 }));
    EXPECT_EQ (list.getMenuBar().getItemCount(), 2);

    // One selected group merges with nothing.
    choose (Bar::optionMergeGroups);
    EXPECT_EQ (manager.getNumModals(), 0);

    list.getTable().deselectAllRows();
    EXPECT_EQ (counter.cleared, 1);
    // The counter is a local and dies before the fixture's list, so the list must let go of it
    // here.
    list.removeListener (&counter);
}

TEST_F (GroupListFixture, ATreeChangeOnAnotherThreadRefreshesLaterOrNotAtAll)
{
    addGroup ("Bass");
    list.refreshGroups();
    EXPECT_EQ (list.getMenuBar().getItemCount(), 1);

    // The list's count follows once this thread has handled messages, so the test pumps until it
    // goes from 1 to 2 instead of checking at once.
    juce::Thread::launch ([this] { groups().appendChild (juce::ValueTree (id::group), nullptr); });
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return list.getMenuBar().getItemCount() == 2; }));

    {
        auto doomed = std::make_unique<QVSampleEditorGroupListBox> (manager, processor.getInstrument(), processor.getUndoManager());
        // Shared with the thread because the wait can give up after 5 seconds, and the thread must
        // still have a valid event to signal.
        auto done = std::make_shared<juce::WaitableEvent>();
        juce::Thread::launch ([this, done] { findGroupByIndex (groups(), 0).setProperty (id::name, "Sub", nullptr); done->signal(); });
        // Blocks without dispatching messages, so the name has changed while the doomed list was
        // alive, but a refresh posted for it is still pending when the block destroys it.
        done->wait (5000);
    }

    qvtest::pumpFor (50);   // the posted refresh of the deleted list does nothing
    EXPECT_EQ (rowNames()[0], "Sub");
}

TEST_F (GroupListFixture, RowsShowTheZoneKindAndTheDisabledState)
{
    QVEditorLookAndFeel look;
    look.applyTheme (QVEditorTheme::dark());
    list.setLookAndFeel (&look);

    addGroup ("Samples", 2);
    auto oscillators = addGroup ("Oscillators");
    oscillators.appendChild (juce::ValueTree (id::oscillator), nullptr);
    // This group holds an oscillator just as "Synth" does, so its different marker colour shows
    // that the disabled state wins over the zone kind.
    oscillators.setProperty (id::enabled, false, nullptr);
    addGroup ("Synth").appendChild (juce::ValueTree (id::oscillator), nullptr);
    list.refreshGroups();
    list.getTable().selectRow (0);

    const auto image = qvtest::snapshot (list, "editor-group-list");
    const auto theme = QVEditorTheme::dark();
    // Rows are 30 high and start at y 46, so row 1 begins at 76 and its marker is probed at 91.
    const auto rowTop = [] (int row) { return 46 + row * 30; };

    EXPECT_EQ (qvtest::argbAt (image, 5, rowTop (0) + 2), theme.colours[15].getARGB());   // selected row
    EXPECT_EQ (qvtest::argbAt (image, 15, rowTop (0) + 15), theme.colours[19].getARGB()); // sample marker
    EXPECT_EQ (qvtest::argbAt (image, 15, rowTop (1) + 15), theme.colours[12].getARGB()); // disabled marker
    EXPECT_EQ (qvtest::argbAt (image, 15, rowTop (2) + 15), theme.colours[22].getARGB()); // all oscillators
    EXPECT_EQ (qvtest::argbAt (image, 5, rowTop (2) + 2), theme.colours[1].getARGB());
    EXPECT_TRUE (qvtest::containsColourNear (image, theme.colours[11], { 28, rowTop (1) + 15, 60, 1 }, 2));   // struck through
    // The list outlives the local look, so it must be detached before the test returns.
    list.setLookAndFeel (nullptr);
}
