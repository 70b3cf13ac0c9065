/*
 * Exercises a typed SQLite storage against real database files in a temporary folder. The tests
 * share one two-table schema from makeItemStorage, which touches no file until it is first used,
 * so a test can lay down an old or foreign file beforehand. Typically syncSchema then brings the
 * tables into being, the storage's own calls work on the rows, and plain SQL run on the file
 * checks what really landed there. A parameterised suite starts from older shapes of one table and
 * checks what the sync reports and which rows survive. Expected ids follow from the order of the
 * inserts, so steps within a test cannot be reordered freely.
 */
#include "library/database/QVSqliteStorage.h"

#include "library/database/QVDatabaseTestHelpers.h"

#include <sqlite3.h>

#include <cctype>

namespace
{
    // Tests build rows by position, so { -1, "first", 1, "a" } is id, name, count, note.
    // Reordering the members would break those initialisers.
    struct Item
    {
        int id = -1;
        std::string name;
        int count = 0;
        std::string note;

        // Compares all four members, so one EXPECT_EQ can check a whole row or a vector of rows.
        friend bool operator== (const Item&, const Item&) = default;
    };

    // A second table beside "items", so that a sync has to report on, and succeed or fail for,
    // more than one table.
    struct Tag
    {
        int id = -1;
        std::string label;
    };

    // Describes the schema in memory and returns it without opening the file. Each call gives an
    // independent storage, so calling it twice on one file acts like two programs sharing that
    // file.
    QVSqliteStorage makeItemStorage (const juce::File& file)
    {
        QVSqliteStorage storage (file.getFullPathName().toStdString(), 5000);

        auto& items = storage.addTable<Item> ("items");
        items.addColumn ("id", &Item::id).primaryKey().autoIncrement();
        // Uniqueness is what makes a repeated name fail, which the error code and transaction
        // tests depend on.
        items.addColumn ("name", &Item::name).unique();
        // The 7 differs from the struct's own default of 0, so a 7 read back can only have come
        // from the table definition.
        items.addColumn ("count", &Item::count).defaultValue (7);
        // The apostrophe has to be doubled inside SQL text, so this default also checks quoting in
        // the CREATE statement.
        items.addColumn ("note", &Item::note).defaultValue ("it's");

        auto& tags = storage.addTable<Tag> ("tags");
        tags.addColumn ("id", &Tag::id).primaryKey().autoIncrement();
        tags.addColumn ("label", &Tag::label);

        return storage;
    }

    // GoogleTest builds a new fixture for each test, so tests do not see one another's databases.
    // The folder must be declared before the file, whose path is made from it.
    class QVSqliteStorageTest : public ::testing::Test
    {
    protected:
        qvtest::TempFolder folder;
        juce::File file = folder / "items.db";

        // Keeps the order of the rows, so comparing the result checks sorting as well as
        // selection.
        std::vector<std::string> names (const std::vector<Item>& items)
        {
            std::vector<std::string> result;

            for (const auto& item : items)
                result.push_back (item.name);

            return result;
        }
    };
}

TEST_F (QVSqliteStorageTest, BuildingOpensNothingAndSyncCreatesTablesWithTheirDefinitions)
{
    {
        // The inner scope destroys this storage before the file is queried directly below.
        auto storage = makeItemStorage (file);
        EXPECT_FALSE (file.exists());

        const auto results = storage.syncSchema (true);
        EXPECT_EQ (results.at ("items"), QVSqliteStorage::SyncResult::newTableCreated);
        EXPECT_EQ (results.at ("tags"), QVSqliteStorage::SyncResult::newTableCreated);

        // A second sync with nothing changed must recognise its own tables and leave them alone.
        EXPECT_EQ (storage.syncSchema (true).at ("items"), QVSqliteStorage::SyncResult::alreadyInSync);
    }

    // sqlite_master holds the text of the CREATE statement, so this pins the generated SQL
    // exactly, down to quoting, column order and the parentheses around defaults. Any change to
    // how the statement is written has to be matched here.
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT sql FROM sqlite_master WHERE name = 'items'"),
               std::vector<std::string> { R"(CREATE TABLE "items" ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, )"
                                          R"("name" TEXT UNIQUE NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, )"
                                          R"("note" TEXT DEFAULT ('it''s') NOT NULL))" });
}

