/*
 * Shows store products as pages of tiles, with sort, publisher filter, search and login controls
 * above them. The grid is its own tile model: refresh() filters allProducts into shownProducts,
 * sorts that and goes back to the first page, and the tile callbacks find a product at pageIndex *
 * tilesPerPage plus the tile's index. Sort, filter and search choices change their field and then
 * call refresh(), while the page buttons go through setPage(). Covers load asynchronously and
 * refresh their tile on arrival. Clicks on a tile or the login button are passed on to
 * storeListeners.
 */
#include "online/ui/QVSampleStoreTileGrid.h"

#include "online/QVStoreProduct.h"
#include "online/ui/QVStoreArt.h"

#include <algorithm>

namespace
{
    // Kept apart from the publisher items, whose ids count up from 1, and from 0, which a popup
    // menu reports when it closes without a choice.
    constexpr int allTitlesId = -100;

    // One line of the sort menu. Its id has to match a case in sortProducts and lie in the -7 to
    // -1 range that applySortChoice accepts.
    struct SortOrder
    {
        int id;
        const char* text;
    };

    // In menu order.
    constexpr SortOrder sortOrders[] = {
        { -7, "Default Sort" },
        { -1, "Date Released (newest first)" },
        { -2, "Date Released (oldest first)" },
        { -3, "Name (A-Z)" },
        { -4, "Name (Z-A)" },
        { -5, "Price (high to low)" },
        { -6, "Price (low to high)" },
    };

    using ProductPtr = std::shared_ptr<QVStoreProduct>;

    // Sorts in place and dereferences each entry, so the array must hold no null pointers;
    // refresh() drops them while filtering. std::sort is not stable, so products that compare
    // equal may come out in either order.
    void sortProducts (juce::Array<ProductPtr>& products, int sortId)
    {
        const auto sortBy = [&products] (auto&& before)
        {
            std::sort (products.begin(), products.end(), [&before] (const ProductPtr& a, const ProductPtr& b) { return before (*a, *b); });
        };

        switch (sortId)
        {
            case -7: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.sortOrder < b.sortOrder; }); break;
            case -1: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.releaseDate > b.releaseDate; }); break;
            case -2: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.releaseDate < b.releaseDate; }); break;
            case -3: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.title.compareIgnoreCase (b.title) < 0; }); break;
            case -4: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.title.compareIgnoreCase (b.title) > 0; }); break;
            case -5: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.priceRaw > b.priceRaw; }); break;
            case -6: sortBy ([] (const QVStoreProduct& a, const QVStoreProduct& b) { return a.priceRaw < b.priceRaw; }); break;
            // An unknown id leaves the products in the order they were added.
            default: break;
        }
    }
}

//==============================================================================
QVSampleStoreTileGrid::QVSampleStoreTileGrid (QVOnlineManager& manager) : onlineManager (manager)
{
    statusText.setReadOnly (true);
    statusText.setMultiLine (true, true);
    statusText.setJustification (juce::Justification::centredLeft);
    statusText.setFont (juce::Font (12.0f));
    statusText.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    statusText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);

    // Making the outlines and shadow transparent lets the read-only editor look like plain text.
    for (auto id : { juce::TextEditor::outlineColourId, juce::TextEditor::focusedOutlineColourId, juce::TextEditor::shadowColourId })
        statusText.setColour (id, juce::Colours::transparentBlack);

    QVStoreArt::setButtonImage (refreshButton, QVStoreArt::getRefreshIcon(), 0.5f, 1.0f, 0.3f);

    searchBox.setMultiLine (false);
    searchBox.setJustification (juce::Justification::centredLeft);
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colours::white);
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xff808080));
    searchBox.setTextToShowWhenEmpty (" Search", juce::Colour (0xffd3d3d3));
    searchBox.addListener (this);

    for (auto* child : std::initializer_list<juce::Component*> { &statusText, &sortButton, &filterButton, &loginButton,
                                                                 &refreshButton, &searchBox, &getTileContainer() })
        scrollingContent.addAndMakeVisible (child);

    // The controls and the tile container share one parent, so they scroll together. The false
    // keeps ownership here: the viewport must not delete a member.
    getViewport().setViewedComponent (&scrollingContent, false);

    pageLabel.setJustificationType (juce::Justification::centred);
    pageLabel.setColour (juce::Label::textColourId, juce::Colour (0xff555555));
    // The page controls are children of the grid itself, not of scrollingContent, and so stay in
    // place while the tiles scroll.
    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (pageLabel);

    for (auto* button : std::initializer_list<juce::Button*> { &sortButton, &filterButton, &loginButton, &refreshButton,
                                                              &prevButton, &nextButton })
        button->addListener (this);

    setModel (this);
    addListener (this);
    onlineManager.addListener (this);
    updatePageControls();
    rebuildSortFilterMenu();
    updateLoginStatus();
}

