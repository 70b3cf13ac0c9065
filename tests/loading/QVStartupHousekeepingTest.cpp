/*
 * Checks what a starting QVFileManager does with the leftovers of earlier runs and with the stored
 * library folder, and what a save leaves behind when its process is killed. Tests first plant
 * folders, files and database rows, then call startFileManager, which runs initialise(), and look
 * at the disk and the rows afterwards. For the killed save this executable starts itself again
 * with a filter for one test. Environment variables give that child the home folder and the
 * target, so the row it records can be found in the database opened here.
 */
#include "library/database/QVDatabaseTestHelpers.h"
#include "loading/QVLibraryTestHelpers.h"
#include "QVScopedEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "loading/QVFileManagerHeadlessDelegate.h"
#include "shared/QVHelpers.h"

#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    // 172800 seconds are 48 hours, here 172,800,000 ms. The cases below sit one second above this
    // age and one minute below it.
    constexpr juce::int64 twoDays = (juce::int64) 172800 * 1000;

    class QVStartupHousekeepingTest : public qvtest::DatabaseTest
    {
    protected:
        QVStartupHousekeepingTest()
        {
            database.openDatabase();
        }

        // The manager was handed a raw pointer to the settings file, so it has to go first.
        ~QVStartupHousekeepingTest() override
        {
            fileManager.reset();
            settingsFile.reset();
        }

        // Records the path as a temporary folder created ageMs ago.
        void recordTemporaryFolder (const juce::String& path, juce::int64 ageMs)
        {
            // The row is added through the database class, then read back and given an earlier
            // created_at through a second storage object on the same file. A failed ASSERT leaves
            // only this helper.
            ASSERT_TRUE (database.addTempDirectory (path));
            auto storage = QVDatabase::makeStorage (databaseFile().getFullPathName().toStdString());
            auto row = database.getTempDirectoryByPath (path);
            row.created_at = juce::Time (juce::Time::currentTimeMillis() - ageMs);
            storage.update (row);
        }

        // A path without a row comes back as a row with the id -1, not as an error.
        bool hasRow (const juce::String& path)
        {
            return database.getTempDirectoryByPath (path).temp_directory_id != -1;
        }

        // Builds the settings and the manager as a start would. An empty argument leaves the key
        // unset, which is how a first start without a chosen folder looks. The value must be
        // stored before initialise() reads the settings.
        QVFileManager& startFileManager (const juce::String& storedLibraryFolder)
        {
            juce::PropertiesFile::Options options;
            options.applicationName = "HousekeepingSettings";
            options.filenameSuffix = ".xml";
            options.folderName = settingsFolder.get().getFullPathName();
            settingsFile = std::make_unique<juce::PropertiesFile> (settingsFolder / "settings.xml", options);

            if (storedLibraryFolder.isNotEmpty())
                settingsFile->setValue ("sampleLibraryDirectory", storedLibraryFolder);

            fileManager = std::make_unique<QVFileManager> (*processor, settingsFile.get(), &database, &headless);
            fileManager->initialise();
            return *fileManager;
        }

        // Members are destroyed in reverse order, so the manager, declared last, goes before the
        // processor, delegate and database it was given, and the settings folder outlives them
        // all.
        qvtest::TempFolder settingsFolder;
        QVDatabase database;
        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVFileManagerHeadlessDelegate headless;
        std::unique_ptr<juce::PropertiesFile> settingsFile;
        std::unique_ptr<QVFileManager> fileManager;
    };
}