// Follows the rows of one table through their whole life. The ids build on one another: 1 and 2
// are given out, 2 is deleted, the next is 3, and 40 is then set by hand.
TEST_F (QVSqliteStorageTest, RecordsAreInsertedReadUpdatedAndRemoved)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // insert returns the key that SQLite chose; the -1 in the item is not stored.
    EXPECT_EQ (storage.insert (Item { -1, "first", 1, "a" }), 1);
    EXPECT_EQ (storage.insert (Item { 99, "second", 2, "b" }), 2) << "the key is left to SQLite";

    // Shows that the row is stored under the generated 2, not under the 99 it was passed with.
    EXPECT_EQ (storage.get<Item> (2), (Item { 2, "second", 2, "b" }));

    // The row is found by the id in the item, and its other columns are overwritten.
    storage.update (Item { 2, "second", 20, "changed" });
    EXPECT_EQ (storage.get<Item> (2), (Item { 2, "second", 20, "changed" }));

    storage.update (Item { 50, "nobody", 0, "" });   // no row: nothing happens
    EXPECT_EQ (storage.count<Item>(), 2);

    storage.remove<Item> (2);
    storage.remove<Item> (2);   // a missing row is no error
    EXPECT_EQ (storage.count<Item>(), 1);

    // AUTOINCREMENT: the id of the deleted newest row is not given out again.
    EXPECT_EQ (storage.insert (Item { -1, "third", 3, "c" }), 3);

    // Unlike insert, this stores the id it is given, as is needed when rows must keep their
    // identity.
    EXPECT_EQ (storage.insertKeepingKey (Item { 40, "fortieth", 4, "d" }), 40);
    EXPECT_EQ (storage.get<Item> (40).name, "fortieth");

    // The comparison is strict. Of the counts 1, 3 and 4 still in the table, 3 and 4 are above 2,
    // so only "first" stays.
    storage.removeAll<Item> (QVSqliteQuery().where (QVSqliteQuery::greater ("count", 2)));
    EXPECT_EQ (names (storage.getAll<Item>()), (std::vector<std::string> { "first" }));

    storage.removeAll<Item>();
    EXPECT_EQ (storage.count<Item>(), 0);
}

TEST_F (QVSqliteStorageTest, GetOfAMissingRowThrowsNotFound)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // A try block instead of EXPECT_THROW, because the content of the exception is checked too.
    // FAIL is reached only if get returns normally.
    try
    {
        storage.get<Item> (12);
        FAIL() << "no error";
    }
    catch (const std::system_error& error)   // callers catch it as a system_error
    {
        EXPECT_STREQ (error.what(), "Not found");
        // Must be an ASSERT: the static_casts below are valid only once the object is known to be
        // a QVSqliteError.
        ASSERT_NE (dynamic_cast<const QVSqliteError*> (&error), nullptr);
        EXPECT_TRUE (static_cast<const QVSqliteError&> (error).isNotFound());
        // 0 is SQLITE_OK. A missing row is not a failure of SQLite, so there is no SQLite error
        // code to carry, and isNotFound is the way to tell this case apart.
        EXPECT_EQ (static_cast<const QVSqliteError&> (error).getResultCode(), 0);
    }
}

