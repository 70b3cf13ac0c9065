/*
 * Drives the message, yes/no and text box dialogs through a real modal manager and checks their
 * layout, painting, answers and lifetime. The fixture owns the look and the manager. A test shows
 * a dialog at a given size, reads its child bounds and often a snapshot while it is still open,
 * then clicks a button or presses Return and looks at the recorded answers and at the number of
 * dialogs left. Clicks and Return arrive as posted messages, so the message loop has to run
 * between an input and the check of its effect.
 */
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSimpleTextboxModal.h"
#include "ui/foundation/QVYesNoModal.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVEditorLooks.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Each test gets a fresh manager of 800 by 600 pixels, the size from which the expected
    // positions of centred dialogs follow.
    struct DialogFixture : ::testing::Test
    {
        DialogFixture()
        {
            manager.setLookAndFeel (&look);
            manager.setBounds (0, 0, 800, 600);
        }

        ~DialogFixture() override
        {
            // The dialogs go first, while the look they draw with is still attached to the
            // manager. This also covers tests that leave dialogs open at their end.
            manager.closeAllModals();
            manager.setLookAndFeel (nullptr);
        }

        // A click as JUCE delivers it: through the button's own click path, on the message loop.
        static void click (juce::Button& button)
        {
            // triggerClick only posts the click, so nothing has happened yet when it returns. The
            // button may be destroyed while the loop runs, so it must not be touched after this
            // line.
            button.triggerClick();
            qvtest::dispatchPosted();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
        }

        // Declared before the manager and therefore destroyed after it, so the manager never
        // outlives the look it was given.
        QVLookAndFeel look;
        QVModalManager manager;
    };
}

TEST_F (DialogFixture, TheManagersMessageIsAWhiteOkButtonUnderTheTextOnTheDialogGrey)
{
    manager.showMessage ("Sample library installed.");
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* message = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    ASSERT_NE (message, nullptr);

    // The message takes its default size of 320 by 150 and is centred in the manager: (800 - 320)
    // / 2 = 240 and (600 - 150) / 2 = 225.
    EXPECT_EQ (message->getBounds(), juce::Rectangle<int> (240, 225, 320, 150));
    EXPECT_EQ (message->getMessageLabel().getBounds(), juce::Rectangle<int> (10, 10, 300, 90));
    // The 100-pixel button is centred in the width, (320 - 100) / 2 = 110, and starts 45 pixels
    // above the bottom edge, 150 - 45 = 105.
    EXPECT_EQ (message->getButton().getBounds(), juce::Rectangle<int> (110, 105, 100, 30));
    EXPECT_EQ (message->getButton().getButtonText(), "OK");
    EXPECT_EQ (message->getMessageLabel().getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_TRUE (message->usesEditorLookAndFeel());
    EXPECT_TRUE (message->closesOnOutsideClick());

    const auto image = qvtest::snapshot (*message, "message-320x150");
    // This point lies left of the button and below the label, so it shows the bare dialog
    // background. The comparison is approximate because a translucent colour can shift slightly
    // when it is stored premultiplied in the image.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (60, 120), juce::Colour (0xf2555555)));
    // Two pixels inside the button's corner, away from the centred text, so the plain white fill
    // is seen.
    EXPECT_EQ (qvtest::argbAt (image, 112, 107), 0xffffffffu);
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xff000000), { 110, 105, 100, 30 }));
    // The corners are rounded off.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    // The message text is white.
    EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (0xffffffff), { 10, 10, 300, 90 }));

    qvtest::snapshot (manager, "message-in-manager");

    // Without a callback of its own the message is closed by its button, and the manager hides
    // itself once its last dialog has gone.
    click (message->getButton());
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_FALSE (manager.isVisible());
}

