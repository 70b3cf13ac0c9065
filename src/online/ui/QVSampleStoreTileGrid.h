#pragma once

#include "online/ui/QVTileGrid.h"
#include "online/QVOnlineManager.h"
#include "ui/foundation/QVOutlineButton.h"

#include <memory>

class QVStoreProduct;

// The store page's body: a row of controls (SORT, FILTER, the account sentence,
// LOGIN/LOGOUT, a refresh icon, a search box) over a paged grid of product tiles, 30 a page,
// and the page controls below. Its owner hands it the whole product list; the grid filters
// it by publisher and search text, sorts it, cuts it into pages and fills its tiles as its
// own model. Covers are fetched only for the page shown and dropped when the user pages away.
// Message thread only.
class QVSampleStoreTileGrid : public QVTileGrid,
                              public QVTileGrid::Model,
                              public juce::TextEditor::Listener,
                              public juce::Button::Listener,
                              public QVTileGrid::Listener,
                              public QVOnlineManager::Listener
{
public:
    static constexpr int tilesPerPage = 30;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void storeProductClicked (QVSampleStoreTileGrid* grid, std::shared_ptr<QVStoreProduct> product) = 0;
        virtual void loginButtonClicked (QVSampleStoreTileGrid* grid) = 0;
    };

    explicit QVSampleStoreTileGrid (QVOnlineManager& onlineManager);
    ~QVSampleStoreTileGrid() override;

    void addStoreListener (Listener* listener)     { storeListeners.add (listener); }
    void removeStoreListener (Listener* listener)  { storeListeners.remove (listener); }

    // Filters and sorts allProducts into shownProducts from the first page, refills the
    // tiles, lays out and updates the page controls. The view is not scrolled.
    void refresh();

    // Drops the covers of the page shown, then shows the page from the top.
    void setPage (int page);

    // The account sentence (and why the catalogue could not be loaded, when it could not)
    // and the LOGIN/LOGOUT caption.
    void updateLoginStatus();

    void rebuildSortFilterMenu();
    void rebuildFilterMenu();

    // "< PREV", "NEXT >" and "Page n of m".
    void updatePageControls();

    // The number of pages of shownProducts (at least 1).
    int getNumPages() const noexcept;

    // The tile showing the product, or -1 when none on this page does.
    int findTileOfProduct (const QVStoreProduct& product) const;
    int findTileOfProduct (const juce::String& productId) const;

    // Applies a menu's choice as if the user picked it.
    void applySortChoice (int id);
    void applyFilterChoice (int id);

    //==============================================================================
    // QVTileGrid::Model
    int getNumTiles (QVTileGrid* grid) override;
    juce::String getTitleForTile (QVTileGrid* grid, int index) override;
    juce::String getSubtitleForTile (QVTileGrid* grid, int index) override;
    juce::String getDetailForTile (QVTileGrid* grid, int index) override;
    juce::Image getImageForTile (QVTileGrid* grid, int index) override;
    juce::Image getLowerBadgeForTile (QVTileGrid* grid, int index) override;   // the status badge
    juce::Image getUpperBadgeForTile (QVTileGrid* grid, int index) override;   // none

    // The status badge of a product: download, update or installed.
    static juce::Image getStatusBadge (const QVStoreProduct& product);

    // QVTileGrid::Listener
    void tileClicked (QVTileGrid* grid, Tile* tile, int index) override;

    // juce::TextEditor::Listener
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

    // juce::Button::Listener
    void buttonClicked (juce::Button* button) override;

    // QVOnlineManager::Listener
    void loggedIn() override                          { updateLoginStatus(); }
    void loginFailed (const juce::String&) override   { updateLoginStatus(); }
    void loggedOut() override                         { updateLoginStatus(); }

    // A catalogue that could not be loaded is said under the account sentence until the
    // next one arrives.
    void productListDownloadFailed (const juce::String& message) override;
    void productListChanged() override;

    void resized() override;

    //==============================================================================
    juce::Array<std::shared_ptr<QVStoreProduct>> allProducts;
    juce::Array<std::shared_ptr<QVStoreProduct>> shownProducts;
    int pageIndex = 0;
    int sortId = -7;
    juce::String publisherFilter;
    juce::StringArray publishers;
    juce::String searchText;

    juce::TextEditor& getSearchBox() noexcept        { return searchBox; }
    juce::TextEditor& getStatusText() noexcept       { return statusText; }
    juce::Button& getSortButton() noexcept           { return sortButton; }
    juce::Button& getFilterButton() noexcept         { return filterButton; }
    juce::Button& getLoginButton() noexcept          { return loginButton; }
    juce::Button& getRefreshButton() noexcept        { return refreshButton; }
    juce::Button& getPrevButton() noexcept           { return prevButton; }
    juce::Button& getNextButton() noexcept           { return nextButton; }
    juce::Label& getPageLabel() noexcept             { return pageLabel; }
    juce::PopupMenu& getSortMenu() noexcept          { return sortMenu; }
    juce::PopupMenu& getFilterMenu() noexcept        { return filterMenu; }

private:
    std::shared_ptr<QVStoreProduct> productForTile (QVTileGrid* grid, int index) const;
    void applySearchText (const juce::String& text);

    juce::ListenerList<Listener> storeListeners;
    QVOnlineManager& onlineManager;
    juce::String catalogueProblem;

    // What the viewport scrolls: the row of controls over the tile container.
    juce::Component scrollingContent;

    juce::TextEditor searchBox { "search" };
    QVOutlineButton sortButton { "SORT" }, filterButton { "FILTER" }, loginButton { "LOGIN" };
    juce::TextEditor statusText;
    juce::ImageButton refreshButton;
    juce::PopupMenu sortMenu, filterMenu;
    QVOutlineButton prevButton { "< PREV" }, nextButton { "NEXT >" };
    juce::Label pageLabel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVSampleStoreTileGrid)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleStoreTileGrid)
};
