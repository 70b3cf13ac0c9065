#include "editor/tools/QVSequenceManagerModal.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "editor/tools/QVMidiImportSettingsModal.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

#include <thread>

namespace id = QVIdentifiers;

namespace
{
    struct SequenceManager : ::testing::Test
    {
        // Gives every test an empty sequence list and an empty undo history. The history is
        // cleared last, so nothing recorded while the fixture was being set up can be undone by a
        // test.
        SequenceManager()
        {
            sequences().removeAllChildren (nullptr);
            manager.setBounds (0, 0, 1000, 700);
            manager.showModal (dialog, 400, 210, true);
            undo().clearUndoHistory();
        }

        // The body runs before the members are destroyed, so the modals close while the processor,
        // the manager and the temporary folder still exist.
        ~SequenceManager() override
        {
            manager.closeAllModals();
        }

        juce::ValueTree& sequences()  { return processor.getInstrument().noteSequencesTree; }
        juce::UndoManager& undo()     { return processor.getUndoManager(); }

        // Appends without an undo manager, so these sequences are starting data that an undo in a
        // test cannot remove. An empty string leaves the name property unset rather than storing
        // an empty name.
        void addSequences (std::initializer_list<const char*> names)
        {
            for (const auto* name : names)
            {
                juce::ValueTree sequence (id::sequence);

                if (juce::String (name).isNotEmpty())
                    sequence.setProperty (id::name, name, nullptr);

                sequences().appendChild (sequence, nullptr);
            }
        }

        // The EDIT menu's items: "text #id" with "(off)" when disabled and " [shortcut]".
        juce::StringArray editMenu()
        {
            juce::StringArray texts;

            // The menu is built anew on each call, so the texts reflect the selection at that
            // moment.
            const auto menu = dialog->getMenuBar().buildEditMenu();

            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                const auto& item = it.getItem();

                if (item.isSeparator)
                {
                    // A separator keeps a place of its own in the array, so an index counts lines
                    // of the menu: 0 is the import item and 1 the delete item.
                    texts.add ("---");
                    continue;
                }

                texts.add (item.text + " #" + juce::String (item.itemID) + (item.isEnabled ? "" : " (off)")
                           + (item.shortcutKeyDescription.isNotEmpty() ? " [" + item.shortcutKeyDescription + "]" : ""));
            }

            return texts;
        }

        // The cast gives null when the top modal is of another type, so callers check the pointer
        // before using it.
        template <typename Dialog>
        Dialog* topDialog()  { return dynamic_cast<Dialog*> (manager.getTopModal()); }

        juce::File writeFile (const juce::String& name, const juce::MemoryBlock& data)
        {
            auto file = folder / name;
            // A failed write is recorded against the running test, but the file is still returned
            // and the test goes on.
            EXPECT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
            return file;
        }

        // A file of one track with two notes at 480 ticks per quarter note.
        juce::File twoNoteFile (const juce::String& name)
        {
            juce::MidiMessageSequence track;
            // The second note starts on the tick where the first ends, and the last event falls on
            // tick 960, two quarter notes in. The import test relies on these numbers.
            track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            track.addEvent (juce::MidiMessage::noteOff (1, 60), 480);
            track.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 64), 480);
            track.addEvent (juce::MidiMessage::noteOff (1, 64), 960);

            juce::MidiFile midi;
            midi.setTicksPerQuarterNote (480);
            midi.addTrack (track);

            juce::MemoryOutputStream out;
            midi.writeTo (out);
            return writeFile (name, out.getMemoryBlock());
        }

        // The declaration order matters: the dialog is constructed from the processor and the
        // manager, so both must come before it, and they are destroyed after the fixture's pointer
        // to the dialog is released.
        QVAudioProcessor processor;
        QVModalManager manager;
        std::shared_ptr<QVSequenceManagerModal> dialog = std::make_shared<QVSequenceManagerModal> (processor, manager);
        qvtest::TempFolder folder;
    };
}