TEST_F (QVSqliteStorageTest, QueriesFilterOrderAndLimit)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // The count of each row is its name's length in bytes: "_x" has 2, "apple" 5 and the others 6,
    // where the two-byte first letter of "\xc3\x84pfel" counts twice. The hex escape ends at "p"
    // because that is no hex digit; a letter from a to f there would be read as part of the
    // escape.
    for (const auto* name : { "cherry", "Banana", "apple", "\xc3\x84pfel", "_x", "Zither" })
        storage.insert (Item { -1, name, static_cast<int> (std::string (name).size()), "" });

    // NOCASE folds ASCII letters only; other characters compare by their bytes.
    EXPECT_EQ (names (storage.getAll<Item> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascendingIgnoringCase))),
               (std::vector<std::string> { "_x", "apple", "Banana", "cherry", "Zither", "\xc3\x84pfel" }));

    // Byte order puts capitals (0x41 to 0x5A) before "_" (0x5F) and small letters (from 0x61)
    // after it. The name starting with byte 0xC3 comes last here as it does with NOCASE.
    EXPECT_EQ (names (storage.getAll<Item> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::ascending))),
               (std::vector<std::string> { "Banana", "Zither", "_x", "apple", "cherry", "\xc3\x84pfel" }));

    // The limit applies after sorting, so these are the last two names of the ascending order,
    // reversed.
    EXPECT_EQ (names (storage.getAll<Item> (QVSqliteQuery().orderBy ("name", QVSqliteQuery::descending).limit (2))),
               (std::vector<std::string> { "\xc3\x84pfel", "cherry" }));

    // LIKE ignores ASCII case, and "_" matches any one character.
    EXPECT_EQ (names (storage.getAll<Item> (QVSqliteQuery().where (QVSqliteQuery::like ("name", "%AN%")))),
               (std::vector<std::string> { "Banana" }));
    // The pattern asks for exactly two characters ending in "x", and "_x" is the one name that
    // fits.
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::like ("name", "_x"))), 1);
    // "Banana" and "apple" contain an "a" and drop out, leaving four of the six. The accented
    // capital does not count as an "a".
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::notLike ("name", "%a%"))), 4);

    // = is binary: case matters.
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", "APPLE"))), 0);

    // Several where calls must all hold. The count above 4 removes "_x"; the byte comparison with
    // "b" removes "cherry" and the 0xC3 name. The rest come in id order, which is the order of
    // insertion.
    EXPECT_EQ (names (storage.getAll<Item> (QVSqliteQuery()
                                                .where (QVSqliteQuery::greater ("count", 4))
                                                .where (QVSqliteQuery::less ("name", std::string ("b")))
                                                .orderBy ("id"))),
               (std::vector<std::string> { "Banana", "apple", "Zither" }));
}

TEST_F (QVSqliteStorageTest, ValuesAreBoundNeverSpliced)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // Pasted into a statement, this text would close the string literal and drop the table. It is
    // used both as a stored value and as a search value, so INSERT and SELECT are both checked.
    const std::string hostile = "x'); DROP TABLE items; --\"";
    storage.insert (Item { -1, hostile, 1, "it's \"quoted\"" });

    const auto found = storage.getAll<Item> (QVSqliteQuery().where (QVSqliteQuery::equal ("name", hostile)));
    // An ASSERT, since the next line reads the first element.
    ASSERT_EQ (found.size(), 1u);
    EXPECT_EQ (found[0].note, "it's \"quoted\"");
    EXPECT_TRUE (storage.tableExists ("items"));

    // Column names come only from the table's definition.
    EXPECT_THROW (storage.getAll<Item> (QVSqliteQuery().where (QVSqliteQuery::equal ("name = name OR 1", 1))),
                  std::invalid_argument);
    // SQLite cannot bind a column name as a parameter, so a name has to be checked against the
    // table before it goes into the SQL. The std::invalid_argument shows that this check refused
    // it.
    EXPECT_THROW (storage.getAll<Item> (QVSqliteQuery().orderBy ("nonexistent")), std::invalid_argument);
}

