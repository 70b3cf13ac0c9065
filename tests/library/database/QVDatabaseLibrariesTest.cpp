/*
 * Exercises the library side of QVDatabase on a database file: recording, finding, moving and
 * removing sample libraries and presets, marking favourites, and taking a library's details from
 * its folder. A test acts through the database object, then checks the rows (through that object
 * or by SQL on the file), the log messages since the last mark, and the calls a listener recorded.
 * Changes made on the message thread reach the listener at once, those from a worker only when the
 * message loop runs. Some tests reopen the database and lock its file from another connection to
 * provoke failures.
 */
#include "library/database/QVDatabaseTestHelpers.h"
#include "library/database/QVLibraryInfoFile.h"

#include <cstring>
#include <memory>
#include <thread>

namespace
{
    juce::MemoryBlock bytes (const char* text)
    {
        // The terminating zero is left out, so the block holds just the characters.
        return juce::MemoryBlock (text, std::strlen (text));
    }

    juce::URL fileUrl (const juce::String& path)
    {
        // The path need not exist. Special characters come out escaped, so "/Libs/Piano Grand"
        // ends in "Piano%20Grand", and that escaped text is what the searches and folder moves
        // below are checked against.
        return juce::URL (juce::File (path));
    }

    class QVDatabaseLibrariesTest : public qvtest::DatabaseTest
    {
    protected:
        QVDatabaseLibrariesTest()
        {
            database->addListener (&listener);
            // Marked last, so that messages from opening the database do not count in a test's
            // checks.
            markLog();
        }
        ~QVDatabaseLibrariesTest() override
        {
            // A test may have destroyed the database without opening another.
            if (database != nullptr)
                database->removeListener (&listener);
        }

        // The defaults mean "not given": -1 for no library, and an empty product id and bookmark.
        // Tests rely on this to show that an update leaves such fields alone.
        int addPreset (const juce::String& path, const juce::String& name = "Preset", int libraryId = -1,
                       const juce::String& productId = {}, const juce::MemoryBlock& bookmark = {})
        {
            return database->addOrUpdatePreset (name, fileUrl (path), libraryId, productId, bookmark);
        }

        int addLibrary (const juce::String& path, const juce::String& name = "Library", const juce::String& productId = {},
                        const juce::MemoryBlock& bookmark = {}, const juce::URL& coverArt = {}, QVVersion version = {})
        {
            return database->addSampleLibrary (name, fileUrl (path), productId, bookmark, coverArt, version);
        }

        juce::StringArray libraryUrls (const juce::Array<QVSampleLibraryRecord>& rows)
        {
            juce::StringArray urls;

            // Keeps the order of the rows, so a comparison checks the order of the result too.
            for (const auto& row : rows)
                urls.add (row.file_url.toString (false));

            return urls;
        }

        int rowCount (const char* table)
        {
            // Counts in the file itself and not through the database object. The table name is
            // pasted into the SQL, so pass a plain literal. A query without a result makes at()
            // throw, which fails the test.
            return std::stoi (qvtest::queryColumn (databaseFile(), std::string ("SELECT COUNT(*) FROM ") + table).at (0));
        }

        // Declared before the database and so destroyed after it, because the database is given
        // its address. A test that replaces the database has to add the listener again if it wants
        // to hear from the new one.
        qvtest::RecordingListener listener;
        std::unique_ptr<QVDatabase> database = std::make_unique<QVDatabase>();
    };
}

TEST_F (QVDatabaseLibrariesTest, APresetWithAnEmptyUrlIsRefusedAndLogged)
{
    // -1 is the id that stands for "no row", here and in the lookups below.
    EXPECT_EQ (database->addOrUpdatePreset ("Nothing", juce::URL(), 3, "12", bytes ("b")), -1);

    EXPECT_EQ (rowCount ("presets"), 0);
    EXPECT_TRUE (newMessages().contains ("Tried to call QVDatabase::addOrUpdatePreset with an empty `fileUrl`. Tsk tsk."));
}

