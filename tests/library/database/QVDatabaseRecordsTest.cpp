/*
 * Checks the mapping between the record structs and their SQLite columns, without going through
 * the add and lookup methods of QVDatabase. Records go in and out through storage, while the
 * qvtest helpers run plain SQL on the same file; setting one against the other shows the stored
 * form as well as the converted one. Odd texts, column defaults, row ids and the unique product id
 * are covered in this way too. The fixture's constructor has to create the tables before a test
 * body runs.
 */
#include "library/database/QVDatabaseTestHelpers.h"

namespace
{
    class QVDatabaseRecordsTest : public ::testing::Test
    {
    protected:
        QVDatabaseRecordsTest()
        {
            storage.syncSchema (true);
        }

        // The order of these three matters: file is built from folder and storage from file, and
        // on the way out storage goes first, before the folder that holds its file.
        qvtest::TempFolder folder;
        juce::File file = folder / "records.db";
        QVDatabase::Storage storage = QVDatabase::makeStorage (file.getFullPathName().toStdString());

        std::string stored (const std::string& sql) { return qvtest::queryColumn (file, sql).at (0); }
    };

    juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        for (auto value : values)
        {
            const auto byte = static_cast<char> (value);
            block.append (&byte, 1);
        }

        return block;
    }
}

TEST_F (QVDatabaseRecordsTest, DefaultRecordsAreTheEmptyRecords)
{
    // -1 marks a record with no row behind it. Product and temporary folder lookups return such a
    // default record for something unknown, so these values are part of their contract.
    const QVSampleLibraryRecord library;
    EXPECT_EQ (library.sample_library_id, -1);
    EXPECT_EQ (library.version, QVVersion (0, 0, 0));
    EXPECT_FALSE (library.is_favorite);
    EXPECT_TRUE (library.file_url.toString (false).isEmpty());
    EXPECT_EQ (library.apple_bookmark.getSize(), 0u);

    const QVPresetRecord preset;
    EXPECT_EQ (preset.preset_id, -1);
    EXPECT_EQ (preset.sample_library_id, -1);
    EXPECT_FALSE (preset.is_favorite);

    const QVProductRecord product;
    EXPECT_EQ (product.id, -1);
    EXPECT_EQ (product.product_id, -1);
    EXPECT_EQ (product.publisher_id, -1);
    EXPECT_EQ (product.price, 0.0f);
    EXPECT_EQ (product.release_date.toMilliseconds(), 0);
    EXPECT_EQ (product.sort_order, 0);
    EXPECT_EQ (product.demo_tracks_json, "[]");
    EXPECT_TRUE (product.trial_of_product_id.isEmpty());

    const QVTempDirectoryRecord temp;
    EXPECT_EQ (temp.temp_directory_id, -1);
    EXPECT_EQ (temp.created_at.toMilliseconds(), 0);
}