TEST_F (DialogFixture, AMessageWithItsOwnCallbackStaysOpenUnlessTheCallbackClosesIt)
{
    int calls = 0;
    // The test keeps its own reference, and the callback only counts. The dialog must therefore
    // still be open after the click, with the count at exactly one.
    auto message = std::make_shared<QVSimpleMessageModal> ("Saved.", "Fine", [&] { ++calls; });
    manager.showModal (message, 200, 120);
    click (message->getButton());
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (manager.getNumModals(), 1);

    // A very narrow message still gets a 100-pixel button.
    manager.showModal (std::make_shared<QVSimpleMessageModal> ("Narrow"), 60, 120);
    auto* narrow = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    // The same centring gives a negative position here, (60 - 100) / 2 = -20, so the button
    // reaches past both sides of the dialog instead of shrinking. Its top is again 45 above the
    // bottom: 120 - 45 = 75.
    EXPECT_EQ (narrow->getButton().getBounds(), juce::Rectangle<int> (-20, 75, 100, 30));

    // An empty callback is skipped.
    auto silent = std::make_shared<QVSimpleMessageModal> ("Silent", "OK", nullptr);
    manager.showModal (silent, 200, 120);
    click (silent->getButton());
    EXPECT_EQ (manager.getTopModal(), silent.get());
}

TEST_F (DialogFixture, AYesNoQuestionReportsItsAnswerAndCloses)
{
    struct Case { bool clickYes; };

    for (const auto& c : { Case { true }, Case { false } })
    {
        // A new list for each case: comparing it with a one-element list checks both the answer
        // and that the callback ran exactly once.
        std::vector<bool> answers;
        auto question = std::make_shared<QVYesNoModal> ("Install this library?", "Install", "Cancel",
                                                        [&] (bool yes) { answers.push_back (yes); }, false);
        manager.showModal (question, 300, 150);

        // Both buttons sit centred side by side in the bottom row, the yes button on the right.
        const auto yes = question->getYesButton().getBounds();
        const auto no = question->getNoButton().getBounds();
        EXPECT_EQ (yes.getHeight(), 30);
        // The buttons end 10 pixels above the bottom of the 150-pixel dialog and so start at 110,
        // just where the label ends.
        EXPECT_EQ (yes.getBottom(), 140);
        EXPECT_EQ (no.getRight() + 8, yes.getX());
        // The middle of the pair is compared, not of either button, since their widths can differ
        // with their texts. One pixel of tolerance allows for rounding to whole pixels.
        EXPECT_NEAR ((no.getX() + yes.getRight()) / 2.0, 150.0, 1.0);
        EXPECT_GE (no.getWidth(), 80);
        EXPECT_EQ (question->getMessageLabel().getBounds(), juce::Rectangle<int> (10, 10, 280, 100));

        if (c.clickYes)
            qvtest::snapshot (*question, "yes-no-300x150");

        click (c.clickYes ? question->getYesButton() : question->getNoButton());
        EXPECT_EQ (answers, std::vector<bool> { c.clickYes });
        // The question can still be asked after the manager has let it go, because this test holds
        // a reference too.
        EXPECT_TRUE (question->isClosed());
        EXPECT_EQ (manager.getNumModals(), 0);
    }

    // An empty callback is skipped and the question still closes.
    auto unanswered = std::make_shared<QVYesNoModal> ("?", "Yes", "No", nullptr, false);
    manager.showModal (unanswered, 300, 150);
    click (unanswered->getYesButton());
    EXPECT_EQ (manager.getNumModals(), 0);
}