TEST_F (QVDatabaseLibrariesTest, ANewPresetIsRecordedOnceAndLaterCallsOnlyFillInWhatIsGiven)
{
    const auto id = addPreset ("/Libs/Keys/Grand.qvpreset", "Grand");
    ASSERT_GE (id, 1);

    const auto added = database->getPresetById (id);
    EXPECT_EQ (qvtest::describe (added),
               qvtest::fieldsText (id, -1, juce::String ("Grand"), fileUrl ("/Libs/Keys/Grand.qvpreset"), juce::URL(),
                                   juce::String(), juce::MemoryBlock(), false));

    // Told once, at once, because this is the message thread.
    EXPECT_EQ (listener.addedRows, std::vector<int> { id });
    EXPECT_EQ (listener.callsOffTheMessageThread, 0);

    // Nothing given: the row stays as it was, under its first name.
    EXPECT_EQ (addPreset ("/Libs/Keys/Grand.qvpreset", "Other name", -1, {}, {}), id);
    EXPECT_EQ (qvtest::describe (database->getPresetById (id)), qvtest::describe (added));

    // Given values replace the stored ones; the name still stays.
    EXPECT_EQ (addPreset ("/Libs/Keys/Grand.qvpreset", "Third name", 4, "77", bytes ("mark")), id);
    // There is no library 4: the preset takes the id as given, without a check that such a row
    // exists.
    EXPECT_EQ (qvtest::describe (database->getPresetById (id)),
               qvtest::fieldsText (id, 4, juce::String ("Grand"), fileUrl ("/Libs/Keys/Grand.qvpreset"), juce::URL(),
                                   juce::String ("77"), bytes ("mark"), false));

    EXPECT_EQ (rowCount ("presets"), 1);
    // Still the first call only. Updates of an existing row are not announced as additions.
    EXPECT_EQ (listener.addedRows.size(), 1u);
}

TEST_F (QVDatabaseLibrariesTest, AnExistingLibraryKeepsItsDetailsButTakesAnyGivenProductIdAndBookmark)
{
    const auto id = addLibrary ("/Libs/Strings", "Strings", "5", {}, juce::URL ("https://example.com/a.png"), QVVersion (1, 0, 0));
    ASSERT_GE (id, 1);
    // Set here so that the next call can be seen to leave the favourite mark alone.
    ASSERT_TRUE (database->toggleSampleLibraryFavorite (id).is_favorite);

    EXPECT_EQ (addLibrary ("/Libs/Strings", "Renamed", "6", bytes ("bm"), juce::URL ("https://example.com/b.png"), QVVersion (2, 0, 0)), id);
    // Name, cover art and version are those of the first call; only the product id, from "5" to
    // "6", and the bookmark come from the second.
    EXPECT_EQ (qvtest::describe (database->getSampleLibraryById (id)),
               qvtest::fieldsText (id, juce::String ("Strings"), fileUrl ("/Libs/Strings"), juce::URL ("https://example.com/a.png"),
                                   QVVersion (1, 0, 0), juce::String ("6"), bytes ("bm"), true));

    // Nothing given changes nothing.
    EXPECT_EQ (addLibrary ("/Libs/Strings", "Again"), id);
    EXPECT_EQ (database->getSampleLibraryById (id).product_id, "6");

    EXPECT_EQ (rowCount ("sample_libraries"), 1);
    EXPECT_EQ (listener.addedRows, std::vector<int> { id });
}

TEST_F (QVDatabaseLibrariesTest, LookupsByIdLogNotFoundWhileLookupsByUrlStayQuiet)
{
    const auto libraryId = addLibrary ("/Libs/Brass", "Brass", "9");
    const auto presetId = addPreset ("/Libs/Brass/Horn.qvpreset", "Horn", libraryId, "9");
    addLibrary ("/Libs/Brass Two", "Brass Two", "9");
    // Has no product id, so the library id alone ties it to Brass and makes the count of two
    // below.
    addPreset ("/Libs/Brass/Tuba.qvpreset", "Tuba", libraryId);

    EXPECT_EQ (database->getSampleLibraryByFileUrl (fileUrl ("/Libs/Brass")).sample_library_id, libraryId);
    EXPECT_EQ (database->getPresetByFileUrl (fileUrl ("/Libs/Brass/Horn.qvpreset")).preset_id, presetId);
    EXPECT_EQ (database->getSampleLibrariesByProductId ("9").size(), 2);
    EXPECT_EQ (database->getPresetsBySampleLibraryId (libraryId).size(), 2);
    EXPECT_TRUE (newMessages().isEmpty());

    // Only the capital letter differs: a lookup by URL is exact, while the substring search
    // ignores ASCII case.
    EXPECT_EQ (database->getSampleLibraryByFileUrl (fileUrl ("/Libs/brass")).sample_library_id, -1);
    EXPECT_EQ (database->getPresetByFileUrl (fileUrl ("/Libs/Nowhere.qvpreset")).preset_id, -1);
    EXPECT_TRUE (database->getSampleLibrariesByProductId ("10").isEmpty());
    EXPECT_TRUE (newMessages().isEmpty());

    // A missing id is logged as an error, one message for each call, but the caller still gets an
    // empty record with id -1.
    EXPECT_EQ (database->getSampleLibraryById (999).sample_library_id, -1);
    EXPECT_EQ (database->getPresetById (999).preset_id, -1);
    EXPECT_EQ (qvtest::messagesStartingWith (newMessages(), "SQLite error: Not found").size(), 2);
}

