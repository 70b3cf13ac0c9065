/*
 * Tests the way of the store catalogue: JSON objects become QVStoreProduct objects, these go into
 * the database table and back, and the manager merges them into its product list. A test puts
 * earlier rows or a login in place, scripts the replies, starts the processor, refreshes and waits
 * for an event from the listener. List and table are compared separately, because they follow
 * different rules: the list takes over any catalogue that was applied, while the table drops rows
 * only if the catalogue names enough of them. A second refresh within the hour after an applied
 * catalogue sends nothing, so tests move now forward.
 */
#include "online/QVOnlineTestHelpers.h"

namespace
{
    using qvtest::QVStoreStub;

    // In milliseconds, like now. An applied catalogue is not asked for again until this much time
    // has passed.
    constexpr juce::int64 hour = 3600 * 1000;

    // Builds one small object per id: { 1, 2 } gives products titled P1 and P2 at $1.00, and an
    // empty list gives "[]", still a valid catalogue. The P titles tell catalogue data from the
    // Stored titles of storeRows().
    juce::String catalogueOf (std::initializer_list<int> ids)
    {
        juce::StringArray objects;

        for (const auto id : ids)
            objects.add (R"({"id":)" + juce::String (id) + R"(,"title":"P)" + juce::String (id) + R"(","price":"$1.00"})");

        return "[" + objects.joinIntoString (",") + "]";
    }

    juce::StringArray idsOf (const juce::Array<std::shared_ptr<QVStoreProduct>>& products)
    {
        juce::StringArray ids;

        for (const auto& product : products)
            ids.add (product->id);

        return ids;
    }

    juce::StringArray storedIds (QVDatabase& database)
    {
        juce::StringArray ids;

        for (const auto& row : database.getAllProducts())
            ids.add (juce::String (row.product_id));

        // Sorted as text, not by number, so 10 comes right after 1 in the expected strings.
        ids.sort (true);
        return ids;
    }

    class QVCatalogTest : public qvtest::OnlineManagerTest
    {
    protected:
        QVDatabase& database()  { return processor->getDatabase(); }

        // Old events are dropped first, because any event ends the wait. It returns after the
        // first one, or when the wait runs out, without telling which; callers have to check the
        // events or the list themselves.
        void refreshAndWait()
        {
            listener.events.clear();
            manager().refreshCatalog();
            qvtest::pumpUntil ([this] { return ! listener.events.isEmpty(); });
        }

        // Rows a previous run stored, before the manager starts.
        static void storeRows (std::initializer_list<int> ids)
        {
            // A database object of its own plays the earlier run and is closed when the function
            // ends; the processor started afterwards loads these rows. The price of 5.0f comes
            // back as $5.00.
            QVDatabase earlier;

            for (const auto id : ids)
                earlier.addOrUpdateProduct (id, "Stored " + juce::String (id), {}, QVVersion ("1.0.0"), {}, {}, {}, {}, 5.0f,
                                            {}, -1, juce::Time(), {}, false, {}, false, 0, "[]", {});
        }
    };
}