QVSampleStoreTileGrid::~QVSampleStoreTileGrid()
{
    // Undoes the constructor's registrations, so that no callback reaches a half-destroyed grid.
    // The model and the viewed component are detached too, because the base class outlives this
    // class's members and would otherwise still point at them.
    onlineManager.removeListener (this);
    removeListener (this);
    searchBox.removeListener (this);
    setModel (nullptr);
    getViewport().setViewedComponent (nullptr, false);
}

//==============================================================================
void QVSampleStoreTileGrid::refresh()
{
    // The new selection may have fewer pages than the old one, so the page index cannot be kept.
    pageIndex = 0;
    shownProducts.clearQuick();

    for (const auto& product : allProducts)
    {
        if (product == nullptr || product->title.isEmpty())
            continue;

        // The publisher must match exactly, case included, whereas the search text may appear
        // anywhere in the title or publisher name in any case. A product has to pass both tests.
        if (publisherFilter.isNotEmpty() && publisherFilter != product->publisherName)
            continue;

        if (searchText.isNotEmpty() && ! product->title.containsIgnoreCase (searchText)
            && ! product->publisherName.containsIgnoreCase (searchText))
            continue;

        shownProducts.add (product);
    }

    sortProducts (shownProducts, sortId);

    updateContent();
    // The grid's own size has not changed, so no layout would follow by itself, yet the number of
    // rows may differ. It comes after updateContent() because it counts the tiles.
    resized();
    updatePageControls();
}

void QVSampleStoreTileGrid::setPage (int page)
{
    // Releases the images of the page being left, so it has to run before pageIndex changes. The
    // page is not range-checked here; buttonClicked checks it before calling.
    const auto first = pageIndex * tilesPerPage;

    for (int i = first; i < juce::jmin (shownProducts.size(), first + tilesPerPage); ++i)
        shownProducts.getReference (i)->releaseImage();

    pageIndex = page;
    getViewport().setViewPosition (0, 0);
    updateContent();
    updatePageControls();
}

int QVSampleStoreTileGrid::getNumPages() const noexcept
{
    // Rounds up, so a part-filled last page counts: with 20 tiles per page, 45 products give (45 +
    // 19) / 20 = 3. An empty list still has one page and reads "Page 1 of 1".
    return juce::jmax (1, (shownProducts.size() + tilesPerPage - 1) / tilesPerPage);
}

void QVSampleStoreTileGrid::updatePageControls()
{
    const auto pages = getNumPages();
    prevButton.setEnabled (pageIndex > 0);
    nextButton.setEnabled (pageIndex < pages - 1);
    pageLabel.setText ("Page " + juce::String (pageIndex + 1) + " of " + juce::String (pages), juce::dontSendNotification);
}

void QVSampleStoreTileGrid::updateLoginStatus()
{
    // An empty catalogueProblem means the last attempt left no error to show. Otherwise the reason
    // goes on a second line below the login state, whichever state that is.
    const auto problem = catalogueProblem.isEmpty() ? juce::String()
                                                    : "\nThe store's products could not be loaded: " + catalogueProblem;

    if (onlineManager.isLoggedIn())
    {
        statusText.setText ("You are currently logged in as " + onlineManager.getEmail() + problem, false);
        loginButton.setButtonText ("LOGOUT");
    }
    else
    {
        statusText.setText ("You are not currently logged in." + problem, false);
        loginButton.setButtonText ("LOGIN");
    }
}

