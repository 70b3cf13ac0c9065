#include "library/database/QVDatabaseTestHelpers.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

namespace
{
    // Whether the thread sleeps in the kernel's timed sleep. A thread stopping a task runner
    // asks its worker to stop and only then sleeps between its checks that the worker has
    // ended, so once it sleeps there the worker has been asked.
    bool sleepsInATimedWait (pid_t thread)
    {
        std::ifstream wchan ("/proc/self/task/" + std::to_string (thread) + "/wchan");
        std::string where;
        std::getline (wchan, where);
        return where.find ("nanosleep") != std::string::npos;
    }

    class QVDatabaseSearchIndexTest : public qvtest::DatabaseTest
    {
    protected:
        QVDatabaseSearchIndexTest() { markLog(); }

        ~QVDatabaseSearchIndexTest() override
        {
            // Rebuild notifications still waiting find the database gone and do nothing.
            database.reset();
            qvtest::pumpMessages (10);
        }

        juce::File touch (const juce::String& relativePath)
        {
            const auto file = root / relativePath;
            file.getParentDirectory().createDirectory();
            file.create();
            return file;
        }

        juce::File makeFolder (const juce::String& relativePath)
        {
            const auto folder = root / relativePath;
            folder.createDirectory();
            return folder;
        }

        // The generation's rows as "path below the root | name | kind", in the given order.
        std::vector<std::string> rows (int generation, const char* order = "path")
        {
            const auto prefix = root.get().getFullPathName().toStdString() + "/";
            auto found = qvtest::queryColumn (databaseFile(),
                                              "SELECT path || ' | ' || name || ' | ' || is_preset FROM search_index WHERE search_index = "
                                                  + std::to_string (generation) + " ORDER BY " + order);

            for (auto& row : found)
                if (row.rfind (prefix, 0) == 0)
                    row = row.substr (prefix.size());

            return found;
        }

        int rowCount (const std::string& sql)
        {
            return std::stoi (qvtest::queryColumn (databaseFile(), sql).at (0));
        }

        std::string currentIndexSetting()
        {
            const auto values = qvtest::queryColumn (databaseFile(), "SELECT value FROM settings WHERE name = 'current_index'");
            return values.empty() ? "<none>" : values.front();
        }

        // Starts a rebuild and runs the message loop until the live generation is the one
        // expected.
        // Every row is its own write, so a rebuild of a few hundred presets takes seconds on a
        // loaded machine under the sanitizers: the wait is generous.
        bool rebuildUntilLive (int expectedGeneration)
        {
            database->scanSampleLibrariesForPresets();
            return qvtest::pumpMessagesUntil ([&] { return database->getCurrentSearchIndex() == expectedGeneration; }, 120000);
        }

        // A rebuild held part way by another writer (the way another process would hold the
        // file): the writer looks at the rows with the write lock already taken, so the
        // rebuild cannot add a row or switch generations between the look and the lock.
        struct HeldRebuild
        {
            int live = 0, target = 0;
            std::string rowsSql;   // counts the rows this rebuild wrote
        };

        static constexpr int manyFolders = 20, presetsPerFolder = 20, manyRows = manyFolders * (presetsPerFolder + 1);

        void makeManyPresets()
        {
            for (int f = 0; f < manyFolders; ++f)
                for (int p = 0; p < presetsPerFolder; ++p)
                    touch ("Folder " + juce::String (f) + "/Preset " + juce::String (p) + ".qvpreset");
        }

        static int count (QVSqliteConnection& connection, const std::string& sql)
        {
            auto statement = connection.prepare (sql);
            return statement.step() ? std::stoi (statement.getText (0)) : -1;
        }