TEST_F (QVSqliteStorageTest, ErrorsCarrySqlitesResultCode)
{
    auto storage = makeItemStorage (file);

    // No table yet.
    try
    {
        // The connection opens here at first use, but without a sync the new database has no
        // tables.
        storage.getAll<Item>();
        FAIL() << "no error";
    }
    catch (const QVSqliteError& error)
    {
        EXPECT_EQ (error.getPrimaryResultCode(), SQLITE_ERROR);
        EXPECT_EQ (std::string (error.what()), "no such table: items");
    }

    storage.syncSchema (true);
    storage.insert (Item { -1, "same", 1, "" });

    try
    {
        storage.insert (Item { -1, "same", 2, "" });
        FAIL() << "no error";
    }
    catch (const QVSqliteError& error)
    {
        // SQLite's extended code holds the primary one in its low byte: SQLITE_CONSTRAINT_UNIQUE
        // is 2067, which is 8 * 256 + 19, and 19 is SQLITE_CONSTRAINT. The standard error code
        // carries the extended value.
        EXPECT_EQ (error.getResultCode(), SQLITE_CONSTRAINT_UNIQUE);
        EXPECT_EQ (error.getPrimaryResultCode(), SQLITE_CONSTRAINT);
        EXPECT_EQ (error.code().value(), SQLITE_CONSTRAINT_UNIQUE);
    }

    // A column that the file's table lacks is an error, never read as a quoted text.
    {
        // The storage is built first, yet the table made by hand on the next line is the one it
        // finds, because nothing is opened until the query.
        auto older = makeItemStorage (folder / "older.db");
        qvtest::executeSql (folder / "older.db", R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY, "name" TEXT, "count" INTEGER))");

        try
        {
            // "note" is in the schema, so the storage accepts the name and the lack of it shows
            // only in SQLite. SQLite can take an unknown name in double quotes for a string, in
            // which case this condition would compare 'note' with 'note' and be true for every row
            // instead of failing.
            older.getAll<Item> (QVSqliteQuery().where (QVSqliteQuery::equal ("note", "note")));
            FAIL() << "no error";
        }
        catch (const QVSqliteError& error)
        {
            EXPECT_EQ (std::string (error.what()), "no such column: note");
        }
    }

    // A folder in place of the file cannot be opened.
    auto folderPath = folder / "folder.db";
    folderPath.createDirectory();
    auto unopenable = makeItemStorage (folderPath);

    try
    {
        // Building the storage on an unusable path succeeds; the error comes with the first call
        // that needs the connection.
        unopenable.count<Item>();
        FAIL() << "no error";
    }
    catch (const QVSqliteError& error)
    {
        EXPECT_EQ (error.getPrimaryResultCode(), SQLITE_CANTOPEN);
    }
}

TEST_F (QVSqliteStorageTest, ConnectionSettingsReachTheFile)
{
    auto storage = makeItemStorage (file);
    // Both settings are made before the first connection exists, so the storage has to remember
    // them and apply them on opening.
    storage.setJournalMode (QVSqliteStorage::JournalMode::wal);
    storage.setSynchronous (1);
    storage.syncSchema (true);

    EXPECT_EQ (storage.getJournalMode(), "wal");
    // WAL mode is recorded in the database file itself, so a query from outside the storage sees
    // it too.
    EXPECT_EQ (qvtest::queryColumn (file, "PRAGMA journal_mode"), std::vector<std::string> { "wal" });

    // A later connection gets the settings again.
    storage.closeConnection();
    // No explicit reopening is needed: the next call after closeConnection connects again by
    // itself.
    storage.insert (Item { -1, "after reopening", 1, "" });
    EXPECT_EQ (storage.count<Item>(), 1);
}

TEST_F (QVSqliteStorageTest, AFileReplacedUnderTheConnectionIsOpenedAnew)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);
    storage.insert (Item { -1, "old file", 1, "" });

    // Another process moves the file aside and makes a new one in its place.
    ASSERT_TRUE (file.moveFileTo (folder / "moved.db"));
    // A short-lived second storage creates the tables in the new file. Without them the insert
    // below would find no "items" table there.
    makeItemStorage (file).syncSchema (true);

    // The old connection still refers to the moved file. The storage has to notice that the path
    // now names a different file, or this row would end up in moved.db.
    storage.insert (Item { -1, "new file", 1, "" });
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT name FROM items"), std::vector<std::string> { "new file" });
    EXPECT_EQ (qvtest::queryColumn (folder / "moved.db", "SELECT name FROM items"), std::vector<std::string> { "old file" });
}

