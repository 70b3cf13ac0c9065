/*
 * Checks two dialogs of the sample library: one asks where the library folder is, the other lists
 * files for a clean-up. Each test shows a dialog through the fixture's dialog manager, checks its
 * texts and bounds, then clicks and looks at the effect. For the location dialog that effect is in
 * the user settings and in the file manager's problem number, which also picks the dialog's text;
 * for the clean-up it is a callback that receives the list. The settings outlive a test, so the
 * fixture reads two keys at the start and puts them back at the end.
 */
#include "library/browser/QVLibraryCleanupModal.h"
#include "ui/loading/QVSpecifySampleLibraryLocationModal.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVHelpers.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String missingFolderText = "The currently selected location for your instrument library does not exist. "
                                           "Please choose a new location for your instrument library.";
    const juce::String firstUseText = "Before you can start using Quorvantelisk, you must choose a location for your instrument library.";

    // The message's height as the dialog's openers reckon it: the text wrapped at 302 pixels
    // (the width 360 less the margins) in the message font at its largest.
    int messageHeight (QVSpecifySampleLibraryLocationModal& dialog)
    {
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.append (dialog.getMessageLabel().getText(), dialog.getMessageLabel().getFont().withHeight (16.0f));
        juce::TextLayout layout;
        // The height limit is far above what these messages need, so only the width shapes the
        // result.
        layout.createLayout (text, 302.0f, 10000000.0f);
        return juce::roundToInt (layout.getHeight());
    }

    void expectDialogBackground (juce::Component& dialog, const juce::String& name)
    {
        const auto image = qvtest::snapshot (dialog, name);
        // Three pixels below the top edge there is only background, as the titles start at 24 and
        // 10. The tolerance leaves room for rounding of the 95 % alpha.
        EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (dialog.getWidth() / 2, 3), juce::Colours::white.withAlpha (0.95f), 3)) << name;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << name;   // the corner is rounded
        EXPECT_EQ (image.getPixelAt (dialog.getWidth() - 1, dialog.getHeight() - 1).getAlpha(), 0) << name;
    }

    struct LibraryDialogs : ::testing::Test
    {
        // The settings file is shared by the whole run: the folder stored here goes again
        // with the test's own folders, so later processors find the one stored before.
        ~LibraryDialogs() override
        {
            // The destructor's body runs before the members are destroyed, so the processor and
            // its settings can still be used here.
            auto* settings = processor.getUserSettings();

            for (const auto& [key, value] : stored)
            {
                // A void value marks a key that was absent at the start. Writing an empty string
                // instead would leave the key in the file, and containsKey() would then find it.
                if (value.isVoid())
                    settings->removeValue (key);
                else
                    settings->setValue (key, value);
            }

            settings->save();
        }

        QVFileManager& files()  { return processor.getFileManager(); }
        juce::String setting (const char* key)  { return processor.getUserSettings()->getValue (key); }

        // Must stay above `stored`, whose initialiser reads this processor's settings: members are
        // built in the order they are declared.
        QVAudioProcessor processor;
        qvtest::TempFolder folder;
        qvtest::LookedDialogManager dialogs { 800, 600 };

        // Filled while the fixture is built, before a test body can change either key.
        const std::vector<std::pair<juce::String, juce::var>> stored = [this]
        {
            std::vector<std::pair<juce::String, juce::var>> values;
            auto* settings = processor.getUserSettings();

            for (const char* key : { "sampleLibraryDirectory", "sampleLibraryUrl" })
                values.emplace_back (key, settings->containsKey (key) ? juce::var (settings->getValue (key)) : juce::var());

            return values;
        }();
    };
}