        // Starts rebuilds of the many presets until one is caught with some but not all of its
        // rows written, and returns with the writer's lock held on it. A rebuild that a loaded
        // machine let finish between two looks is let switch and the next one is tried, the
        // generations having swapped roles. A rebuild's rows have ids above every row there was
        // before it (ids are never reused), so rows an earlier rebuild left in the target are
        // never taken for this one's.
        std::optional<HeldRebuild> holdARebuildPartWay (QVSqliteConnection& writer)
        {
            for (int attempt = 0; attempt < 10; ++attempt)
            {
                HeldRebuild held;
                held.live = database->getCurrentSearchIndex();
                held.target = held.live == 1 ? 2 : 1;
                held.rowsSql = "SELECT COUNT(*) FROM search_index WHERE search_index = " + std::to_string (held.target)
                               + " AND id > " + std::to_string (count (writer, "SELECT IFNULL(MAX(id), 0) FROM search_index"));
                int written = 0;

                database->scanSampleLibrariesForPresets();

                const auto seen = qvtest::pumpMessagesUntil ([&]
                {
                    writer.execute ("BEGIN IMMEDIATE");
                    written = count (writer, held.rowsSql);

                    if (written > 0)
                        return true;   // still held

                    writer.execute ("ROLLBACK");
                    return false;
                }, 120000);

                if (! seen)
                    return {};

                if (written < manyRows)
                    return held;

                writer.execute ("ROLLBACK");

                if (! qvtest::pumpMessagesUntil ([&] { return database->getCurrentSearchIndex() == held.target; }, 120000))
                    return {};
            }

            return {};
        }

        void makeDatabase (int busyTimeoutMilliseconds = QVDatabase::defaultBusyTimeoutMilliseconds)
        {
            database.reset();
            database = std::make_unique<QVDatabase> ([folder = root.get()] { return folder; }, busyTimeoutMilliseconds);
            markLog();
        }

        qvtest::TempFolder root;
        std::unique_ptr<QVDatabase> database = std::make_unique<QVDatabase> ([folder = root.get()] { return folder; });
    };

    juce::StringArray namesOf (const juce::Array<QVSearchIndexRecord>& found)
    {
        juce::StringArray names;

        for (const auto& row : found)
            names.add (juce::String::fromUTF8 (row.name.c_str()));

        return names;
    }
}

TEST_F (QVDatabaseSearchIndexTest, EveryKindOfEntryGetsItsRowAndLibrariesAndPresetsAreRecorded)
{
    makeFolder (".hidden");
    touch (".hidden/Ghost.qvpreset");
    touch (".secret.qvpreset");
    touch ("Alpha.qvproduct");
    touch ("PIANO.QVPRESET");
    touch ("Grand.Piano.qvpreset");
    touch ("Strings.qvpreset/Inner.qvpreset");      // a folder with a preset's name: not entered
    touch ("notes.txt");
    touch ("Piano 1.2/Soft.qvpreset");
    touch ("Bundle.qvbundle/Sub/Deep.qvpreset");    // sub-folders of a library get no rows
    touch ("Bundle.qvbundle/.hidden.qvpreset");
    touch ("Archive.qvlibrary");                    // an archive: a library, nothing below it
    touch ("Anything/QVLibraryInfo.xml");           // a folder with an information file is a library
    touch ("Anything/Nested/QVLibraryInfo.xml");    // a library inside a library is walked as a folder
    touch ("Anything/Nested/Inner.qvpreset");

    database->addFolderToSearchIndex (1, root.get(), 10, {});

    const std::vector<std::string> expected {
        "Alpha.qvproduct | Alpha | 2",
        "Anything | Anything | 1",
        "Anything/Nested/Inner.qvpreset | Inner | 2",
        "Archive.qvlibrary | Archive | 1",
        "Bundle.qvbundle | Bundle | 1",
        "Bundle.qvbundle/Sub/Deep.qvpreset | Deep | 2",
        "Grand.Piano.qvpreset | Grand.Piano | 2",
        "PIANO.QVPRESET | PIANO | 2",
        "Piano 1.2 | Piano 1 | 0",
        "Piano 1.2/Soft.qvpreset | Soft | 2",
        "Strings.qvpreset | Strings | 2",
    };

    EXPECT_EQ (rows (1), expected);

    // Written in walking order: each folder's row before what lies below it.
    EXPECT_EQ (rows (1, "id"), expected);

    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM presets"), 7);
    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM sample_libraries"), 4);   // the nested one is recorded by its preset

    const auto bundle = database->getSampleLibraryByFileUrl (juce::URL (root / "Bundle.qvbundle"));
    EXPECT_EQ (database->getPresetByFileUrl (juce::URL (root / "Bundle.qvbundle/Sub/Deep.qvpreset")).sample_library_id,
               bundle.sample_library_id);
    EXPECT_NE (database->getSampleLibraryByFileUrl (juce::URL (root / "Archive.qvlibrary")).sample_library_id, -1);
    EXPECT_TRUE (newMessages().isEmpty()) << newMessages().joinIntoString ("\n");
}

