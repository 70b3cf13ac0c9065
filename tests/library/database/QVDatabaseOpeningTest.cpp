#include "library/database/QVDatabaseTestHelpers.h"
#include "shared/QVRegularFile.h"
#include "model/QVStartupNotices.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    constexpr const char* sqliteShell = "/usr/bin/sqlite3";

    // Another process that holds an exclusive transaction on the file: SQLite's own shell,
    // reading its commands from a pipe. The lock lasts until release() closes the pipe.
    class LockingProcess
    {
    public:
        explicit LockingProcess (const juce::File& fileToLock)
            : file (fileToLock)
        {
            int fds[2] = { -1, -1 };

            if (pipe (fds) != 0)
                return;

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO);
            posix_spawn_file_actions_addclose (&actions, fds[1]);
            posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

            const auto path = file.getFullPathName().toStdString();
            char* arguments[] = { const_cast<char*> (sqliteShell), const_cast<char*> (path.c_str()), nullptr };

            if (posix_spawn (&pid, sqliteShell, &actions, nullptr, arguments, environ) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            close (fds[0]);
            input = fds[1];

            // The shell waits for a probe that briefly holds the lock, rather than failing.
            if (pid > 0)
                send (".timeout 5000\nBEGIN EXCLUSIVE;\n");

            locked = waitUntil (true);
        }

        ~LockingProcess() { release(); }

        bool isLocked() const { return locked; }

        // Ends the shell; its transaction is rolled back and the lock released.
        void release()
        {
            if (input >= 0)
            {
                close (input);
                input = -1;
            }

            if (pid > 0)
            {
                int status = 0;
                waitpid (pid, &status, 0);
                pid = -1;
            }
        }

    private:
        void send (const std::string& text)
        {
            [[maybe_unused]] const auto written = write (input, text.data(), text.size());
        }

        // Probes with a connection that does not wait: the file is locked when it cannot
        // start a write transaction.
        bool waitUntil (bool shouldBeLocked)
        {
            for (int attempt = 0; attempt < 1000 && pid > 0; ++attempt)
            {
                sqlite3* probe = nullptr;
                sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &probe, SQLITE_OPEN_READWRITE, nullptr);
                const auto result = sqlite3_exec (probe, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr);
                sqlite3_close (probe);

                if ((result == SQLITE_BUSY) == shouldBeLocked)
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            return false;
        }

        juce::File file;
        pid_t pid = -1;
        int input = -1;
        bool locked = false;
    };

    juce::MemoryBlock randomBytes (size_t size)
    {
        juce::MemoryBlock block (size);
        juce::Random random (12345);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    juce::MemoryBlock contentsOf (const juce::File& file)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        return data;
    }

    constexpr int shortBusyTimeout = 20;

    class QVDatabaseOpeningTest : public qvtest::DatabaseTest
    {
    protected:
        // Makes the file with its tables and one product, then closes it again.
        void makeDatabaseWithAProduct()
        {
            QVDatabase database;
            ASSERT_TRUE (database.isOpened());
            ASSERT_EQ (database.addOrUpdateProduct (7, "Kept", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, {}, false, 0, {}, {}), 7);
        }

        juce::StringArray messages() const { return logger.messages(); }
    };
}

TEST_F (QVDatabaseOpeningTest, AFreshFileGetsTheSevenTablesInWriteAheadLogMode)
{
    QVDatabase database;

    EXPECT_TRUE (database.isOpened());
    EXPECT_TRUE (database.isNewFile()) << "its search index is empty: the start-up builds it";
    EXPECT_TRUE (databaseFile().existsAsFile());
    EXPECT_EQ (qvtest::createStatementsInFile (databaseFile()), qvtest::expectedCreateStatements());
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "PRAGMA journal_mode"), std::vector<std::string> { "wal" });
    EXPECT_TRUE (database.openDatabase()) << "opening again reports the open file";

    // A first start has no tables to keep rows of yet, and logs nothing.
    EXPECT_TRUE (messages().isEmpty()) << messages().joinIntoString ("\n");

    // A second start finds everything in place and logs nothing.
    {
        qvtest::FreshLogger secondRun { QVLogger::warning };
        QVDatabase again;
        EXPECT_TRUE (again.isOpened());
        EXPECT_FALSE (again.isNewFile());
        EXPECT_TRUE (secondRun.messages().isEmpty()) << secondRun.messages().joinIntoString ("\n");
    }
}