TEST_F (DialogFixture, ADialogClosingItselfFromItsOwnButtonIsDestroyedSafely)
{
    // The manager holds the only reference: the click destroys the dialog in its own button's
    // click. Under AddressSanitizer any use after that fails the test.
    std::weak_ptr<QVModal> watched;

    {
        auto message = std::make_shared<QVSimpleMessageModal> ("Bye");
        // A weak pointer watches the dialog without keeping it alive. The shared one is then moved
        // into the manager, which is left as the sole owner.
        watched = message;
        manager.showModal (std::move (message), 320, 150);
    }

    click (dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal())->getButton());
    EXPECT_TRUE (watched.expired());

    // A callback that replaces every dialog (closing this one) before the dialog's own close.
    bool answered = false;

    {
        auto question = std::make_shared<QVYesNoModal> ("Replace?", "Yes", "No", [&] (bool)
        {
            // The flag is set before showModal, because that call closes the question which holds
            // this callback. Nothing after it should rely on the captured variables.
            answered = true;
            manager.showModal (std::make_shared<QVSimpleMessageModal> ("Replaced"), 320, 150, false);
        }, false);
        watched = question;
        manager.showModal (std::move (question), 320, 150);
    }

    click (dynamic_cast<QVYesNoModal*> (manager.getTopModal())->getYesButton());
    EXPECT_TRUE (answered);
    EXPECT_TRUE (watched.expired());
    // One dialog is left, the replacement: the question's own close, which follows its callback,
    // must not take the new dialog down with it.
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal()), nullptr);
}

TEST_F (DialogFixture, TheTextBoxReportsTheTextOnOkOrReturnAndNothingOnCancel)
{
    struct Result { bool confirmed; juce::String text; };
    std::vector<Result> results;
    // Captures the list by reference, so the three boxes that get a copy of this callback add to
    // the same list in order.
    const auto record = [&] (bool confirmed, juce::String text) { results.push_back ({ confirmed, text }); };

    auto box = std::make_shared<QVSimpleTextboxModal> ("Rename Template:", "Template name", "Strings", record);
    manager.showModal (box, 300, 110);

    EXPECT_EQ (box->getMessageLabel().getBounds(), juce::Rectangle<int> (7, 7, 286, 33));
    EXPECT_EQ (box->getTextField().getBounds(), juce::Rectangle<int> (10, 35, 280, 28));
    // The buttons are laid out from the right: OK ends at 290, 10 short of the edge, and Cancel
    // ends at 200, 10 before OK starts.
    EXPECT_EQ (box->getCancelButton().getBounds(), juce::Rectangle<int> (120, 70, 80, 30));
    EXPECT_EQ (box->getOkButton().getBounds(), juce::Rectangle<int> (210, 70, 80, 30));
    EXPECT_EQ (box->getOkButton().getButtonText(), "OK");
    EXPECT_EQ (box->getCancelButton().getButtonText(), "Cancel");
    EXPECT_EQ (box->getTextField().getText(), "Strings");
    EXPECT_EQ (box->getTextField().getTextToShowWhenEmpty(), "Template name");
    EXPECT_EQ (box->getMessageLabel().getJustificationType(), juce::Justification (juce::Justification::topLeft));
    qvtest::snapshot (*box, "textbox-300x110");

    box->getTextField().setText ("Warm Strings");
    // The key goes straight to the field, so the test needs neither a window nor the keyboard
    // focus.
    box->getTextField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // JUCE's text editor posts a message for Return instead of reporting it at once, so the answer
    // has to be waited for.
    qvtest::pumpUntil ([&results] { return ! results.empty(); });
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results[0].confirmed);
    EXPECT_EQ (results[0].text, "Warm Strings");
    EXPECT_TRUE (box->isClosed());

    box = std::make_shared<QVSimpleTextboxModal> ("Name:", "", "", record);
    manager.showModal (box, 300, 110);
    EXPECT_TRUE (box->getTextField().getTextToShowWhenEmpty().isEmpty());
    EXPECT_TRUE (box->getTextField().isEmpty());
    click (box->getOkButton());
    ASSERT_EQ (results.size(), 2u);
    EXPECT_TRUE (results[1].confirmed);
    // An empty text is a valid answer: OK confirms it and the box does not insist on input.
    EXPECT_TRUE (results[1].text.isEmpty());

    box = std::make_shared<QVSimpleTextboxModal> ("Name:", "", "typed", record);
    manager.showModal (box, 300, 110);
    click (box->getCancelButton());
    ASSERT_EQ (results.size(), 3u);
    EXPECT_FALSE (results[2].confirmed);
    // Cancel hands over an empty text although the field held "typed", so a callback cannot pick
    // up the abandoned input by mistake.
    EXPECT_TRUE (results[2].text.isEmpty());
    EXPECT_EQ (manager.getNumModals(), 0);
}