TEST_F (LibraryDialogs, TheLocationDialogFitsItsTextAndOffersTheDefaultWhereAllowed)
{
    struct Case { int problem; bool welcome; juce::String title; juce::String message; bool offersDefault; };

    // Problem 2 gives the missing-folder text and 0 the first-use text. With 0 the default folder
    // is offered in the welcome step only, which is also the one with its own title.
    const Case cases[] = {
        { 2, false, "LIBRARY LOCATION", missingFolderText, true },
        { 0, true, "WELCOME - STEP 2/2", firstUseText, true },
        { 0, false, "LIBRARY LOCATION", firstUseText, false },
    };

    for (const auto& c : cases)
    {
        const auto name = c.title + " " + juce::String (c.problem);
        // Goes in before the dialog is built, since text, buttons and preferred height are checked
        // before it is shown.
        files().loadState.libraryLocationIssue = c.problem;
        auto dialog = std::make_shared<QVSpecifySampleLibraryLocationModal> (&processor, c.welcome);

        EXPECT_EQ (dialog->getTitleLabel().getText(), c.title) << name;
        EXPECT_EQ (dialog->getMessageLabel().getText(), c.message) << name;
        EXPECT_EQ (dialog->offersDefault(), c.offersDefault) << name;

        const auto t = messageHeight (*dialog);
        EXPECT_GT (t, 16) << name;   // two lines or more at this width
        // With the default button the last button ends at t + 136 + 30 = t + 166, and a margin of
        // 24 makes t + 190. Without it the choose button ends at t + 96 + 30 = t + 126, which
        // makes t + 150.
        ASSERT_EQ (dialog->getPreferredHeight(), t + (c.offersDefault ? 190 : 150)) << name;

        dialogs.manager.showModal (dialog, 360, dialog->getPreferredHeight(), false);
        EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (24, 24, 312, 25)) << name;
        EXPECT_EQ (dialog->getMessageLabel().getBounds(), juce::Rectangle<int> (24, 64, 312, t + 6)) << name;
        // Centred in the width: (360 - 200) / 2 = 80.
        EXPECT_EQ (dialog->getChooseButton().getBounds(), juce::Rectangle<int> (80, t + 96, 200, 30)) << name;

        if (c.offersDefault)
        {
            EXPECT_EQ (dialog->getDefaultButton().getBounds(), juce::Rectangle<int> (80, t + 136, 200, 30)) << name;
            EXPECT_EQ (dialog->getDefaultButton().getTooltip(), getDefaultSampleLibraryDirectory().getFullPathName());
            // The last button ends 24 pixels above the dialog's bottom.
            EXPECT_EQ (dialog->getDefaultButton().getBottom() + 24, dialog->getHeight()) << name;
        }

        expectDialogBackground (*dialog, "library-location-" + juce::String (c.problem) + (c.welcome ? "-welcome" : ""));
        dialogs.manager.closeAllModals();
    }
}

TEST_F (LibraryDialogs, TheLocationIsStoredFromTheChooserOrTheDefaultAndTheProblemCleared)
{
    const auto defaultFolder = getDefaultSampleLibraryDirectory();
    std::vector<QVFileChooser::Request> requests;
    // An empty file acts as a cancelled chooser. The answerer below captures this variable by
    // reference, so assigning to it later changes what the next click gets.
    juce::File answer;
    QVFileChooser::ScopedAnswerer answerer ([&] (const QVFileChooser::Request& request)
    {
        requests.push_back (request);
        return answer;
    });

    files().loadState.libraryLocationIssue = 2;
    auto dialog = std::make_shared<QVSpecifySampleLibraryLocationModal> (&processor, false);
    dialogs.manager.showModal (dialog, 360, dialog->getPreferredHeight(), false);

    // Cancelled: nothing stored, the dialog waits for another try.
    qvtest::clickAndDispatch (dialog->getChooseButton());
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].title, "Select your instrument library location...");
    EXPECT_EQ (requests[0].start, defaultFolder);
    EXPECT_EQ (requests[0].selects, QVFileChooser::Selects::folders);
    EXPECT_FALSE (requests[0].forSaving);
    EXPECT_FALSE (dialog->isClosed());
    EXPECT_EQ (files().loadState.libraryLocationIssue.load(), 2);

    // A chosen folder is stored as it is, with its URL.
    answer = folder / "My Libraries";
    answer.createDirectory();
    // The same dialog is clicked again, which shows that a cancelled choice leaves it usable.
    qvtest::clickAndDispatch (dialog->getChooseButton());
    EXPECT_TRUE (dialog->isClosed());
    EXPECT_EQ (setting ("sampleLibraryDirectory"), answer.getFullPathName());
    EXPECT_EQ (setting ("sampleLibraryUrl"), juce::URL (answer).toString (false));
    EXPECT_EQ (files().loadState.libraryLocationIssue.load(), 0);

    // "Use Default" makes the default folder (and its parents) and stores it.
    files().loadState.libraryLocationIssue = 2;
    // Removed first, so that the folder found afterwards can only have been made by the button.
    defaultFolder.deleteRecursively();
    dialog = std::make_shared<QVSpecifySampleLibraryLocationModal> (&processor, false);
    dialogs.manager.showModal (dialog, 360, dialog->getPreferredHeight(), false);
    qvtest::clickAndDispatch (dialog->getDefaultButton());
    EXPECT_TRUE (dialog->isClosed());
    EXPECT_TRUE (defaultFolder.isDirectory());
    EXPECT_EQ (defaultFolder, qvtest::homeFolder().getChildFile (".config/Quorvantelisk/Sample Libraries"));
    EXPECT_EQ (setting ("sampleLibraryDirectory"), defaultFolder.getFullPathName());
    EXPECT_EQ (setting ("sampleLibraryUrl"), juce::URL (defaultFolder).toString (false));
    EXPECT_EQ (files().loadState.libraryLocationIssue.load(), 0);
    // Still only the cancelled and the answered request: the default button opens no chooser.
    EXPECT_EQ (requests.size(), 2u);

    // A click outside closes it and stores nothing: the problem stays for the next opener.
    files().loadState.libraryLocationIssue = 2;
    // A marker text that is no folder of this test, so a write by the dialog would show.
    processor.getUserSettings()->setValue ("sampleLibraryDirectory", "unchanged");
    dialog = std::make_shared<QVSpecifySampleLibraryLocationModal> (&processor, false);
    dialogs.manager.showModal (dialog, 360, dialog->getPreferredHeight(), false);
    qvtest::clickBackdrop (dialogs.manager);
    EXPECT_TRUE (dialog->isClosed());
    EXPECT_EQ (setting ("sampleLibraryDirectory"), "unchanged");
    EXPECT_EQ (files().loadState.libraryLocationIssue.load(), 2);
}