TEST_F (SequenceManager, ListsTheSequencesAndNamesTheDeleteItemAfterTheSelection)
{
    EXPECT_EQ (dialog->getBounds().getWidth(), 400);
    EXPECT_EQ (dialog->getTable().getNumRows(), 0);
    // The shortcut texts are taken from KeyPress instead of being typed out, so the expectation
    // follows the wording JUCE uses for the keys.
    const auto selectAll = "Select All #105 [" + juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0).getTextDescription() + "]";
    const auto backspace = juce::KeyPress (juce::KeyPress::backspaceKey).getTextDescription();
    juce::StringArray expected { "Import MIDI File... #106" };
    expected.add ("Delete Sequences... #102 (off) [" + backspace + "]");
    expected.add ("---");
    expected.add (selectAll);
    EXPECT_EQ (editMenu(), expected);
    // Select All stays enabled on an empty list, and choosing it there must simply select nothing.
    dialog->menuOptionSelected (105);
    EXPECT_EQ (dialog->getTable().getNumSelectedRows(), 0);

    addSequences ({ "Intro", "Verse", "" });
    EXPECT_EQ (dialog->getTable().getNumRows(), 3);

    struct Cell { int row, column; const char* text; };

    // Column 1 is the zero-based row number and column 2 the name. Row 2 has no name and shows
    // "Sequence 2" in its place, while row 3 is one past the end and must give empty text.
    for (const auto& cell : { Cell { 0, 1, "0" }, Cell { 0, 2, "Intro" }, Cell { 2, 1, "2" }, Cell { 2, 2, "Sequence 2" }, Cell { 3, 2, "" } })
        EXPECT_EQ (dialog->getCellText (cell.row, cell.column), cell.text);

    // With exactly one row selected the item turns singular and becomes enabled; its id stays 102.
    dialog->getTable().selectRow (1);
    EXPECT_EQ (editMenu()[1], "Delete Sequence... #102 [" + backspace + "]");

    dialog->menuOptionSelected (105);
    EXPECT_EQ (dialog->getTable().getNumSelectedRows(), 3);
    EXPECT_EQ (editMenu()[1], "Delete Sequences... #102 [" + backspace + "]");

    // The dialog paints its rows without complaint, including past the last one.
    EXPECT_FALSE (dialog->createComponentSnapshot (dialog->getLocalBounds()).isNull());
}

TEST_F (SequenceManager, DeletingAsksOnceAndRemovesTheSelectedSequencesUndoably)
{
    addSequences ({ "A", "B", "C" });
    // The transaction gets a name so that the undo description can later tell which step the
    // removals ended up in.
    undo().beginNewTransaction ("Earlier step");
    dialog->getTable().selectRow (0);
    // The last argument keeps row 0 selected. Rows 0 and 2 are not adjacent, so removing A moves C
    // from index 2 to 1; a deletion that went on using the old indices would not leave just B.
    dialog->getTable().selectRow (2, false, false);

    dialog->menuOptionSelected (102);
    // Two modals are the dialog itself and the question above it, so two selected rows still bring
    // up a single question.
    ASSERT_EQ (manager.getNumModals(), 2);
    auto* question = topDialog<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(), "Are you sure you want to delete\n this sequence?");
    EXPECT_EQ (question->getWidth(), 300);
    EXPECT_EQ (question->getHeight(), 110);

    // A triggered click is delivered as a message, so the answer takes effect once the queue is
    // pumped.
    question->getNoButton().triggerClick();
    qvtest::pumpUntil ([this] { return manager.getNumModals() == 1; });
    EXPECT_EQ (sequences().getNumChildren(), 3);

    // The delete key leads to the same question as the menu item. The selection survived the No,
    // and although row 0 is the argument, both selected rows are removed.
    dialog->deleteKeyPressed (0);
    ASSERT_NE (topDialog<QVYesNoModal>(), nullptr);
    topDialog<QVYesNoModal>()->getYesButton().triggerClick();
    qvtest::pumpUntil ([this] { return manager.getNumModals() == 1; });

    // The count is asserted first because the next check reads child 0.
    ASSERT_EQ (sequences().getNumChildren(), 1);
    EXPECT_EQ (sequences().getChild (0)[id::name].toString(), "B");
    EXPECT_EQ (dialog->getTable().getNumSelectedRows(), 0);
    EXPECT_EQ (dialog->getTable().getNumRows(), 1);

    // Both removals joined the step that was open.
    EXPECT_EQ (undo().getUndoDescription(), "Earlier step");
    // One undo brings back both sequences, since they were removed within one transaction.
    undo().undo();
    EXPECT_EQ (sequences().getNumChildren(), 3);

    // Nothing selected: no question.
    dialog->menuOptionSelected (102);
    EXPECT_EQ (manager.getNumModals(), 1);
}