TEST (QVStoreProduct, CatalogueObjectsBecomeProducts)
{
    // Two of the four demo tracks survive: the one without a url and the plain number 5 are
    // dropped, while a track without a title is kept with an empty one. The unknown key is
    // ignored.
    const auto product = QVStoreProduct::fromCatalogObject (juce::JSON::parse (R"({
        "id": 7, "title": "Strings", "price": "$12.99", "price_raw": 12.99, "thumbnail": "https://x/t.png",
        "short_description": "s", "long_description": "l", "long_description_markdown": "m", "url": "https://x/p",
        "version": "2.1", "publisher_name": "Pub", "publisher_id": 3, "release_date": 1700000000,
        "installation_directory": "Vendor", "preserve_archive_hierarchy": true, "sort_order": 4,
        "demo_tracks": [{"title": "x"}, {"url": "u"}, 5, {"title": "Full", "url": "v"}], "unknown": 1 })"));

    EXPECT_EQ (product->id, "7");
    EXPECT_EQ (product->title, "Strings");
    EXPECT_EQ (product->price, "$12.99");
    EXPECT_FLOAT_EQ (product->priceRaw, 12.99f);
    EXPECT_EQ (product->thumbnailUrl, "https://x/t.png");
    EXPECT_EQ (product->shortDescription + product->longDescription + product->longDescriptionMarkdown, "slm");
    EXPECT_EQ (product->url, "https://x/p");
    EXPECT_EQ (product->version.toString(), "2.1.0");
    EXPECT_EQ (product->publisherName, "Pub");
    EXPECT_EQ (product->publisherId, "3");
    // Seconds in the catalogue, milliseconds in the product: 1700000000 * 1000.
    EXPECT_EQ (product->releaseDate, (juce::int64) 1700000000000);
    EXPECT_EQ (product->installationDirectory, "Vendor");
    EXPECT_TRUE (product->preserveArchiveHierarchy);
    EXPECT_EQ (product->sortOrder, 4);
    ASSERT_EQ (product->demoTracks.size(), 2);
    EXPECT_EQ (product->demoTracks[0].title, "");
    EXPECT_EQ (product->demoTracks[0].url, "u");
    EXPECT_EQ (product->demoTracks[1].title, "Full");

    const std::pair<const char*, const char*> versions[] {
        { "2", "2.0.0" }, { "2.1", "2.1.0" }, { "\"2.1.3.9\"", "2.1.3" }, { "\"2.1\"", "2.1.0" }, { "\"\"", "0.0.0" } };

    for (const auto& [json, expected] : versions)
        EXPECT_EQ (QVStoreProduct::fromCatalogObject (juce::JSON::parse (R"({"version":)" + juce::String (json) + "}"))->version.toString(),
                   expected) << json;

    // Only an id and a title: every other field keeps its default.
    const auto bare = QVStoreProduct::fromCatalogObject (juce::JSON::parse (R"({"id": 42, "title": "T"})"));
    EXPECT_EQ (bare->id, "42");
    EXPECT_EQ (bare->price, "");
    EXPECT_EQ (bare->priceRaw, 0.0f);
    EXPECT_EQ (bare->version.toString(), "0.0.0");
    EXPECT_TRUE (bare->demoTracks.isEmpty());

    // An update touches only what the object names.
    product->updateFromCatalogObject (juce::JSON::parse (R"({"price": "$9.00", "price_raw": 9})"));
    EXPECT_EQ (product->price, "$9.00");
    EXPECT_EQ (product->title, "Strings");
    EXPECT_EQ (product->demoTracks.size(), 2);
    EXPECT_EQ (product->version.toString(), "2.1.0");
}

