/*
 * Checks that what the file manager asks of its delegate (messages, questions, notices) appears as
 * dialogs inside the processor's open editor, and that without an editor the requests have no
 * effect. Some tests call the delegate directly. Others load a preset or restore a state through
 * the file manager and wait for the dialog that follows. Clicks, timers and loading need the
 * message loop, so the tests pump it between an action and its check. A further test covers the
 * look and feel that open editors share.
 */
#include "ui/performance/QVFileManagerPluginDelegate.h"

#include "QVTestEnvironment.h"
#include "QVMessagePump.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVMissingLibraryRestore.h"
#include "ui/foundation/QVMinVersionModal.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVYesNoModal.h"
#include "ui/loading/QVFindMissingSampleLibraryModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"

#include <gtest/gtest.h>

namespace
{
    // Blocks for the whole time given while it dispatches messages, so callers that wait for a
    // condition pass a few milliseconds and test again after each call.
    void pumpMessages (int milliseconds = 30)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    // The processor's editor, open as a host opens it.
    struct OpenEditor
    {
        // In the initialiser list processor names the member, not the parameter, so the field must
        // stay declared before editor: members are initialised in order of declaration.
        explicit OpenEditor (QVAudioProcessor& processorToUse)
            : processor (processorToUse),
              editor (dynamic_cast<QVAudioProcessorEditor*> (createEditorPastTheWelcome (processor)))
        {
        }

        // The first start's welcome would replace the dialogs these tests look at.
        static juce::AudioProcessorEditor* createEditorPastTheWelcome (QVAudioProcessor& processor)
        {
            processor.getUserSettings()->setValue ("welcomeScreenAlreadyShown", true);
            // Unlike a plain createEditor(), this also registers the editor as the processor's
            // active one, which is what getActiveEditor() returns.
            return processor.createEditorIfNeeded();
        }

        ~OpenEditor()
        {
            // The processor must let go of the editor before it is deleted, or it would keep a
            // dangling pointer to its active editor.
            processor.editorBeingDeleted (editor);
            delete editor;
        }

        QVModalManager& manager() { return editor->getModalManager(); }

        QVAudioProcessor& processor;
        QVAudioProcessorEditor* editor;
    };
}

TEST (QVFileManagerPluginDelegateTest, WithoutAnEditorRequestsAreDropped)
{
    QVAudioProcessor processor;
    QVFileManagerPluginDelegate delegate (processor);
    ASSERT_EQ (processor.getActiveEditor(), nullptr);

    bool answered = false;
    // With nobody to ask, the callback is not called at all, not even with false, so callers must
    // not count on getting an answer.
    delegate.askYesNo ("Install?", "Install", "Cancel", [&] (bool) { answered = true; }, 400, 200, true);
    delegate.showMessage ("hello", 320, 150);
    delegate.showVersionCheck (std::make_shared<QVSimpleMessageModal> ("new version"), 500, 280, false);
    delegate.setMainViewSize (100, 100);
    pumpMessages (20);   // time for an answer that must not come

    EXPECT_FALSE (answered);
    // The queries give empty results instead of failing: an empty rectangle and a null image.
    // hasUserInterface() is true even now, so it does not tell whether an editor is open.
    EXPECT_TRUE (delegate.getMainViewBounds().isEmpty());
    EXPECT_TRUE (delegate.createMainViewSnapshot ({ 0, 0, 10, 10 }).isNull());
    EXPECT_FALSE (delegate.queryFlag());
    EXPECT_TRUE (delegate.hasUserInterface());
}