TEST_F (SequenceManager, ImportsAChosenMidiFileWithTheChosenGridOrShowsWhyNot)
{
    // With one sequence already present, the imported one must be appended at index 1.
    addSequences ({ "Existing" });
    // The upper-case extension checks that the .mid test ignores case and that the extension is
    // still cut from the name, giving "Song".
    const auto song = twoNoteFile ("Song.MID");
    juce::File answer;
    QVFileChooser::Request asked;
    // While this object lives, requests for a file get the current value of answer. It is captured
    // by reference, so assigning a new file changes the next reply, and asked keeps the latest
    // request.
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request) { asked = request; return answer; });

    // Cancelled, or not a .mid file: nothing is asked further.
    for (const auto& choice : { juce::File(), writeFile ("notes.txt", juce::MemoryBlock ("MThd", 4)) })
    {
        // The default File stands for a cancelled chooser. The text file begins with the MIDI
        // header tag, so its name is what has to turn it away.
        answer = choice;
        dialog->menuOptionSelected (106);
        EXPECT_EQ (manager.getNumModals(), 1);
    }

    EXPECT_EQ (asked.title, "Select a MIDI (.mid) file...");
    EXPECT_EQ (asked.filter, "*.mid");

    answer = song;
    dialog->menuOptionSelected (106);
    auto* settings = topDialog<QVMidiImportSettingsModal>();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getWidth(), 300);
    EXPECT_EQ (settings->getHeight(), 190);
    EXPECT_EQ (settings->getQuantizeBox().getText(), "1/16");
    EXPECT_EQ (settings->getQuantizeBox().getNumItems(), 7);

    // Calling the handler directly skips the queued click, but the test still pumps until the
    // modal has gone.
    settings->buttonClicked (&settings->getCancelButton());
    qvtest::pumpUntil ([this] { return manager.getNumModals() == 1; });
    EXPECT_EQ (sequences().getNumChildren(), 1);

    dialog->menuOptionSelected (106);
    // The settings dialog is fetched again because the earlier pointer belongs to the one that was
    // cancelled.
    settings = topDialog<QVMidiImportSettingsModal>();
    ASSERT_NE (settings, nullptr);
    settings->getQuantizeBox().setSelectedId (-1);
    settings->buttonClicked (&settings->getOkButton());
    qvtest::pumpUntil ([this] { return manager.getNumModals() == 1; });

    ASSERT_EQ (sequences().getNumChildren(), 2);
    const auto imported = sequences().getChild (1);
    EXPECT_EQ (imported[id::name].toString(), "Song");
    // The rate is the file's 480 ticks per quarter note and the length its last tick, 960. The
    // four note events become two children, one for each note.
    EXPECT_EQ ((int) imported[id::rate], 480);
    EXPECT_EQ ((double) imported[id::length], 960.0);
    EXPECT_EQ (imported.getNumChildren(), 2);
    EXPECT_EQ (dialog->getTable().getNumRows(), 2);
    EXPECT_EQ (dialog->getCellText (1, 2), "Song");

    // A file the reader refuses shows its reason and adds nothing.
    dialog->importMidiFile (writeFile ("broken.mid", juce::MemoryBlock ("MThd", 4)), 4);
    // The direct call to importMidiFile passes over the chooser and the settings dialog, so the
    // message is the next modal to appear.
    auto* message = topDialog<QVSimpleMessageModal>();
    ASSERT_NE (message, nullptr);
    // The message itself, then why, on a line of its own.
    EXPECT_EQ (message->getMessageLabel().getText(), "Unable to read from this MIDI file.\nThe file is not a MIDI file.");
    EXPECT_EQ (sequences().getNumChildren(), 2);
}