TEST_F (LibraryDialogs, TheCleanUpListsEachFileWithItsSizeAndHandsTheListBack)
{
    QVLibraryCleanupScanResult scan;
    scan.succeeded = true;
    scan.presetsScanned = 4;

    // Only paths and sizes are handed in and the files are not created, so the report has to take
    // the sizes from the scan result and not from the disk.
    for (const auto& [name, size] : { std::pair<const char*, int> { "a.wav", 1000 }, { "b.wav", 2000 }, { "c.wav", 3000 } })
        scan.candidates.add ({ folder / name, size });

    juce::Array<QVLibraryCleanupCandidate> handedBack;
    int calls = 0;
    auto dialog = std::make_shared<QVLibraryCleanupModal> (scan, [&] (juce::Array<QVLibraryCleanupCandidate> list)
    {
        ++calls;
        handedBack = list;
    });
    dialogs.manager.showModal (dialog, 500, 400, false);

    EXPECT_EQ (dialog->getTitleLabel().getText(), "CLEAN UP SAMPLE LIBRARY");
    // A KB is 1024 bytes, shown with one decimal: 1000 stays in bytes, 2000 / 1024 = 1.95 becomes
    // 2.0 and 3000 / 1024 = 2.93 becomes 2.9. The order is that of the scan.
    EXPECT_EQ (dialog->getReport().getText(),
               "Scanned 4 preset(s) in this directory.\n3 file(s) are not referenced by any of them:\n\n"
               "1. " + (folder / "a.wav").getFullPathName() + " (1000 bytes)\n"
               "2. " + (folder / "b.wav").getFullPathName() + " (2.0 KB)\n"
               "3. " + (folder / "c.wav").getFullPathName() + " (2.9 KB)\n");
    EXPECT_TRUE (dialog->getReport().isReadOnly());
    // 6000 bytes in all, and 6000 / 1024 = 5.86 is shown as 5.9.
    EXPECT_EQ (dialog->getMoveButton().getButtonText(), "Move 3 File(s) to Trash (5.9 KB)");
    EXPECT_TRUE (dialog->getMoveButton().isEnabled());

    EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (10, 10, 480, 30));
    EXPECT_EQ (dialog->getReport().getBounds(), juce::Rectangle<int> (10, 45, 480, 310));
    // Ends at 210 + 280 = 490, ten pixels short of the width. The cancel button ends at 200, ten
    // pixels before this one begins.
    EXPECT_EQ (dialog->getMoveButton().getBounds(), juce::Rectangle<int> (210, 360, 280, 30));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (100, 360, 100, 30));
    expectDialogBackground (*dialog, "library-cleanup-500x400");

    // One click does both: it hands the list to the callback once and closes the dialog.
    qvtest::clickAndDispatch (dialog->getMoveButton());
    EXPECT_EQ (calls, 1);
    ASSERT_EQ (handedBack.size(), 3);
    EXPECT_EQ (handedBack[2].file, folder / "c.wav");
    EXPECT_EQ (handedBack[2].size, 3000);
    EXPECT_TRUE (dialog->isClosed());

    // Nothing found: said so, and the button stays disabled. Cancel and a click outside call nothing.
    for (const bool outside : { false, true })
    {
        // A scan that succeeded but has no candidates. The callback adds to the same counter as
        // the first dialog's, so an unwanted call in either round shows in the last check.
        auto empty = std::make_shared<QVLibraryCleanupModal> (QVLibraryCleanupScanResult { true, {}, 2, {} },
                                                              [&] (juce::Array<QVLibraryCleanupCandidate>) { ++calls; });
        dialogs.manager.showModal (empty, 500, 400, false);
        EXPECT_TRUE (empty->getReport().getText().endsWith ("\n\n(nothing to clean up)"));
        EXPECT_EQ (empty->getMoveButton().getButtonText(), "Move 0 File(s) to Trash (0 bytes)");
        EXPECT_FALSE (empty->getMoveButton().isEnabled());

        if (outside)
            qvtest::clickBackdrop (dialogs.manager);
        else
            qvtest::clickAndDispatch (empty->getCancelButton());

        EXPECT_TRUE (empty->isClosed());
    }

    // The one call is still that of the first dialog's move button.
    EXPECT_EQ (calls, 1);
}