void QVSampleStoreTileGrid::productListDownloadFailed (const juce::String& message)
{
    catalogueProblem = message.isNotEmpty() ? message : juce::String ("no reason was given.");
    updateLoginStatus();
}

void QVSampleStoreTileGrid::productListChanged()
{
    catalogueProblem.clear();
    updateLoginStatus();
}

void QVSampleStoreTileGrid::rebuildSortFilterMenu()
{
    sortMenu.clear();

    // The current order gets the tick, which is why the menu is rebuilt each time it is opened.
    for (const auto& order : sortOrders)
        sortMenu.addItem (order.id, order.text, true, order.id == sortId);

    rebuildFilterMenu();
}

void QVSampleStoreTileGrid::rebuildFilterMenu()
{
    // Collected from allProducts rather than shownProducts, so the other publishers stay on offer
    // while a filter is active.
    publishers.clearQuick();

    for (const auto& product : allProducts)
        if (product != nullptr && product->publisherName.isNotEmpty())
            publishers.addIfNotAlreadyThere (product->publisherName);

    std::sort (publishers.begin(), publishers.end(), [] (const juce::String& a, const juce::String& b) { return a.compareIgnoreCase (b) < 0; });

    juce::PopupMenu publisherMenu;

    // An item's id is its position in the sorted publishers list plus one; applyFilterChoice
    // subtracts the one again to find the name.
    for (int i = 0; i < publishers.size(); ++i)
        publisherMenu.addItem (i + 1, publishers[i], true, publishers[i] == publisherFilter);

    filterMenu.clear();
    filterMenu.addItem (allTitlesId, "All Titles", true, publisherFilter.isEmpty());
    filterMenu.addSubMenu ("Publisher", publisherMenu, ! publishers.isEmpty());
}

void QVSampleStoreTileGrid::applySortChoice (int id)
{
    // Rejects 0, the result of a dismissed menu, and skips the order already in use, so that
    // picking it again does not throw the user back to the first page.
    if (id < -7 || id > -1 || id == sortId)
        return;

    sortId = id;
    refresh();
}

void QVSampleStoreTileGrid::applyFilterChoice (int id)
{
    if (id == allTitlesId)
    {
        // "All Titles" also drops a search, so there is nothing to do only when neither a filter
        // nor a search is active.
        if (publisherFilter.isEmpty() && searchText.isEmpty())
            return;

        publisherFilter.clear();
    }
    else if (id >= 1 && id <= publishers.size())
    {
        const auto& name = publishers[id - 1];

        // Choosing the active publisher again still has an effect while a search is narrowing the
        // list: it removes the search.
        if (name == publisherFilter && searchText.isEmpty())
            return;

        publisherFilter = name;
    }
    else
    {
        return;
    }

    // A filter choice replaces the search, while a search works within the chosen publisher. The
    // box is emptied without a change message, so textEditorTextChanged does not cause a second
    // refresh.
    searchText.clear();
    searchBox.setText ({}, false);
    refresh();
}

//==============================================================================
std::shared_ptr<QVStoreProduct> QVSampleStoreTileGrid::productForTile (QVTileGrid* grid, int index) const
{
    // An index past the page's end would otherwise reach a product of the next page.
    if (grid != this || index < 0 || index >= tilesPerPage)
        return {};

    // juce::Array returns a default value for a position out of range, here a null pointer, so
    // tiles beyond the last product yield no product and callers test for null.
    return shownProducts[pageIndex * tilesPerPage + index];
}

int QVSampleStoreTileGrid::findTileOfProduct (const QVStoreProduct& product) const
{
    // The qualified name picks the base grid's own tile count; this class's getNumTiles (grid)
    // hides it. Only the current page is searched, so a product on another page gives -1.
    for (int i = 0; i < QVTileGrid::getNumTiles(); ++i)
        if (shownProducts[pageIndex * tilesPerPage + i].get() == &product)
            return i;

    return -1;
}

int QVSampleStoreTileGrid::findTileOfProduct (const juce::String& productId) const
{
    for (int i = 0; i < QVTileGrid::getNumTiles(); ++i)
        if (auto product = shownProducts[pageIndex * tilesPerPage + i]; product != nullptr && product->id == productId)
            return i;

    return -1;
}