TEST (QVFileManagerPluginDelegateTest, MessagesQuestionsAndDialogsOpenInsideTheEditor)
{
    QVAudioProcessor processor;
    QVFileManagerPluginDelegate delegate (processor);
    OpenEditor open (processor);
    ASSERT_NE (open.editor, nullptr);

    auto& manager = open.manager();
    EXPECT_EQ (manager.getParentComponent(), open.editor);
    EXPECT_EQ (manager.getBounds(), open.editor->getLocalBounds());
    // The manager covers the whole editor but stays hidden while no dialog is open, and shows
    // itself with the first one.
    EXPECT_FALSE (manager.isVisible());

    // Counted before the first dialog. The same count further down proves that the dialogs are
    // components within the editor and not windows of their own on the desktop.
    const auto windowsBefore = juce::Desktop::getInstance().getNumComponents();

    delegate.showMessage ("SF2 import failed: no presets", 420, 220);
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal()), nullptr);
    EXPECT_EQ (manager.getTopModal()->getBounds().getWidth(), 420);
    EXPECT_EQ (manager.getTopModal()->getBounds().getHeight(), 220);
    EXPECT_TRUE (manager.isVisible());

    // A list rather than a single flag, so that a callback called twice would show up as two
    // entries.
    std::vector<bool> answers;
    delegate.askYesNo ("Install?", "Yes", "No", [&] (bool yes) { answers.push_back (yes); }, 300, 110, true);
    // The question is stacked on the message, which stays open beneath it and is on top again once
    // the question is answered.
    ASSERT_EQ (manager.getNumModals(), 2);
    auto* question = dynamic_cast<QVYesNoModal*> (manager.getTopModal());
    ASSERT_NE (question, nullptr);
    EXPECT_FALSE (question->closesOnOutsideClick());
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);

    qvtest::snapshot (*open.editor, "editor-with-message-and-question");

    // triggerClick() only posts the click, so the loop has to run before the callback is called
    // and the dialog closes. After that, question may point to a deleted dialog and is not used
    // again.
    question->getNoButton().triggerClick();
    qvtest::pumpUntil ([&] { return ! answers.empty() && manager.getNumModals() == 1; });
    EXPECT_EQ (answers, std::vector<bool> { false });
    EXPECT_EQ (manager.getNumModals(), 1);

    // The version and missing-library dialogs replace what is open when asked to.
    auto notice = std::make_shared<QVSimpleMessageModal> ("A newer version is available.");
    // The last argument is false, so the message still open is closed and the count stays at 1.
    delegate.showVersionCheck (notice, 500, 280, false);
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (manager.getTopModal(), notice.get());

    auto missing = std::make_shared<QVSimpleMessageModal> ("Library missing.");
    // Here the last argument is true: the dialog opens above the notice, and the count rises from
    // 1 to 2.
    delegate.showMissingLibrary (missing, 320, 250, true);
    EXPECT_EQ (manager.getNumModals(), 2);
    EXPECT_EQ (manager.getTopModal()->getWidth(), 320);
}

