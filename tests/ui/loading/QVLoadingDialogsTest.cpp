/*
 * Runs the sample loading dialog and the missing library dialog in a modal manager of 812 x 375,
 * against a real processor. The loading tests queue result lines in the processor's load state,
 * end the load by a direct call or by clearing its progress flag, and then check the title, the
 * text and whether the dialog stays open. The locating tests put an answerer in place of the file
 * chooser, which records what a click on the locate button asks for and decides what it gets back.
 */
#include "ui/loading/QVFindMissingSampleLibraryModal.h"
#include "ui/loading/QVSampleLoadingModal.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVLibraryTestHelpers.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "QVMessagePump.h"

#include <gtest/gtest.h>

namespace
{
    // The order of destruction matters here: the processor is a member and the modal manager comes
    // with a base class, so the processor goes first. The destructor's body runs before either and
    // is the last place where open dialogs can be closed with the processor alive.
    struct LoadingDialogs : ::testing::Test, qvtest::LookedDialogManager
    {
        LoadingDialogs()
            : LookedDialogManager (812, 375)
        {
        }

        // While the processor the dialogs use is still there.
        ~LoadingDialogs() override  { manager.closeAllModals(); }

        // Only queues the line. The dialog picks it up later, when the load ends or on a tick of
        // its timer.
        void queue (const juce::String& text, bool isError)
        {
            processor->getFileManager().loadState.addMessage (text, isError);
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
    };

    // Ends with a line break, so the "\n" that the expected texts put after it makes an empty line
    // between the hint and the first result.
    const juce::String hint = "Depending on the size of the sample library, loading may take a while.\n";
}

TEST_F (LoadingDialogs, ALoadWithOnlyWarningsEndsCompleteAndTheDialogClosesItself)
{
    auto dialog = std::make_shared<QVSampleLoadingModal> (*processor);
    EXPECT_FALSE (dialog->getProgressBar().isVisible());
    manager.showModal (dialog, 400, 290);
    dialog->sampleLibraryLoadingBegins ("Piano");
    EXPECT_TRUE (dialog->getProgressBar().isVisible());

    EXPECT_EQ (dialog->getTitleLabel().getText(), "LOADING");
    EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (61, 10, 278, 20));
    // The bar and the box leave 10 pixels at each side of the 400 (10 + 380 + 10). The box starts
    // 10 below the bar's bottom at 80 and ends at 280, 10 above the dialog's.
    EXPECT_EQ (dialog->getProgressBar().getBounds(), juce::Rectangle<int> (10, 50, 380, 30));
    EXPECT_EQ (dialog->getTextBox().getBounds(), juce::Rectangle<int> (10, 90, 380, 190));
    EXPECT_EQ (dialog->getTextBox().getText(), hint);
    EXPECT_FALSE (dialog->closesOnOutsideClick());

    const auto image = qvtest::snapshot (*dialog, "sample-loading-400x290");
    // y = 85 lies in the gap between the progress bar (down to 80) and the text box (from 90), so
    // this samples the dialog's own background: white with an alpha of 0xf2, about 0.95.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (200, 85), juce::Colour (0xf2ffffff), 3));

    // While loading, a click outside keeps it.
    qvtest::clickBackdrop (manager);
    EXPECT_EQ (manager.getNumModals(), 1);

    queue ("Sample loaded: a.wav", false);
    queue ("Velocity layer overlaps", false);
    dialog->sampleLibraryLoadingEnded();

    EXPECT_EQ (dialog->getTitleLabel().getText(), "LOADING COMPLETE");
    EXPECT_EQ (dialog->getMessageText(), hint + "\nSample loaded: a.wav\nVelocity layer overlaps\n \n ");
    // No messages are dispatched since the load ended, so the dialog has closed within that call.
    // The test's shared pointer keeps it alive for the checks that follow.
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_TRUE (dialog->closesOnOutsideClick());

    // Closed, its progress bar no longer redraws itself (a visible one does, on a timer).
    EXPECT_FALSE (dialog->getProgressBar().isVisible());
}