TEST_F (QVDatabaseRecordsTest, EveryFieldOfEveryRecordRoundTrips)
{
    // Mixes two-byte and three-byte UTF-8 characters with both kinds of quotes, which would break
    // the statement if values were joined into the SQL unescaped.
    const juce::String unicode = juce::String::fromUTF8 ("Fl\xc3\xbcgel \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac 'q' \"d\"");

    QVSampleLibraryRecord library;
    library.name = unicode;
    library.file_url = juce::URL (juce::File ("/Libraries/Grand Piano.qvbundle"));
    library.cover_art_url = juce::URL ("https://example.com/art/cover.png");
    library.version = QVVersion (2, 10, 3);
    library.product_id = "1234";
    library.apple_bookmark = bytes ({ 0, 1, 2, 255, 128, 64 });
    library.is_favorite = true;
    // insert returns the new row's id. It is written into the record first, or the comparison
    // would set -1 against the real id.
    library.sample_library_id = static_cast<int> (storage.insert (library));
    EXPECT_EQ (qvtest::describe (storage.get<QVSampleLibraryRecord> (library.sample_library_id)), qvtest::describe (library));

    QVPresetRecord preset;
    preset.sample_library_id = library.sample_library_id;
    preset.name = "Soft";
    // The # belongs to the file name. Taken for the start of an anchor, it would cut the path
    // after "Soft ".
    preset.file_url = juce::URL (juce::File ("/Libraries/Grand Piano.qvbundle/Soft #1.qvpreset"));
    preset.cover_art_url = juce::URL ("file:///art.jpg");
    preset.product_id = "77";
    preset.apple_bookmark = bytes ({ 9 });
    preset.is_favorite = true;
    preset.preset_id = static_cast<int> (storage.insert (preset));
    EXPECT_EQ (qvtest::describe (storage.get<QVPresetRecord> (preset.preset_id)), qvtest::describe (preset));

    QVProductRecord product;
    product.product_id = 31337;
    product.name = unicode;
    product.latest_version = QVVersion (1, 2, 3);
    product.downloaded_version = QVVersion (1, 2, 0);
    product.cover_art_url = juce::URL ("https://example.com/c.png");
    product.short_description = "short";
    product.long_description = "long\nlines";
    product.long_description_markdown = "# long";
    product.price = 12.5f;
    product.publisher_name = "Publisher";
    product.publisher_id = 42;
    product.release_date = juce::Time (1700000000123);
    product.online_url = juce::URL ("https://example.com/p/31337");
    product.for_patrons_only = true;
    product.installation_directory = "/Installs/P";
    product.preserve_archive_hierarchy = true;
    product.sort_order = -3;
    product.demo_tracks_json = R"([{"name":"a"}])";
    product.trial_of_product_id = "31336";
    product.id = static_cast<int> (storage.insert (product));
    EXPECT_EQ (qvtest::describe (storage.get<QVProductRecord> (product.id)), qvtest::describe (product));

    QVTempDirectoryRecord temp;
    temp.path = "/tmp/Quorvantelisk/temp_ab12";
    // 60 years of 365 days in milliseconds, 1892160000000, which needs 64 bits; the LL makes the
    // whole product 64-bit.
    temp.created_at = juce::Time (86400000LL * 365 * 60);
    temp.temp_directory_id = static_cast<int> (storage.insert (temp));
    EXPECT_EQ (qvtest::describe (storage.get<QVTempDirectoryRecord> (temp.temp_directory_id)), qvtest::describe (temp));

    QVSearchIndexRecord entry { 0, 2, "/L/\xc3\x84/Piano.qvpreset", "Piano", 2 };
    entry.id = static_cast<int> (storage.insert (entry));
    EXPECT_EQ (qvtest::describe (storage.get<QVSearchIndexRecord> (entry.id)), qvtest::describe (entry));

    QVSettingRecord setting { 0, "current_index", "2" };
    setting.id = static_cast<int> (storage.insert (setting));
    EXPECT_EQ (qvtest::describe (storage.get<QVSettingRecord> (setting.id)), qvtest::describe (setting));

    QVSchemaVersionRecord version { 0, 5 };
    version.id = static_cast<int> (storage.insert (version));
    EXPECT_EQ (qvtest::describe (storage.get<QVSchemaVersionRecord> (version.id)), qvtest::describe (version));
}