TEST_F (QVDatabaseLibrariesTest, TheUrlSubstringSearchIgnoresAsciiCaseAndTakesWildcardCharactersLiterally)
{
    addLibrary ("/Libs/Piano Grand");
    addLibrary ("/Libs/Drums_Kit");
    addLibrary ("/Libs/DrumsXKit");
    addLibrary ("/Libs/100% Synth");

    struct Case { const char* text; juce::StringArray expected; };

    // Rows come back in the order they were added. Read as wildcards, "_" would also bring in
    // DrumsXKit, and "%" would bring in all four rows. Read literally, "%" is found only where the
    // URL holds an escape: Piano%20Grand and 100%25%20Synth.
    const Case cases[] {
        { "",           { fileUrl ("/Libs/Piano Grand").toString (false), fileUrl ("/Libs/Drums_Kit").toString (false),
                          fileUrl ("/Libs/DrumsXKit").toString (false), fileUrl ("/Libs/100% Synth").toString (false) } },
        { "PIANO",      { fileUrl ("/Libs/Piano Grand").toString (false) } },
        { "drums_kit",  { fileUrl ("/Libs/Drums_Kit").toString (false) } },
        { "%",          { fileUrl ("/Libs/Piano Grand").toString (false), fileUrl ("/Libs/100% Synth").toString (false) } },   // "%20", "%25"
        { "%25",        { fileUrl ("/Libs/100% Synth").toString (false) } },
        { "\\",         {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (libraryUrls (database->findSampleLibrariesByFileUrlSubstring (c.text)), c.expected) << c.text;
}

TEST_F (QVDatabaseLibrariesTest, AFolderMoveRewritesTheFolderAndWhatIsBelowItButNoSibling)
{
    const auto root = addLibrary ("/Libs/Drums");
    const auto below = addLibrary ("/Libs/Drums/Kits/Rock.qvbundle");
    // Begins with the folder's name but not with the folder plus a slash, so it does not lie below
    // it. The same goes for the next one, which has no space after the name.
    const auto sibling = addLibrary ("/Libs/Drums Extra");
    const auto prefixSibling = addLibrary ("/Libs/DrumsKit");
    const auto otherCase = addLibrary ("/Libs/drums/Jazz");
    const auto elsewhere = addLibrary ("/Other/Drums");

    // GoogleTest allows one capture at a time, so each one has to be fetched before the next
    // begins.
    testing::internal::CaptureStdout();
    EXPECT_TRUE (database->updateSampleLibraryFolderPaths (juce::File ("/Libs/Drums"), juce::File ("/Moved/Percussion 2")));
    const auto printed = testing::internal::GetCapturedStdout();

    // The selection ignores ASCII case, so it counts the row spelled "drums" too...
    EXPECT_EQ (printed, "Found sample libraries to update in the database: 3\n");

    // Reads the row again at each call, so it shows the state after the latest move.
    const auto urlOf = [this] (int id) { return database->getSampleLibraryById (id).file_url.toString (false); };

    EXPECT_EQ (urlOf (root), fileUrl ("/Moved/Percussion 2").toString (false));
    // Only the folder's part of the URL is replaced; what follows it, "/Kits/Rock.qvbundle", is
    // kept. The space in the new folder name is escaped like any other.
    EXPECT_EQ (urlOf (below), fileUrl ("/Moved/Percussion 2/Kits/Rock.qvbundle").toString (false));

    // ...but only the exact spelling is moved.
    EXPECT_EQ (urlOf (otherCase), fileUrl ("/Libs/drums/Jazz").toString (false));
    EXPECT_EQ (urlOf (sibling), fileUrl ("/Libs/Drums Extra").toString (false));
    EXPECT_EQ (urlOf (prefixSibling), fileUrl ("/Libs/DrumsKit").toString (false));
    EXPECT_EQ (urlOf (elsewhere), fileUrl ("/Other/Drums").toString (false));

    // A folder whose URL holds escapes ("%20") and an underscore matches only itself.
    const auto spaced = addLibrary ("/Libs/My Kit_1");
    // Read as a pattern, the "_" of "Kit_1" would match the first 1 of "Kit11" and this row would
    // be moved as well.
    const auto lookalike = addLibrary ("/Libs/My Kit11");

    testing::internal::CaptureStdout();
    EXPECT_TRUE (database->updateSampleLibraryFolderPaths (juce::File ("/Libs/My Kit_1"), juce::File ("/Libs/Kit")));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Found sample libraries to update in the database: 1\n");
    EXPECT_EQ (urlOf (spaced), fileUrl ("/Libs/Kit").toString (false));
    EXPECT_EQ (urlOf (lookalike), fileUrl ("/Libs/My Kit11").toString (false));

    testing::internal::CaptureStdout();
    // Finding nothing to move counts as success; false is not the sign for "no match".
    EXPECT_TRUE (database->updateSampleLibraryFolderPaths (juce::File ("/Nowhere"), juce::File ("/Elsewhere")));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Found sample libraries to update in the database: 0\n");
}

TEST_F (QVDatabaseLibrariesTest, ADeletedFolderTakesTheLibrariesAtAndBelowItButNoSiblingOrOtherSpelling)
{
    const auto inside = addLibrary ("/Libs/Pads/Warm.qvbundle");
    const auto deeper = addLibrary ("/Libs/Pads/Soft/Air.qvbundle");
    const auto itself = addLibrary ("/Libs/Pads");
    // Near misses: a longer folder name with and without a space, another case, an underscore in
    // place of a letter, and the same folder name under another parent.
    const std::vector<int> kept { addLibrary ("/Libs/Pads Extra/Cold.qvbundle"), addLibrary ("/Libs/PadsX.qvbundle"),
                                  addLibrary ("/Libs/pads/Lower.qvbundle"), addLibrary ("/Libs/P_ds/Wild.qvbundle"),
                                  addLibrary ("/Other/Pads/Far.qvbundle") };

    testing::internal::CaptureStdout();
    EXPECT_TRUE (database->removeSampleLibrariesInFolder (juce::File ("/Libs/Pads")));
    // The row spelled "pads" is not even counted here, whereas the folder move counts such a row
    // and then leaves it.
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Found sample libraries to delete from the database: 3\n");

    // One announcement per library, as each is removed.
    EXPECT_EQ (listener.removedLibraries, (std::vector<int> { inside, deeper, itself }));

    for (const auto id : kept)
        EXPECT_EQ (database->getSampleLibraryById (id).sample_library_id, id);

    EXPECT_EQ (rowCount ("sample_libraries"), (int) kept.size());

    testing::internal::CaptureStdout();
    EXPECT_TRUE (database->removeSampleLibrariesInFolder (juce::File ("/Nowhere")));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "Found sample libraries to delete from the database: 0\n");

    // A locked database removes nothing and says so.
    database->removeListener (&listener);
    database.reset();
    // Opens the same file again with a short busy timeout, so that the blocked removal gives up
    // soon.
    database = std::make_unique<QVDatabase> (std::function<juce::File()>(), 100);
    markLog();

    {
        // Holds the write lock until the end of this block. Four of the five kept rows lie below
        // /Libs, so there is real work for the removal to fail at.
        qvtest::WriteBlocker otherWriter (databaseFile());
        testing::internal::CaptureStdout();
        EXPECT_FALSE (database->removeSampleLibrariesInFolder (juce::File ("/Libs")));
        // The text does not matter here, but the capture has to be ended.
        testing::internal::GetCapturedStdout();
    }

    EXPECT_FALSE (qvtest::messagesStartingWith (newMessages(), "SQLite error: ").isEmpty());
    EXPECT_EQ (rowCount ("sample_libraries"), (int) kept.size());
}

TEST_F (QVDatabaseLibrariesTest, RenamingAndRepointingNeedAnExistingRow)
{
    const auto id = addLibrary ("/Libs/Old", "Old");

    EXPECT_TRUE (database->updateSampleLibraryName (id, "New"));
    EXPECT_TRUE (database->updateSampleLibraryFileUrl (id, fileUrl ("/Libs/New")));
    EXPECT_EQ (database->getSampleLibraryById (id).name, "New");
    EXPECT_EQ (database->getSampleLibraryByFileUrl (fileUrl ("/Libs/New")).sample_library_id, id);

    // The table holds a single row, so the next id cannot exist. Both calls return false and log
    // one message each, and neither creates a row.
    EXPECT_FALSE (database->updateSampleLibraryName (id + 1, "Ghost"));
    EXPECT_FALSE (database->updateSampleLibraryFileUrl (id + 1, fileUrl ("/Libs/Ghost")));
    EXPECT_EQ (qvtest::messagesStartingWith (newMessages(), "SQLite error: Not found").size(), 2);
}

TEST_F (QVDatabaseLibrariesTest, RemovalsAreAnnouncedAtOnceEvenWithoutARowAndKeepTheLibrarysPresets)
{
    const auto libraryId = addLibrary ("/Libs/Choir");
    const auto presetId = addPreset ("/Libs/Choir/Aah.qvpreset", "Aah", libraryId);

    EXPECT_TRUE (database->removeSampleLibrary (libraryId));
    EXPECT_EQ (listener.removedLibraries, std::vector<int> { libraryId });
    EXPECT_EQ (rowCount ("sample_libraries"), 0);
    // The preset keeps the id of the library that is gone. Code that follows this id must be ready
    // to find no library.
    EXPECT_EQ (database->getPresetById (presetId).sample_library_id, libraryId);

    database->removePreset (presetId);
    database->removePreset (12345);
    // 12345 never had a row: the announcement does not depend on something having been deleted,
    // and nothing is logged either. Listeners must cope with ids they do not know.
    EXPECT_EQ (listener.removedPresets, (std::vector<int> { presetId, 12345 }));
    EXPECT_EQ (rowCount ("presets"), 0);
    EXPECT_TRUE (newMessages().isEmpty());
}

TEST_F (QVDatabaseLibrariesTest, FavouritesToggleAreListedByNameAndAnnounced)
{
    const auto cello = addPreset ("/L/cello.qvpreset", "cello");
    const auto apple = addPreset ("/L/apple.qvpreset", "apple");
    const auto bass = addPreset ("/L/Bass.qvpreset", "Bass");
    // Never marked, so it must be missing from the list of favourites.
    addPreset ("/L/Drum.qvpreset", "Drum");

    for (const auto id : { cello, apple, bass })
        EXPECT_TRUE (database->togglePresetFavorite (id).is_favorite);

    juce::StringArray names;
    for (const auto& row : database->getFavoritePresets())
        names.add (row.name);
    // The order ignores case. By byte values the capital B would put "Bass" before "apple".
    EXPECT_EQ (names, juce::StringArray ({ "apple", "Bass", "cello" }));

    const auto toggledBack = database->togglePresetFavorite (bass);
    EXPECT_EQ (toggledBack.preset_id, bass);
    EXPECT_FALSE (toggledBack.is_favorite);
    EXPECT_FALSE (database->getPresetById (bass).is_favorite);
    // Three presets marked and one unmarked again: each change that is stored makes one
    // announcement, in either direction.
    EXPECT_EQ (listener.favoritesUpdates, 4);

    // An unknown id: the empty record, nothing logged, nothing announced.
    EXPECT_EQ (database->togglePresetFavorite (999).preset_id, -1);
    EXPECT_EQ (database->toggleSampleLibraryFavorite (999).sample_library_id, -1);
    EXPECT_EQ (listener.favoritesUpdates, 4);

    const auto library = addLibrary ("/L/Zeta", "Zeta");
    const auto alpha = addLibrary ("/L/alpha", "alpha");
    database->toggleSampleLibraryFavorite (library);
    database->toggleSampleLibraryFavorite (alpha);

    juce::StringArray libraryNames;
    for (const auto& row : database->getFavoriteSampleLibraries())
        libraryNames.add (row.name);
    EXPECT_EQ (libraryNames, juce::StringArray ({ "alpha", "Zeta" }));
    // The four preset changes and two library changes go through the same notification, which does
    // not tell the two kinds apart.
    EXPECT_EQ (listener.favoritesUpdates, 6);
    EXPECT_EQ (listener.callsOffTheMessageThread, 0);
    EXPECT_TRUE (newMessages().isEmpty());
}

TEST_F (QVDatabaseLibrariesTest, ChangesMadeOnAnotherThreadAreAnnouncedOnTheMessageThread)
{
    // Written by the worker and read only after join(), which makes the values visible to this
    // thread without a lock.
    int presetId = -1, libraryId = -1;

    std::thread worker ([&]
    {
        presetId = addPreset ("/L/Worker.qvpreset");
        libraryId = addLibrary ("/L/WorkerLib");
        database->notifyFavoritesUpdated();
    });
    worker.join();

    // Posted, so nothing has arrived before the message loop runs.
    EXPECT_TRUE (listener.addedRows.empty());
    EXPECT_EQ (listener.favoritesUpdates, 0);

    ASSERT_TRUE (qvtest::pumpMessagesUntil ([this] { return listener.addedRows.size() == 2 && listener.favoritesUpdates == 1; }));
    // They arrive in the order in which they were made. Preset ids and library ids go into the
    // same list.
    EXPECT_EQ (listener.addedRows, (std::vector<int> { presetId, libraryId }));
    EXPECT_EQ (listener.callsOffTheMessageThread, 0);

    // Updates of existing rows announce nothing.
    std::thread again ([&] { addPreset ("/L/Worker.qvpreset", "Renamed", 3); });
    again.join();
    // Runs the loop once more, so that an unwanted announcement would have been delivered before
    // the check.
    qvtest::pumpMessages();
    EXPECT_EQ (listener.addedRows.size(), 2u);
}

TEST_F (QVDatabaseLibrariesTest, NotificationsStillOnTheirWayWhenTheDatabaseGoesAreDropped)
{
    std::thread worker ([&]
    {
        addPreset ("/L/Late.qvpreset");
        database->notifyFavoritesUpdated();
    });
    worker.join();

    // Two notifications are queued at this point, and the listener is still registered. The
    // fixture's destructor finds no database and skips the removal.
    database.reset();
    // The loop must still run: without it the queued calls would have had no chance to arrive and
    // the checks would prove nothing.
    qvtest::pumpMessages (100);

    EXPECT_TRUE (listener.addedRows.empty());
    EXPECT_EQ (listener.favoritesUpdates, 0);
}

TEST_F (QVDatabaseLibrariesTest, FailedWritesReportFailureRatherThanSuccess)
{
    const auto existing = addPreset ("/L/Kept.qvpreset", "Kept");
    database->removeListener (&listener);
    database.reset();

    // A short busy timeout meets the other connection's lock quickly.
    database = std::make_unique<QVDatabase> (std::function<juce::File()>(), 100);
    database->addListener (&listener);
    // Forgets the announcement of the preset added before the database was reopened, so the list
    // holds only what happens under the lock.
    listener.addedRows.clear();
    markLog();

    {
        qvtest::WriteBlocker otherWriter (databaseFile());

        // For a new file -1 says that no row was stored.
        EXPECT_EQ (addPreset ("/L/New.qvpreset", "New"), -1);

        // The write-back fails: the row comes back as it still is, and nobody is told.
        const auto toggled = database->togglePresetFavorite (existing);
        // Reading still works while the other connection holds the write lock; only the writes are
        // refused.
        EXPECT_EQ (toggled.preset_id, existing);
        EXPECT_FALSE (toggled.is_favorite);

        // Updating an existing row whose write fails still names the row.
        EXPECT_EQ (addPreset ("/L/Kept.qvpreset", "Kept", 5), existing);
    }

    // One message for each refused write: the insert, the favourite and the update.
    EXPECT_EQ (qvtest::messagesStartingWith (newMessages(), "SQLite error: database is locked").size(), 3);
    EXPECT_TRUE (listener.addedRows.empty());
    EXPECT_EQ (listener.favoritesUpdates, 0);
    EXPECT_FALSE (database->getPresetById (existing).is_favorite);
    // The change to library 5 is lost although the call returned the id. An id therefore says that
    // the row exists, not that the new values were stored.
    EXPECT_EQ (database->getPresetById (existing).sample_library_id, -1);
    EXPECT_EQ (rowCount ("presets"), 1);
}

TEST_F (QVDatabaseLibrariesTest, AFailedLookupAddsNoSecondRowForTheSameFile)
{
    const auto existing = addPreset ("/L/Once.qvpreset", "Once");
    const auto library = addLibrary ("/L/OnceLib");

    // The table is out of reach for a moment (as if another program had taken it away).
    qvtest::executeSql (databaseFile(), std::vector<std::string> { "ALTER TABLE presets RENAME TO presets_away",
                                                                   "ALTER TABLE sample_libraries RENAME TO libraries_away" });
    // A lookup that fails is not the same as one that finds nothing. Taken as "not found", it
    // would lead on to an insert and could put a second row beside the old one.
    EXPECT_EQ (addPreset ("/L/Once.qvpreset", "Once"), -1);
    EXPECT_EQ (addLibrary ("/L/OnceLib"), -1);
    qvtest::executeSql (databaseFile(), std::vector<std::string> { "ALTER TABLE presets_away RENAME TO presets",
                                                                   "ALTER TABLE libraries_away RENAME TO sample_libraries" });

    // One message for each call: the failed lookup ends it. An insert tried after it would have
    // failed on the missing table and logged a message of its own.
    EXPECT_EQ (qvtest::messagesStartingWith (newMessages(), "SQLite error: no such table").size(), 2);
    EXPECT_EQ (addPreset ("/L/Once.qvpreset", "Once"), existing);
    EXPECT_EQ (addLibrary ("/L/OnceLib"), library);
    EXPECT_EQ (rowCount ("presets"), 1);
    EXPECT_EQ (rowCount ("sample_libraries"), 1);
}

//==============================================================================
class QVDatabaseLibraryFolderTest : public QVDatabaseLibrariesTest
{
protected:
    // The tests vary only the id, the downloaded version and the cover art; the other arguments
    // are left empty or fixed. They go by position, so keep them in line with
    // addOrUpdateProduct().
    QVProductRecord addProduct (int productId, QVVersion downloaded, const juce::URL& coverArt = {})
    {
        database->addOrUpdateProduct (productId, "Product", coverArt, {}, downloaded, {}, {}, {}, -1.0f, {}, -1, {}, {},
                                      false, {}, false, 0, {}, {});
        return database->getProductByProductId (productId);
    }

    // The attributes are pasted into the XML as they are, so they must come with their quotes and
    // escapes. The empty menu element lets a test see whether rewriting the file keeps content
    // that is not an attribute.
    juce::File makeLibraryFolder (const juce::String& name, const juce::String& infoAttributes)
    {
        const auto folder = temp / name;
        folder.createDirectory();
        folder.getChildFile ("QVLibraryInfo.xml")
              .replaceWithText ("<?xml version=\"1.0\"?>\n<QuorvanteliskLibraryInfo " + infoAttributes + "><menu/></QuorvanteliskLibraryInfo>\n");
        return folder;
    }

    qvtest::TempFolder temp;
};

TEST_F (QVDatabaseLibraryFolderTest, TheStoresVersionFillsInWhatTheLibraryFileLacksAndIsWrittenBack)
{
    addProduct (41, QVVersion (1, 2, 0), juce::URL ("https://example.com/cover.png"));
    const auto folder = makeLibraryFolder ("Keys", "name=\"Keys From File\"");

    // Both strings are passed in and may be changed by the call. The file's name replaces the
    // folder name, while "41" stays because the file has no product id, and it leads to the
    // product added above.
    juce::String name ("Folder Name"), productId ("41");
    const auto id = database->addSampleLibrary (folder, name, productId, QVVersion());

    EXPECT_EQ (name, "Keys From File");
    EXPECT_EQ (productId, "41");

    const auto row = database->getSampleLibraryById (id);
    // Neither the call nor the file gives a version, so this is the product's 1.2.0. The cover art
    // comes from the product in the same way.
    EXPECT_EQ (row.version, QVVersion (1, 2, 0));
    EXPECT_EQ (row.cover_art_url.toString (false), "https://example.com/cover.png");
    EXPECT_EQ (row.file_url.toString (false), juce::URL (folder).toString (false));

    // The missing version and product id have been added to the file on disk, and the menu element
    // must have survived that.
    const auto written = juce::XmlDocument::parse (folder.getChildFile ("QVLibraryInfo.xml"));
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getStringAttribute ("version"), "1.2.0");
    EXPECT_EQ (written->getStringAttribute ("productId"), "41");
    EXPECT_NE (written->getChildByName ("menu"), nullptr);
}

TEST_F (QVDatabaseLibraryFolderTest, TheLibraryFilesVersionIsRecordedAsTheDownloadedVersion)
{
    addProduct (42, QVVersion (1, 0, 0));
    const auto folder = makeLibraryFolder ("Pads", "name=\"Pads\" productId=\"42\" version=\"2.5\"");

    juce::String name, productId;
    // Both strings start empty and are filled in from the file.
    const auto id = database->addSampleLibrary (folder, name, productId, QVVersion());

    EXPECT_EQ (productId, "42");
    EXPECT_EQ (database->getSampleLibraryById (id).version, QVVersion (2, 5, 0));
    // The file's "2.5", read as 2.5.0, wins over the product's 1.0.0 and replaces it in the
    // product row.
    EXPECT_EQ (database->getProductByProductId (42).downloaded_version, QVVersion (2, 5, 0));

    // When cover art and version already agree, the product row is not written again.
    qvtest::executeSql (databaseFile(), std::vector<std::string> {
        "CREATE TABLE product_writes (n INTEGER)",
        "CREATE TRIGGER count_product_writes AFTER UPDATE ON products BEGIN INSERT INTO product_writes VALUES (1); END" });

    juce::String again, againProduct;
    EXPECT_EQ (database->addSampleLibrary (folder, again, againProduct, QVVersion()), id);
    // The trigger lives in the database file, so it also counts updates made through the
    // database's own connection, even ones that set the same values. 0 means that no product row
    // was updated.
    EXPECT_EQ (rowCount ("product_writes"), 0);
}

TEST_F (QVDatabaseLibraryFolderTest, APresetIsRecordedWithTheLibraryOfItsFolder)
{
    const auto library = makeLibraryFolder ("Organ", "name=\"Church Organ\" productId=\"300\"");
    // The preset file itself is never written: recording it needs only its path and the
    // information file in its folder.
    const auto preset = library.getChildFile ("Full.qvpreset");

    // Goes in as "no library known" and comes back as the id of the library recorded for the
    // preset's folder.
    int libraryId = -1;
    const auto presetId = database->addPresetAndLibrary (preset, "Full", {}, libraryId, {});

    ASSERT_GE (libraryId, 1);
    EXPECT_EQ (database->getSampleLibraryById (libraryId).name, "Church Organ");

    const auto row = database->getPresetById (presetId);
    EXPECT_EQ (row.sample_library_id, libraryId);
    // No product id was passed with the preset; it comes from the folder's information file.
    EXPECT_EQ (row.product_id, "300");
    EXPECT_EQ (row.file_url.toString (false), juce::URL (preset).toString (false));
    // The test added no product 300, so its row was made while the library was recorded.
    EXPECT_EQ (database->getProductByProductId (300).product_id, 300);

    // In a plain sub-folder the library's id stays and the folder's own information
    // file (if any) is only read.
    auto sub = library.getChildFile ("Soft");
    sub.createDirectory();
    // Here the id from the first call is passed in and must come back unchanged. This folder has
    // no QVLibraryInfo.xml, so it gives no reason for a library of its own.
    EXPECT_GE (database->addPresetAndLibrary (sub.getChildFile ("Flute.qvpreset"), "Flute", {}, libraryId, {}), 1);
    EXPECT_EQ (database->getPresetByFileUrl (juce::URL (sub.getChildFile ("Flute.qvpreset"))).sample_library_id, libraryId);
    // The sub-folder's preset joined the existing library: no second library or product row was
    // made.
    EXPECT_EQ (rowCount ("sample_libraries"), 1);
    EXPECT_EQ (rowCount ("products"), 1);
}
