#include "ui/performance/QVAudioProcessorEditor.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"
#include "ui/foundation/QVCodeViewerModal.h"
#include "ui/foundation/QVLoopbackImageServer.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVValidatePresetModal.h"
#include "ui/foundation/QVVersionChecker.h"
#include "ui/foundation/QVWelcomeModal.h"
#include "ui/performance/QVEditorTestHelpers.h"
#include "ui/loading/QVSampleLoadingModal.h"

#include "QVMessagePump.h"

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

        // The editor's timer does the first start's work (greeting, library dialog, update
        // check) on one of its ticks, which a loaded machine can hold back for a while.
        static bool waitForStartupWork (QVAudioProcessorEditor& editor)
        {
            return qvtest::pumpUntil ([&editor] { return editor.hasDoneStartupWork(); }, 10000);
        }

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
    ASSERT_TRUE (waitForStartupWork (*editor));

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
    ASSERT_TRUE (waitForStartupWork (*editor));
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
    editor->getMainViewScreen().sampleLibraryLoadingBegins ("Piano.qvpreset");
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

TEST_F (EditorFixture, TheLoadingDialogListsTheFailedSampleWhicheverComesFirstTheMainViewOrTheCheck)
{
    // As the file manager runs a load with one missing sample: the loading dialog is told
    // (after the main view), the loading thread queues the results, the load ends, and the
    // check afterwards finds the sample missing and shows the dialog again. The main view
    // moves the queued lines into the dialog on the next message; before the check, or after.
    auto editor = open (true);
    auto& manager = editor->getModalManager();
    auto& dialog = editor->getSampleLoadingDialog();
    auto& fileManager = processor.getFileManager();
    auto& delegate = fileManager.getDelegate();

    for (const auto mainViewFirst : { true, false })
    {
        SCOPED_TRACE (mainViewFirst ? "the main view takes the lines first" : "the check comes first");
        manager.closeAllModals();

        delegate.loadingStarted ("Piano.qvpreset");
        editor->getMainViewScreen().sampleLibraryLoadingBegins ("Piano.qvpreset");
        dialog.sampleLibraryLoadingBegins ("Piano.qvpreset");
        fileManager.loadInProgress = true;
        fileManager.loadState.addMessage ("C3.wav: OK", false);
        fileManager.loadState.addMessage ("D3.wav: ERROR (the file does not exist)", true);
        fileManager.loadInProgress = false;

        if (mainViewFirst)
        {
            ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return dialog.getMessageText().contains ("D3.wav: ERROR"); }));
        }

        delegate.showSampleLoadingDialog (true);
        EXPECT_EQ (dialog.getTitleLabel().getText(), "LOADING");

        // The timer finds the load over and shows the result: the failure text, every line.
        ASSERT_TRUE (qvtest::pumpUntil ([&dialog] { return ! dialog.isActive(); }, 5000));
        EXPECT_EQ (dialog.getTitleLabel().getText(), "ERRORS WERE ENCOUNTERED");
        EXPECT_EQ (dialog.getMessageText(), "Depending on the size of the sample library, loading may take a while.\n\n"
                                            "C3.wav: OK\nD3.wav: ERROR (the file does not exist)\n \n ");
        EXPECT_EQ (dialog.getTextBox().getText(), dialog.getMessageText());
        EXPECT_EQ (manager.getTopModal(), &dialog);
    }

    // The next load starts with nothing of this one.
    dialog.sampleLibraryLoadingBegins ("Next.qvpreset");
    EXPECT_FALSE (dialog.getMessageText().contains ("D3.wav"));
    manager.closeAllModals();
}