TEST_F (QVStartupHousekeepingTest, OldTemporaryFoldersGoAndVanishedOnesLoseTheirRows)
{
    const auto temporaryFolder = getTemporaryDirectory();
    qvtest::TempFolder outside;

    struct Case
    {
        const char* name;
        juce::File folder;
        juce::int64 ageMs;
        bool create;
        bool folderKept, rowKept;
    };

    // A folder is deleted only when it is older than two days, lies in the temporary directory and
    // has the temp_ prefix. Its row goes when it is older than two days or when the folder has
    // vanished, so the last two cases lose the row and keep the folder. The minute of margin in
    // the young case covers the time the test itself takes.
    const Case cases[] = {
        { "old own folder", temporaryFolder.getChildFile ("temp_housekeeping_old"), twoDays + 1000, true, false, false },
        { "young own folder", temporaryFolder.getChildFile ("temp_housekeeping_young"), twoDays - 60000, true, true, true },
        { "young vanished folder", temporaryFolder.getChildFile ("temp_housekeeping_gone"), 1000, false, false, false },
        { "old vanished folder", temporaryFolder.getChildFile ("temp_housekeeping_gone_old"), twoDays * 3, false, false, false },
        { "old folder without the prefix", temporaryFolder.getChildFile ("housekeeping_keep"), twoDays * 2, true, true, false },
        { "old folder elsewhere", outside / "temp_elsewhere", twoDays * 2, true, true, false },
    };

    for (const auto& c : cases)
    {
        if (c.create)
        {
            // The nested folder and file make sure that a delete has to be recursive to succeed.
            ASSERT_TRUE (c.folder.getChildFile ("inner").createDirectory()) << c.name;
            c.folder.getChildFile ("inner/sample.wav").replaceWithText ("x");
        }

        recordTemporaryFolder (c.folder.getFullPathName(), c.ageMs);
    }

    startFileManager ({});

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.folderKept, c.folder.isDirectory()) << c.name;
        EXPECT_EQ (c.rowKept, hasRow (c.folder.getFullPathName())) << c.name;
        // Removes the folders that were rightly kept, so they don't stay behind in the temporary
        // directory.
        c.folder.deleteRecursively();
    }
}

TEST_F (QVStartupHousekeepingTest, TheLibraryFolderIsSettledFromTheSettings)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto defaultFolder = getSettingsDirectory().getChildFile ("Sample Libraries");
    const auto homeLibraries = home.getChildFile ("Housekeeping Libraries");
    ASSERT_TRUE (homeLibraries.createDirectory());

    struct Case
    {
        juce::String stored;
        juce::File expected;
        int issue;
    };

    // Both home notations must expand to the same folder. A stored folder that does not exist is
    // kept as the library folder and reported as issue 2; it is neither replaced by the default
    // nor created.
    const Case cases[] = {
        { {}, defaultFolder, 0 },
        { "%USERPROFILE%/Housekeeping Libraries", homeLibraries, 0 },
        { "~/Housekeeping Libraries", homeLibraries, 0 },
        { home.getChildFile ("Gone Libraries").getFullPathName(), home.getChildFile ("Gone Libraries"), 2 },
    };

    for (const auto& c : cases)
    {
        // Taken away before each start, so the first case shows that the start creates the default
        // folder itself.
        defaultFolder.deleteRecursively();
        auto& manager = startFileManager (c.stored);

        EXPECT_EQ (c.expected, manager.sampleLibraryDirectory) << c.stored;
        EXPECT_EQ (defaultFolder, manager.defaultSampleLibraryDirectory) << c.stored;
        EXPECT_EQ (c.issue, manager.loadState.libraryLocationIssue.load()) << c.stored;
        EXPECT_EQ (c.issue == 0, manager.sampleLibraryDirectory.isDirectory()) << c.stored;
        // The bundle path follows the chosen library folder, even when that folder is gone.
        EXPECT_EQ (c.expected.getChildFile ("Basic Piano.qvbundle"), manager.defaultInstrumentBundle) << c.stored;
        // A processor built directly, outside a plugin wrapper, has the undefined wrapper type.
        EXPECT_EQ ("Quorvantelisk 1.38.0 (Undefined)", manager.presetName.getValue().toString());
    }

    homeLibraries.deleteRecursively();
    // The loop deleted this folder before its last case, so it is put back here.
    defaultFolder.createDirectory();

    EXPECT_EQ ("Quorvantelisk 1.38.0 (Standalone)", QVFileManager::makeVersionBanner (juce::AudioProcessor::wrapperType_Standalone));
    EXPECT_EQ ("Quorvantelisk 1.38.0 (LV2)", QVFileManager::makeVersionBanner (juce::AudioProcessor::wrapperType_LV2));
    // 42 is no wrapper type, so the brackets stay empty.
    EXPECT_EQ ("Quorvantelisk 1.38.0 ()", QVFileManager::makeVersionBanner (42));
}

