/*
 * Exercises the file manager and the path checks beside it: recognising a library folder and
 * searching for it upwards, resetting the loading state, collecting lines from several threads,
 * moving a download, and ending the loading thread and lock. The folder tests build real files in
 * a temporary folder, because the answers depend on what exists on disk. Threads are joined before
 * their results are read, and a preset write made on another thread shows in the preset tree only
 * after dispatchPosted().
 */
#include "loading/QVFileManager.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "shared/QVLoggerTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
    // Returns its argument so that calls can be nested. EXPECT is used because ASSERT does not
    // compile in a function that returns a value; after a failure the test therefore goes on with
    // a folder that is not there.
    juce::File makeFolder (const juce::File& folder)
    {
        EXPECT_TRUE (folder.createDirectory().wasOk()) << folder.getFullPathName();
        return folder;
    }

    // Creating a file also creates its missing parent folders, which callers rely on for paths
    // such as "Loose/Deep/Thing.qvpreset".
    juce::File makeFile (const juce::File& file)
    {
        EXPECT_TRUE (file.create().wasOk()) << file.getFullPathName();
        return file;
    }

    // The info file stays empty: its presence is enough to make the folder a library. The folder
    // itself has to be named without a library extension if the info file is what a test is about.
    juce::File makeLibrary (const juce::File& folder)
    {
        makeFile (folder.getChildFile ("QVLibraryInfo.xml"));
        return folder;
    }
}

TEST (QVIsSampleLibraryFolder, RecognisesInfoFileAndLibraryExtensions)
{
    qvtest::TempFolder temp;

    const auto withInfo     = makeLibrary (makeFolder (temp / "Strings"));
    const auto plainFolder  = makeFolder (temp / "Plain");
    const auto infoIsFolder = makeFolder (temp / "Odd");
    // A folder with the info file's name must not count as the info file.
    makeFolder (infoIsFolder.getChildFile ("QVLibraryInfo.xml"));
    const auto libraryFolder = makeFolder (temp / "Keys.qvlibrary");
    // A plain file with the extension in capitals: the check ignores case and does not ask for a
    // folder.
    const auto bundleFile    = makeFile (temp / "Piano.QVBUNDLE");
    // Only the last extension counts, and here that is ".zip".
    const auto archive       = makeFile (temp / "Keys.qvlibrary.zip");
    const auto infoFile      = makeFile (temp / "QVLibraryInfo.xml");

    EXPECT_TRUE (isSampleLibraryFolder (withInfo));
    EXPECT_FALSE (isSampleLibraryFolder (plainFolder));
    EXPECT_FALSE (isSampleLibraryFolder (infoIsFolder));
    EXPECT_TRUE (isSampleLibraryFolder (libraryFolder));
    EXPECT_TRUE (isSampleLibraryFolder (bundleFile));
    EXPECT_FALSE (isSampleLibraryFolder (archive));
    EXPECT_FALSE (isSampleLibraryFolder (infoFile));
}

TEST (QVFindSampleLibraryRoot, FindsTheNearestLibraryAboveAFile)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto library = makeLibrary (makeFolder (temp / "Strings"));
    const auto preset = makeFile (library.getChildFile ("Presets/Solo/Violin.qvpreset"));

    // The start may be a file, a folder on the way or the library itself, as the start folder is
    // examined as well.
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), library);
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset.getParentDirectory()), library);
    EXPECT_EQ (fileManager.findSampleLibraryRoot (library), library);

    // A library nested in another one is found first.
    const auto inner = makeFolder (library.getChildFile ("Presets/Extra.qvbundle"));
    const auto innerPreset = makeFile (inner.getChildFile ("Pad.qvpreset"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (innerPreset), inner);
}

TEST (QVFindSampleLibraryRoot, ReturnsTheStartFolderWhenNoLibraryHoldsTheFile)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto preset = makeFile (temp / "Loose/Deep/Thing.qvpreset");
    // The fallback is the folder holding the file, here Loose/Deep, and not the last folder the
    // walk looked at.
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), preset.getParentDirectory());

    const auto folder = preset.getParentDirectory();
    EXPECT_EQ (fileManager.findSampleLibraryRoot (folder), folder);

    // A file whose folder is gone: nothing to walk.
    const auto missing = temp.get().getChildFile ("Gone/Missing.qvpreset");
    EXPECT_EQ (fileManager.findSampleLibraryRoot (missing), missing.getParentDirectory());
}