TEST_F (EditorFixture, APresetWithAMissingSampleEndsWithTheErrorListedAndANewPresetShowsNoOldResult)
{
    qvtest::TempFolder folder;
    auto editor = open (true);
    auto& manager = editor->getModalManager();
    auto& dialog = editor->getSampleLoadingDialog();
    auto& fileManager = processor.getFileManager();

    const auto preset = folder / "Missing.qvpreset";
    preset.replaceWithText ("<Quorvantelisk><groups><group><sample path=\"Samples/gone.wav\"/></group></groups></Quorvantelisk>");
    fileManager.loadLibraryOrPresetFromUrl (juce::URL (preset), false, false, QVFileManager::LoadState::userRequest);

    // Loaded, checked (the check shows the dialog again) and shown: the failure stays listed.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return fileManager.loadState.verificationComplete.load() && ! dialog.isActive()
                                                 && ! fileManager.loadInProgress.load(); }, 30000));
    EXPECT_EQ (dialog.getTitleLabel().getText(), "ERRORS WERE ENCOUNTERED");
    EXPECT_TRUE (dialog.getMessageText().contains ("gone.wav: ERROR"));
    EXPECT_EQ (manager.getTopModal(), &dialog);
    qvtest::snapshot (*editor, "editor-loading-missing-sample");

    // File > New: whenever the dialog shows, it shows this load, and it closes by itself.
    manager.closeAllModals();
    ASSERT_TRUE (fileManager.createNewPreset());

    // Whenever it is open meanwhile, it shows the new load, never the last one's result.
    bool seenStale = false;

    const auto watch = [&]
    {
        if (dialog.getParentComponent() == &manager && ! dialog.isClosed())
            seenStale = seenStale || dialog.getTitleLabel().getText() != "LOADING" || dialog.getMessageText().contains ("gone.wav");
    };

    qvtest::pumpUntil ([&]
    {
        watch();
        return ! fileManager.loadInProgress.load() && fileManager.loadState.verificationComplete.load();
    }, 30000);

    // The dialog closes on one of the editor's later timer ticks, which a loaded machine can
    // hold back: wait for it rather than for a fixed time.
    EXPECT_TRUE (qvtest::pumpUntil ([&]
    {
        watch();
        return dialog.isClosed() || dialog.getParentComponent() != &manager;
    }, 10000));

    EXPECT_FALSE (seenStale);
    EXPECT_FALSE (dialog.getMessageText().contains ("gone.wav"));
}

TEST_F (EditorFixture, TheValidationReportDrawsItsCheckMarkAndEscapeClosesIt)
{
    auto editor = open (true);
    auto& manager = editor->getModalManager();

    QVPresetValidationResult passed;
    passed.presetFile = juce::File ("/presets/Clean.qvpreset");
    passed.isPresetFile = passed.xmlParsed = true;

    auto report = std::make_shared<QVValidatePresetModal> (passed);
    manager.showModal (report, 772, 335, false);
    auto& text = report->getReport();

    const auto checkMark = juce::String::charToString (0x2705);
    const auto index = text.getText().indexOf (checkMark);
    ASSERT_GE (index, 0);
    const auto glyph = report->getLocalArea (&text, text.getTextBounds ({ index, index + 1 }).getBounds());
    ASSERT_FALSE (glyph.isEmpty());

    // Against the same report with a character no face has, which is drawn as an empty box.
    const auto drawn = qvtest::snapshot (*report, "validation-report-passed");
    text.setText (text.getText().replace (checkMark, juce::String::charToString (0xe000)), false);
    const auto boxed = qvtest::snapshot (*report, "validation-report-box");

    int differing = 0;

    for (int y = glyph.getY(); y < glyph.getBottom(); ++y)
        for (int x = glyph.getX(); x < glyph.getRight(); ++x)
            if (std::abs (drawn.getPixelAt (x, y).getBrightness() - boxed.getPixelAt (x, y).getBrightness()) > 0.25f)
                ++differing;

    EXPECT_GT (differing, 15) << glyph.toString();

    // Escape in the report (which has the focus once shown) closes it: the read-only text
    // passes the key on to the dialog, as a window hands a key up from the focused component.
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    bool used = false;

    for (auto* c = static_cast<juce::Component*> (&text); c != nullptr && ! used; c = c->getParentComponent())
        used = c->keyPressed (escape);

    EXPECT_TRUE (used);
    EXPECT_TRUE (qvtest::pumpUntil ([&manager] { return manager.getNumModals() == 0; }));
    EXPECT_TRUE (report->isClosed());
}

