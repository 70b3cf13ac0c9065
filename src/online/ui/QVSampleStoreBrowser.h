#pragma once

#include "online/QVOnlineManager.h"
#include "online/ui/QVSampleStoreTileGrid.h"

#include <memory>

class QVScreenOwner;
class QVStorePageHost;
class QVModalManager;
class QVSampleStoreLibraryDetailModal;

// The library screen's store page: feeds the product grid the online manager's product
// list, opens a product's detail dialog or the login dialog on the grid's requests, and
// lets go of the product pictures while the library screen is hidden, coming back on the
// same page and scroll position. Message thread only.
class QVSampleStoreBrowser : public juce::Component,
                             public QVSampleStoreTileGrid::Listener,
                             public QVOnlineManager::Listener
{
public:
    QVSampleStoreBrowser (QVScreenOwner* processor, QVOnlineManager* onlineManager, QVModalManager* modalManager,
                          QVStorePageHost* libraryBrowser);
    ~QVSampleStoreBrowser() override;

    void storeProductClicked (QVSampleStoreTileGrid* grid, std::shared_ptr<QVStoreProduct> product) override;
    void loginButtonClicked (QVSampleStoreTileGrid* grid) override;

    // Shows the manager's product list from the first page (or, once after
    // releaseProducts, from the saved page and scroll position).
    void productListChanged() override;

    // Empties the grid, remembering its page and scroll position, and frees the pictures.
    void releaseProducts();

    void paint (juce::Graphics& g) override;
    void resized() override;

    QVSampleStoreTileGrid& getTileGrid() noexcept  { return tileGrid; }
    std::shared_ptr<QVSampleStoreLibraryDetailModal> getDetailModal() const  { return detailModal; }

    bool restoreViewOnNextUpdate = false;

private:
    QVScreenOwner* processor;
    QVOnlineManager* onlineManager;
    QVModalManager* modalManager;
    QVStorePageHost* libraryBrowser;
    QVSampleStoreTileGrid tileGrid;
    std::shared_ptr<QVSampleStoreLibraryDetailModal> detailModal;
    int savedPage = 0;
    int savedScrollY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleStoreBrowser)
};