TEST_F (LoadingDialogs, AnErrorKeepsTheDialogOpenWithTheImportNoteEvenBehindAnEmptyLine)
{
    auto& fileManager = processor->getFileManager();
    fileManager.importedFromSfz = true;

    auto dialog = std::make_shared<QVSampleLoadingModal> (*processor);
    manager.showModal (dialog, 400, 290);
    dialog->sampleLibraryLoadingBegins ({});

    queue ("Sample loaded: a.wav", false);
    // An empty line ahead of the error: it must neither show in the text nor stop the lines behind
    // it from being read.
    queue ({}, false);
    queue ("b.wav: ERROR", true);

    // The loading state reports the load over: the timer's next tick shows the result.
    fileManager.loadInProgress = false;
    qvtest::pumpUntil ([&dialog] { return ! dialog->isActive(); });

    EXPECT_FALSE (dialog->isActive());
    EXPECT_EQ (dialog->getTitleLabel().getText(), "ERRORS WERE ENCOUNTERED");
    // The empty line has left no trace between the two results. The import note stands between the
    // two blank lines that close the text, where the load without an import had nothing.
    EXPECT_EQ (dialog->getMessageText(),
               hint + "\nSample loaded: a.wav\nb.wav: ERROR\n \n" + QVSampleLoadingModal::getImportNote (1) + "\n ");
    EXPECT_EQ (dialog->getTextBox().getText(), dialog->getMessageText());
    EXPECT_EQ (manager.getNumModals(), 1);
    qvtest::snapshot (*dialog, "sample-loading-errors");

    // The result shows once per load.
    queue ("late line", true);
    // The dialog is no longer active, so a second end must not read the queue again or change the
    // text.
    dialog->sampleLibraryLoadingEnded();
    EXPECT_FALSE (dialog->getMessageText().contains ("late line"));

    // The next load starts over.
    dialog->sampleLibraryLoadingBegins ({});
    EXPECT_EQ (dialog->getTitleLabel().getText(), "LOADING");
    EXPECT_FALSE (dialog->hasFoundErrors());
    // The hint alone: neither the earlier results nor the late line carry over into the new load's
    // text.
    EXPECT_EQ (dialog->getTextBox().getText(), hint);
}

