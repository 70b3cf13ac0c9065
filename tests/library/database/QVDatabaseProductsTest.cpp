/*
 * Checks what QVDatabase stores, returns and lists for products, sample libraries and temporary
 * folders. A product test fills a ProductArguments, sends it through addOrUpdate and compares what
 * is read back with values or a record built by hand. Row counts come from the database file
 * through plain SQL, so they do not depend on the lookups under test. Literal row ids such as 1, 2
 * and 3 rely on the tables being empty when a test starts.
 */
#include "library/database/QVDatabaseTestHelpers.h"

namespace
{
    // The arguments of addOrUpdateProduct, "not given" wherever that is possible.
    struct ProductArguments
    {
        int productId = 1;
        juce::String name;
        juce::URL coverArtUrl;
        QVVersion latestVersion;
        QVVersion downloadedVersion;
        juce::String shortDescription;
        juce::String longDescription;
        juce::String longDescriptionMarkdown;
        // 0 is a real price, so "not given" has to be negative: an update with -1 keeps the stored
        // 19, one with 0 stores 0. A new product given -1 gets 0.
        float price = -1.0f;
        juce::String publisherName;
        int publisherId = -1;
        juce::Time releaseDate;
        juce::URL onlineUrl;
        // A bool has no value left over for "not given", so an update that leaves this at its
        // default writes false over a stored true. The same goes for preserveArchiveHierarchy, and
        // for sortOrder with 0.
        bool forPatronsOnly = false;
        juce::String installationDirectory;
        bool preserveArchiveHierarchy = false;
        int sortOrder = 0;
        juce::String demoTracksJson;
        juce::String trialOfProductId;
    };

    class QVDatabaseProductsTest : public qvtest::DatabaseTest
    {
    protected:
        // Passes the fields by position. Neighbours such as the three descriptions share a type,
        // so two swapped ones would still compile, and only the comparisons in the tests would
        // show it. The result is the product id, or -1 when the id was negative.
        int addOrUpdate (const ProductArguments& a)
        {
            return database.addOrUpdateProduct (a.productId, a.name, a.coverArtUrl, a.latestVersion, a.downloadedVersion,
                                                a.shortDescription, a.longDescription, a.longDescriptionMarkdown, a.price,
                                                a.publisherName, a.publisherId, a.releaseDate, a.onlineUrl, a.forPatronsOnly,
                                                a.installationDirectory, a.preserveArchiveHierarchy, a.sortOrder,
                                                a.demoTracksJson, a.trialOfProductId);
        }

        // Apart from the id, each value differs from its default in ProductArguments, so a field
        // that an update drops or overwrites shows up in the comparison. A new field needs a
        // non-default value here too.
        ProductArguments everythingGiven (int productId)
        {
            ProductArguments a;
            a.productId = productId;
            a.name = "Grand";
            a.coverArtUrl = juce::URL ("https://example.com/grand.png");
            a.latestVersion = QVVersion (1, 2, 3);
            a.downloadedVersion = QVVersion (1, 2, 0);
            a.shortDescription = "short";
            a.longDescription = "long";
            a.longDescriptionMarkdown = "**long**";
            a.price = 19.0f;
            a.publisherName = "Publisher";
            a.publisherId = 8;
            a.releaseDate = juce::Time (1600000000000);
            a.onlineUrl = juce::URL ("https://example.com/grand");
            a.forPatronsOnly = true;
            a.installationDirectory = "/Installs/Grand";
            a.preserveArchiveHierarchy = true;
            a.sortOrder = 4;
            a.demoTracksJson = "[\"demo.ogg\"]";
            a.trialOfProductId = "300";
            return a;
        }

        // The table name is joined into the SQL as it stands, so it must be a plain table name.
        int rowCount (const char* table)
        {
            return std::stoi (qvtest::queryColumn (databaseFile(), std::string ("SELECT COUNT(*) FROM ") + table).at (0));
        }

        // As a member of the derived class it is built after the DatabaseTest base and destroyed
        // before it, so what the base sets up outlives the database.
        QVDatabase database;
    };
}