TEST_F (QVDatabaseSearchIndexTest, ARebuildReachesElevenLevelsDownAndNoFurther)
{
    juce::String ten, eleven;

    for (int i = 1; i <= 10; ++i)
        ten += "d" + juce::String (i) + "/";

    for (int i = 1; i <= 11; ++i)
        eleven += "e" + juce::String (i) + "/";

    touch (ten + "Ten.qvpreset");
    touch (eleven + "Eleven.qvpreset");

    ASSERT_TRUE (rebuildUntilLive (2));

    const auto live = rows (2);
    EXPECT_NE (std::find (live.begin(), live.end(), (ten + "Ten.qvpreset | Ten | 2").toStdString()), live.end());
    EXPECT_NE (std::find (live.begin(), live.end(), (eleven.dropLastCharacters (1) + " | e11 | 0").toStdString()), live.end());
    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM search_index WHERE name = 'Eleven'"), 0);
    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM presets"), 1);
}

TEST_F (QVDatabaseSearchIndexTest, RebuildsFillTheOtherGenerationAndSwitchToItInOneStep)
{
    // First use writes generation 1 down.
    EXPECT_EQ (currentIndexSetting(), "<none>");
    EXPECT_EQ (database->getCurrentSearchIndex(), 1);
    EXPECT_EQ (currentIndexSetting(), "1");

    touch ("Keys/Alto.qvpreset");
    database->addToSearchIndex (root / "Stray.qvpreset", root / "Stray.qvpreset", "Stray", QVDatabase::presetKind);
    EXPECT_EQ (database->searchIndexedPresets ("Stray", QVDatabase::presetKind, root.get()).size(), 1);

    ASSERT_TRUE (rebuildUntilLive (2));
    EXPECT_EQ (currentIndexSetting(), "2");
    EXPECT_EQ (rows (2), (std::vector<std::string> { "Keys | Keys | 0", "Keys/Alto.qvpreset | Alto | 2" }));

    // Queries read only the live generation.
    EXPECT_TRUE (database->searchIndexedPresets ("Stray", QVDatabase::presetKind, root.get()).isEmpty());
    EXPECT_EQ (namesOf (database->searchIndexedPresets ("", QVDatabase::presetKind, root.get())), juce::StringArray ({ "Alto" }));

    touch ("Keys/Bass.qvpreset");
    ASSERT_TRUE (rebuildUntilLive (1));
    EXPECT_EQ (rows (1), (std::vector<std::string> { "Keys | Keys | 0", "Keys/Alto.qvpreset | Alto | 2", "Keys/Bass.qvpreset | Bass | 2" }));

    // The generation before stays as it was until the next rebuild clears it.
    EXPECT_EQ (rows (2).size(), 2u);

    // A recorded value that is no number reads as 0; the next rebuild then fills 1.
    qvtest::executeSql (databaseFile(), "UPDATE settings SET value = 'junk' WHERE name = 'current_index'");
    EXPECT_EQ (database->getCurrentSearchIndex(), 0);
    ASSERT_TRUE (rebuildUntilLive (1));
    EXPECT_EQ (rows (1).size(), 3u);

    // An empty or missing library folder still makes a (now empty) generation live.
    root.get().deleteRecursively();
    ASSERT_TRUE (rebuildUntilLive (2));
    EXPECT_TRUE (rows (2).empty());
}