TEST_F (QVCatalogTest, ProductsTravelThroughTheTableAndBack)
{
    startProcessor();

    struct Case
    {
        const char* name;
        const char* catalogueObject;
        int productId;
        float storedPrice;
        const char* priceBack;
        const char* demoTracksJson;
    };

    // The price is stored as a number and written again with two decimals, so "$12.5" is stored as
    // 12.5 and returns as $12.50. A text without a number, or no price at all, is stored as 0 and
    // returns as $0.00. The id "abc" is stored as 0 too.
    const Case cases[] {
        { "full",             R"({"id":1,"title":"A","price":"$12.99","version":"2.1","release_date":1700000000,"demo_tracks":[{"title":"x"},{"url":"u"},5]})",
                              1, 12.99f, "$12.99", R"([{"title": "", "url": "u"}])" },
        { "free",             R"({"id":2,"title":"B","price":"$0.00"})",       2, 0.0f, "$0.00", "[]" },
        { "price no number",  R"({"id":3,"title":"C","price":"$free"})",       3, 0.0f, "$0.00", "[]" },
        { "round price",      R"({"id":4,"title":"D","price":"$12.5"})",       4, 12.5f, "$12.50", "[]" },
        { "id no number",     R"({"id":"abc","title":"E"})",                   0, 0.0f, "$0.00", "[]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto product = QVStoreProduct::fromCatalogObject (juce::JSON::parse (c.catalogueObject));
        product->saveToDatabase (database());

        const auto row = database().getProductByProductId (c.productId);
        ASSERT_NE (row.id, -1);
        EXPECT_FLOAT_EQ (row.price, c.storedPrice);
        EXPECT_EQ (row.demo_tracks_json, c.demoTracksJson);

        const auto back = QVStoreProduct::fromProductRecord (row);
        EXPECT_EQ (back->id, juce::String (c.productId));
        EXPECT_EQ (back->price, c.priceBack);
        EXPECT_EQ (back->title, product->title);
        EXPECT_EQ (back->version, product->version);
        EXPECT_EQ (back->releaseDate, product->releaseDate);
        EXPECT_EQ (back->demoTracks.size(), product->demoTracks.size());
    }
}

TEST_F (QVCatalogTest, WithoutTheCompressedCatalogueThePlainOneIsFetchedAndStored)
{
    const juce::String plain = R"([{"id":1,"title":"A","price":"$12.99","version":"2.1","release_date":1700000000,"demo_tracks":[{"title":"x"},{"url":"u"},5]}])";

    auto truncated = QVStoreStub::gzipReply (200, catalogueOf ({ 1, 2, 3 }));
    // A compressed reply cut short must count as no catalogue at all, just like the 404, so both
    // rows lead to the plain address.
    truncated.truncateAfter = 20;

    const std::pair<const char*, QVStoreStub::Reply> compressedReplies[] {
        { "missing",   QVStoreStub::reply (404, "Not found") },
        { "truncated", truncated },
    };

    for (const auto& [name, compressed] : compressedReplies)
    {
        SCOPED_TRACE (name);
        stopProcessor();
        // The processor is stopped before its database is deleted, and the next one starts with an
        // empty table, so product 1 can only come from this round.
        qvtest::deleteDatabaseFiles();
        stub.clearRequests();
        stub.script ("/store/product_catalog.json.gz", compressed);
        stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, plain));
        startProcessor();

        refreshAndWait();

        EXPECT_EQ (listener.events.joinIntoString (","), "productListChanged");
        const auto requests = stub.getRequests();
        ASSERT_EQ (requests.size(), 2u);
        EXPECT_EQ (requests[0].path, "/store/product_catalog.json.gz");
        EXPECT_EQ (requests[1].path, "/store/product_catalog.json");

        const auto product = manager().getProduct ("1");
        ASSERT_NE (product, nullptr);
        EXPECT_EQ (product->version.toString(), "2.1.0");
        EXPECT_EQ (product->releaseDate, (juce::int64) 1700000000000);
        ASSERT_EQ (product->demoTracks.size(), 1);
        EXPECT_EQ (product->demoTracks[0].title, "");
        EXPECT_EQ (product->demoTracks[0].url, "u");

        const auto row = database().getProductByProductId (1);
        EXPECT_FLOAT_EQ (row.price, 12.99f);
        EXPECT_EQ (row.demo_tracks_json, R"([{"title": "", "url": "u"}])");

        // Within the hour nothing more is asked for; after it, the catalogue is fetched again.
        now += hour - 1000;
        // One second short of the hour, 3599000 ms after the download, so this refresh must not
        // send anything.
        manager().refreshCatalog();
        qvtest::pumpFor (300);   // time for a request that must not be made
        EXPECT_EQ (stub.getRequests().size(), 2u);

        // Now 3601000 ms have passed. The new download again needs both requests, compressed and
        // plain, which brings the count from 2 to 4.
        now += 2000;
        manager().refreshCatalog();
        EXPECT_TRUE (qvtest::pumpUntil ([this] { return stub.getRequests().size() == 4; }));
    }
}