TEST_F (QVDatabaseProductsTest, ANegativeProductIdChangesNothing)
{
    // -50 stands beside -1 to show that the refusal is not tied to the one value that default
    // records carry.
    for (const auto id : { -1, -50 })
    {
        auto arguments = everythingGiven (id);
        EXPECT_EQ (addOrUpdate (arguments), -1);
    }

    EXPECT_EQ (rowCount ("products"), 0);
    EXPECT_TRUE (database.getAllProducts().isEmpty());
}

TEST_F (QVDatabaseProductsTest, ANewProductWithNothingGivenStoresTheEmptyValues)
{
    ProductArguments arguments;
    arguments.productId = 55;
    EXPECT_EQ (addOrUpdate (arguments), 55) << "the product id, not the row id";

    auto stored = database.getProductByProductId (55);
    EXPECT_EQ (stored.id, 1);

    // Only the two ids are set; the other fields must come out as a default QVProductRecord has
    // them.
    QVProductRecord expected;
    expected.id = 1;
    expected.product_id = 55;
    EXPECT_EQ (qvtest::describe (stored), qvtest::describe (expected));
    EXPECT_EQ (stored.price, 0.0f);
    EXPECT_EQ (stored.publisher_id, -1);
    EXPECT_EQ (stored.demo_tracks_json, "[]");
}

TEST_F (QVDatabaseProductsTest, AnUpdateKeepsWhatIsNotGivenAndAlwaysWritesFlagsOrderAndTrial)
{
    ASSERT_EQ (addOrUpdate (everythingGiven (300)), 300);
    const auto before = database.getProductByProductId (300);

    ProductArguments nothingGiven;
    nothingGiven.productId = 300;
    EXPECT_EQ (addOrUpdate (nothingGiven), 300);

    auto after = database.getProductByProductId (300);
    // The same row id shows that the row was updated in place, not deleted and inserted again.
    EXPECT_EQ (after.id, before.id);

    // Kept: texts, URLs, versions, price, publisher id, release date, demo tracks.
    auto expected = before;
    expected.for_patrons_only = false;
    expected.preserve_archive_hierarchy = false;
    expected.sort_order = 0;
    expected.trial_of_product_id = "";   // cleared: always written
    EXPECT_EQ (qvtest::describe (after), qvtest::describe (expected));

    // Given values replace the stored ones; a price of 0 counts as given.
    auto changed = everythingGiven (300);
    changed.name = "Renamed";
    changed.price = 0.0f;
    changed.latestVersion = QVVersion (2, 0, 0);
    changed.publisherId = 0;
    EXPECT_EQ (addOrUpdate (changed), 300);

    after = database.getProductByProductId (300);
    EXPECT_EQ (after.name, "Renamed");
    EXPECT_EQ (after.price, 0.0f);
    EXPECT_EQ (after.latest_version, QVVersion (2, 0, 0));
    EXPECT_EQ (after.publisher_id, 0);
    EXPECT_EQ (after.trial_of_product_id, "300");
    EXPECT_EQ (rowCount ("products"), 1);
}

TEST_F (QVDatabaseProductsTest, LookupAndRemovalFindProductsByTheirCatalogueNumber)
{
    const auto linesBefore = logger.messages().size();

    ASSERT_EQ (addOrUpdate (everythingGiven (10)), 10);
    ASSERT_EQ (addOrUpdate (everythingGiven (20)), 20);
    ASSERT_EQ (addOrUpdate (everythingGiven (30)), 30);

    // Product ids 10, 20 and 30 get row ids 1, 2 and 3, so the two sets of numbers do not overlap
    // and a mix-up shows.
    EXPECT_EQ (database.getProductByProductId (2).id, -1) << "a row id is not a product id";
    EXPECT_EQ (database.getProductByProductId (20).id, 2);

    // The result tells whether a row was removed: 99 was never there, and 20 is gone by the second
    // call.
    EXPECT_FALSE (database.removeProduct (99));
    EXPECT_TRUE (database.removeProduct (20));
    EXPECT_FALSE (database.removeProduct (20));

    EXPECT_EQ (database.getProductByProductId (10).id, 1);
    EXPECT_EQ (database.getProductByProductId (30).id, 3);
    EXPECT_EQ (qvtest::describe (database.getProductByProductId (20)), qvtest::describe (QVProductRecord()));

    // Unknown products are no failure: nothing is logged.
    EXPECT_EQ (logger.messages().size(), linesBefore) << logger.messages().joinIntoString ("\n");
}