TEST_F (QVDatabaseRecordsTest, FieldsAreStoredInTheirTextAndIntegerForms)
{
    QVProductRecord product;
    product.product_id = 5;
    product.latest_version = QVVersion (1, 38, 0);
    // The query and the anchor do not reach the column: the stored text ends at "a.png", and so
    // does the URL read back.
    product.cover_art_url = juce::URL ("https://example.com/a.png?size=large&x=1#top");
    product.release_date = juce::Time (1000);   // one second after 1970-01-01 00:00 UTC
    product.for_patrons_only = true;
    product.price = 0.5f;
    const auto id = storage.insert (product);

    EXPECT_EQ (stored ("SELECT latest_version FROM products"), "1.38.0");
    EXPECT_EQ (stored ("SELECT cover_art_url FROM products"), "https://example.com/a.png");
    EXPECT_EQ (stored ("SELECT release_date FROM products"), "1000");
    // typeof gives each value's storage class: the time is an integer, the price a real and the
    // flag an integer, with the three names run together.
    EXPECT_EQ (stored ("SELECT typeof(release_date) || typeof(price) || typeof(for_patrons_only) FROM products"), "integerrealinteger");
    EXPECT_EQ (stored ("SELECT for_patrons_only || preserve_archive_hierarchy FROM products"), "10");
    EXPECT_EQ (stored ("SELECT price FROM products"), "0.5");

    EXPECT_EQ (storage.get<QVProductRecord> (id).cover_art_url.toString (true), "https://example.com/a.png");

    QVSampleLibraryRecord library;   // an empty bookmark
    storage.insert (library);
    // The record's own id is still -1, yet this makes a second row: insert numbers rows by itself,
    // 1 for the empty bookmark and 2 for this one.
    library.apple_bookmark = bytes ({ 1, 2, 3 });
    storage.insert (library);

    const auto bookmarks = qvtest::queryColumn (file, "SELECT apple_bookmark FROM sample_libraries ORDER BY sample_library_id");
    // JUCE's Base64 form puts the byte count and a dot before the data, so a block without bytes
    // becomes "0.".
    EXPECT_EQ (bookmarks.at (0), "0.");
    EXPECT_EQ (bookmarks.at (1), bytes ({ 1, 2, 3 }).toBase64Encoding().toStdString());
    EXPECT_EQ (storage.get<QVSampleLibraryRecord> (1).apple_bookmark.getSize(), 0u);
}

TEST_F (QVDatabaseRecordsTest, StoredTextsReadBackAsTheirTypesRead)
{
    struct Case { const char* storedVersion; QVVersion version; const char* storedBookmark; size_t bookmarkSize; };

    // Each row pairs a version text with an unrelated bookmark text. Missing or unreadable version
    // parts count as 0 and a fourth part is dropped. The bookmark's size comes from the number
    // before its dot, so "2.lA" gives 2 bytes; without a dot, or with a negative or impossible
    // count, the bookmark is empty.
    const Case cases[] = {
        { "1.2",        QVVersion (1, 2, 0), "0.",                0 },
        { "",           QVVersion (0, 0, 0), "no dot here",       0 },
        { "3.4.5.6",    QVVersion (3, 4, 5), "2.lA",              2 },
        { "x.7",        QVVersion (0, 7, 0), "999999999999.AAAA", 0 },   // a count the text cannot hold
        { "-1.2.3",     QVVersion (-1, 2, 3), "-5.AAAA",          0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.storedVersion);
        // Each case inserts under id 1, so the row of the case before has to go first.
        qvtest::executeSql (file, "DELETE FROM sample_libraries");
        // The two texts are joined in between single quotes, so a case must not contain one.
        // is_favorite is left to its column default.
        qvtest::executeSql (file, std::string ("INSERT INTO sample_libraries (sample_library_id, name, file_url, product_id, cover_art_url, "
                                               "apple_bookmark, version) VALUES (1, '', '', '', '', '") + c.storedBookmark + "', '"
                                  + c.storedVersion + "')");

        const auto library = storage.get<QVSampleLibraryRecord> (1);
        EXPECT_EQ (library.version, c.version);
        EXPECT_EQ (library.apple_bookmark.getSize(), c.bookmarkSize);
    }
}