TEST_F (QVCatalogTest, AGzippedCatalogueIsUsedAsItIs)
{
    auto compressed = QVStoreStub::gzipReply (200, catalogueOf ({ 5, 6 }));
    stub.script ("/store/product_catalog.json.gz", compressed);
    startProcessor();

    refreshAndWait();

    EXPECT_EQ (stub.getRequests().size(), 1u);
    EXPECT_EQ (idsOf (manager().getProducts()).joinIntoString (","), "5,6");

    // While a catalogue is on its way, another refresh sends nothing.
    auto slow = compressed;
    // The delay keeps the first request open while refreshCatalog() is called again right behind
    // it.
    slow.delayMs = 400;
    stub.script ("/store/product_catalog.json.gz", slow);
    now += 2 * hour;
    manager().refreshCatalog();
    manager().refreshCatalog();
    qvtest::pumpUntil ([this] { return listener.events.size() == 2; });
    qvtest::pumpFor (200);   // time for a second request that must not be made
    EXPECT_EQ (stub.getRequests().size(), 2u);
}

TEST_F (QVCatalogTest, TheCatalogueIsMergedIntoTheListInPlace)
{
    storeRows ({ 2, 4, 5 });
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, catalogueOf ({ 1, 2, 3 })));
    startProcessor();

    // This copy shares ownership of the products, so the old objects stay alive and the pointer
    // comparison below cannot be fooled by a reused address.
    const auto restored = manager().getProducts();
    ASSERT_EQ (idsOf (restored).joinIntoString (","), "2,4,5");
    EXPECT_EQ (restored[0]->title, "Stored 2");
    EXPECT_EQ (restored[0]->price, "$5.00");

    refreshAndWait();

    const auto merged = manager().getProducts();
    // Product 2 was listed and keeps its place, 1 and 3 are added behind it in catalogue order,
    // and 4 and 5 leave the list.
    EXPECT_EQ (idsOf (merged).joinIntoString (","), "2,1,3");
    EXPECT_EQ (merged[0], restored[0]) << "a listed product is updated, not replaced";
    EXPECT_EQ (merged[0]->title, "P2");
    EXPECT_EQ (merged[0]->price, "$1.00");

    // Three of five rows named: the two others go.
    EXPECT_EQ (storedIds (database()).joinIntoString (","), "1,2,3");
}

TEST_F (QVCatalogTest, AShortCatalogueNeverEmptiesTheTable)
{
    struct Case
    {
        const char* name;
        std::initializer_list<int> listed;
        juce::String rowsAfterwards;
    };

    // Rows the catalogue no longer names are removed only if it names more than half of the table:
    // 6 of 10 removes the other four, exactly 5 of 10 removes none, and neither does an empty
    // catalogue.
    const Case cases[] {
        { "6 of 10 listed", { 1, 2, 3, 4, 5, 6 },   "1,2,3,4,5,6" },
        { "5 of 10 listed", { 1, 2, 3, 4, 5 },      "1,10,2,3,4,5,6,7,8,9" },
        { "none listed",    {},                     "1,10,2,3,4,5,6,7,8,9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stopProcessor();
        qvtest::deleteDatabaseFiles();
        storeRows ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 });
        stub.script ("/store/product_catalog.json.gz", QVStoreStub::gzipReply (200, catalogueOf (c.listed)));
        startProcessor();

        refreshAndWait();

        EXPECT_EQ (listener.events.joinIntoString (","), "productListChanged");
        EXPECT_EQ (manager().getProducts().size(), (int) c.listed.size()) << "the list itself always follows the catalogue";
        EXPECT_EQ (storedIds (database()).joinIntoString (","), c.rowsAfterwards);
    }
}