TEST_F (QVDatabaseProductsTest, ProductsAndLibrariesAreListedByNameIgnoringAsciiCase)
{
    // The second literal is split after \x84 because a hex escape takes every hex digit that
    // follows, and the "d" would be one.
    const char* names[] = { "cherry", "\xc3\x84" "delwei\xc3\x9f", "Banana", "apple" };

    for (int i = 0; i < 4; ++i)
    {
        auto arguments = everythingGiven (i + 1);
        arguments.name = juce::String::fromUTF8 (names[i]);
        ASSERT_EQ (addOrUpdate (arguments), i + 1);
    }

    juce::StringArray productNames;

    for (const auto& product : database.getAllProducts())
        productNames.add (product.name);

    // Ignoring case puts "apple" before "Banana", where byte order would put the capital first.
    // The last name starts with byte 0xC3, above the ASCII letters, and is not folded to "a", so
    // it follows "cherry".
    const juce::StringArray expected { "apple", "Banana", "cherry", juce::String::fromUTF8 (names[1]) };
    EXPECT_EQ (productNames, expected);

    // Libraries are recorded by another part of the program; here straight into the file.
    auto storage = QVDatabase::makeStorage (databaseFile().getFullPathName().toStdString());

    for (const auto* name : names)
    {
        QVSampleLibraryRecord library;
        library.name = juce::String::fromUTF8 (name);
        storage.insert (library);
    }

    juce::StringArray libraryNames;

    for (const auto& library : database.getAllSampleLibraries())
        libraryNames.add (library.name);

    EXPECT_EQ (libraryNames, expected);
}

//==============================================================================
using QVDatabaseTempDirectoryTest = QVDatabaseProductsTest;

TEST_F (QVDatabaseTempDirectoryTest, RecordingAFolderTwiceKeepsOneRowWithTheLaterTime)
{
    const auto firstCall = juce::Time::getCurrentTime();
    ASSERT_TRUE (database.addTempDirectory ("/tmp/Quorvantelisk/temp_1"));
    const auto first = database.getTempDirectoryByPath ("/tmp/Quorvantelisk/temp_1");
    EXPECT_EQ (first.temp_directory_id, 1);
    EXPECT_EQ (first.path, "/tmp/Quorvantelisk/temp_1");
    EXPECT_GE (first.created_at.toMilliseconds(), firstCall.toMilliseconds());

    // Moves the clock on, so a row still carrying the first call's time would fail the check
    // against secondCall.
    juce::Thread::sleep (5);
    const auto secondCall = juce::Time::getCurrentTime();
    ASSERT_TRUE (database.addTempDirectory ("/tmp/Quorvantelisk/temp_1"));

    const auto second = database.getTempDirectoryByPath ("/tmp/Quorvantelisk/temp_1");
    EXPECT_EQ (second.temp_directory_id, 1);
    EXPECT_GE (second.created_at.toMilliseconds(), secondCall.toMilliseconds());
    EXPECT_LE (second.created_at.toMilliseconds(), juce::Time::getCurrentTime().toMilliseconds());
    EXPECT_EQ (rowCount ("temp_directories"), 1);
}

TEST_F (QVDatabaseTempDirectoryTest, PathsAreComparedAsExactText)
{
    // Four calls leave three rows: a trailing slash or a capital makes another path, and the last
    // entry repeats the first.
    for (const auto* path : { "/tmp/a", "/tmp/a/", "/tmp/A", "/tmp/a" })
        ASSERT_TRUE (database.addTempDirectory (path));

    EXPECT_EQ (rowCount ("temp_directories"), 3);
    EXPECT_EQ (database.getTempDirectoryByPath ("/tmp/A").temp_directory_id, 3);
    EXPECT_EQ (qvtest::describe (database.getTempDirectoryByPath ("/TMP/a")), qvtest::describe (QVTempDirectoryRecord()));
    EXPECT_EQ (qvtest::describe (database.getTempDirectoryByPath ("/tmp/%")), qvtest::describe (QVTempDirectoryRecord()))
        << "no pattern matching";
}
