/*
 * Opens the XML viewer, about box, engine status and console dialogs, one per test, through a
 * modal manager and checks their layout, text and painted colours. Each test holds its dialog by
 * shared pointer, shows it at a fixed size and compares component bounds with exact rectangles.
 * Where a dialog displays data, such as a preset property, voice counts or a log line, that data
 * is in place before the dialog is built. Closing by key, button or backdrop is judged by the
 * manager's count of open modals.
 */
#include "ui/foundation/QVAboutBoxModal.h"
#include "ui/foundation/QVCodeViewerModal.h"
#include "ui/foundation/QVConsoleLogModal.h"
#include "ui/foundation/QVEngineStatusModal.h"

#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLoggerTestHelpers.h"
#include "ui/foundation/QVLookAndFeel.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "QVMessagePump.h"

#include <gtest/gtest.h>

namespace
{
    // GoogleTest builds a new fixture for each test, so the manager starts without dialogs and the
    // modal counts below are absolute numbers.
    struct InformationDialogs : ::testing::Test, qvtest::LookedDialogManager
    {
        // The 1000 by 700 area leaves a margin around the largest dialog shown here, the console
        // at 980 by 680.
        InformationDialogs()
            : LookedDialogManager (1000, 700)
        {
        }
    };
}

TEST_F (InformationDialogs, TheCodeViewerShowsThePresetAsColouredReadOnlyXml)
{
    // Declared before the processor, so it outlives it and also catches what is logged up to the
    // end of the test.
    qvtest::FreshLogger logger (QVLogger::debug);
    QVAudioProcessor processor;
    logger->minimumLevel = QVLogger::debug;   // the processor set the threshold from its settings
    // A recognisable value, set before the viewer is built, that the document's text must contain
    // below.
    processor.getPresetTree().setProperty ("minVersion", "1.2.3", nullptr);

    auto viewer = std::make_shared<QVCodeViewerModal> (processor, false);
    manager.showModal (viewer, 900, 600, false);

    EXPECT_EQ (viewer->getTitleLabel().getBounds(), juce::Rectangle<int> (350, 7, 200, 36));
    EXPECT_EQ (viewer->getTitleLabel().getText(), "XML VIEWER");
    // The editor fills the card under the header with a margin of 7: 900 - 2 * 7 = 886 wide and
    // 600 - 50 - 7 = 543 high.
    EXPECT_EQ (viewer->getCodeEditor().getBounds(), juce::Rectangle<int> (7, 50, 886, 543));
    EXPECT_EQ (viewer->getCloseButton().getBounds(), juce::Rectangle<int> (7, 7, 46, 36));
    EXPECT_TRUE (viewer->getDocument().getAllContent().contains ("minVersion=\"1.2.3\""));
    EXPECT_TRUE (viewer->getCodeEditor().isReadOnly());

    const auto image = qvtest::snapshot (*viewer, "code-viewer-900x600");
    // The editor's bounds from above, so that a colour in the title or the close button cannot
    // satisfy the search.
    const juce::Rectangle<int> code { 7, 50, 886, 543 };

    // Attribute values, attribute names and the XML declaration each in their own colour,
    // on the darkened grey.
    for (auto colour : { 0xff42c8c4u, 0xffcfcfcfu, 0xff058202u, 0xff3c3c3cu })
        EXPECT_TRUE (qvtest::containsColour (image, juce::Colour (colour), code)) << std::hex << colour;

    // The header row ends at y = 7 + 36 = 43 and the editor starts at 50, so y = 45 hits the bare
    // card between them.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (450, 45), juce::Colour (0xf2ffffff), 3));

    // Typing changes nothing.
    const auto before = viewer->getDocument().getAllContent();
    viewer->getCodeEditor().insertTextAtCaret ("typed");
    EXPECT_EQ (viewer->getDocument().getAllContent(), before);

    // A letter passes on; Escape and F11 close it.
    EXPECT_FALSE (viewer->keyPressed (juce::KeyPress ('a')));
    EXPECT_EQ (manager.getNumModals(), 1);

    for (auto key : { juce::KeyPress::escapeKey, juce::KeyPress::F11Key })
    {
        // In the first pass the viewer is still open, in the second Escape has closed it. One key
        // press must bring the count to 0 both times, so showing an open dialog again must not
        // leave a second entry behind.
        manager.showModal (viewer, 900, 600, false);
        EXPECT_TRUE (viewer->keyPressed (juce::KeyPress (key)));
        EXPECT_EQ (manager.getNumModals(), 0);
        EXPECT_TRUE (viewer->isClosed());
    }

    // The destruction message can only appear now if this was the last reference, so this also
    // checks that the manager let go of the closed viewer.
    viewer.reset();
    EXPECT_TRUE (logger.messages().contains ("QVCodeViewModal got destroyed"));
}