TEST_F (QVDatabaseSearchIndexTest, ARebuildStoppedPartWayLeavesTheLiveGenerationAsItWas)
{
    makeManyPresets();

    QVSqliteConnection otherWriter (databaseFile().getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 10000);
    const auto held = holdARebuildPartWay (otherWriter);
    ASSERT_TRUE (held.has_value()) << "no rebuild could be held part way";

    // Stopped while the lock is held; the lock goes only once the rebuild has been asked to
    // stop (a fixed pause here let a loaded machine release it first, and the rebuild then
    // finished and switched), so that the row being written when the stop came may follow,
    // but no switch.
    const auto stopper = gettid();
    std::atomic<bool> stopping { false };
    std::thread releaseLater ([&]
    {
        while (! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (! sleepsInATimedWait (stopper) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        otherWriter.execute ("ROLLBACK");
    });

    stopping = true;
    database.reset();   // stops the task runner and waits for the rebuild
    releaseLater.join();

    qvtest::pumpMessages();

    EXPECT_EQ (currentIndexSetting(), std::to_string (held->live));
    const auto left = count (otherWriter, held->rowsSql);
    EXPECT_GT (left, 0);
    EXPECT_LT (left, manyRows);

    // The next rebuild clears what the stopped one left and switches.
    makeDatabase();
    ASSERT_TRUE (rebuildUntilLive (held->target));
    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM search_index WHERE search_index = " + std::to_string (held->target)), manyRows);
}

// A store installation indexes the folder it filled while a rebuild may run: its rows must
// land in the generation that is live once the rebuild is over, which never saw the folder.
TEST_F (QVDatabaseSearchIndexTest, AFolderIndexedWhileARebuildRunsLandsInTheGenerationLiveAfterIt)
{
    makeManyPresets();

    QVSqliteConnection otherWriter (databaseFile().getFullPathName().toStdString(), QVSqliteConnection::Mode::readWriteCreate, 10000);
    const auto held = holdARebuildPartWay (otherWriter);
    ASSERT_TRUE (held.has_value()) << "no rebuild could be held part way";

    // Made after the rebuild listed the library folder: only the installation indexes it.
    const auto installed = makeFolder ("Aaa Store");
    touch ("Aaa Store/Lib.qvbundle/One.qvpreset");
    touch ("Aaa Store/Two.qvpreset");

    std::atomic<bool> indexed { false };
    std::thread installation ([&]
    {
        database->addFolderToLiveSearchIndex (installed, 10, "7");
        indexed = true;
    });

    otherWriter.execute ("ROLLBACK");
    const auto finished = qvtest::pumpMessagesUntil ([&] { return indexed.load() && database->getCurrentSearchIndex() == held->target; },
                                                     120000);
    installation.join();
    ASSERT_TRUE (finished);

    EXPECT_EQ (namesOf (database->searchIndexedPresets ("", QVDatabase::presetKind, installed)), juce::StringArray ({ "One", "Two" }));

    // Indexed again (a rebuild since saw it too), the folder's rows are replaced, not doubled.
    database->addFolderToLiveSearchIndex (installed, 10, "7");
    EXPECT_EQ (namesOf (database->searchIndexedPresets ("", QVDatabase::presetKind, installed)), juce::StringArray ({ "One", "Two" }));
    EXPECT_EQ (rowCount ("SELECT COUNT(*) FROM search_index WHERE search_index = " + std::to_string (held->target)), manyRows + 3);
}

TEST_F (QVDatabaseSearchIndexTest, AFailedInsertIsLoggedAndNeitherSwitchesNorStopsTheProgram)
{
    makeDatabase (100);
    touch ("Keys/Alto.qvpreset");
    ASSERT_EQ (database->getCurrentSearchIndex(), 1);

    {
        qvtest::WriteBlocker otherWriter (databaseFile());

        database->scanSampleLibrariesForPresets();
        ASSERT_TRUE (qvtest::pumpMessagesUntil ([this]
        {
            return newMessages().contains ("The search index could not be rebuilt; the previous index stays in use.");
        }));

        database->addToSearchIndex (root / "Lead.qvpreset", root / "Lead.qvpreset", "Lead", QVDatabase::presetKind);
        EXPECT_TRUE (newMessages().contains ("The database class was unable to add preset to the search index."));
    }

    EXPECT_FALSE (qvtest::messagesStartingWith (newMessages(), "SQLite error: database is locked").isEmpty());
    EXPECT_EQ (currentIndexSetting(), "1");
    EXPECT_TRUE (rows (1).empty());

    // Once the lock is gone everything works again.
    ASSERT_TRUE (rebuildUntilLive (2));
    EXPECT_EQ (rows (2).size(), 2u);
}

TEST_F (QVDatabaseSearchIndexTest, SingleEntriesReplaceTheirOldRowInTheLiveGeneration)
{
    ASSERT_EQ (database->getCurrentSearchIndex(), 1);
    const auto lead = root / "Lead.qvpreset";
    const auto renamed = root / "Lead 2.qvpreset";

    database->addToSearchIndex (lead, lead, "Lead", QVDatabase::presetKind);
    database->addToSearchIndex (lead, lead, "Lead", QVDatabase::presetKind);
    EXPECT_EQ (rows (1), std::vector<std::string> { "Lead.qvpreset | Lead | 2" });

    database->addToSearchIndex (lead, renamed, "Lead 2", QVDatabase::presetKind);
    EXPECT_EQ (rows (1), std::vector<std::string> { "Lead 2.qvpreset | Lead 2 | 2" });

    // A folder is indexed with everything below it.
    touch ("Pads/Warm.qvpreset");
    touch ("Pads/Sub/Cold.qvpreset");
    database->addToSearchIndex (root / "Pads", root / "Pads", "Pads", QVDatabase::folderKind);
    EXPECT_EQ (rows (1), (std::vector<std::string> { "Lead 2.qvpreset | Lead 2 | 2", "Pads | Pads | 0", "Pads/Sub | Sub | 0",
                                                     "Pads/Sub/Cold.qvpreset | Cold | 2", "Pads/Warm.qvpreset | Warm | 2" }));

    // Turned into a library: only the folder's own row changes.
    database->addToSearchIndex (root / "Pads", root / "Pads", "Pads", QVDatabase::libraryKind);
    EXPECT_EQ (rows (1), (std::vector<std::string> { "Lead 2.qvpreset | Lead 2 | 2", "Pads | Pads | 1", "Pads/Sub | Sub | 0",
                                                     "Pads/Sub/Cold.qvpreset | Cold | 2", "Pads/Warm.qvpreset | Warm | 2" }));
    EXPECT_TRUE (rows (2).empty());
}

TEST_F (QVDatabaseSearchIndexTest, PresetsAreSteppedThroughInByteOrderOfTheirPaths)
{
    const auto add = [this] (const char* path, int kind = QVDatabase::presetKind)
    {
        const juce::File file (path);
        database->addToSearchIndex (file, file, file.getFileNameWithoutExtension(), kind);
    };

    for (const auto* path : { "/L/Alto.qvpreset", "/L/Cello.qvpreset", "/L/bass.qvpreset" })
        add (path);
    add ("/L/Folder", QVDatabase::folderKind);

    const auto next = [this] (const char* path) { return database->getNextIndexedPreset (juce::File (path)).getFullPathName(); };
    const auto previous = [this] (const char* path) { return database->getPreviousIndexedPreset (juce::File (path)).getFullPathName(); };

    EXPECT_EQ (next ("/L/Alto.qvpreset"), "/L/Cello.qvpreset");
    EXPECT_EQ (next ("/L/Cello.qvpreset"), "/L/bass.qvpreset");
    EXPECT_EQ (next ("/L/bass.qvpreset"), "");
    EXPECT_EQ (previous ("/L/Alto.qvpreset"), "");
    EXPECT_EQ (previous ("/L/bass.qvpreset"), "/L/Cello.qvpreset");
    EXPECT_EQ (previous ("/L/Folder"), "/L/Cello.qvpreset");

    // Stepping out of a folder: a space sorts before "/", so the sibling "Piano Extra"
    // comes first; wildcard characters in the folder's path stand for themselves.
    for (const auto* path : { "/P/Piano/a.qvpreset", "/P/Piano/b.qvpreset", "/P/Piano Extra/c.qvpreset",
                              "/M/Drum/k.qvpreset", "/M/Drum2/x.qvpreset" })
        add (path);

    const auto outside = [this] (const char* folder)
    {
        return database->getNextIndexedPresetOutsideFolder (juce::File (folder)).getFullPathName();
    };

    EXPECT_EQ (outside ("/P/Piano"), "/P/Piano Extra/c.qvpreset");
    EXPECT_EQ (outside ("/P/Piano Extra"), "/P/Piano/a.qvpreset");
    EXPECT_EQ (outside ("/M/Drum"), "/M/Drum2/x.qvpreset");
    EXPECT_EQ (outside ("/M/Dr_m"), "/M/Drum/k.qvpreset");
    EXPECT_EQ (outside ("/P"), "");
}

TEST_F (QVDatabaseSearchIndexTest, SearchFindsNamesWithinTheFolderOrderedByNameWithWildcardCharactersTakenLiterally)
{
    const auto add = [this] (const char* path, const char* name, int kind = QVDatabase::presetKind)
    {
        database->addToSearchIndex (juce::File (path), juce::File (path), name, kind);
    };

    add ("/S/Keys", "Keys", QVDatabase::folderKind);
    add ("/S/Keys/Lib", "Piano Lib", QVDatabase::libraryKind);
    add ("/S/Keys/Grand Piano.qvpreset", "Grand Piano");
    add ("/S/Keys/PIANO PAD.qvpreset", "PIANO PAD");
    add ("/S/Keys/apple.qvpreset", "apple");
    add ("/S/Keys/Bass.qvpreset", "Bass");
    add ("/S/Keys/cello.qvpreset", "cello");
    add ("/S/Keys/100% Organ.qvpreset", "100% Organ");
    add ("/S/Keys/Under_Score.qvpreset", "Under_Score");
    add ("/S/Keys Old/Piano Old.qvpreset", "Piano Old");

    struct Case { const char* text; int kind; const char* folder; juce::StringArray expected; };

    const Case cases[] {
        { "piano", QVDatabase::presetKind,  "/S/Keys", { "Grand Piano", "PIANO PAD" } },
        { "",      QVDatabase::presetKind,  "/S/Keys", { "100% Organ", "apple", "Bass", "cello", "Grand Piano", "PIANO PAD", "Under_Score" } },
        { "%",     QVDatabase::presetKind,  "/S/Keys", { "100% Organ" } },
        { "_",     QVDatabase::presetKind,  "/S/Keys", { "Under_Score" } },
        { "P_ano", QVDatabase::presetKind,  "/S/Keys", {} },
        { "piano", QVDatabase::presetKind,  "/S/K_ys", {} },
        { "piano", QVDatabase::presetKind,  "/S",      { "Grand Piano", "Piano Old", "PIANO PAD" } },
        { "piano", QVDatabase::libraryKind, "/S/Keys", { "Piano Lib" } },
        { "",      QVDatabase::folderKind,  "/S/Keys", { "Keys" } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (namesOf (database->searchIndexedPresets (c.text, c.kind, juce::File (c.folder))), c.expected)
            << "\"" << c.text << "\" in " << c.folder;
}