TEST_F (QVSqliteStorageTest, TransactionsCommitOrRollBackAsAWhole)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // The second insert breaks the unique name and throws inside the callback. The exception must
    // both undo the transaction and still reach the caller.
    EXPECT_THROW (storage.runInTransaction ([&]
    {
        storage.insert (Item { -1, "kept only if all goes well", 1, "" });
        storage.insert (Item { -1, "kept only if all goes well", 2, "" });   // unique name
    }), QVSqliteError);

    // Zero rather than one: the first insert had succeeded, but is rolled back with the second.
    EXPECT_EQ (storage.count<Item>(), 0);

    // SQLite refuses a BEGIN within an open transaction, so the nested call has to work as part of
    // the outer one. Storage code can therefore call runInTransaction without knowing whether its
    // caller already did.
    storage.runInTransaction ([&]
    {
        storage.insert (Item { -1, "a", 1, "" });
        storage.runInTransaction ([&] { storage.insert (Item { -1, "b", 1, "" }); });
    });

    EXPECT_EQ (storage.count<Item>(), 2);
}

//==============================================================================
namespace
{
    // One starting point for a sync and what should come of it. The test body is the same for all
    // cases, so a new kind of difference needs just another entry in the list below.
    struct SyncCase
    {
        // Also turned into the test's name, so descriptions must still differ once punctuation and
        // spaces are gone.
        const char* description;
        std::vector<std::string> oldTable;               // statements making the old "items" table and its rows
        // Passed to syncSchema. It decides whether the rows survive when the table has to be
        // rebuilt; columns added in place keep them either way.
        bool preserve;
        QVSqliteStorage::SyncResult expectedResult;
        // In ascending id order, as the test reads them back sorted by id.
        std::vector<Item> expectedRows;
    };

    // GoogleTest finds this through the namespace of its argument and uses it to print a failing
    // case. Without it the parameter would be shown as raw bytes.
    void PrintTo (const SyncCase& testCase, std::ostream* stream)
    {
        *stream << testCase.description;
    }

    // The ids leave gaps, so rows that were renumbered while being copied would show up.
    const char* const oldRows = "INSERT INTO items (id, name, count, note) VALUES (3, 'c', 30, 'x'), (8, 'h', 80, 'y')";
}

class QVSqliteStorageSyncTest : public ::testing::TestWithParam<SyncCase>
{
protected:
    qvtest::TempFolder folder;
    juce::File file = folder / "sync.db";
};

TEST_P (QVSqliteStorageSyncTest, UpgradesTheTableAsItsDifferencesRequire)
{
    const auto& testCase = GetParam();
    // Makes the old table with plain SQL before the storage first connects, as an earlier program
    // version would have left it.
    qvtest::executeSql (file, testCase.oldTable);

    auto storage = makeItemStorage (file);
    const auto results = storage.syncSchema (testCase.preserve);

    EXPECT_EQ (results.at ("items"), testCase.expectedResult);
    // The old databases have no "tags" table, so it is created whatever happens to "items".
    EXPECT_EQ (results.at ("tags"), QVSqliteStorage::SyncResult::newTableCreated);
    EXPECT_EQ (storage.getAll<Item> (QVSqliteQuery().orderBy ("id")), testCase.expectedRows);

    // Whatever happened, the table now is the one of the schema.
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT name FROM pragma_table_info('items')"),
               (std::vector<std::string> { "id", "name", "count", "note" }));
    // A sync has to settle: if it left a difference behind, the table would be changed again on
    // each run.
    EXPECT_EQ (storage.syncSchema (testCase.preserve).at ("items"), QVSqliteStorage::SyncResult::alreadyInSync);
}