TEST (QVFileManagerPluginDelegateTest, TheFileManagersInstallQuestionIsAnsweredInTheEditor)
{
    // Declared first and so destroyed last, after the editor and the processor that work with
    // files in it.
    qvtest::TempFolder folder;
    QVAudioProcessor processor;
    auto& fileManager = processor.getFileManager();
    // The library folder is moved into the temporary folder, so that an install could not reach
    // the user's own library and would be found by the check at the end.
    fileManager.sampleLibraryDirectory = folder / "Libraries";
    fileManager.sampleLibraryDirectory.createDirectory();

    const auto bundle = folder / "Downloads/Organ.qvbundle";
    qvtest::writePresetFile (bundle.getChildFile ("Organ.qvpreset"));

    OpenEditor open (processor);
    auto& manager = open.manager();

    // A bundle outside the library: the file manager asks whether to install it.
    fileManager.loadLibraryOrPresetFromUrl (juce::URL (bundle), true, false, QVFileManager::LoadState::userRequest);
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* question = dynamic_cast<QVYesNoModal*> (manager.getTopModal());
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (question->getMessageLabel().getText().contains ("install this preset"));
    EXPECT_EQ (question->getWidth(), 300);
    qvtest::snapshot (*open.editor, "editor-install-question");

    // "No": the bundle opens where it is.
    question->getNoButton().triggerClick();

    // The loading dialog shows while the bundle loads and closes itself after a clean load.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    // Both conditions are needed, as the URL alone does not tell whether the loading dialog has
    // closed. The deadline of 30 seconds turns a load that hangs into failed checks below instead
    // of an endless loop.
    while ((fileManager.presetUrl != juce::URL (bundle.getChildFile ("Organ.qvpreset")) || manager.isVisible())
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        pumpMessages (5);

    EXPECT_EQ (fileManager.presetUrl, juce::URL (bundle.getChildFile ("Organ.qvpreset")));
    // Answering "No" must not have copied the bundle into the library folder.
    EXPECT_FALSE (fileManager.sampleLibraryDirectory.getChildFile ("Organ.qvbundle").exists());
    EXPECT_FALSE (manager.isVisible());
}

TEST (QVFileManagerPluginDelegateTest, TheFirstEditorMakesTheProgramsLookTheDefaultAndTheLastRemovesIt)
{
    QVAudioProcessor first, second;
    // createEditor() does not make the editor the processor's active one, so a plain delete is
    // enough here, without editorBeingDeleted().
    auto* a = first.createEditor();
    auto* b = second.createEditor();

    auto* look = dynamic_cast<QVLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel());
    ASSERT_NE (look, nullptr);
    EXPECT_EQ (&a->getLookAndFeel(), look);
    EXPECT_EQ (&b->getLookAndFeel(), look);

    delete a;
    // The second editor still uses the look, so it has to survive the first editor's end.
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), look);

    delete b;
    // The desktop is asked again instead of comparing with look, which may point to a deleted
    // object by now.
    EXPECT_EQ (dynamic_cast<QVLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
}

TEST (QVFileManagerPluginDelegateTest, VerificationsDialogsOpenInTheEditor)
{
    qvtest::TempFolder folder;
    QVAudioProcessor processor;
    auto& fileManager = processor.getFileManager();
    OpenEditor open (processor);
    auto& manager = open.manager();

    // Returns quietly when 30 seconds have passed, so each caller checks afterwards that the
    // dialog it waited for is there.
    const auto waitUntil = [] (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

        while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
            pumpMessages (5);
    };

    // A preset that needs a newer program: the notice, found by the editor's or the file
    // manager's timer once loading is over.
    const auto preset = folder / "Newer.qvpreset";
    // The notice depends on this number being above the running program's version. Once that
    // reaches 1.39 no notice would be due and the wait below would run out.
    preset.replaceWithText ("<Quorvantelisk minVersion=\"1.39\"/>");
    fileManager.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest);
    // Waits for this type of dialog and not for just any, because the loading dialog can be on top
    // first.
    waitUntil ([&] { return dynamic_cast<QVMinVersionModal*> (manager.getTopModal()) != nullptr; });

    auto* notice = dynamic_cast<QVMinVersionModal*> (manager.getTopModal());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getBounds().getWidth(), 350);
    EXPECT_EQ (notice->getBounds().getHeight(), 160);
    qvtest::snapshot (*open.editor, "editor-min-version-notice");
    // Leaves the manager empty for the second half, so the notice cannot cover the next dialog.
    // The notice pointer must not be used from here on.
    manager.closeAllModals();

    // A restored state whose library is gone: the missing-library dialog.
    qvtest::restoreStateWithMissingLibrary (processor, folder.get());
    waitUntil ([&] { return dynamic_cast<QVFindMissingSampleLibraryModal*> (manager.getTopModal()) != nullptr; });

    auto* missing = dynamic_cast<QVFindMissingSampleLibraryModal*> (manager.getTopModal());
    ASSERT_NE (missing, nullptr);
    EXPECT_EQ (missing->getBounds().getWidth(), 320);
    EXPECT_EQ (missing->getBounds().getHeight(), 250);
    // The line breaks on both sides check that the missing library is named on a line of its own.
    EXPECT_TRUE (missing->getMessageLabel().getText().contains ("\nGrand.qvbundle\n"));
    qvtest::snapshot (*open.editor, "editor-missing-library");
}