TEST_F (QVDatabaseRecordsTest, TextIsReadUpToItsFirstNul)
{
    // A std::string field keeps the NUL when written; SQLite stores it, reading cuts there.
    storage.insert (QVSearchIndexRecord { 0, 1, std::string ("/a\0/b", 5), std::string ("na\0me", 5), 2 });
    // SQLite's length() of a text stops at the first NUL, so the cast to BLOB is needed to count
    // all 5 bytes: /, a, NUL, / and b.
    EXPECT_EQ (stored ("SELECT length(CAST(path AS BLOB)) FROM search_index"), "5");
    const auto entry = storage.get<QVSearchIndexRecord> (1);
    EXPECT_EQ (entry.path, "/a");
    EXPECT_EQ (entry.name, "na");

    // The same for the columns read into JUCE types.
    qvtest::executeSql (file, "INSERT INTO sample_libraries (name, file_url, product_id, cover_art_url, apple_bookmark, version) "
                              "VALUES (CAST(X'410042' AS TEXT), 'file:///x' || CAST(X'00' AS TEXT) || 'y', '', '', '0.', '1.2' || CAST(X'00' AS TEXT) || '.3')");
    const auto library = storage.get<QVSampleLibraryRecord> (1);
    // X'410042' is A, NUL, B; only the A is read.
    EXPECT_EQ (library.name, "A");
    EXPECT_EQ (library.file_url.toString (false), "file:///x");
    EXPECT_EQ (library.version, QVVersion (1, 2, 0));
}

TEST_F (QVDatabaseRecordsTest, ColumnDefaultsFillWhatAnInsertLeavesOut)
{
    // Leaves out both flags, sort_order, demo_tracks_json and trial_of_product_id of products, and
    // sample_library_id and is_favorite of presets, so SQLite fills them from the schema.
    qvtest::executeSql (file, std::vector<std::string> {
        "INSERT INTO products (product_id, name, short_description, long_description, long_description_markdown, cover_art_url, "
        "price, publisher_name, publisher_id, release_date, online_url, latest_version, downloaded_version, installation_directory) "
        "VALUES (1, 'p', '', '', '', '', 0, '', 0, 0, '', '', '', '')",
        "INSERT INTO presets (name, file_url, product_id, cover_art_url, apple_bookmark) VALUES ('p', '', '', '', '0.')"
    });

    const auto product = storage.get<QVProductRecord> (1);
    EXPECT_EQ (product.demo_tracks_json, "[]");
    EXPECT_EQ (product.trial_of_product_id, "");
    EXPECT_EQ (product.sort_order, 0);
    EXPECT_FALSE (product.for_patrons_only);

    EXPECT_EQ (storage.get<QVPresetRecord> (1).sample_library_id, -1);

    // NOT NULL everywhere: a column without a default cannot be left out.
    EXPECT_THROW (qvtest::executeSql (file, "INSERT INTO settings (name) VALUES ('x')"), QVSqliteError);
}

TEST_F (QVDatabaseRecordsTest, RowIdsStartAtOneAndAreNeverReused)
{
    QVTempDirectoryRecord temp;
    temp.path = "/a";
    EXPECT_EQ (storage.insert (temp), 1);
    EXPECT_EQ (storage.insert (temp), 2);

    // Removes the highest id on purpose. Plain SQLite row ids would continue from the largest one
    // left and hand out 2 again; here the next insert has to give 3.
    storage.remove<QVTempDirectoryRecord> (2);
    EXPECT_EQ (storage.insert (temp), 3);
}

TEST_F (QVDatabaseRecordsTest, TheProductIdIsUnique)
{
    QVProductRecord product;
    product.product_id = 9;
    // Outside the try, so that an error from the first insert is not mistaken for the expected
    // one.
    storage.insert (product);

    try
    {
        storage.insert (product);
        FAIL() << "no error";
    }
    catch (const QVSqliteError& error)
    {
        // The primary code is shared by the constraint failures; SQLite's extended codes tell a
        // unique one from, say, NOT NULL.
        EXPECT_EQ (error.getPrimaryResultCode(), 19);   // SQLITE_CONSTRAINT
    }
}