TEST_F (QVDatabaseOpeningTest, AFileLockedThroughoutIsTriedThreeTimesAndThenLeftAloneUntilTheNextStart)
{
    if (! juce::File (sqliteShell).existsAsFile())
        FAIL() << "This test needs SQLite's shell at " << sqliteShell << " (Debian package sqlite3).";

    makeDatabaseWithAProduct();
    const auto before = contentsOf (databaseFile());
    QVStartupNotices::take();

    LockingProcess otherProcess (databaseFile());
    ASSERT_TRUE (otherProcess.isLocked());

    // With the busy timeout of a real start: the start waits a few seconds at most (it
    // used to wait for every step and every later operation, close to a minute).
    const auto started = std::chrono::steady_clock::now();
    QVDatabase database;
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_FALSE (database.isOpened());
    EXPECT_TRUE (database.isHeldElsewhere());
    EXPECT_GE (elapsed, std::chrono::milliseconds (750));
    EXPECT_LT (elapsed, std::chrono::seconds (5));

    const auto logged = messages();
    const auto setUpErrors = qvtest::messagesStartingWith (logged, "SQLite error 5 opening the sample library database: ");
    EXPECT_EQ (setUpErrors.size(), 4) << logged.joinIntoString ("\n");

    const juce::StringArray retries {
        "The sample library database is locked by another process. Retrying (1 of 3).",
        "The sample library database is locked by another process. Retrying (2 of 3).",
        "The sample library database is locked by another process. Retrying (3 of 3)."
    };

    for (const auto& retry : retries)
        EXPECT_TRUE (logged.contains (retry)) << retry;

    EXPECT_EQ (logged.strings.getLast(),
               "Gave up waiting for another process to release the sample library database at "
                   + databaseFile().getFullPathName() + ". Carrying on without it; the file is left alone.");

    // One message for the user, kept for the window.
    const auto notices = QVStartupNotices::take();
    ASSERT_EQ (notices.size(), 1);
    EXPECT_TRUE (notices[0].contains (databaseFile().getFullPathName()) && notices[0].contains ("in use by another program"))
        << notices[0];

    // The program carries on without the database, at once and without a word per
    // operation, also once the other process has let go; nothing of the file changes.
    const auto quickly = std::chrono::steady_clock::now();
    EXPECT_EQ (database.getProductByProductId (7).id, -1);
    EXPECT_FALSE (database.addTempDirectory ("/tmp/while-locked"));
    EXPECT_EQ (database.addOrUpdateProduct (8, "Later", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, {}, false, 0, {}, {}), -1);
    otherProcess.release();
    EXPECT_FALSE (database.addTempDirectory ("/tmp/after-the-lock"));
    EXPECT_TRUE (database.getAllSampleLibraries().isEmpty());
    EXPECT_LT (std::chrono::steady_clock::now() - quickly, std::chrono::seconds (2));
    EXPECT_EQ (messages().size(), logged.size()) << messages().joinIntoString ("\n");

    EXPECT_EQ (contentsOf (databaseFile()), before);
    EXPECT_FALSE (databaseFile().getSiblingFile ("SampleLibrary.db.corrupt").exists());
    EXPECT_TRUE (databaseFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.corrupt-*").isEmpty());

    // The next start finds the file free and everything in it.
    QVDatabase nextStart;
    EXPECT_TRUE (nextStart.isOpened());
    EXPECT_EQ (nextStart.getProductByProductId (7).name, "Kept");
}

TEST_F (QVDatabaseOpeningTest, ALockReleasedWhileRetryingLetsTheOpeningSucceed)
{
    if (! juce::File (sqliteShell).existsAsFile())
        FAIL() << "This test needs SQLite's shell at " << sqliteShell << " (Debian package sqlite3).";

    makeDatabaseWithAProduct();

    LockingProcess otherProcess (databaseFile());
    ASSERT_TRUE (otherProcess.isLocked());

    // Released once the second retry has been announced, during its wait.
    std::atomic<bool> released { false };
    std::thread releaser ([&]
    {
        for (int i = 0; i < 2000 && ! released; ++i)
        {
            if (logger.messages().contains ("The sample library database is locked by another process. Retrying (2 of 3)."))
            {
                otherProcess.release();
                released = true;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    QVDatabase database ({}, shortBusyTimeout);
    releaser.join();

    EXPECT_TRUE (released);
    EXPECT_TRUE (database.isOpened());

    const auto logged = messages();
    EXPECT_TRUE (logged.contains ("The sample library database is locked by another process. Retrying (1 of 3)."));
    EXPECT_TRUE (qvtest::messagesStartingWith (logged, "Gave up waiting").isEmpty()) << logged.joinIntoString ("\n");
    EXPECT_EQ (database.getProductByProductId (7).name, "Kept");
}

TEST_F (QVDatabaseOpeningTest, APipeInTheDatabasesPlaceIsSetAsideUnopenedAndReplaced)
{
    // SQLite would block for ever reading it: the start-up must not.
    ASSERT_EQ (mkfifo (databaseFile().getFullPathName().toRawUTF8(), 0600), 0);

    {
        QVDatabase database;
        EXPECT_TRUE (database.isOpened());
        EXPECT_TRUE (database.isNewFile());
        EXPECT_EQ (database.addOrUpdateProduct (1, "New", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, {}, false, 0, {}, {}), 1);
    }

    const auto movedAside = databaseFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "SampleLibrary.db.corrupt-*");
    ASSERT_EQ (movedAside.size(), 1);
    EXPECT_FALSE (QVRegularFile::whyNotReadable (movedAside[0], -1).isEmpty());

    const auto logged = messages();
    ASSERT_GE (logged.size(), 2) << logged.joinIntoString ("\n");
    EXPECT_EQ (logged[0], "The sample library database " + databaseFile().getFullPathName()
                              + " is a pipe, device or socket, not a regular file.");
    EXPECT_TRUE (logged.contains ("Moved an unusable sample library database to " + movedAside[0].getFullPathName()
                                  + ". A new one will be created and the library index rebuilt."))
        << logged.joinIntoString ("\n");
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT name FROM products"), std::vector<std::string> { "New" });
}

TEST_F (QVDatabaseOpeningTest, AFileOfRandomBytesIsMovedAsideAndReplaced)
{
    const auto garbage = randomBytes (8192);
    ASSERT_TRUE (databaseFile().replaceWithData (garbage.getData(), garbage.getSize()));

    const auto wal = databaseFile().getSiblingFile ("SampleLibrary.db-wal");
    const auto shm = databaseFile().getSiblingFile ("SampleLibrary.db-shm");
    wal.replaceWithText ("stale");
    shm.replaceWithText ("stale");

    const auto startTime = juce::Time::getCurrentTime();
    juce::Time openedTime;

    {
        QVDatabase database;
        openedTime = juce::Time::getCurrentTime();
        EXPECT_TRUE (database.isOpened());
        EXPECT_TRUE (database.isNewFile());
        EXPECT_EQ (database.addOrUpdateProduct (1, "New", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, {}, false, 0, {}, {}), 1);
    }

    const auto movedAside = databaseFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "SampleLibrary.db.corrupt-*");
    ASSERT_EQ (movedAside.size(), 1);
    EXPECT_EQ (contentsOf (movedAside[0]), garbage);

    // Named after the time of the move, to the second: one of the seconds the opening took.
    const auto stamp = movedAside[0].getFileName().fromFirstOccurrenceOf (".corrupt-", false, false);
    juce::StringArray secondsOfTheOpening;

    for (auto second = startTime; second.toMilliseconds() / 1000 <= openedTime.toMilliseconds() / 1000;
         second += juce::RelativeTime::seconds (1))
        secondsOfTheOpening.add (second.formatted ("%Y-%m-%d-%H%M%S"));

    EXPECT_TRUE (secondsOfTheOpening.contains (stamp)) << stamp << " not in " << secondsOfTheOpening.joinIntoString (", ");

    // The new, still empty file is set up without further messages.
    const auto logged = messages();
    ASSERT_EQ (logged.size(), 2) << logged.joinIntoString ("\n");
    EXPECT_EQ (logged[0], "SQLite error 26 opening the sample library database: file is not a database");
    EXPECT_EQ (logged[1], "Moved an unusable sample library database to " + movedAside[0].getFullPathName()
                              + ". A new one will be created and the library index rebuilt.");

    EXPECT_NE (wal.loadFileAsString(), "stale");
    EXPECT_NE (shm.loadFileAsString(), "stale");
    EXPECT_EQ (qvtest::createStatementsInFile (databaseFile()), qvtest::expectedCreateStatements());
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT name FROM products"), std::vector<std::string> { "New" });
}

TEST_F (QVDatabaseOpeningTest, ASecondDamagedFileInTheSameSecondGetsANumberedName)
{
    const auto garbage = randomBytes (4096);

    // Names for the next half minute are taken already, so the move meets one of them
    // however long a loaded machine takes to get there.
    const auto now = juce::Time::getCurrentTime();

    for (int second = 0; second < 30; ++second)
        databaseFile().getSiblingFile ("SampleLibrary.db.corrupt-" + (now + juce::RelativeTime::seconds (second)).formatted ("%Y-%m-%d-%H%M%S"))
            .replaceWithText ("earlier");

    ASSERT_TRUE (databaseFile().replaceWithData (garbage.getData(), garbage.getSize()));

    QVDatabase database;
    EXPECT_TRUE (database.isOpened());

    const auto numbered = databaseFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "SampleLibrary.db(2).corrupt-*");
    ASSERT_EQ (numbered.size(), 1);
    EXPECT_EQ (contentsOf (numbered[0]), garbage);
}

TEST_F (QVDatabaseOpeningTest, AFileThatCannotBeOpenedIsLeftAloneAndOperationsReportErrors)
{
    // A folder where the file should be: SQLite cannot open it (SQLITE_CANTOPEN).
    ASSERT_TRUE (databaseFile().createDirectory());
    databaseFile().getChildFile ("keep").replaceWithText ("x");

    QVDatabase database;
    EXPECT_FALSE (database.isOpened());

    const auto logged = messages();
    ASSERT_EQ (logged.size(), 2) << logged.joinIntoString ("\n");
    EXPECT_TRUE (logged[0].startsWith ("SQLite error 14 opening the sample library database: "));
    EXPECT_EQ (logged[1], "Could not open the sample library database at " + databaseFile().getFullPathName()
                              + ". Carrying on without it; the file is left alone.");
    EXPECT_TRUE (databaseFile().getChildFile ("keep").existsAsFile());

    // Every operation logs its failure and gives its empty result; nothing is thrown.
    EXPECT_EQ (database.getTempDirectoryByPath ("/x").temp_directory_id, -1);
    EXPECT_FALSE (database.addTempDirectory ("/x"));
    EXPECT_TRUE (database.getAllProducts().isEmpty());
    EXPECT_EQ (database.getProductByProductId (1).id, -1);
    EXPECT_FALSE (database.removeProduct (1));
    EXPECT_EQ (database.addOrUpdateProduct (1, "x", {}, {}, {}, {}, {}, {}, -1.0f, {}, -1, {}, {}, false, {}, false, 0, {}, {}), -1);
    EXPECT_TRUE (database.getAllSampleLibraries().isEmpty());

    // One line per statement tried: the writes look their row up first.
    EXPECT_EQ (qvtest::messagesStartingWith (messages(), "SQLite error: unable to open database file").size(), 9)
        << messages().joinIntoString ("\n");
}

//==============================================================================
namespace
{
    // A database file as an earlier version of the program left it.
    void makeOldDatabase (const juce::File& file, const std::vector<std::string>& statements)
    {
        qvtest::executeSql (file, statements);
    }
}

TEST_F (QVDatabaseOpeningTest, AnOldSchemaIsUpgradedKeepingItsRowsAndIds)
{
    makeOldDatabase (databaseFile(), {
        // Lacks is_favorite, which has a default: added in place.
        R"(CREATE TABLE "sample_libraries" ("sample_library_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "file_url" TEXT NOT NULL, "product_id" TEXT NOT NULL, "cover_art_url" TEXT NOT NULL, "apple_bookmark" TEXT NOT NULL, "version" TEXT NOT NULL))",
        "INSERT INTO sample_libraries VALUES (3, 'Strings', 'file:///L/Strings', '12', '', '0.', '1.0.0')",
        "INSERT INTO sample_libraries VALUES (7, 'Piano', 'file:///L/Piano', '', '', '0.', '2.1.0')",
        "INSERT INTO sample_libraries VALUES (9, 'Gone', 'file:///L/Gone', '', '', '0.', '1.0.0')",
        "DELETE FROM sample_libraries WHERE sample_library_id = 9",

        // Lacks cover_art_url, which has no default: rebuilt, the rows keep their ids.
        R"(CREATE TABLE "presets" ("preset_id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "sample_library_id" INTEGER DEFAULT (-1) NOT NULL, "name" TEXT NOT NULL, "file_url" TEXT NOT NULL, "product_id" TEXT NOT NULL, "apple_bookmark" TEXT NOT NULL, "is_favorite" INTEGER DEFAULT (0) NOT NULL))",
        "INSERT INTO presets VALUES (4, 7, 'Soft', 'file:///L/Piano/Soft.qvpreset', '', '0.', 1)",
        "INSERT INTO presets VALUES (5, 3, 'Lush', 'file:///L/Strings/Lush.qvpreset', '12', '0.', 0)",

        // Has every column, so the read before the upgrade finds its rows, but sort_order
        // lacks its default: rebuilt, which is reported as made anew although the rows are
        // kept; they must not be inserted a second time.
        R"(CREATE TABLE "products" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "product_id" INTEGER UNIQUE NOT NULL, "name" TEXT NOT NULL, "short_description" TEXT NOT NULL, "long_description" TEXT NOT NULL, "long_description_markdown" TEXT NOT NULL, "cover_art_url" TEXT NOT NULL, "price" REAL NOT NULL, "publisher_name" TEXT NOT NULL, "publisher_id" INTEGER NOT NULL, "release_date" INTEGER NOT NULL, "online_url" TEXT NOT NULL, "latest_version" TEXT NOT NULL, "downloaded_version" TEXT NOT NULL, "for_patrons_only" INTEGER DEFAULT (0) NOT NULL, "installation_directory" TEXT NOT NULL, "preserve_archive_hierarchy" INTEGER DEFAULT (0) NOT NULL, "sort_order" INTEGER NOT NULL, "demo_tracks_json" TEXT DEFAULT ('[]') NOT NULL, "trial_of_product_id" TEXT DEFAULT ('') NOT NULL))",
        "INSERT INTO products VALUES (2, 12, 'Strings', 's', 'l', 'm', '', 9.5, 'P', 4, 1000, '', '1.0.0', '1.0.0', 0, '/I', 1, 3, '[]', '')",
        "INSERT INTO products VALUES (6, 13, 'Brass', '', '', '', '', 0, '', -1, 0, '', '', '', 0, '', 0, 1, '[1]', '12')",

        // A table of an older version that the schema no longer has stays untouched.
        "CREATE TABLE old_stuff (x)",
        "INSERT INTO old_stuff VALUES (1)"
    });

    QVDatabase database;
    ASSERT_TRUE (database.isOpened());

    // The read of the libraries before the upgrade meets the missing column; the read of
    // the products finds both rows, which the upgrade then keeps without doubling them.
    EXPECT_EQ (logger.messages(), juce::StringArray ("SQLite error: no such column: is_favorite"));

    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT sample_library_id || ':' || name || ':' || is_favorite FROM sample_libraries ORDER BY 1"),
               (std::vector<std::string> { "3:Strings:0", "7:Piano:0" }));
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT preset_id || ':' || sample_library_id || ':' || name || ':' || is_favorite || ':' || cover_art_url FROM presets ORDER BY 1"),
               (std::vector<std::string> { "4:7:Soft:1:", "5:3:Lush:0:" }));
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT id || ':' || product_id || ':' || sort_order || ':' || demo_tracks_json FROM products ORDER BY 1"),
               (std::vector<std::string> { "2:12:3:[]", "6:13:1:[1]" }));

    EXPECT_EQ (qvtest::createStatementsInFile (databaseFile()).size(), 8u);
    EXPECT_EQ (qvtest::queryColumn (databaseFile(), "SELECT COUNT(*) FROM old_stuff"), std::vector<std::string> { "1" });

    // Every table now has exactly the schema's columns, whatever route the upgrade took.
    const auto schema = QVDatabase::makeStorage ("unused");

    for (const auto& table : schema.getTables())
    {
        std::vector<std::string> expected;

        for (const auto& column : table->getColumns())
            expected.push_back (column.getName());

        auto actual = qvtest::queryColumn (databaseFile(), "SELECT name FROM pragma_table_info('" + table->getName() + "')");
        std::sort (expected.begin(), expected.end());
        std::sort (actual.begin(), actual.end());
        EXPECT_EQ (actual, expected) << table->getName();
    }

    // The records read through the upgraded tables.
    const auto libraries = database.getAllSampleLibraries();
    ASSERT_EQ (libraries.size(), 2);
    EXPECT_EQ (libraries[0].name, "Piano");
    EXPECT_EQ (libraries[0].version, QVVersion (2, 1, 0));

    const auto strings = database.getProductByProductId (12);
    EXPECT_EQ (strings.id, 2);
    EXPECT_EQ (strings.price, 9.5f);
    EXPECT_EQ (strings.release_date.toMilliseconds(), 1000);
    EXPECT_TRUE (strings.preserve_archive_hierarchy);

    // Ids given out before the upgrade stay used.
    EXPECT_EQ (QVDatabase::makeStorage (databaseFile().getFullPathName().toStdString()).insert (QVSampleLibraryRecord()), 10);
}