TEST_F (EditorFixture, TheUpdateCheckAsksTheVersionsAddressOnceAndAnnouncesOnlyANewerRelease)
{
    qvtest::LoopbackImageServer server;
    const auto query = "/versions?os=Linux&version=1.38.0&format=" + QVVersionChecker::getFormatName (processor.wrapperType)
                       + "&host=" + juce::PluginHostType().getHostDescription();
    auto& settings = *processor.getUserSettings();
    settings.setValue ("updateCheckUrl", server.url ("/versions"));

    // The settings file is the run's own, shared by every test of it: start from no answer.
    settings.removeValue ("dontQueryForUpdate");

    // The editor's timer starts the lookup, so messages are dispatched while waiting.
    const auto waitForRequests = [&server] (int count)
    {
        return qvtest::pumpUntil ([&server, count] { return (int) server.getRequests().size() >= count; }, 10000);
    };

    const auto answer = [&server, &query] (const juce::String& json)
    {
        server.serve (query, juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()), "application/json");
    };

    // One patch newer: the notice, filled, at 500 x 280.
    answer (R"({"tag_name": "1.38.1", "body": "Notes of 1.38.1"})");
    auto editor = open (true);
    ASSERT_TRUE (waitForRequests (1));

    // The answer is read on the lookup's thread and shown from a posted message.
    auto& manager = editor->getModalManager();
    ASSERT_TRUE (qvtest::pumpUntil ([&manager] { return manager.getNumModals() > 0; }, 10000));
    ASSERT_EQ (manager.getNumModals(), 1);
    auto* notice = dynamic_cast<QVVersionChecker*> (manager.getTopModal());
    ASSERT_NE (notice, nullptr);
    EXPECT_EQ (notice->getTitleLabel().getText(), "Quorvantelisk Version 1.38.1");
    EXPECT_EQ (notice->getNotesView().getText(), "Notes of 1.38.1");
    EXPECT_EQ (notice->getWidth(), 500);
    EXPECT_EQ (notice->getHeight(), 280);
    EXPECT_TRUE (editor->hasDoneStartupWork());
    qvtest::snapshot (*editor, "editor-version-notice");

    // Cancel with "Don't ask again" off stores false.
    notice->getDontAskToggle().setToggleState (false, juce::dontSendNotification);
    notice->getCancelButton().triggerClick();
    qvtest::pumpUntil ([&settings] { return settings.containsKey ("dontQueryForUpdate"); });
    EXPECT_TRUE (settings.containsKey ("dontQueryForUpdate"));
    EXPECT_FALSE (settings.getBoolValue ("dontQueryForUpdate", true));
    editor.reset();

    // The running version itself: nothing shows.
    answer (R"({"tag_name": "1.38.0", "body": "same"})");
    editor = open (true);
    ASSERT_TRUE (waitForRequests (2));
    pump (200);   // time for a notice that must not come
    EXPECT_EQ (editor->getModalManager().getNumModals(), 0);
    editor.reset();

    // Not to be asked: no request at all, and the notice's toggle starts on.
    settings.setValue ("dontQueryForUpdate", true);
    editor = open (true);
    ASSERT_TRUE (waitForStartupWork (*editor));
    pump (400);   // time for a request that must not be made
    EXPECT_EQ (server.countRequests (query), 2);
    ASSERT_NE (editor->getVersionChecker(), nullptr);
    EXPECT_TRUE (editor->getVersionChecker()->getDontAskToggle().getToggleState());
}

TEST_F (EditorFixture, TheLookupReadsOnlyJsonObjectsWithAVersion)
{
    qvtest::LoopbackImageServer server;
    const auto format = QVVersionChecker::getFormatName (juce::AudioProcessor::wrapperType_Standalone);
    const auto query = juce::String ("/v?os=Linux&version=1.38.0&format=") + format + "&host=" + juce::PluginHostType().getHostDescription();

    struct Case { const char* reply; const char* version; const char* notes; };

    for (const auto& c : { Case { R"({"tag_name": "1.40.0"})", "1.40.0", "" },
                           Case { R"({"tag_name": "", "body": "x"})", nullptr, nullptr },
                           Case { R"(["1.40.0"])", nullptr, nullptr },
                           Case { "not json", nullptr, nullptr } })
    {
        const juce::String reply (c.reply);
        server.serve (query, juce::MemoryBlock (reply.toRawUTF8(), reply.getNumBytesAsUTF8()), "application/json");
        const auto latest = QVVersionChecker::fetchLatestVersion (server.url ("/v"), format);

        if (c.version == nullptr)
        {
            EXPECT_EQ (latest, nullptr) << c.reply;
            continue;
        }

        ASSERT_NE (latest, nullptr) << c.reply;
        EXPECT_EQ (latest->version, c.version);
        EXPECT_EQ (latest->releaseNotes, c.notes);
    }

    // An address off this machine without TLS is never asked.
    EXPECT_EQ (QVVersionChecker::fetchLatestVersion ("http://192.0.2.1/versions", format), nullptr);
    EXPECT_EQ (QVVersionChecker::getVersionsAddress (nullptr).endsWith ("/versions"), true);
}

TEST_F (EditorFixture, TheFirstStartWelcomesWithoutTheLibraryDialogWhichTheNextStartShows)
{
    auto& issue = processor.getFileManager().loadState.libraryLocationIssue;
    issue = 2;

    auto editor = open (false);
    ASSERT_TRUE (waitForStartupWork (*editor));
    auto& manager = editor->getModalManager();
    ASSERT_EQ (manager.getNumModals(), 1);
    EXPECT_NE (dynamic_cast<QVWelcomeModal*> (manager.getTopModal()), nullptr);
    manager.closeAllModals();
    editor.reset();

    issue = 2;
    editor.reset (dynamic_cast<QVAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    ASSERT_TRUE (waitForStartupWork (*editor));
    auto& next = editor->getModalManager();
    ASSERT_EQ (next.getNumModals(), 1);
    auto* location = dynamic_cast<QVSpecifySampleLibraryLocationModal*> (next.getTopModal());
    ASSERT_NE (location, nullptr);
    EXPECT_EQ (location->getWidth(), 360);
    EXPECT_EQ (location->getHeight(), location->getPreferredHeight());
}
