/*
 * Drives the store's tile grid directly: a fixture hands it products, sets its fields and buttons,
 * and reads back what it shows. Products go from allProducts through the search, publisher and
 * sort choices into shownProducts, which spans all pages, and up to 30 of those become the tiles
 * of the current page. Button clicks and search text are posted as messages, so a test dispatches
 * them before it looks at the result. Login, cover and catalogue replies come from a scripted stub
 * server, and the tests pump messages until the effect appears.
 */
#include "online/ui/QVSampleStoreTileGrid.h"

#include "online/ui/QVStoreArt.h"
#include "online/ui/QVStoreUiTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

namespace
{
    using qvtest::QVStoreStub;
    using qvtest::storeProduct;

    class QVSampleStoreTileGridTest : public qvtest::OnlineManagerTest
    {
    protected:
        // 1000 by 700 is the size the tests work at, except the layout test, which sets its own
        // width.
        QVSampleStoreTileGridTest()
        {
            startProcessor();
            grid = std::make_unique<QVSampleStoreTileGrid> (manager());
            grid->setSize (1000, 700);
        }

        // The grid was built on the base fixture's manager, so it goes while that fixture still
        // stands.
        ~QVSampleStoreTileGridTest() override  { grid.reset(); }

        // The default order is the catalogue's sort order; products that give none keep
        // the order listed.
        void show (juce::Array<std::shared_ptr<QVStoreProduct>> products)
        {
            // Zero counts as "none given": three products without an order get 0, 1 and 2, while
            // one that came with 3 keeps it. The products are shared, so the caller's own objects
            // are changed.
            for (int i = 0; i < products.size(); ++i)
                if (products[i]->sortOrder == 0)
                    products[i]->sortOrder = i;

            // Filling the list alone shows nothing; refresh works out shownProducts, the tiles and
            // the page controls from it.
            grid->allProducts = std::move (products);
            grid->refresh();
        }

        juce::StringArray shownTitles() const
        {
            juce::StringArray titles;

            for (const auto& product : grid->shownProducts)
                titles.add (product->title);

            return titles;
        }

        std::unique_ptr<QVSampleStoreTileGrid> grid;
    };
}

TEST_F (QVSampleStoreTileGridTest, ThirtyTilesAPageWithPageControlsThatFollowThePage)
{
    // An empty list still counts as one page, so the label never reads "of 0" here and neither
    // button leads anywhere.
    show ({});
    EXPECT_EQ (grid->getNumTiles (grid.get()), 0);
    EXPECT_EQ (grid->getPageLabel().getText(), "Page 1 of 1");
    EXPECT_FALSE (grid->getPrevButton().isEnabled());
    EXPECT_FALSE (grid->getNextButton().isEnabled());

    juce::Array<std::shared_ptr<QVStoreProduct>> products;

    // One product more than a page holds: indices 0 to 29 fill the first page and "Library 30" is
    // left alone on the second.
    for (int i = 0; i < 31; ++i)
        products.add (storeProduct (juce::String (i), "Library " + juce::String (i)));

    show (products);
    EXPECT_EQ (grid->QVTileGrid::getNumTiles(), 30);
    EXPECT_EQ (grid->getPageLabel().getText(), "Page 1 of 2");
    EXPECT_FALSE (grid->getPrevButton().isEnabled());
    EXPECT_TRUE (grid->getNextButton().isEnabled());

    grid->getNextButton().triggerClick();
    // triggerClick posts the click instead of running it, so the page turns here and not on the
    // line before.
    qvtest::dispatchPosted();
    EXPECT_EQ (grid->pageIndex, 1);
    EXPECT_EQ (grid->QVTileGrid::getNumTiles(), 1);
    EXPECT_EQ (grid->getTile (0)->title.getText(), "Library 30");
    EXPECT_EQ (grid->getPageLabel().getText(), "Page 2 of 2");
    EXPECT_TRUE (grid->getPrevButton().isEnabled());
    EXPECT_FALSE (grid->getNextButton().isEnabled());

    // "NEXT >" on the last page does nothing; a new search starts again at the first page.
    grid->buttonClicked (&grid->getNextButton());
    EXPECT_EQ (grid->pageIndex, 1);
    grid->getSearchBox().setText ("Library 3", true);
    qvtest::dispatchPosted();
    EXPECT_EQ (grid->pageIndex, 0);
    // The search matches part of a title: of "Library 0" to "Library 30", "Library 3" and "Library
    // 30" contain the text.
    EXPECT_EQ (shownTitles().size(), 2);
}

