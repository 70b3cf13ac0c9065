// The computer keys on the player's window, pressed on the X server's keyboard as a person
// presses them: a held key sounds one note until it is let go, and a note never outlasts its
// key because a dialog or a pop-up menu took the keys meanwhile.

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVDisplayTestHelpers.h"
#include "ui/foundation/QVEngineStatusModal.h"
#include "ui/foundation/QVXServerTestHelpers.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainViewScreen.h"

#include <gtest/gtest.h>

namespace
{
    // Counts the notes started on the processor's keyboard state.
    struct ComputerKeyNoteCounter : juce::MidiKeyboardState::Listener
    {
        void handleNoteOn (juce::MidiKeyboardState*, int, int, float) override   { ++notesOn; }
        void handleNoteOff (juce::MidiKeyboardState*, int, int, float) override  {}

        int notesOn = 0;
    };

    // Counts the presses of one key that reach the player's keyboard, repeats included.
    struct ComputerKeyPressCounter : juce::KeyListener
    {
        explicit ComputerKeyPressCounter (int keyToCount) : key (keyToCount) {}

        bool keyPressed (const juce::KeyPress& press, juce::Component*) override
        {
            if (press.getKeyCode() == key)
                ++presses;

            return false;
        }

        const int key;
        int presses = 0;
    };

    class ComputerKeysTest : public ::testing::Test
    {
    protected:
        // The player's window on the screen with the X focus, its keyboard holding the keys.
        void openWindow()
        {
            qvtest::skipTestWithoutDisplay();

            editor = qvtest::openEditor (processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->toFront (true);
            keyboard().grabKeyboardFocus();
            ASSERT_TRUE (qvtest::pumpUntil ([this] { return editor->getPeer() != nullptr && editor->getPeer()->isFocused()
                                                           && keyboard().hasKeyboardFocus (false); }, 10000));
            processor.getKeyboardState().addListener (&notes);
        }

        void TearDown() override
        {
            processor.getKeyboardState().removeListener (&notes);

            for (const auto key : { 'a', 's', 'd' })
                qvtest::releaseKey (key);

            if (editor != nullptr)
            {
                editor->getModalManager().closeAllModals();
                editor->removeFromDesktop();
            }

            editor.reset();
        }

        QVMidiKeyboardComponent& keyboard()  { return editor->getMainViewScreen().getKeyboard(); }

        bool noteOn (int note)  { return processor.getKeyboardState().isNoteOnForChannels (0xffff, note); }

        // Whether the window has seen the key go down (or up): the toolkit keeps each key's
        // state as the server reports it, whichever component the key then goes to.
        static bool seenDown (char key)  { return juce::KeyPress (key).isCurrentlyDown(); }

        QVAudioProcessor processor;
        qvtest::OpenEditor editor;
        ComputerKeyNoteCounter notes;
    };
}

TEST_F (ComputerKeysTest, AHeldKeySoundsOneNoteThroughTheServersKeyRepeat)
{
    openWindow();

    // Quick repeats, so that a moment brings many of them.
    const qvtest::ScopedServerKeyRepeat repeat (100, 5);
    ComputerKeyPressCounter presses ('a');
    keyboard().addKeyListener (&presses);

    // What the server sends the player: whether the toolkit takes a repeat's release for a
    // real one depends on how its events happen to be read (under load, now and then), so
    // the releases are counted as they arrive.
    const qvtest::ScopedKeyReleaseCounter releases (qvtest::toolkitDisplay(), 'a');

    ASSERT_TRUE (qvtest::pressKey ('a'));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return presses.presses >= 100; }, 20000)) << "the server did not repeat the key";
    EXPECT_TRUE (noteOn (72));
    EXPECT_EQ (releases.getCount(), 0) << "the server reports the held key released and pressed again at each repeat";

    ASSERT_TRUE (qvtest::releaseKey ('a'));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! noteOn (72); }, 10000));
    EXPECT_EQ (releases.getCount(), 1);
    keyboard().removeKeyListener (&presses);

    EXPECT_EQ (notes.notesOn, 1) << "the held key started its note again " << notes.notesOn - 1 << " times over "
                                 << presses.presses << " repeats";
}

TEST_F (ComputerKeysTest, ADialogOrAMenuThatTakesTheKeysEndsTheNotesOfHeldKeys)
{
    openWindow();

    // A held key's note ends when a dialog without a field (Engine Status) opens over the
    // player, while the key is still down.
    ASSERT_TRUE (qvtest::pressKey ('a'));
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return noteOn (72); }, 10000));

    auto& dialogs = editor->getModalManager();
    dialogs.showModal (std::make_shared<QVEngineStatusModal> (processor.getStatistics()), 300, 190, true);
    EXPECT_FALSE (noteOn (72)) << "the note sounds on under the dialog";

    // While the dialog is open, no key starts a note, whatever holds the keys; letting the
    // held key go starts nothing either.
    ASSERT_TRUE (qvtest::releaseKey ('a'));
    ASSERT_TRUE (qvtest::pressKey ('s'));
    ASSERT_TRUE (qvtest::pumpUntil ([] { return seenDown ('s') && ! seenDown ('a'); }, 10000));
    qvtest::dispatchPosted();
    EXPECT_EQ (notes.notesOn, 1);
    EXPECT_FALSE (noteOn (74));
    ASSERT_TRUE (qvtest::releaseKey ('s'));
    ASSERT_TRUE (qvtest::pumpUntil ([] { return ! seenDown ('s'); }, 10000));

    dialogs.closeAllModals();
    qvtest::dispatchPosted();
    EXPECT_EQ (notes.notesOn, 1);

    // A pop-up menu takes the keys without taking the focus: the key let go while it is open
    // ends its note all the same.
    ASSERT_TRUE (qvtest::pressKey ('d'));
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return noteOn (76); }, 10000));

    juce::PopupMenu menu;
    menu.addItem (1, "Engine Status");
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&keyboard()));
    ASSERT_TRUE (qvtest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 10000));

    ASSERT_TRUE (qvtest::releaseKey ('d'));
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return ! noteOn (76); }, 10000)) << "the note outlived its key";

    juce::PopupMenu::dismissAllActiveMenus();
    qvtest::dispatchPosted();
}