TEST_F (InformationDialogs, TheAboutBoxShowsTheRunningVersionUnderTheMarkOnALightOutlinedCard)
{
    auto about = std::make_shared<QVAboutBoxModal>();
    manager.showModal (about, 300, 190);

    // The version is written out here, so this text has to change together with the program's
    // version.
    EXPECT_EQ (about->getVersionLabel().getText(), "Version 1.38.0");
    EXPECT_EQ (about->getVersionLabel().getBounds(), juce::Rectangle<int> (14, 106, 272, 20));
    EXPECT_EQ (about->getLogo().getBounds(), juce::Rectangle<int> (24, 24, 252, 46));
    EXPECT_EQ (about->getCreditLabel().getBounds(), juce::Rectangle<int> (14, 80, 272, 26));
    EXPECT_EQ (about->getCopyrightLabel().getBounds(), juce::Rectangle<int> (14, 156, 272, 20));
    EXPECT_FALSE (about->usesEditorLookAndFeel());

    const auto image = qvtest::snapshot (*about, "about-300x190");
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (150, 140), juce::Colour (0xf2ffffff), 3));
    // The black outline runs along the edge.
    EXPECT_EQ (qvtest::argbAt (image, 150, 0), 0xff000000u);

    qvtest::clickBackdrop (manager);
    EXPECT_EQ (manager.getNumModals(), 0);
}

TEST_F (InformationDialogs, TheEngineStatusIsEmptyUntilItsFirstTickThenCountsTheVoices)
{
    QVLevelStatistics statistics;
    statistics.activeVoices = 3;
    statistics.activeControllerVoices = 1;
    statistics.wavePlayersInUse = 7;

    auto status = std::make_shared<QVEngineStatusModal> (statistics);
    manager.showModal (status, 300, 190, true);

    // Must be read before any messages are pumped, because a tick would already fill in the
    // values.
    EXPECT_TRUE (status->getVoicesValue().getText().isEmpty());
    EXPECT_TRUE (status->getWavePlayersValue().getText().isEmpty());
    EXPECT_EQ (status->getVoicesValue().getBounds(), juce::Rectangle<int> (160, 10, 130, 30));
    EXPECT_EQ (status->getWavePlayersValue().getBounds(), juce::Rectangle<int> (160, 40, 130, 30));

    qvtest::pumpUntil ([&status] { return status->getVoicesValue().getText().isNotEmpty(); });
    EXPECT_EQ (status->getVoicesValue().getText(), "3 + 1 = 4");
    EXPECT_EQ (status->getWavePlayersValue().getText(), "7");

    // The modal was given this object before the change, so the new text shows that it reads the
    // live statistics and not a copy. Calling refresh() directly avoids waiting for another tick.
    statistics.activeVoices = 0;
    statistics.activeControllerVoices = 0;
    status->refresh();
    EXPECT_EQ (status->getVoicesValue().getText(), "0 + 0 = 0");

    const auto image = qvtest::snapshot (*status, "engine-status-300x190");
    // The two rows end at y = 40 + 30 = 70, so this point lies on plain background.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (150, 150), juce::Colour (0xe6ffffff), 3));

    // Readable on its light ground: the counts and captions are drawn in dark text.
    for (auto* label : { &status->getVoicesValue(), &status->getWavePlayersValue() })
        EXPECT_TRUE (qvtest::containsColourNear (image, juce::Colour (0xff1a1a1a), label->getBounds(), 40)) << label->getText();

    // The caption column of the first row, which ends at x = 160 where the value label begins.
    EXPECT_TRUE (qvtest::containsColourNear (image, juce::Colour (0xff1a1a1a), { 10, 10, 150, 30 }, 40));
}

TEST_F (InformationDialogs, TheConsoleShowsTheWholeLogFileOrNothing)
{
    {
        qvtest::FreshLogger logger (QVLogger::info);
        logger->logInfo ("a line for the console");

        auto console = std::make_shared<QVConsoleLogModal>();
        manager.showModal (console, 980, 680);

        // The view keeps the file's text; only its line ends become plain newlines.
        EXPECT_EQ (console->getLogView().getText(), logger->getLogFile().loadFileAsString().replace ("\r\n", "\n"));
        // Without this line the comparison above would also pass if the file and the view were
        // both empty.
        EXPECT_TRUE (console->getLogView().getText().contains ("a line for the console"));
        EXPECT_TRUE (console->getLogView().isReadOnly());
        EXPECT_EQ (console->getTitleLabel().getText(), "CONSOLE");
        EXPECT_EQ (console->getCloseButton().getBounds(), juce::Rectangle<int> (10, 10, 46, 36));
        // The title starts 5 pixels after the close button (10 + 46 + 5 = 61) and ends at 919,
        // which is 61 from the right edge, so it stays centred on the card.
        EXPECT_EQ (console->getTitleLabel().getBounds(), juce::Rectangle<int> (61, 10, 858, 36));
        EXPECT_EQ (console->getLogView().getBounds(), juce::Rectangle<int> (10, 46, 960, 624));
        qvtest::snapshot (*console, "console-980x680");

        qvtest::clickAndDispatch (console->getCloseButton());
        EXPECT_EQ (manager.getNumModals(), 0);

        // The file gone: an empty view, not an error.
        logger->getLogFile().deleteFile();
        // A newly built console is needed, since the one above took its text while the file still
        // existed.
        EXPECT_TRUE (QVConsoleLogModal().getLogView().getText().isEmpty());
    }
}
