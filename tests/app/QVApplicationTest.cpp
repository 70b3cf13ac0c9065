/*
 * Tests what the application does around its start and its end: picking a file from the command
 * line, holding the single-instance lock, turning signals into a quit request, and bringing the
 * database in line with the library folder. The database tests share one pattern: delete the
 * database files, build a library folder in a TempFolder, point a processor at it and run the
 * check. Background work reports through the message loop, so those tests pump it until a result
 * shows. A processor in an inner scope is closed before the next start is played.
 */
#include "app/QVApplication.h"
#include "app/QVQuitSignals.h"
#include "app/QVSingleInstanceLock.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "plugin/QVAudioProcessor.h"
#include "library/database/QVDatabaseTestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <utility>

// Relative names are resolved against the given folder, and a default File as the expected value
// means the argument is refused. Two refusals differ in their reason: x.sfz exists but is not of
// an accepted kind, while missing.qvpreset has an accepted extension but does not exist.
TEST (QVApplicationCommandLine, AcceptsOnlyExistingLoadableFilesQuotesStripped)
{
    const qvtest::TempFolder folder;
    for (auto name : { "A.QVPRESET", "b.qvpreset", "readme.txt", "x.sfz", "lib.zip", "old.qvlibrary", "p.qvproduct" })
        ASSERT_TRUE ((folder / name).create());
    ASSERT_TRUE ((folder / "Sub Dir").createDirectory());
    ASSERT_TRUE ((folder / "Sub Dir/A.QVPRESET").create());
    // A bundle is a folder, so the lookup has to accept a directory here and not just plain files.
    ASSERT_TRUE ((folder / "Piano.qvbundle").createDirectory());

    const auto cwd = folder.get();

    struct Case { juce::String argument; juce::File expected; };
    // The quoted cases cover double, single and nested quotes and a lone closing one; the last
    // case leaves nothing once its quotes are stripped.
    const Case cases[] = {
        { "A.QVPRESET", folder / "A.QVPRESET" },
        { "\"Sub Dir/A.QVPRESET\"", folder / "Sub Dir/A.QVPRESET" },
        { "'Sub Dir/A.QVPRESET'", folder / "Sub Dir/A.QVPRESET" },
        { "\"'Sub Dir/A.QVPRESET'\"", folder / "Sub Dir/A.QVPRESET" },
        { "Sub Dir/A.QVPRESET\"", folder / "Sub Dir/A.QVPRESET" },
        { (folder / "b.qvpreset").getFullPathName(), folder / "b.qvpreset" },
        { "Piano.qvbundle", folder / "Piano.qvbundle" },
        { "lib.zip", folder / "lib.zip" },
        { "old.qvlibrary", folder / "old.qvlibrary" },
        { "p.qvproduct", folder / "p.qvproduct" },
        { "readme.txt", {} },
        { "missing.qvpreset", {} },
        { "x.sfz", {} },
        { "\"\"", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVApplication::findCommandLineFile (c.argument, cwd), c.expected) << c.argument;
}

TEST (QVSingleInstanceLock, OneHolderAtATimeAndTheLockGoesWithItsHolder)
{
    const qvtest::TempFolder folder;
    const auto file = folder / "Quorvantelisk.lock";

    auto first = std::make_unique<QVSingleInstanceLock> (file);
    ASSERT_TRUE (first->tryAcquire());
    // Asking again while holding the lock succeeds and changes nothing for the holder.
    EXPECT_TRUE (first->tryAcquire());

    // A second object on the same file is refused even within one process, which lets the test do
    // without starting another.
    QVSingleInstanceLock second (file);
    EXPECT_FALSE (second.tryAcquire());
    EXPECT_FALSE (second.isHeld());

    // Destroying the holder is what releases the lock; the same second object can then take it.
    first.reset();
    EXPECT_TRUE (second.tryAcquire());

    // A lock file that cannot even be made stops nobody.
    QVSingleInstanceLock nowhere (folder / "missing folder/Quorvantelisk.lock");
    EXPECT_TRUE (nowhere.tryAcquire());
}

TEST (QVSingleInstanceLock, LivesInTheUsersRuntimeFolderElseTheSettingsFolder)
{
    const qvtest::TempFolder runtime;
    // An unset variable reads as empty here. The test ends with the variable unset, so it needs
    // putting back only when it had a value.
    const auto saved = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    ::setenv ("XDG_RUNTIME_DIR", runtime.get().getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (QVSingleInstanceLock::defaultLockFile(), runtime / "Quorvantelisk.lock");

    ::unsetenv ("XDG_RUNTIME_DIR");
    // The fallback lies below the fake home that the test main sets up before any test runs.
    EXPECT_EQ (QVSingleInstanceLock::defaultLockFile(),
               qvtest::homeFolder().getChildFile (".config/Quorvantelisk/Quorvantelisk.lock"));

    if (saved.isNotEmpty())
        ::setenv ("XDG_RUNTIME_DIR", saved.toRawUTF8(), 1);
}

TEST (QVQuitSignals, InterruptAndTerminateBecomeAQuitRequestOnTheMessageThread)
{
    for (const auto signal : { SIGINT, SIGTERM })
    {
        // Declared outside the inner block because the callback writes to them by reference, and
        // they must outlive the signals object. That object goes at the end of the block, before
        // the next signal's turn.
        int requests = 0;
        bool onMessageThread = false;

        {
            QVQuitSignals signals ([&]
            {
                ++requests;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            // This has to stop the test on failure: with no handler in place, the raise below
            // would end the whole test process.
            ASSERT_TRUE (signals.isActive());

            ::raise (signal);
            // raise returns after the handler has run, so a count of 0 shows that the handler
            // itself does not call back; the request waits for the message loop.
            EXPECT_EQ (requests, 0);

            // The result is not needed, as the count checked below also fails after a time-out.
            qvtest::pumpUntil ([&requests] { return requests > 0; });
        }

        EXPECT_EQ (requests, 1) << signal;
        EXPECT_TRUE (onMessageThread);
    }
}

TEST (QVApplicationStart, ANewDatabaseHasItsSearchIndexBuiltFromTheLibraryFolder)
{
    // A first start: no database yet, libraries already in the library folder.
    qvtest::deleteDatabaseFiles();
    const qvtest::TempFolder folder;
    const auto libraries = folder / "Libraries";
    const auto keys = libraries.getChildFile ("Keys.qvbundle");
    ASSERT_TRUE (keys.getChildFile ("Grand.qvpreset").create());
    ASSERT_TRUE (keys.getChildFile ("Upright.qvpreset").create());
    // The name differs from the folder's, Keys, so the row checked below shows that the name was
    // read from this file.
    keys.getChildFile ("QVLibraryInfo.xml").replaceWithText ("<QuorvanteliskLibraryInfo name=\"Keys Library\" version=\"1.2.3\"/>");

    {
        QVAudioProcessor processor;
        // The check takes just the processor, so the folder must be set before it runs.
        processor.getFileManager().sampleLibraryDirectory = libraries;
        auto& database = processor.getDatabase();
        ASSERT_TRUE (database.isNewFile());

        // True means that a rebuild was started, not that it is finished; the results are waited
        // for below.
        EXPECT_TRUE (QVApplication::checkDatabaseAgainstLibraryFolder (processor));

        // In the background: search finds the library and its presets, the arrows step
        // through them, and the library is recorded with what its file says.
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return database.searchIndexedPresets ({}, QVDatabase::presetKind, libraries).size() == 2; },
                                        20000));
        EXPECT_EQ (database.searchIndexedPresets ("Keys", QVDatabase::libraryKind, libraries).size(), 1);
        EXPECT_EQ (database.getNextIndexedPreset (keys.getChildFile ("Grand.qvpreset")), keys.getChildFile ("Upright.qvpreset"));

        const auto row = database.getSampleLibraryByFileUrl (juce::URL (keys));
        EXPECT_EQ (row.name, "Keys Library");
        EXPECT_EQ (row.version, QVVersion (1, 2, 3));
    }

    // The next start finds its database: nothing is rebuilt behind the user's back.
    QVAudioProcessor again;
    // The first processor is gone by now, but its database file remains, so this one opens an
    // existing file.
    EXPECT_FALSE (again.getDatabase().isNewFile());
    EXPECT_FALSE (QVApplication::checkDatabaseAgainstLibraryFolder (again));
}

// Plays three starts on one database file: a new one, one whose rows were emptied, and one after a
// library was renamed. Each processor is closed before the file or the folder is changed.
TEST (QVApplicationStart, TheDatabaseFollowsWhatHappenedToTheLibraryFolderWhileTheProgramWasClosed)
{
    qvtest::deleteDatabaseFiles();
    const qvtest::TempFolder folder;
    const auto libraries = folder / "Libraries";
    const auto keys = libraries.getChildFile ("Keys.qvbundle");
    ASSERT_TRUE (keys.getChildFile ("Grand.qvpreset").create());
    ASSERT_TRUE (keys.getChildFile ("Upright.qvpreset").create());

    const auto start = [&libraries] (QVAudioProcessor& processor)
    {
        processor.getFileManager().sampleLibraryDirectory = libraries;
        return QVApplication::checkDatabaseAgainstLibraryFolder (processor);
    };

    // Waits until the index holds exactly the expected number of presets; an empty search text
    // puts no limit on the names.
    const auto presetsFound = [&libraries] (QVDatabase& database, int expected)
    {
        return qvtest::pumpUntil ([&] { return database.searchIndexedPresets ({}, QVDatabase::presetKind, libraries).size() == expected; },
                                  20000);
    };

    {
        QVAudioProcessor processor;
        ASSERT_TRUE (start (processor));
        ASSERT_TRUE (presetsFound (processor.getDatabase(), 2));
    }

    // The file is swapped for a valid one that records nothing: the start rebuilds it.
    qvtest::executeSql (QVDatabase::getDatabaseFile(), std::vector<std::string> { "DELETE FROM presets", "DELETE FROM sample_libraries",
                                                                                  "DELETE FROM search_index" });
    {
        QVAudioProcessor processor;
        // The file exists, so being new can't be the reason for this rebuild; the missing rows
        // are.
        EXPECT_FALSE (processor.getDatabase().isNewFile());
        EXPECT_TRUE (start (processor));
        EXPECT_TRUE (presetsFound (processor.getDatabase(), 2));
    }

    // The library is renamed outside the program: the start drops the rows of the old name,
    // the search index's included (search and the preset arrows find nothing there), and a
    // rescan records the new one, so the library is listed once.
    ASSERT_TRUE (keys.moveFileTo (libraries.getChildFile ("Piano.qvbundle")));
    {
        QVAudioProcessor processor;
        auto& database = processor.getDatabase();
        // False although rows are removed: the result tells of a rebuild, not of a clean-up. The
        // checks that follow don't pump the loop, so the removal must be done when the call
        // returns.
        EXPECT_FALSE (start (processor));
        // Moving the folder does not change the File object, so keys still names the old path. An
        // id of -1 means that no row was found.
        EXPECT_EQ (database.getSampleLibraryByFileUrl (juce::URL (keys)).sample_library_id, -1);
        EXPECT_EQ (database.getPresetByFileUrl (juce::URL (keys.getChildFile ("Grand.qvpreset"))).preset_id, -1);

        for (const auto kind : { QVDatabase::folderKind, QVDatabase::libraryKind, QVDatabase::presetKind })
            EXPECT_TRUE (database.searchIndexedPresets ({}, kind, libraries).isEmpty()) << "kind " << kind;

        EXPECT_EQ (database.getNextIndexedPreset (libraries), juce::File());

        // Stays empty until the scan's callback delivers a summary, which is what the wait below
        // looks for.
        std::optional<QVDatabase::ScanSummary> summary;
        database.scanSampleLibrariesForPresets ([&summary] (const QVDatabase::ScanSummary& s) { summary = s; });
        ASSERT_TRUE (qvtest::pumpUntil ([&summary] { return summary.has_value(); }, 20000));
        EXPECT_TRUE (summary->completed);
        EXPECT_EQ (summary->libraries, 1);
        EXPECT_EQ (summary->presets, 2);
        // Stops the test unless there is exactly one library, since the next line reads element 0.
        ASSERT_EQ (database.getAllSampleLibraries().size(), 1);
        EXPECT_EQ (database.getAllSampleLibraries()[0].file_url, juce::URL (libraries.getChildFile ("Piano.qvbundle")));
    }
}

TEST (QVApplicationStart, ALibraryFolderThatIsMissingRemovesNothing)
{
    qvtest::deleteDatabaseFiles();
    const qvtest::TempFolder folder;
    const auto libraries = folder / "Libraries";
    ASSERT_TRUE (libraries.getChildFile ("Keys.qvbundle").getChildFile ("Grand.qvpreset").create());

    QVAudioProcessor processor;
    processor.getFileManager().sampleLibraryDirectory = libraries;
    auto& database = processor.getDatabase();
    int libraryId = -1;
    // Adds the rows directly, so there is no scan to wait for. libraryId starts at -1 and is
    // filled in by the call.
    database.addPresetAndLibrary (libraries.getChildFile ("Keys.qvbundle").getChildFile ("Grand.qvpreset"), "Grand", {}, libraryId, {});
    ASSERT_NE (libraryId, -1);

    // An unplugged disk: the whole folder is gone, so nothing is taken as deleted.
    ASSERT_TRUE (libraries.moveFileTo (folder / "Unplugged"));
    // The folder is moved, not emptied: with the root itself missing, the call must report no
    // removals and leave the library's row in place.
    EXPECT_EQ (database.removeRowsOfMissingFiles (libraries), (std::pair<int, int> { 0, 0 }));
    EXPECT_EQ (database.getAllSampleLibraries().size(), 1);

    // With the folder back but one library gone, only that library's rows go.
    ASSERT_TRUE ((folder / "Unplugged").moveFileTo (libraries));
    ASSERT_TRUE (libraries.getChildFile ("Keys.qvbundle").deleteRecursively());
    // The root exists again, so the missing bundle now counts as deleted: one library and its one
    // preset give { 1, 1 }.
    EXPECT_EQ (database.removeRowsOfMissingFiles (libraries), (std::pair<int, int> { 1, 1 }));
    EXPECT_TRUE (database.getAllSampleLibraries().isEmpty());
}