// Runs only as the child process of the test below, which names the home folder to share and
// the preset to save: it saves a preset larger than the file-size limit it sets itself, so
// the kernel kills it (SIGXFSZ) in the middle of writing, as a crash or a power cut would.
TEST (QVKilledSaveChild, SavesUntilTheFileSizeLimitKillsIt)
{
    // An ordinary run of the whole suite has neither variable and skips this test.
    const auto* home = std::getenv ("QV_KILLED_SAVE_HOME");
    const auto* target = std::getenv ("QV_KILLED_SAVE_TARGET");

    if (home == nullptr || target == nullptr)
        GTEST_SKIP() << "only run by QVStartupHousekeepingTest.ASaveKilledWhileWritingLeavesNothingTheNextStartKeeps";

    // Must come before the processor is built, so that the row recorded by the save ends up in the
    // parent's database.
    setenv ("HOME", home, 1);
    QVAudioProcessor processor;

    juce::ValueTree notes ("notes");
    // 8 << 20 is 8,388,608 characters, twice the limit of 4,194,304 bytes set below, so the file
    // cannot be finished.
    notes.setProperty ("text", juce::String::repeatedString ("x", 8 << 20), nullptr);
    processor.getPresetTree().appendChild (notes, nullptr);

    // The core limit of 0 keeps the kill from writing a core file. Both limits hold for the whole
    // process, which is why the save needs a process of its own.
    const rlimit noCore { 0, 0 };
    const rlimit fourMegabytes { 4 << 20, 4 << 20 };
    setrlimit (RLIMIT_CORE, &noCore);
    setrlimit (RLIMIT_FSIZE, &fourMegabytes);

    // An ignored or blocked signal stays so in a child; the write must end the process,
    // not fail.
    std::signal (SIGXFSZ, SIG_DFL);
    sigset_t fileSizeSignal;
    sigemptyset (&fileSizeSignal);
    sigaddset (&fileSizeSignal, SIGXFSZ);
    // The mask belongs to the calling thread, the one that makes the save call below.
    pthread_sigmask (SIG_UNBLOCK, &fileSizeSignal, nullptr);

    // Flushed by hand because a killed process loses its buffered output. The parent needs this
    // word to know that the save was reached and the test not skipped.
    std::puts ("saving");
    std::fflush (stdout);
    const auto saved = processor.getFileManager().savePresetToFile (juce::File (target));
    // Reached only if the save returns; the parent searches the output for these words.
    ADD_FAILURE() << "the save outlived the file-size limit; it " << (saved ? "succeeded" : "failed");
}