TEST (QVFindSampleLibraryRoot, StopsAtTheSampleLibraryFolder)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    // The surroundings of the library folder must not be taken for the file's library.
    const auto outer = makeLibrary (makeFolder (temp / "Outer"));
    // The path is Outer/Libraries/Loose/Thing.qvpreset. The walk examines Loose and must end at
    // Libraries, so it never sees the info file in Outer and falls back to Loose.
    fileManager.sampleLibraryDirectory = makeFolder (outer.getChildFile ("Libraries"));
    const auto preset = makeFile (fileManager.sampleLibraryDirectory.getChildFile ("Loose/Thing.qvpreset"));

    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), preset.getParentDirectory());

    // An empty file means no limit: the same walk now goes on through Loose and Libraries and
    // finds Outer.
    fileManager.sampleLibraryDirectory = juce::File();
    EXPECT_EQ (fileManager.findSampleLibraryRoot (preset), outer);
}

TEST (QVFindSampleLibraryRoot, LooksAtTenFoldersAtMost)
{
    qvtest::TempFolder temp;
    QVFileManager fileManager;

    const auto library = makeLibrary (makeFolder (temp / "Lib"));

    // Nine folders below the library: the library is the tenth folder examined.
    const auto nineDown = makeFolder (library.getChildFile ("1/2/3/4/5/6/7/8/9"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (nineDown), library);

    // Ten folders below: the walk ends one short of it.
    const auto tenDown = makeFolder (nineDown.getChildFile ("10"));
    EXPECT_EQ (fileManager.findSampleLibraryRoot (tenDown), tenDown);
}

//==============================================================================
namespace
{
    // A finished download whose file is at the given place.
    struct FinishedDownload : public juce::URL::DownloadTask
    {
        explicit FinishedDownload (const juce::File& file)
        {
            targetLocation = file;
            finished = true;
        }
    };

    // Collects the announced files in order, so that a missing and a repeated announcement both
    // show. The other callbacks are empty because no test reads them.
    struct RecordingListener : public QVFileManager::Listener
    {
        void fileDownloaded (const juce::File& file) override                { downloaded.add (file); }
        void sampleLibraryDirectoryChanged (const juce::File&) override      {}
        void sampleLibraryLoadingBegins (const juce::String&) override       {}
        void presetLoaded() override                                        {}
        void sampleLibraryLoadingEnded() override                           {}

        juce::Array<juce::File> downloaded;
    };
}

TEST (QVFileManagerTest, StartsIdleWithNothingLoaded)
{
    QVFileManager fileManager;

    EXPECT_EQ (fileManager.loadState.status.load(), 0);
    EXPECT_EQ (fileManager.loadState.scenario.load(), 1);
    EXPECT_EQ (fileManager.loadState.progress.load(), 0.0);
    EXPECT_FALSE ((bool) fileManager.loadState.presetLoaded.getValue());
    EXPECT_FALSE (fileManager.loadInProgress);
    EXPECT_EQ (fileManager.currentSampleLibraryId, -1);
    EXPECT_EQ (fileManager.currentPresetId, -1);
    // Before a preset is loaded the folder is the working directory of the process, not an empty
    // file.
    EXPECT_EQ (fileManager.presetFolder, juce::File::getCurrentWorkingDirectory());
    EXPECT_TRUE (fileManager.presetUrl.isEmpty());
    EXPECT_FALSE (fileManager.sampleLoadingRunner.isThreadRunning());
    EXPECT_EQ (fileManager.sampleLoadingRunner.getThreadName(), "Sample Loading Thread");

    // Without a delegate of its own the file manager asks the log.
    EXPECT_FALSE (fileManager.getDelegate().hasUserInterface());
}

TEST (QVFileManagerTest, TheResetPutsEveryLoadingFieldBack)
{
    QVFileManager fileManager;
    auto& state = fileManager.loadState;

    state.presetLoaded = true;
    state.libraryLocationIssue = 2;
    state.status = QVFileManager::LoadState::loaded;
    state.verificationRan = state.verificationComplete = state.minVersionChecked = state.libraryMissingAtRestore = true;
    state.cancelled = true;
    state.soundsToLoad = 7;
    state.soundsLoaded = 3;
    state.progress = 0.5;
    state.scenario = QVFileManager::LoadState::userRequest;
    state.addMessage ("left over", false);
    // This flag lives outside loadState, yet the reset has to clear it along with the state's own
    // fields.
    fileManager.loadInProgress = true;

    fileManager.resetLoadState();

    EXPECT_FALSE ((bool) state.presetLoaded.getValue());
    EXPECT_EQ (state.libraryLocationIssue.load(), 0);
    EXPECT_EQ (state.status.load(), 0);
    EXPECT_FALSE (state.verificationRan || state.verificationComplete || state.minVersionChecked || state.libraryMissingAtRestore);
    EXPECT_FALSE (state.cancelled);
    // The counters were set to 7 and 3, so forgetting one of them would leave a sum of 7 or 3.
    EXPECT_EQ (state.soundsToLoad.load() + state.soundsLoaded.load(), 0);
    EXPECT_EQ (state.progress.load(), 0.0);
    EXPECT_EQ (state.scenario.load(), 1);
    EXPECT_TRUE (state.messages.empty());
    EXPECT_FALSE (fileManager.loadInProgress);
}

TEST (QVFileManagerTest, LinesKeepTheOrderTheyWereAddedInFromEveryThread)
{
    QVFileManager fileManager;
    constexpr int threads = 4, linesPerThread = 200;

    std::vector<std::thread> writers;

    // Each line's text is its thread and index, such as "2:17". The thread number is captured by
    // value because the loop changes t while earlier threads are running.
    for (int t = 0; t < threads; ++t)
        writers.emplace_back ([&fileManager, t]
        {
            for (int i = 0; i < linesPerThread; ++i)
            {
                // Both ways of adding a line alternate, so they have to share one order. Index 4
                // is an issue of severity 1, index 6 an issue of severity 0, and index 5 a
                // message, which is expected to have severity 0.
                if (i % 2 == 0)
                    fileManager.addPresetIssue (juce::String (t) + ":" + juce::String (i), i % 4 == 0 ? 1 : 0);
                else
                    fileManager.loadState.addMessage (juce::String (t) + ":" + juce::String (i), false);
            }
        });

    for (auto& writer : writers)
        writer.join();

    // The list is read without a lock, which is possible only because all writers have been
    // joined.
    const auto& messages = fileManager.loadState.messages;
    ASSERT_EQ ((int) messages.size(), threads * linesPerThread);

    // Holds the index expected next from each thread. Lines of different threads may mix freely,
    // but within a thread they must count up from 0: if "2:17" were lost, "2:18" would meet an
    // expected 17.
    std::vector<int> next (threads, 0);

    for (const auto& line : messages)
    {
        const auto thread = line.text.upToFirstOccurrenceOf (":", false, false).getIntValue();
        const auto index = line.text.fromFirstOccurrenceOf (":", false, false).getIntValue();
        EXPECT_EQ (index, next[(size_t) thread]++) << line.text;
        EXPECT_EQ (line.severity, index % 4 == 0 ? 1 : 0) << line.text;
    }

    // Only the issues are recorded as the preset's issues.
    EXPECT_EQ (fileManager.getPresetIssues().size(), threads * linesPerThread / 2);
}

TEST (QVFileManagerTest, AFinishedDownloadIsMovedAndAnnounced)
{
    qvtest::TempFolder temp;
    qvtest::FreshLogger logger (QVLogger::debug);
    QVFileManager fileManager;
    RecordingListener listener;
    fileManager.addListener (&listener);

    const auto downloaded = makeFile (temp / "download.tmp");
    // One task serves all three calls below, as the first two must leave the downloaded file where
    // it is.
    FinishedDownload task (downloaded);

    // A failed download changes nothing.
    fileManager.downloadDestination = (temp / "Library.zip").getFullPathName();
    fileManager.finished (&task, false);
    EXPECT_TRUE (downloaded.existsAsFile());
    EXPECT_TRUE (listener.downloaded.isEmpty());

    // A move that fails keeps the destination and is logged.
    const auto unreachable = (temp / "missing-folder/Library.zip").getFullPathName();
    fileManager.downloadDestination = unreachable;
    fileManager.finished (&task, true);
    EXPECT_EQ (fileManager.downloadDestination, unreachable);
    EXPECT_TRUE (listener.downloaded.isEmpty());
    EXPECT_TRUE (logger.messages().contains ("Unable to move downloaded file to " + unreachable));

    fileManager.downloadDestination = (temp / "Library.zip").getFullPathName();
    fileManager.finished (&task, true);
    EXPECT_EQ (listener.downloaded, juce::Array<juce::File> (temp / "Library.zip"));
    EXPECT_TRUE ((temp / "Library.zip").existsAsFile());
    EXPECT_FALSE (downloaded.exists());
    // The destination is cleared only after a successful move; the failed one above kept it.
    EXPECT_TRUE (fileManager.downloadDestination.isEmpty());

    // The listener is declared after the file manager and so is destroyed first; it has to be
    // removed before that.
    fileManager.removeListener (&listener);
}

TEST (QVFileManagerTest, DestroyingItStopsTheLoadingThreadAndDisarmsPostedCallbacks)
{
    auto processor = std::make_unique<QVAudioProcessor>();
    auto& presetTree = processor->getPresetTree();
    // Starting from an empty history lets canUndo() show below that the posted write leaves no
    // undo step.
    processor->getUndoManager().clearUndoHistory();
    qvtest::TempFolder temp;

    // A posted write of a live file manager reaches the preset.
    {
        QVFileManager fileManager (*processor);
        // Called from a second thread, the new path is readable from the file manager at once,
        // while the preset tree stays untouched until the posted write is dispatched.
        std::thread loader ([&] { fileManager.rememberSampleFolder (temp.get()); });
        loader.join();

        EXPECT_EQ (fileManager.getSamplePath(), temp.get());
        EXPECT_FALSE (presetTree.hasProperty (QVIdentifiers::_samplePath));
        qvtest::dispatchPosted();
        EXPECT_EQ (presetTree[QVIdentifiers::_samplePath].toString(), temp.get().getFullPathName());
        EXPECT_FALSE (processor->getUndoManager().canUndo());
    }

    // Removes what the first half wrote, so that the last check can only find a write from the
    // second file manager.
    presetTree.removeProperty (QVIdentifiers::_samplePath, nullptr);

    // These outlive the block below, because the running task sets sawCancel while the file
    // manager is being destroyed.
    std::atomic<bool> started { false }, sawCancel { false };
    auto queuedRuns = std::make_shared<std::atomic<int>> (0);

    {
        QVFileManager fileManager (*processor);

        // This task ends only when it sees cancelled, so the destructor has to set that flag
        // before it waits for the thread; in the other order it would wait in vain.
        fileManager.sampleLoadingRunner.addTask ([&]
        {
            started = true;

            while (! fileManager.loadState.cancelled)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            sawCancel = true;
        });

        // These wait behind the task that is still running and must be dropped, not run, when the
        // file manager goes. They share ownership of the counter, so it stays valid for as long as
        // any of them exists.
        for (int i = 0; i < 3; ++i)
            fileManager.sampleLoadingRunner.addTask ([queuedRuns] { ++*queuedRuns; });

        // The write is posted but deliberately not dispatched before the block ends.
        std::thread loader ([&] { fileManager.rememberSampleFolder (temp.get()); });
        loader.join();

        // Without this wait the file manager could be destroyed before the first task starts, and
        // sawCancel would stay false.
        while (! started)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    EXPECT_TRUE (sawCancel);
    EXPECT_EQ (queuedRuns->load(), 0);

    // The write posted before the destruction finds no file manager.
    qvtest::dispatchPosted();
    EXPECT_FALSE (presetTree.hasProperty (QVIdentifiers::_samplePath));
}

TEST (QVFileManagerTest, TheLoadingLockIsHeldOnceAtMost)
{
    QVFileManager fileManager;

    fileManager.takeLoadingLock();
    EXPECT_TRUE (fileManager.isLoadingLockHeld());

    // A second load's start gives up the first hold before taking the lock again, so
    // one release ends it; releasing a lock not held does nothing.
    fileManager.takeLoadingLock();
    fileManager.releaseLoadingLock();
    EXPECT_FALSE (fileManager.isLoadingLockHeld());

    // A second thread also tries the lock, since a hold left over from the two takes above would
    // keep it out.
    std::atomic<bool> otherThreadTookIt { false };
    std::thread other ([&]
    {
        fileManager.takeLoadingLock();
        otherThreadTookIt = fileManager.isLoadingLockHeld();
        // Released on the thread that took it, so the release after the join finds nothing held.
        fileManager.releaseLoadingLock();
    });
    other.join();
    EXPECT_TRUE (otherThreadTookIt);

    fileManager.releaseLoadingLock();
    EXPECT_FALSE (fileManager.isLoadingLockHeld());
}

// The files need not exist: only the last extension decides, in any case. "Grand.qvpreset.bak"
// ends in another extension, and "qvpreset" without a dot has none.
TEST (QVIsPresetFile, KnowsThePresetExtensions)
{
    EXPECT_TRUE (isPresetFile (juce::File ("/a/Grand.qvpreset")));
    EXPECT_TRUE (isPresetFile (juce::File ("/a/Grand.QVPreset")));
    EXPECT_TRUE (isPresetFile (juce::File ("/a/Store.qvproduct")));
    EXPECT_FALSE (isPresetFile (juce::File ("/a/Grand.qvpreset.bak")));
    EXPECT_FALSE (isPresetFile (juce::File ("/a/Keys.qvbundle")));
    EXPECT_FALSE (isPresetFile (juce::File ("/a/qvpreset")));
}