int QVSampleStoreTileGrid::getNumTiles (QVTileGrid* grid)
{
    if (grid != this)
        return 0;

    // With 20 tiles per page and 45 products, the third page has 45 - 40 = 5 tiles; a full page is
    // capped at 20 and an empty list gives 0.
    return juce::jlimit (0, tilesPerPage, shownProducts.size() - pageIndex * tilesPerPage);
}

juce::String QVSampleStoreTileGrid::getTitleForTile (QVTileGrid* grid, int index)
{
    const auto product = productForTile (grid, index);
    return product != nullptr ? product->title : juce::String();
}

juce::String QVSampleStoreTileGrid::getSubtitleForTile (QVTileGrid* grid, int index)
{
    const auto product = productForTile (grid, index);
    return product != nullptr ? product->publisherName : juce::String();
}

juce::String QVSampleStoreTileGrid::getDetailForTile (QVTileGrid* grid, int index)
{
    const auto product = productForTile (grid, index);

    if (product == nullptr)
        return {};

    // Only this exact text turns into "FREE"; other prices are shown as they are.
    return product->price == "$0.00" ? juce::String ("FREE") : product->price;
}

juce::Image QVSampleStoreTileGrid::getImageForTile (QVTileGrid* grid, int index)
{
    const auto product = productForTile (grid, index);

    if (product == nullptr)
        return {};

    if (product->image.isValid() && product->image.getWidth() > 0)
        return product->image;

    if (product->thumbnailUrl.isNotEmpty())
    {
        // The cover may arrive after the user paged away or left the store: then it finds
        // no tile, or no grid, and changes nothing.
        juce::WeakReference<QVSampleStoreTileGrid> weakGrid (this);
        // Held weakly, so the callback does not keep alive a product that has since been dropped
        // from the lists.
        std::weak_ptr<QVStoreProduct> weakProduct (product);

        product->getImageAsync (onlineManager.getMediaTaskRunner(), [weakGrid, weakProduct]
        {
            const auto arrived = weakProduct.lock();

            if (weakGrid == nullptr || arrived == nullptr)
                return;

            // The tile is looked up again by product, since paging, sorting or filtering may have
            // moved it since the load began.
            if (const auto tile = weakGrid->findTileOfProduct (*arrived); tile >= 0)
                weakGrid->refreshTile (tile);
        });
    }

    // Stands in until the cover arrives, and stays for a product without a thumbnail address.
    return QVStoreArt::getLoadingPlaceholder();
}

juce::Image QVSampleStoreTileGrid::getStatusBadge (const QVStoreProduct& product)
{
    // Tested first, so the question of an update comes up only for products with something
    // installed.
    if (product.installedLibraries.isEmpty())
        return QVStoreArt::getDownloadBadge();

    return product.isUpdateAvailable() ? QVStoreArt::getUpdateBadge() : QVStoreArt::getInstalledBadge();
}

juce::Image QVSampleStoreTileGrid::getLowerBadgeForTile (QVTileGrid* grid, int index)
{
    const auto product = productForTile (grid, index);
    return product != nullptr ? getStatusBadge (*product) : juce::Image();
}

juce::Image QVSampleStoreTileGrid::getUpperBadgeForTile (QVTileGrid*, int)
{
    return {};
}

//==============================================================================
void QVSampleStoreTileGrid::tileClicked (QVTileGrid* grid, Tile*, int index)
{
    if (grid != this || index < 0)
        return;

    const auto position = pageIndex * tilesPerPage + index;

    if (! juce::isPositiveAndBelow (position, shownProducts.size()))
        return;

    // Copied rather than referenced: a listener may cause a refresh that refills shownProducts,
    // and the product must survive the call. The checker ends the round if a listener deletes this
    // grid.
    const auto product = shownProducts[position];
    juce::Component::BailOutChecker checker (this);
    storeListeners.callChecked (checker, [this, &product] (Listener& l) { l.storeProductClicked (this, product); });
}

void QVSampleStoreTileGrid::applySearchText (const juce::String& text)
{
    if (text == searchText)
        return;

    searchText = text;
    refresh();
}