// Missing columns are added in place if they have defaults. A missing column without one, or a
// nullable one, forces a rebuild, as does an extra column when rows need not be preserved. A
// missing UNIQUE or another default text does not count by itself: the "added in place" case lacks
// UNIQUE on "name" and still reports newColumnsAdded. The case without "name" holds one row
// because the rebuilt column is unique and two empty names would clash.
INSTANTIATE_TEST_SUITE_P (QVSqliteStorage, QVSqliteStorageSyncTest, ::testing::Values (
    SyncCase { "in sync",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT UNIQUE NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "note" TEXT DEFAULT ('it''s') NOT NULL))", oldRows },
               true, QVSqliteStorage::SyncResult::alreadyInSync,
               { { 3, "c", 30, "x" }, { 8, "h", 80, "y" } } },

    SyncCase { "columns with defaults missing: added in place",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL))",
                 "INSERT INTO items (id, name) VALUES (3, 'c'), (8, 'h')" },
               true, QVSqliteStorage::SyncResult::newColumnsAdded,
               { { 3, "c", 7, "it's" }, { 8, "h", 7, "it's" } } },

    SyncCase { "an extra column: copied without it",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "note" TEXT DEFAULT ('') NOT NULL, "old" TEXT NOT NULL DEFAULT ''))",
                 "INSERT INTO items (id, name, count, note) VALUES (3, 'c', 30, 'x'), (8, 'h', 80, 'y')" },
               true, QVSqliteStorage::SyncResult::oldColumnsRemoved,
               { { 3, "c", 30, "x" }, { 8, "h", 80, "y" } } },

    SyncCase { "an extra column and a missing one with a default",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "old" TEXT))",
                 "INSERT INTO items (id, name, count) VALUES (3, 'c', 30), (8, 'h', 80)" },
               true, QVSqliteStorage::SyncResult::newColumnsAddedAndOldColumnsRemoved,
               { { 3, "c", 30, "it's" }, { 8, "h", 80, "it's" } } },

    SyncCase { "a missing column without a default: rebuilt, rows kept with an empty value",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "note" TEXT DEFAULT ('') NOT NULL))",
                 "INSERT INTO items (id, count, note) VALUES (3, 30, 'x')" },
               true, QVSqliteStorage::SyncResult::droppedAndRecreated,
               { { 3, "", 30, "x" } } },

    SyncCase { "a column that may be NULL: rebuilt, NULLs given the default",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "count" INTEGER, "note" TEXT DEFAULT ('') NOT NULL))",
                 "INSERT INTO items (id, name, count, note) VALUES (3, 'c', NULL, 'x'), (8, 'h', 80, 'y')" },
               true, QVSqliteStorage::SyncResult::droppedAndRecreated,
               { { 3, "c", 7, "x" }, { 8, "h", 80, "y" } } },

    SyncCase { "without preserve a rebuilt table is empty",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "note" TEXT DEFAULT ('') NOT NULL, "old" TEXT))",
                 "INSERT INTO items (id, name) VALUES (3, 'c')" },
               false, QVSqliteStorage::SyncResult::droppedAndRecreated,
               {} },

    SyncCase { "without preserve, added columns still keep the rows",
               { R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL))",
                 "INSERT INTO items (id, name) VALUES (3, 'c')" },
               false, QVSqliteStorage::SyncResult::newColumnsAdded,
               { { 3, "c", 7, "it's" } } }),
    [] (const ::testing::TestParamInfo<SyncCase>& paramInfo)
    {
        // GoogleTest allows only letters, digits and underscores in these names, and they must be
        // unique in the suite. "an extra column: copied without it" becomes
        // "AnExtraColumnCopiedWithoutIt".
        std::string name;
        bool capitalise = true;

        for (const auto* c = paramInfo.param.description; *c != 0; ++c)
        {
            // The cast matters because std::isalnum is undefined for negative values, which a
            // plain char can hold.
            if (std::isalnum (static_cast<unsigned char> (*c)))
            {
                name += capitalise ? static_cast<char> (std::toupper (static_cast<unsigned char> (*c))) : *c;
                capitalise = false;
            }
            else
            {
                // Other characters are dropped, and the next letter after them starts a new word.
                capitalise = true;
            }
        }

        return name;
    });