TEST_F (QVSampleStoreTileGridTest, FiltersKeepTitledProductsMatchingTitleOrPublisherIgnoringCase)
{
    // The third product has no title, so it stays out of every list below, even where its
    // publisher matches.
    show ({ storeProduct ("1", "Grand Piano", "ACME Sounds"),
            storeProduct ("2", "Strings", "Other House"),
            storeProduct ("3", "", "ACME Sounds"),
            storeProduct ("4", "Acme Drums", "Other House") });

    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Grand Piano", "Strings", "Acme Drums" }));

    grid->getSearchBox().setText ("acme", true);
    qvtest::dispatchPosted();
    // "Grand Piano" is found by its publisher and "Acme Drums" by its title, both in another case
    // than the one typed.
    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Grand Piano", "Acme Drums" }));

    // Choosing a publisher clears the search.
    grid->rebuildFilterMenu();
    EXPECT_EQ (grid->publishers, juce::StringArray ({ "ACME Sounds", "Other House" }));
    // Publisher choices count from 1, so 2 picks publishers[1], "Other House".
    grid->applyFilterChoice (2);
    EXPECT_EQ (grid->publisherFilter, "Other House");
    EXPECT_TRUE (grid->getSearchBox().getText().isEmpty());
    EXPECT_EQ (shownTitles(), juce::StringArray ({ "Strings", "Acme Drums" }));

    // -100 is the "All Titles" choice: it drops the publisher filter, and the three titled
    // products are back.
    grid->applyFilterChoice (-100);
    EXPECT_EQ (shownTitles().size(), 3);

    // "All Titles" with nothing to clear keeps the page.
    grid->pageIndex = 1;
    grid->applyFilterChoice (-100);
    // The index was set by hand to a page that three products do not fill. Finding it unchanged
    // shows that the choice returned without going back to the first page.
    EXPECT_EQ (grid->pageIndex, 1);
}

TEST_F (QVSampleStoreTileGridTest, EverySortOrderOrdersTheShownProducts)
{
    auto a = storeProduct ("1", "banana", "P", "$5.00");
    auto b = storeProduct ("2", "Apple", "P", "$20.00");
    auto c = storeProduct ("3", "cherry", "P", "$1.00");
    // Sort order, date and price rank the products differently, so a wrong key tends to show. None
    // of the sort orders is 0, so show() leaves them alone.
    a->sortOrder = 2;  b->sortOrder = 3;  c->sortOrder = 1;
    a->releaseDate = 300;  b->releaseDate = 100;  c->releaseDate = 200;
    a->priceRaw = 5.0f;  b->priceRaw = 20.0f;  c->priceRaw = 1.0f;
    show ({ a, b, c });

    struct Case { int sortId; juce::StringArray order; };

    // -1 is newest first, by dates 300, 200, 100, and -2 is the reverse. Titles from A to Z and
    // prices falling 20, 5, 1 both give Apple, banana, cherry. Titles from Z to A, rising prices
    // and the catalogue's order 1, 2, 3 all give cherry, banana, Apple.
    const Case cases[] = {
        { -1, { "banana", "cherry", "Apple" } },
        { -2, { "Apple", "cherry", "banana" } },
        { -3, { "Apple", "banana", "cherry" } },
        { -4, { "cherry", "banana", "Apple" } },
        { -5, { "Apple", "banana", "cherry" } },
        { -6, { "cherry", "banana", "Apple" } },
        { -7, { "cherry", "banana", "Apple" } },
    };

    for (const auto& c2 : cases)
    {
        grid->applySortChoice (c2.sortId);
        EXPECT_EQ (grid->sortId, c2.sortId);
        EXPECT_EQ (shownTitles(), c2.order) << c2.sortId;
    }

    // Ids outside the menu change nothing.
    grid->applySortChoice (0);
    // -7 is what the last case of the loop left behind.
    EXPECT_EQ (grid->sortId, -7);
}