TEST_F (LoadingDialogs, TheMissingLibraryDialogNamesTheLibraryAndLocatesItKeepingTheSettings)
{
    qvtest::TempFolder folder;
    // The address escapes the space as %20, while the file, the message and the chooser's title
    // need the plain name. The check below makes sure of that decoding before the dialog relies on
    // it.
    const auto url = juce::URL ("file://" + (folder / "Libraries").getFullPathName() + "/My%20Lib.qvbundle");
    ASSERT_EQ (url.getLocalFile(), folder / "Libraries/My Lib.qvbundle");

    auto dialog = std::make_shared<QVFindMissingSampleLibraryModal> (*processor, url);
    manager.showModal (dialog, 320, 250, true);

    EXPECT_EQ (dialog->getMessageLabel().getText(),
               "Unable to find this sample library:\nMy Lib.qvbundle\n\nDo you want to try to find it? If you do, we will do our "
               "best to preserve your instrument settings.");
    EXPECT_EQ (dialog->getLocateButton().getBounds(), juce::Rectangle<int> (20, 170, 280, 30));
    EXPECT_EQ (dialog->getAbortButton().getBounds(), juce::Rectangle<int> (20, 210, 280, 30));
    // All three share the margins of 20 (20 + 280 + 20 = 320). The label ends at 160, and the
    // buttons follow at 170 and 210, each 10 below what is above it.
    EXPECT_EQ (dialog->getMessageLabel().getBounds(), juce::Rectangle<int> (20, 10, 280, 150));

    const auto image = qvtest::snapshot (*dialog, "missing-library-320x250");
    // y = 5 is above the label, which starts at 10, so this is the dialog's background.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (160, 5),
                                      look.findColour (juce::ResizableWindow::backgroundColourId).withAlpha (0.95f), 3));

    std::vector<QVFileChooser::Request> requests;
    juce::File answer;
    // Captures by reference: each step sets `answer` before its click. Left empty, as for the
    // first click, it stands for a cancelled chooser.
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request)
    {
        requests.push_back (request);
        return answer;
    });

    // Cancelled: nothing happens.
    qvtest::clickAndDispatch (dialog->getLocateButton());
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Locate the folder \"My Lib\"");
    // The chooser starts in the folder that should have held the library, and the title names the
    // library without its extension.
    EXPECT_EQ (requests[0].start, folder / "Libraries");
    EXPECT_EQ (requests[0].selects, QVFileChooser::Selects::folders);
    EXPECT_FALSE (requests[0].forSaving);
    EXPECT_EQ (manager.getTopModal(), dialog.get());

    // Presets only in sub-folders: refused with a message over the dialog.
    answer = folder / "Collection";
    // The preset is one level down, in "Inner", and the chosen folder itself holds none.
    qvtest::writePresetFile (answer.getChildFile ("Inner/Piano.qvpreset"));
    qvtest::clickAndDispatch (dialog->getLocateButton());
    auto* refusal = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    ASSERT_NE (refusal, nullptr);
    EXPECT_TRUE (refusal->getMessageLabel().getText().startsWith ("The selected folder does not appear to be a sample library."));
    EXPECT_EQ (manager.getNumModals(), 2);
    // The refusal comes before a load is started, so no preset address has been set.
    EXPECT_TRUE (processor->getFileManager().presetUrl.isEmpty());
    manager.closeModal (refusal);

    // A folder holding a preset opens, and the dialog closes.
    answer = folder / "Found";
    const auto preset = qvtest::writePresetFile (answer.getChildFile ("Piano.qvpreset"));
    qvtest::clickAndDispatch (dialog->getLocateButton());
    // What is opened is the preset inside the chosen folder, not the folder itself.
    EXPECT_EQ (processor->getFileManager().presetUrl, juce::URL (preset));
    EXPECT_TRUE (dialog->isClosed());

    // "Abort loading" on a closed dialog does nothing more.
    qvtest::clickAndDispatch (dialog->getAbortButton());
    EXPECT_TRUE (dialog->isClosed());
}

TEST_F (LoadingDialogs, AnArchiveIsLocatedWithTheFileChooser)
{
    struct Case { juce::String url; juce::String title; bool folder; };

    // The address decides what is asked for: a .qvlibrary is a file, a local path without an
    // extension is a folder, and a web address has no local name to show, so the title stays
    // general and a file is asked for.
    const Case cases[] = {
        { "file:///libs/Strings.qvlibrary", "Locate the file \"Strings\"", false },
        { "file:///libs/Strings", "Locate the folder \"Strings\"", true },
        { "https://example.invalid/x", "Locate the sample library", false },
    };

    for (const auto& c : cases)
    {
        auto dialog = std::make_shared<QVFindMissingSampleLibraryModal> (*processor, juce::URL (c.url));
        manager.showModal (dialog, 320, 250, false);

        // Fresh for each case, so that a click which asks for nothing cannot pass on the previous
        // case's request.
        QVFileChooser::Request seen;
        QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request)
        {
            seen = request;
            return juce::File();
        });

        qvtest::clickAndDispatch (dialog->getLocateButton());
        EXPECT_EQ (seen.selects == QVFileChooser::Selects::folders, c.folder) << c.url;
        EXPECT_EQ (seen.title, c.title) << c.url;
        // The filter belongs to choosing files; a folder request carries none.
        EXPECT_EQ (seen.filter, c.folder ? juce::String() : juce::String ("*.qvpreset;*.qvproduct;*.qvlibrary;*.qvbundle;*.zip"));

        // The empty answer above counted as a cancel and left the dialog open, so it is closed
        // here before the next case shows its own.
        qvtest::clickAndDispatch (dialog->getAbortButton());
        EXPECT_TRUE (dialog->isClosed()) << c.url;
    }
}
