// Typing into the account dialog: each panel's first field takes the keys when it shows,
// whatever had them before, and no key typed while the dialog is open plays a note.

#include "online/QVOnlineTestHelpers.h"

#include "online/ui/QVLoginModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/performance/QVMainViewScreen.h"

namespace
{
    class QVLoginFocusTest : public qvtest::OnlineManagerTest
    {
    protected:
        // The player's window on the screen, as the user has it.
        void openWindow()
        {
            startProcessor();
            editor = qvtest::openEditor (*processor);
            editor->addToDesktop (0);
            editor->setVisible (true);
            editor->toFront (true);
            qvtest::pumpUntil ([this] { return editor->getPeer() != nullptr && editor->getPeer()->isFocused(); }, 3000);
        }

        void closeWindow()
        {
            editor->getModalManager().closeAllModals();
            editor->removeFromDesktop();
            editor.reset();
        }

        // Keys as the window's peer hands them on: a press, and the key's state change.
        void type (const juce::String& text)
        {
            auto* peer = editor->getPeer();
            ASSERT_NE (peer, nullptr);

            for (auto c : text)
            {
                peer->handleKeyPress (juce::KeyPress ((int) c, juce::ModifierKeys(), c));
                peer->handleKeyUpOrDown (true);
                peer->handleKeyUpOrDown (false);
            }
        }

        bool anyNoteOn()
        {
            for (int note = 0; note < 128; ++note)
                if (processor->getKeyboardState().isNoteOnForChannels (0xffff, note))
                    return true;

            return false;
        }

        qvtest::OpenEditor editor;
    };
}

TEST_F (QVLoginFocusTest, EachPanelsFirstFieldTakesTheKeysAndNoKeyPlaysANote)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display (the test shards run under Xvfb)";

    openWindow();

    // The keys were the player's before the dialog opened.
    editor->getMainViewScreen().getKeyboard().grabKeyboardFocus();
    QVLoginModal::show (*processor, editor->getModalManager(), false);
    auto* login = dynamic_cast<QVLoginModal*> (editor->getModalManager().getTopModal());
    ASSERT_NE (login, nullptr);

    // FILE > Login... > YES: the e-mail field has the keys.
    login->getWelcomePanel().yesButton.triggerClick();
    qvtest::dispatchPosted();
    ASSERT_EQ (login->getCurrentStep(), 2);
    EXPECT_TRUE (qvtest::pumpUntil ([login] { return login->getLoginPanel().email.hasKeyboardFocus (false); }, 3000));

    type ("asdf@example.org");
    EXPECT_EQ (login->getLoginPanel().email.getText(), "asdf@example.org");

    // The focus put back on the player (as a menu closing does) returns to the field.
    editor->getMainViewScreen().getKeyboard().grabKeyboardFocus();
    EXPECT_TRUE (qvtest::pumpUntil ([login] { return login->getLoginPanel().email.hasKeyboardFocus (false); }, 3000));

    // Back, then NO: the sign-up panel's first field has the keys.
    login->getLoginPanel().backArrow.triggerClick();
    qvtest::dispatchPosted();
    login->getWelcomePanel().noButton.triggerClick();
    qvtest::dispatchPosted();
    ASSERT_EQ (login->getCurrentStep(), 1);
    EXPECT_TRUE (qvtest::pumpUntil ([login] { return login->getSignUpPanel().firstName.hasKeyboardFocus (false); }, 3000));

    type ("Wes");
    EXPECT_EQ (login->getSignUpPanel().firstName.getText(), "Wes");

    // On the welcome panel, which has no field, keys still play nothing.
    login->getSignUpPanel().backArrow.triggerClick();
    qvtest::dispatchPosted();
    editor->getMainViewScreen().getKeyboard().grabKeyboardFocus();
    type ("asdfgh");

    EXPECT_FALSE (anyNoteOn());
    closeWindow();
}