TEST_F (DialogFixture, TypedTextTakesTheNewThemesColourAtEveryThemeChange)
{
    QVEditorLooks looks;
    manager.setEditorLookAndFeel (&looks.getDialogLook());

    // The text is in the field before the first theme change. A JUCE text editor stores a colour
    // with the text it holds, so existing text needs recolouring when the theme changes.
    auto box = std::make_shared<QVSimpleTextboxModal> ("Name:", "", "typed before", nullptr);
    manager.showModal (box, 300, 110);

    // Limits the colour search to the text field, so that the text on the buttons below it cannot
    // satisfy the check.
    const auto fieldArea = juce::Rectangle<int> (10, 35, 280, 28);
    const auto darkText = QVEditorTheme::dark()[QVThemeColourIds::textPrimary];
    EXPECT_TRUE (qvtest::containsColour (qvtest::snapshot (*box, "textbox-theme-start"), darkText, fieldArea));

    // The looks start dark, so beginning with "light" makes every step a real change of theme.
    for (const auto* setting : { "light", "dark", "light" })
    {
        looks.applyThemeSetting (setting, nullptr, &manager);
        const auto expected = QVEditorTheme::fromSetting (setting)[QVThemeColourIds::textPrimary];
        // The colour the field would use for new text is checked here, and the snapshot below
        // checks the text already there. One can be right while the other is stale.
        EXPECT_EQ (box->getTextField().findColour (juce::TextEditor::textColourId), expected) << setting;
        EXPECT_TRUE (qvtest::containsColour (qvtest::snapshot (*box, juce::String ("textbox-theme-") + setting), expected, fieldArea))
            << setting;
    }

    // The looks belong to this test and are destroyed before the fixture's destructor runs, so the
    // dialogs are closed and the manager is detached from them here.
    manager.closeAllModals();
    manager.setEditorLookAndFeel (nullptr);
}

TEST_F (DialogFixture, EveryDialogLogsItsEndAndAMessageFromANeverShownDialogIsDropped)
{
    auto* logger = QVLogger::getInstance();
    // The logger is shared with other tests, so its level is set to warning at the end. The checks
    // here are EXPECTs, which do not leave the test early and skip that line.
    logger->minimumLevel = QVLogger::debug;

    auto unshown = std::make_shared<QVSimpleMessageModal> ("Never shown");
    unshown->showMessage ("dropped");
    // With no manager behind it the dialog has nothing to close, so the call has no effect and the
    // dialog does not count as closed.
    unshown->closeSelf();
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_FALSE (unshown->isClosed());

    unshown.reset();
    // Dropping the only reference destroys the dialog at once, and its destructor writes the line
    // looked for below.
    std::make_shared<QVYesNoModal> ("?", "Yes", "No", nullptr, true).reset();
    std::make_shared<QVSimpleTextboxModal> ("?", "", "", nullptr).reset();

    // From inside an open dialog a message stacks over it.
    auto open = std::make_shared<QVYesNoModal> ("?", "Yes", "No", nullptr, true);
    manager.showModal (open, 300, 150);
    open->showMessage ("stacked");
    EXPECT_EQ (manager.getNumModals(), 2);
    EXPECT_NE (dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal()), nullptr);

    const auto log = logger->getLogFile().loadFileAsString();
    for (const auto* line : { "QVSimpleMessageModal got destroyed", "QVYesNoModal got destroyed", "QVSimpleTextboxModal got destroyed" })
        EXPECT_TRUE (log.contains (line)) << line;

    logger->minimumLevel = QVLogger::warning;
}