void QVSampleStoreTileGrid::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == &searchBox)
        applySearchText (editor.getText());
}

void QVSampleStoreTileGrid::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    // The text was normally applied while typing, and applySearchText ignores unchanged text, so
    // Return does not reset the page.
    if (&editor == &searchBox)
        applySearchText (editor.getText());
}

void QVSampleStoreTileGrid::buttonClicked (juce::Button* button)
{
    // The menus answer later, when the grid may already be gone; their callbacks test this
    // reference first.
    juce::WeakReference<QVSampleStoreTileGrid> weakThis (this);

    if (button == &sortButton)
    {
        rebuildSortFilterMenu();
        sortMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sortButton), [weakThis] (int id)
        {
            if (weakThis != nullptr)
                weakThis->applySortChoice (id);
        });
    }
    else if (button == &filterButton)
    {
        rebuildFilterMenu();
        filterMenu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filterButton), [weakThis] (int id)
        {
            if (weakThis != nullptr)
                weakThis->applyFilterChoice (id);
        });
    }
    else if (button == &loginButton)
    {
        juce::Component::BailOutChecker checker (this);
        // Listeners get the same call whether the button reads LOGIN or LOGOUT.
        storeListeners.callChecked (checker, [this] (Listener& l) { l.loginButtonClicked (this); });
    }
    else if (button == &refreshButton)
    {
        onlineManager.downloadProductList();
    }
    else if (button == &prevButton)
    {
        if (pageIndex > 0)
            setPage (pageIndex - 1);
    }
    else if (button == &nextButton)
    {
        if (pageIndex < getNumPages() - 1)
            setPage (pageIndex + 1);
    }
}

//==============================================================================
void QVSampleStoreTileGrid::resized()
{
    // The scroll bar's width is set aside even when no bar shows, so the columns do not shift when
    // it appears.
    const auto w = getWidth() - getViewport().getScrollBarThickness();
    const auto height = getHeight();

    // For w = 760 this gives 744 / 182 = 4 columns, each (760 - 30 - 42) / 4 = 172 wide. At least
    // one column is kept, which also avoids dividing by zero below.
    const auto columns = juce::jmax (1, (w - 16) / 182);
    setColumnCount (columns);
    setTileWidth ((w - 30 - 14 * (columns - 1)) / columns);

    const auto tileCount = QVTileGrid::getNumTiles();
    // Rounds up: 10 tiles in 4 columns need 13 / 4 = 3 rows. An empty grid keeps the height of one
    // row.
    const auto rows = tileCount == 0 ? 1 : (tileCount + columns - 1) / columns;
    const auto contentHeight = rows * (getTileWidth() + 74);

    scrollingContent.setBounds (0, 0, juce::jmax (0, w), contentHeight + 80);
    getTileContainer().setBounds (0, 50, juce::jmax (0, w), contentHeight + 30);
    // Called directly because setBounds triggers a layout only when the size changes, and the
    // tiles may differ while the size stays the same.
    getTileContainer().resized();
    // Leaves 44 pixels at the bottom for the page controls, which are 28 high with 8 free above
    // and below.
    getViewport().setBounds (0, 0, getWidth(), juce::jmax (0, height - 44));

    sortButton.setBounds (15, 10, 60, 30);
    filterButton.setBounds (89, 10, 60, 30);
    // The controls to the right are placed from the right edge, so the status text takes what
    // remains: it ends at w - 317, 14 before the login button, and shrinks to nothing at w = 480
    // or less.
    statusText.setBounds (163, 10, juce::jmax (0, w - 480), 30);
    loginButton.setBounds (w - 303, 10, 70, 30);
    refreshButton.setBounds (w - 219, 10, 30, 30);
    searchBox.setBounds (w - 175, 10, 160, 30);

    const auto y = height - 36;
    prevButton.setBounds (15, y, 80, 28);
    nextButton.setBounds (getWidth() - 95, y, 80, 28);
    pageLabel.setBounds (prevButton.getRight() + 4, y, juce::jmax (0, nextButton.getX() - 4 - (prevButton.getRight() + 4)), 28);
}