TEST_F (QVCatalogTest, TheServiceCanEndTheLogin)
{
    struct Case
    {
        const char* name;
        const char* header;     // null: no header
        bool staysLoggedIn;
    };

    // Only the exact text "true" or a missing header keeps the login; "True" counts as an end just
    // like "false".
    const Case cases[] {
        { "no header",     nullptr, true },
        { "true",          "true",  true },
        { "false",         "false", false },
        { "other case",    "True",  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        stopProcessor();
        getSettingsFile().deleteFile();
        storeEarlierLogin ("T", 2 * hour);

        auto reply = QVStoreStub::gzipReply (200, catalogueOf ({ 1 }));

        if (c.header != nullptr)
            reply.headers.set ("X-User-Logged-In", c.header);

        stub.script ("/store/product_catalog.json.gz", reply);
        startProcessor();

        listener.events.clear();
        manager().refreshTokenAndDownloadCatalogIfNeeded();
        qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); });

        EXPECT_EQ (manager().isLoggedIn(), c.staysLoggedIn);
        // The login is confirmed first, from the stored token, and ended only when the catalogue
        // reply arrives. The products of that same reply are still applied.
        EXPECT_EQ (listener.events.joinIntoString (","),
                   c.staysLoggedIn ? "loggedIn,productListChanged" : "loggedIn,loggedOut,productListChanged");
        EXPECT_EQ (getTokenFile().exists(), c.staysLoggedIn);
        EXPECT_EQ (manager().getProducts().size(), 1);
    }
}

TEST_F (QVCatalogTest, AReplyThatIsNoCatalogueKeepsTheList)
{
    storeRows ({ 1, 2 });
    // Valid JSON but an object, not an array, so it must be refused without touching the list
    // restored from the table.
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, "{}"));
    startProcessor();

    refreshAndWait();

    EXPECT_EQ (listener.events.joinIntoString (","), "productListDownloadFailed: Unable to parse the Halvorind server's response.");
    EXPECT_EQ (idsOf (manager().getProducts()).joinIntoString (","), "1,2");

    // Not applied, so the next refresh asks again.
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (500, R"({"message":"down"})"));
    // The variable now has not moved: a failed download does not start the hour.
    refreshAndWait();
    EXPECT_EQ (listener.events.joinIntoString (","), "productListDownloadFailed: Server response: down");
    EXPECT_EQ (stub.getRequests().size(), 4u);
}

TEST_F (QVCatalogTest, ALoggedInCatalogueRequestAnswered401FallsBackAfterTheRefresh)
{
    storeEarlierLogin ("T", 2 * hour);
    // The refusal sets off a chain: compressed request with T, refresh that is refused too, then
    // the plain catalogue without a token. Exactly these three requests are expected, so neither
    // the refresh nor the compressed address is tried again.
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::reply (401, R"({"message":"expired"})"));
    stub.script ("/store/api/auth/refresh", QVStoreStub::reply (401, R"({"message":"expired"})"));
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, catalogueOf ({ 1 })));
    startProcessor();

    manager().refreshTokenAndDownloadCatalogIfNeeded();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return listener.events.contains ("productListChanged"); }));

    const auto requests = stub.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[1].path, "/store/api/auth/refresh");
    EXPECT_EQ (requests[2].path, "/store/product_catalog.json");
    EXPECT_EQ (requests[2].header ("Authorization"), "") << "the refused token is dropped";
    EXPECT_FALSE (manager().isLoggedIn());
}

TEST_F (QVCatalogTest, AnInstallationRefreshesOneProduct)
{
    storeRows ({ 1, 2 });
    startProcessor();

    // Written straight to the table, the change stays unseen by the list until the manager is told
    // to read the product again.
    database().addOrUpdateProduct (1, {}, {}, QVVersion ("3.0.0"), QVVersion ("2.0.0"), {}, {}, {}, -1.0f,
                                   {}, -1, juce::Time(), {}, false, {}, false, 0, {}, {});
    database().removeProduct (2);

    // Three outcomes: 1 is reread from its row, 2 has lost its row and leaves the list, 99 was in
    // neither and changes nothing.
    manager().refreshInstalledStateOfProduct (1);
    manager().refreshInstalledStateOfProduct (2);
    manager().refreshInstalledStateOfProduct (99);

    EXPECT_EQ (idsOf (manager().getProducts()).joinIntoString (","), "1");
    EXPECT_EQ (manager().getProduct ("1")->version.toString(), "3.0.0");
    EXPECT_EQ (manager().getProduct ("1")->downloadedVersion.toString(), "2.0.0");
    EXPECT_EQ (manager().getProduct ("2"), nullptr);
    EXPECT_TRUE (listener.events.isEmpty());
}