TEST_F (QVSampleStoreTileGridTest, TheDetailLineAndTheStatusBadgeFollowPriceAndInstalledState)
{
    struct Case { const char* price; const char* detail; };

    // Among these prices "$0.00" alone turns into "FREE". A price just above zero, or a zero
    // without the dollar sign, is shown as written.
    for (const auto& c : { Case { "$0.00", "FREE" }, Case { "$0.001", "$0.001" }, Case { "0.00", "0.00" }, Case { "$9.99", "$9.99" } })
    {
        show ({ storeProduct ("1", "Piano", "P", c.price) });
        EXPECT_EQ (grid->getTile (0)->detail.getText(), juce::String (c.detail)) << c.price;
    }

    auto none = storeProduct ("1", "None");
    auto unversioned = storeProduct ("2", "Unversioned");
    auto older = storeProduct ("3", "Older");
    auto current = storeProduct ("4", "Current");
    // Installed without a version: there is nothing to compare with the 2.0.0 on offer, so the
    // tile says installed and not update.
    qvtest::installAt (*unversioned, {});
    unversioned->version = QVVersion (2, 0, 0);
    qvtest::installAt (*older, QVVersion (1, 2, 3));
    older->version = QVVersion (1, 2, 4);
    qvtest::installAt (*current, QVVersion (1, 2, 4));
    current->version = QVVersion (1, 2, 4);
    show ({ none, unversioned, older, current });

    // juce::Image's == asks whether both refer to the same pixel data, not whether they look
    // alike, so these checks rely on the badge getters handing out a shared image.
    const auto badge = [this] (int tile) { return grid->getTile (tile)->lowerBadge.getImage(); };
    EXPECT_EQ (badge (0), QVStoreArt::getDownloadBadge());
    EXPECT_EQ (badge (1), QVStoreArt::getInstalledBadge());
    EXPECT_EQ (badge (2), QVStoreArt::getUpdateBadge());
    EXPECT_EQ (badge (3), QVStoreArt::getInstalledBadge());
    EXPECT_FALSE (grid->getTile (0)->upperBadge.isVisible());
}

TEST_F (QVSampleStoreTileGridTest, TheLayoutPlacesColumnsAndControlsByTheWidthLessTheScrollBar)
{
    // The scroll bar's thickness is added so that exactly 992 pixels remain for the layout,
    // whatever the look and feel makes the bar.
    grid->setSize (992 + grid->getViewport().getScrollBarThickness(), 700);

    EXPECT_EQ (grid->getColumnCount(), 5);
    EXPECT_EQ (grid->getTileWidth(), 181);
    EXPECT_EQ (grid->getStatusText().getBounds(), juce::Rectangle<int> (163, 10, 512, 30));
    EXPECT_EQ (grid->getLoginButton().getBounds(), juce::Rectangle<int> (689, 10, 70, 30));
    // The right edge is 817 + 160 = 977, which is 15 short of the usable 992.
    EXPECT_EQ (grid->getSearchBox().getBounds(), juce::Rectangle<int> (817, 10, 160, 30));
    EXPECT_EQ (grid->getTileContainer().getY(), 50);
    // The button ends at 664 + 28 = 692, 8 above the grid's bottom edge.
    EXPECT_EQ (grid->getPrevButton().getBounds(), juce::Rectangle<int> (15, 664, 80, 28));
    EXPECT_EQ (grid->getViewport().getHeight(), 656);
}