TEST_F (SequenceManager, FollowsRenamesAndRemovalsButNotOtherChanges)
{
    addSequences ({ "A", "B" });
    // Filling the list may already have refreshed the dialog, so the checks compare against this
    // count rather than a fixed number.
    const auto before = dialog->getNumRefreshes();

    sequences().getChild (0).setProperty (id::rate, 8, nullptr);
    EXPECT_EQ (dialog->getNumRefreshes(), before);

    sequences().getChild (0).setProperty (id::name, "Renamed", nullptr);
    // No messages are pumped here: a rename on the message thread must refresh the dialog before
    // setProperty returns.
    EXPECT_EQ (dialog->getNumRefreshes(), before + 1);
    EXPECT_EQ (dialog->getCellText (0, 2), "Renamed");

    // A change made on another thread is refreshed later, on the message thread.
    std::thread ([this] { sequences().removeChild (1, nullptr); }).join();
    // The join guarantees that the removal is finished, and since this thread has not pumped since
    // then, the refresh cannot have run yet.
    EXPECT_EQ (dialog->getNumRefreshes(), before + 1);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return dialog->getNumRefreshes() == before + 2; }));
    EXPECT_EQ (dialog->getTable().getNumRows(), 1);

    // A refresh still pending when the dialog goes is dropped.
    std::thread ([this] { sequences().getChild (0).setProperty (id::name, "Late", nullptr); }).join();
    // Closing the modal is not enough to destroy the dialog, because the fixture holds a shared
    // pointer as well; the reset below lets go of it.
    manager.closeAllModals();
    dialog.reset();
    qvtest::pumpFor (50);   // time for the dropped refresh to reach a dialog that is gone
}

TEST_F (SequenceManager, OnADisplayTheEditMenuAndTheMidiFileChooserOpen)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    // The manager gets a window of its own, so the menu and the chooser open over something that
    // is really on screen.
    manager.addToDesktop (0);
    manager.setVisible (true);

    dialog->getMenuBar().buttonClicked (&dialog->getMenuBar().getEditButton());
    // dismissAllActiveMenus returns true when a menu was open, so this wait both proves that the
    // menu appeared and closes it.
    EXPECT_TRUE (qvtest::pumpUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }, 10000));

    // The chooser runs its own loop; a timer inside it notes the chooser and cancels it.
    struct ChooserCanceller : juce::Timer
    {
        void timerCallback() override
        {
            // The cast gives null until the chooser is the current modal component, so earlier
            // ticks do nothing and the timer simply tries again.
            if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent()))
            {
                title = box->getName();
                // A result of 0 counts as cancelling, which lets the blocked menu call below
                // return.
                box->exitModalState (0);
            }
        }

        juce::String title;
    } canceller;

    // The timer must be running before the menu option is chosen, because that call does not
    // return until the chooser has closed.
    canceller.startTimer (50);
    dialog->menuOptionSelected (QVSequenceManagerModalMenuBar::importMidiFile);
    canceller.stopTimer();

    // The title is filled in by the timer alone, so a match shows that the chooser really opened.
    // The modal count then shows that cancelling it led to no settings dialog.
    EXPECT_EQ (canceller.title, "Select a MIDI (.mid) file...");
    EXPECT_EQ (manager.getNumModals(), 1);
    manager.removeFromDesktop();
}