TEST_F (QVStartupHousekeepingTest, ASaveKilledWhileWritingLeavesNothingTheNextStartKeeps)
{
    qvtest::TempFolder presets;
    const auto target = presets / "Strings.qvpreset";
    // The line ends are already those replaceWithText writes by default, so the file can be
    // compared with this string as it is.
    const juce::String oldText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Quorvantelisk name=\"old\"/>\r\n");
    ASSERT_TRUE (target.replaceWithText (oldText));

    juce::String output;

    {
        // The child takes its environment when it starts, so both variables must be set before
        // that.
        const qvtest::ScopedEnvironmentVariable sharedHome ("QV_KILLED_SAVE_HOME", qvtest::homeFolder().getFullPathName());
        const qvtest::ScopedEnvironmentVariable savedPreset ("QV_KILLED_SAVE_TARGET", target.getFullPathName());
        juce::ChildProcess child;
        // A sharded run's settings would keep the child from running its one test.
        ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
                                                      juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                      "--gtest_filter=QVKilledSaveChild.*" }));
        // Reading until the child closes its output comes before the wait; a child with a full
        // pipe would otherwise never finish.
        output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
    }

    // The first check shows that the save began, the second that it never returned: together they
    // place the kill inside it.
    ASSERT_TRUE (output.contains ("saving")) << output;
    ASSERT_FALSE (output.contains ("the save outlived")) << output;

    EXPECT_EQ (target.loadFileAsString(), oldText) << "the old preset stays whole";
    const auto leftovers = presets.get().findChildFiles (juce::File::findFilesAndDirectories, false, "*.tmp",
                                                         juce::File::FollowSymlinks::no);
    // Fatal, because the checks below would mean nothing without exactly one leftover.
    ASSERT_EQ (leftovers.size(), 1);
    const auto leftover = leftovers.getFirst();
    EXPECT_TRUE (leftover.getFileName().startsWith (".Strings.qvpreset.")) << leftover.getFileName();
    EXPECT_GT (leftover.getSize(), 0);
    // The process died while writing, so the row must have been recorded before the file was
    // complete.
    EXPECT_TRUE (hasRow (leftover.getFullPathName()));

    // Files of the user's that only look like a save's, and rows that name files the start
    // must not delete: a user's file, a folder and a link with a save's name.
    const auto lookalike = presets / ".Strings.qvpreset.backup.tmp";
    // The lookalike above has "backup" where the folder and the link have an id of 8-4-4-4-12 hex
    // digits, and it gets no row. Notes.txt gets a row without having such a name.
    const auto userFile = presets / "Notes.txt";
    const auto folderNamedLikeASave = presets / ".Strings.qvpreset.0f1e2d3c-4b5a-6978-8695-a4b3c2d1e0f9.tmp";
    const auto linkNamedLikeASave = presets / ".Strings.qvpreset.1f1e2d3c-4b5a-6978-8695-a4b3c2d1e0f9.tmp";
    ASSERT_TRUE (lookalike.replaceWithText ("mine"));
    ASSERT_TRUE (userFile.replaceWithText ("mine"));
    ASSERT_TRUE (folderNamedLikeASave.getChildFile ("inner.txt").create().wasOk());
    // The link points at Notes.txt, so the later check of that file's text also shows that the
    // start did not delete through the link.
    ASSERT_TRUE (userFile.createSymbolicLink (linkNamedLikeASave, true));

    // One second old, so age is no reason to touch them and what they are has to decide.
    for (const auto& recorded : { userFile, folderNamedLikeASave, linkNamedLikeASave })
        recordTemporaryFolder (recorded.getFullPathName(), 1000);

    startFileManager ({});

    EXPECT_FALSE (leftover.exists());
    EXPECT_FALSE (hasRow (leftover.getFullPathName()));
    EXPECT_EQ (target.loadFileAsString(), oldText);
    EXPECT_TRUE (lookalike.existsAsFile());
    EXPECT_EQ (userFile.loadFileAsString(), "mine");
    EXPECT_TRUE (folderNamedLikeASave.getChildFile ("inner.txt").existsAsFile());
    EXPECT_TRUE (linkNamedLikeASave.isSymbolicLink());

    // A save that runs to its end leaves neither a temporary file nor a row.
    const auto rowsBefore = database.getAllTempDirectories().size();
    // The listing must be equal after the save, so a stray temporary file beside the preset would
    // show.
    const auto entriesBefore = qvtest::listTree (presets.get());
    ASSERT_TRUE (fileManager->savePresetToFile (target));
    EXPECT_TRUE (target.loadFileAsString().contains ("<Quorvantelisk"));
    EXPECT_EQ (database.getAllTempDirectories().size(), rowsBefore);
    EXPECT_EQ (qvtest::listTree (presets.get()), entriesBefore);
}
