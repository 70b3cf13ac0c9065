// Importing an instrument from the editor's window: the conversion runs off the message
// thread behind the loading dialog, which shows its progress, while the window answers
// and the current preset plays on; a load that comes first stops it and leaves no half
// bundle behind.

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "library/browser/QVChooseLibraryPresetModal.h"
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "plugin/QVAudioProcessor.h"
#include "ui/foundation/QVFileChooser.h"
#include "ui/loading/QVSampleLoadingModal.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVEditorFileCommands.h"
#include "ui/performance/QVEditorTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{
    const juce::File timGM6mb ("/usr/share/sounds/sf2/TimGM6mb.sf2");

    // Counts what the message loop serves while an import runs, and the progress it shows.
    struct MessageLoopWatch : juce::Timer
    {
        explicit MessageLoopWatch (QVFileManager& filesToWatch) : files (filesToWatch)  { startTimer (5); }
        ~MessageLoopWatch() override  { stopTimer(); }

        void timerCallback() override
        {
            if (! files.isImporting())
                return;

            ++ticksWhileImporting;
            progress.push_back (files.getImportProgress());
        }

        QVFileManager& files;
        int ticksWhileImporting = 0;
        std::vector<double> progress;
    };

    struct EditorImport : ::testing::Test
    {
        EditorImport()
        {
            files().sampleLibraryDirectory = folder / "Libraries";
            files().sampleLibraryDirectory.createDirectory();
        }

        QVFileManager& files()  { return processor.getFileManager(); }
        QVEditorFileCommands& commands()  { return editor->getFileCommands(); }

        bool isLoadingDialogOnTop()
        {
            return dynamic_cast<QVSampleLoadingModal*> (editor->getModalManager().getTopModal()) != nullptr;
        }

        bool settled()
        {
            return ! files().isImporting() && ! files().loadInProgress.load() && ! files().isLoadingLockHeld();
        }

        juce::File answer;
        QVFileChooser::ScopedAnswerer answerer { [this] (const QVFileChooser::Request&) { return answer; } };

        QVAudioProcessor processor;
        qvtest::TempFolder folder;
        qvtest::OpenEditor editor = qvtest::openEditor (processor);
    };
}

TEST_F (EditorImport, AnSf2BankIsWrittenOutBehindTheLoadingDialogWhileTheWindowAnswers)
{
    ASSERT_TRUE (timGM6mb.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    answer = folder / "Tim.qvbundle";
    MessageLoopWatch watch (files());

    commands().importSf2AsBundle (timGM6mb);

    // The command returns at once: the bank is written out on the import thread.
    EXPECT_TRUE (files().isImporting());
    EXPECT_TRUE (isLoadingDialogOnTop());

    // A message posted now is served while the import still runs.
    auto servedWhileImporting = std::make_shared<std::optional<bool>>();
    juce::MessageManager::callAsync ([this, servedWhileImporting] { *servedWhileImporting = files().isImporting(); });

    // Written, the bundle opens: a bank of many presets asks which one to play.
    ASSERT_TRUE (qvtest::pumpUntil ([this]
    {
        return settled() && dynamic_cast<QVChooseLibraryPresetModal*> (editor->getModalManager().getTopModal()) != nullptr;
    }, 120000));

    ASSERT_TRUE (servedWhileImporting->has_value());
    EXPECT_TRUE (servedWhileImporting->value());
    EXPECT_GT (watch.ticksWhileImporting, 0);

    // The dialog showed the share done, rising.
    const auto between = std::count_if (watch.progress.begin(), watch.progress.end(), [] (double p) { return p > 0.0 && p < 1.0; });
    EXPECT_GT (between, 0);
    EXPECT_TRUE (std::is_sorted (watch.progress.begin(), watch.progress.end()));

    EXPECT_TRUE (answer.getChildFile ("QVLibraryInfo.xml").existsAsFile());
    EXPECT_GT (answer.findChildFiles (juce::File::findFiles, false, "*.qvpreset").size(), 100);
}

// Another preset opened while the bank is written out stops the import: the preset opened
// stays, and the bundle is either complete or not there at all.
TEST_F (EditorImport, APresetOpenedDuringTheImportStopsItAndLeavesNoHalfBundle)
{
    ASSERT_TRUE (timGM6mb.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    qvtest::writeSineWav (folder / "Other/Samples/sine.wav", 440.0, 0.5);
    const auto other = qvtest::writeTextFile (folder / "Other/other.qvpreset", qvtest::presetWithZones ({ "Samples/sine.wav" }));

    answer = folder / "Tim.qvbundle";
    commands().importSf2AsBundle (timGM6mb);
    ASSERT_TRUE (files().isImporting());

    // Once the import thread has begun writing, so that there is something to stop.
    qvtest::pumpUntil ([this] { return answer.getChildFile ("Samples").isDirectory() || ! files().isImporting(); }, 20000);

    EXPECT_TRUE (files().loadLibraryOrPresetFromUrl (juce::URL (other), false, false, QVFileManager::LoadState::userRequest).loaded);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return settled(); }, 30000));
    qvtest::pumpFor (200);   // what the stopped import left to do must not come

    EXPECT_EQ (files().presetUrl, juce::URL (other));
    EXPECT_TRUE (! answer.exists()
                 || (answer.getChildFile ("QVLibraryInfo.xml").existsAsFile()
                     && answer.findChildFiles (juce::File::findFiles, false, "*.qvpreset").size() > 100))
        << qvtest::listTree (answer).size() << " files left";
}

// SFZ (and EXS) instruments, dropped or chosen, are read on the import thread too.
TEST_F (EditorImport, AnSfzInstrumentIsReadBehindTheLoadingDialog)
{
    qvtest::writeSineWav (folder / "Sfz/sine.wav", 440.0, 0.5);
    const auto sfz = qvtest::writeTextFile (folder / "Sfz/Sine.sfz", "<region> sample=sine.wav lokey=0 hikey=127 pitch_keycenter=69\n");

    commands().filesDropped ({ sfz.getFullPathName() });

    EXPECT_TRUE (files().isImporting());
    EXPECT_TRUE (isLoadingDialogOnTop());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return settled() && files().presetUrl == juce::URL (folder / "Sfz/Sine.sfz"); }, 30000));
    EXPECT_FALSE (processor.getInstrument().groups.isEmpty());
}
