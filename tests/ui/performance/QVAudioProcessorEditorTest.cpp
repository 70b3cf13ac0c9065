#include "ui/performance/QVAudioProcessorEditor.h"

#include "QVTestEnvironment.h"
#include "engine/processor/QVAudioProcessor.h"
#include "ui/foundation/QVCodeViewerModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVValidatePresetModal.h"
#include "ui/foundation/QVVersionChecker.h"
#include "ui/foundation/QVWelcomeModal.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/loading/QVSampleLoadingModal.h"

#include <gtest/gtest.h>

namespace
{
    void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    struct EditorFixture : ::testing::Test
    {
        qvtest::OpenEditor open (bool welcomeShown)  { return qvtest::openEditor (processor, welcomeShown); }

        QVAudioProcessor processor;
    };
}

TEST_F (EditorFixture, ANewEditorIsThePlayersSizeWithinItsLimits)
{
    auto editor = open (true);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 812, 375));
    EXPECT_EQ (editor->getModalManager().getBounds(), editor->getLocalBounds());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 812);
    EXPECT_EQ (limits->getMaximumWidth(), 1920);
    EXPECT_EQ (limits->getMinimumHeight(), 375);
    EXPECT_EQ (limits->getMaximumHeight(), 1080);

    // A restored state brings its own width; the player's height follows the preset's ratio.
    processor.editorWidth = 1000;
    processor.editorHeight = 600;
    processor.editorGeometryRestored = true;
    editor.reset();
    EXPECT_EQ (open (true)->getBounds(), juce::Rectangle<int> (0, 0, 1000, 461));
}

TEST_F (EditorFixture, TheFirstStartGreetsOnceAndRemembersIt)
{
    auto editor = open (false);
    pump (250);

    auto& manager = editor->getModalManager();
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* welcome = dynamic_cast<QVWelcomeModal*> (manager.getTopModal());
    ASSERT_NE (welcome, nullptr);
    EXPECT_EQ (welcome->getBounds(), juce::Rectangle<int> (246, 37, 320, 300));
    EXPECT_TRUE (processor.getUserSettings()->getBoolValue ("welcomeScreenAlreadyShown", false));
    qvtest::snapshot (*editor, "editor-welcome");

    manager.closeAllModals();
    editor.reset();

    editor.reset (dynamic_cast<QVAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    pump (250);
    EXPECT_EQ (editor->getModalManager().getNumModals(), 0);
    EXPECT_NE (editor->getVersionChecker(), nullptr);
}

TEST_F (EditorFixture, TheXmlViewerAndTheValidationReportFillTheEditorLessForty)
{
    auto editor = open (true);
    auto& manager = editor->getModalManager();

    manager.showMessage ("replaced");
    editor->showPresetXML();
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVCodeViewerModal*> (manager.getTopModal()), nullptr);
    EXPECT_EQ (manager.getTopModal()->getBounds(), juce::Rectangle<int> (20, 20, 772, 335));

    editor->showPresetValidation();
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* report = dynamic_cast<QVValidatePresetModal*> (manager.getTopModal());
    ASSERT_NE (report, nullptr);
    EXPECT_EQ (report->getBounds(), juce::Rectangle<int> (20, 20, 772, 335));
    EXPECT_TRUE (report->getReport().getText().startsWith ("Preset file: (none)\nXML: INVALID\nErrors: 1\n"));
    qvtest::snapshot (*editor, "editor-validation");
}

TEST_F (EditorFixture, TheLoadingDialogShowsOnceWhenLoadingBeginsAndTheDelegateResetsItOnlyWhenAsked)
{
    auto editor = open (true);
    auto& manager = editor->getModalManager();
    auto& dialog = editor->getSampleLoadingDialog();
    auto& delegate = processor.getFileManager().getDelegate();

    delegate.loadingStarted ("Piano.qvpreset");
    editor->sampleLibraryLoadingBegins ("Piano.qvpreset");
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_EQ (manager.getTopModal(), &dialog);
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (206, 42, 400, 290));
    EXPECT_EQ (dialog.getTitleLabel().getText(), "LOADING");

    // Without a reset the text stays as it is; with one it starts over with the queue.
    dialog.appendMessage ("kept");
    delegate.showSampleLoadingDialog (false);
    EXPECT_TRUE (dialog.getMessageText().endsWith ("kept"));
    EXPECT_EQ (manager.getNumModals(), 1);

    processor.getFileManager().loadState.addMessage ("b.wav: ERROR", true);
    delegate.showSampleLoadingDialog (true);
    EXPECT_EQ (dialog.getMessageText(), "Depending on the size of the sample library, loading may take a while.\n\nb.wav: ERROR");

    delegate.loadingFinished();
    EXPECT_EQ (dialog.getTitleLabel().getText(), "ERRORS WERE ENCOUNTERED");
    EXPECT_EQ (manager.getNumModals(), 1);
}

TEST_F (EditorFixture, ANewerReleaseFoundByTheUpdateCheckIsAnnounced)
{
    QVAudioProcessorEditor::updateCheck() = [] (auto report) { report ("1.40.0", "Notes of 1.40.0"); };
    processor.getUserSettings()->removeValue ("dontQueryForUpdate");

    auto editor = open (true);
    pump (250);
    QVAudioProcessorEditor::updateCheck() = nullptr;

    auto& manager = editor->getModalManager();
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* notice = dynamic_cast<QVVersionChecker*> (manager.getTopModal());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice, editor->getVersionChecker().get());
    EXPECT_EQ (notice->getTitleLabel().getText(), "Quorvantelisk Version 1.40.0");
    EXPECT_EQ (notice->getNotesView().getText(), "Notes of 1.40.0");
    EXPECT_EQ (notice->getWidth(), 500);
    EXPECT_EQ (notice->getHeight(), 280);
}