TEST_F (QVSampleStoreTileGridTest, TheAccountSentenceAndButtonFollowTheLogin)
{
    EXPECT_EQ (grid->getStatusText().getText(), "You are not currently logged in.");
    EXPECT_EQ (grid->getLoginButton().getButtonText(), "LOGIN");

    stub.script ("/store/api/auth/login", QVStoreStub::reply (200, R"({"access_token":"T1","expires_in":7200})"));
    manager().login ("a@b.c", "pw");
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return manager().isLoggedIn(); }));

    EXPECT_EQ (grid->getStatusText().getText(), "You are currently logged in as a@b.c");
    EXPECT_EQ (grid->getLoginButton().getButtonText(), "LOGOUT");

    manager().logout();
    // Logging out takes effect at once: no messages are pumped between the call and this check.
    EXPECT_EQ (grid->getLoginButton().getButtonText(), "LOGIN");
}

TEST_F (QVSampleStoreTileGridTest, ACoverFetchedForAShownTileReplacesThePlaceholder)
{
    // The width of 4 marks this picture, as the placeholder is 200 wide.
    juce::Image red (juce::Image::ARGB, 4, 3, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);
    stub.script ("/img/cover.png", QVStoreStub::binaryReply (200, png.getMemoryBlock()));
    // A copy left in the cache by an earlier run could stand in for the fetch, so it is removed
    // first.
    QVStoreProduct::getCacheFileForAddress ("Images", stub.addressOf ("/img/cover.png")).deleteFile();

    auto product = storeProduct ("1", "Piano");
    product->thumbnailUrl = stub.addressOf ("/img/cover.png");
    show ({ product });

    EXPECT_EQ (grid->getTile (0)->picture.getImage(), QVStoreArt::getLoadingPlaceholder());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return grid->getTile (0)->picture.getImage().getWidth() == 4; }));

    // Paging away drops the picture.
    grid->setPage (0);
    // setPage (0) names the page already shown and still rebuilds it. The test shares the product
    // with the grid, so it sees the image given up.
    EXPECT_FALSE (product->image.isValid());
}

TEST (QVStoreArt, ThePlaceholderIsALightFramedSquare)
{
    const auto placeholder = QVStoreArt::getLoadingPlaceholder();
    qvtest::savePng (placeholder, "store-placeholder");

    EXPECT_EQ (placeholder.getBounds(), juce::Rectangle<int> (0, 0, 200, 200));
    // The frame is checked at a corner and halfway down the right edge, the lighter fill just
    // inside the top, and the darker grey in a band across the middle, within a tolerance of 8.
    EXPECT_EQ (placeholder.getPixelAt (0, 0), juce::Colour (0xffcccccc));
    EXPECT_EQ (placeholder.getPixelAt (199, 100), juce::Colour (0xffcccccc));
    EXPECT_EQ (placeholder.getPixelAt (100, 10), juce::Colour (0xffeeeeee));
    EXPECT_TRUE (qvtest::containsColourNear (placeholder, juce::Colour (0xff999999), { 50, 90, 100, 20 }, 8));
}

TEST_F (QVSampleStoreTileGridTest, ACatalogueThatCouldNotBeLoadedIsSaidOnThePageUntilOneIs)
{
    // The compressed catalogue is missing, so the plain one is read. "[NaN]" is not valid JSON,
    // which gives the parse error expected below.
    stub.script ("/store/product_catalog.json.gz", QVStoreStub::reply (404, "Not found"));
    stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, "[NaN]"));
    manager().downloadProductList();

    // The error is added as a second line under the account sentence, so the line break tells when
    // it has arrived and, further down, when it has gone.
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return grid->getStatusText().getText().contains ("\n"); }));
    EXPECT_EQ (grid->getStatusText().getText(), "You are not currently logged in.\n"
                                                "The store's products could not be loaded: Unable to parse the Halvorind server's response.");

    stub.script ("/store/product_catalog.json", QVStoreStub::reply (200, R"([{"id":1,"title":"A"}])"));
    manager().downloadProductList();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! grid->getStatusText().getText().contains ("\n"); }));
    EXPECT_EQ (grid->getStatusText().getText(), "You are not currently logged in.");
}