TEST_F (QVSqliteStorageTest, ARebuiltTableKeepsItsIdCounterAndCreateText)
{
    // After the DELETE the highest id in the table is 3, while SQLite's AUTOINCREMENT counter
    // remains at 9. The extra "old" column forces the rebuild, which has to carry that counter
    // over, or the next insert would get 4.
    qvtest::executeSql (file, std::vector<std::string> {
        R"(CREATE TABLE items ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "name" TEXT NOT NULL, "old" TEXT))",
        "INSERT INTO items (id, name) VALUES (3, 'c'), (9, 'i')",
        "DELETE FROM items WHERE id = 9",
        "CREATE TABLE items_backup (x)"   // the rebuild picks a free name
    });

    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    EXPECT_EQ (storage.insert (Item { -1, "new", 1, "" }), 10) << "9 was given out before the upgrade";
    // The stored text must be that of a newly created table, with no trace of a temporary name
    // used on the way.
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT sql FROM sqlite_master WHERE name = 'items'"),
               std::vector<std::string> { storage.getTable<Item>().getCreateStatement() });
    // The unrelated table that happened to have the backup name is left alone, and the rebuild's
    // own helper table is gone.
    EXPECT_TRUE (storage.tableExists ("items_backup"));
    EXPECT_FALSE (storage.tableExists ("items_backup1"));
}

TEST_F (QVSqliteStorageTest, AFailedSyncLeavesEveryTableAsItWas)
{
    // "tags" is synchronised first and would get its missing column; "items" then fails
    // to copy two rows with the same id into its rebuilt table.
    qvtest::executeSql (file, std::vector<std::string> {
        R"(CREATE TABLE tags ("id" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL))",
        R"(CREATE TABLE items ("id" INTEGER NOT NULL, "name" TEXT NOT NULL, "count" INTEGER DEFAULT (7) NOT NULL, "note" TEXT DEFAULT ('') NOT NULL))",
        "INSERT INTO items (id, name) VALUES (1, 'a'), (1, 'b')"
    });

    auto storage = makeItemStorage (file);
    // The whole sync has to be one transaction, so that the failure in "items" also takes back
    // what was already done to "tags".
    EXPECT_THROW (storage.syncSchema (true), QVSqliteError);

    EXPECT_EQ (qvtest::queryColumn (file, "SELECT name FROM pragma_table_info('tags')"), std::vector<std::string> { "id" });
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT COUNT(*) FROM items"), std::vector<std::string> { "2" });
    // The trailing % also catches numbered names such as items_backup1, so no half-finished copy
    // goes unseen.
    EXPECT_EQ (qvtest::queryColumn (file, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'items_backup%'"),
               std::vector<std::string> { "0" });

    // The storage is still usable afterwards.
    EXPECT_EQ (storage.count<Item>(), 2);
}

TEST_F (QVSqliteStorageTest, EscapedPatternsMatchTheirTextLiterallyAndAlternativesCombine)
{
    auto storage = makeItemStorage (file);
    storage.syncSchema (true);

    // Several names come in pairs that differ just where an unescaped wildcard would match both:
    // "100%" and "1000", "a_b" and "axb".
    for (const auto* name : { "100%", "1000", "a_b", "axb", "back\\slash", "Drums", "Drums/Kit", "Drums Extra", "drums/jazz" })
        storage.insert (Item { -1, name, 0, "" });

    const auto matching = [&] (const QVSqliteQuery::Condition& condition)
    {
        return names (storage.getAll<Item> (QVSqliteQuery().where (condition).orderBy ("id")));
    };

    // The outer % signs stay wildcards; the text between them is escaped and so matches itself.
    const auto containing = [] (const std::string& text)
    {
        return QVSqliteQuery::likeEscaped ("name", "%" + QVSqliteQuery::escapeForLike (text) + "%");
    };

    // The escape character has to be escaped as well. Without C++ quoting, a%b_c\d becomes
    // a\%b\_c\\d.
    EXPECT_EQ (QVSqliteQuery::escapeForLike ("a%b_c\\d"), "a\\%b\\_c\\\\d");
    // Unescaped, the pattern would be %0%% and find "1000" too.
    EXPECT_EQ (matching (containing ("0%")), std::vector<std::string> { "100%" });
    EXPECT_EQ (matching (containing ("a_b")), std::vector<std::string> { "a_b" });
    EXPECT_EQ (matching (containing ("k\\s")), std::vector<std::string> { "back\\slash" });
    EXPECT_EQ (matching (containing ("AXB")), std::vector<std::string> { "axb" });   // still ignores ASCII case

    // Means a folder or anything below it. The slash in the second pattern keeps "Drums Extra"
    // out, although it begins with the same word.
    const auto drumsOrBelow = std::vector<QVSqliteQuery::Condition> { QVSqliteQuery::likeEscaped ("name", "Drums"),
                                                                      QVSqliteQuery::likeEscaped ("name", "Drums/%") };

    EXPECT_EQ (matching (QVSqliteQuery::anyOf (drumsOrBelow)), (std::vector<std::string> { "Drums", "Drums/Kit", "drums/jazz" }));
    // The other side of the three matches above: 9 names less 3.
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::noneOf (drumsOrBelow))), 6);
    // With no alternatives, anyOf holds for no row and noneOf for all nine, so an empty list from
    // a caller still gives a valid query.
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::anyOf ({}))), 0);
    EXPECT_EQ (storage.count<Item> (QVSqliteQuery().where (QVSqliteQuery::noneOf ({}))), 9);

    // Alternatives are bound in order, among the other conditions' values.
    EXPECT_EQ (matching (QVSqliteQuery::anyOf ({ QVSqliteQuery::equal ("name", "axb"), QVSqliteQuery::equal ("name", "1000") })),
               (std::vector<std::string> { "1000", "axb" }));
}

TEST_F (QVSqliteStorageTest, DeclaredIndexesAreCreatedAndComeBackAfterATableIsRebuilt)
{
    const auto indexes = [this]
    {
        // The unique "name" column has an automatic index whose sql is NULL; the filter leaves it
        // out, so only declared indexes are compared.
        return qvtest::queryColumn (file, "SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY name");
    };

    const std::vector<std::string> expected { R"(CREATE INDEX "items_note_count" ON "items" ("note", "count"))" };

    {
        auto storage = makeItemStorage (file);
        storage.addIndex ("items_note_count", "items", { "note", "count" });
        storage.syncSchema (true);
        EXPECT_EQ (indexes(), expected);
    }

    // A column the schema lacks makes the table be rebuilt; the index comes back with it.
    qvtest::executeSql (file, "ALTER TABLE items ADD COLUMN extra TEXT");

    {
        // A new storage must declare the index again, as declarations live in the object and not
        // in the file. Rebuilding drops the old table and its indexes, so the sync has to create
        // the index anew after the copy.
        auto storage = makeItemStorage (file);
        storage.addIndex ("items_note_count", "items", { "note", "count" });
        EXPECT_EQ (storage.syncSchema (true).at ("items"), QVSqliteStorage::SyncResult::oldColumnsRemoved);
        EXPECT_EQ (indexes(), expected);
    }

    auto storage = makeItemStorage (file);
    // addIndex accepts the unknown column; the mistake is reported by the sync.
    storage.addIndex ("bad", "items", { "nonexistent" });
    EXPECT_THROW (storage.syncSchema (true), std::logic_error);
}
