/*
 * Links the store's tile grid to the online manager and to the dialogs. The manager's list change
 * refills the grid, and a click in the grid opens the product's detail dialog, the login dialog or
 * logs out. releaseProducts and productListChanged form a pair: the first saves page and scroll
 * position and empties the grid, the second puts them back if restoreViewOnNextUpdate was set in
 * between.
 */
#include "online/ui/QVSampleStoreBrowser.h"

#include "online/QVStoreProduct.h"
#include "online/ui/QVLoginModal.h"
#include "online/ui/QVSampleStoreLibraryDetailModal.h"
#include "ui/foundation/QVModalManager.h"

#include "ui/foundation/QVScreenOwner.h"
#include "online/QVOnlineManager.h"

// The online manager is dereferenced here and must not be null. The screen owner and the modal
// manager may be null, and then no dialog opens.
QVSampleStoreBrowser::QVSampleStoreBrowser (QVScreenOwner* owner, QVOnlineManager* manager, QVModalManager* dialogs,
                                            QVStorePageHost* browser)
    : processor (owner),
      onlineManager (manager),
      modalManager (dialogs),
      libraryBrowser (browser),
      tileGrid (*manager)
{
    tileGrid.addStoreListener (this);
    onlineManager->addListener (this);
    addAndMakeVisible (tileGrid);
}

QVSampleStoreBrowser::~QVSampleStoreBrowser()
{
    onlineManager->removeListener (this);
    tileGrid.removeStoreListener (this);
    detailModal.reset();
}

void QVSampleStoreBrowser::storeProductClicked (QVSampleStoreTileGrid* grid, std::shared_ptr<QVStoreProduct> product)
{
    if (grid != &tileGrid || product == nullptr || modalManager == nullptr || processor == nullptr)
        return;

    detailModal = std::make_shared<QVSampleStoreLibraryDetailModal> (*processor, libraryBrowser, std::move (product));

    // The upper bound first, then the lower one; halves round to even.
    const auto size = [] (int managerSize, int lower, int upper)
    {
        // For example 800 gives 720 as a width, 1200 gives 1080 and is cut to 1000, and 500 gives
        // 450 and is raised to 550.
        return juce::jmax (lower, juce::jmin (upper, (int) std::nearbyint (0.9 * managerSize)));
    };

    modalManager->showModal (detailModal, size (modalManager->getWidth(), 550, 1000), size (modalManager->getHeight(), 340, 720), true);
}

void QVSampleStoreBrowser::loginButtonClicked (QVSampleStoreTileGrid* grid)
{
    if (grid != &tileGrid)
        return;

    // One button serves both ways: it logs out while an account is signed in and otherwise asks
    // for a login.
    if (onlineManager->isLoggedIn())
    {
        onlineManager->logout();
        return;
    }

    if (modalManager != nullptr && processor != nullptr)
        QVLoginModal::show (*processor, *modalManager, false);
}

void QVSampleStoreBrowser::productListChanged()
{
    tileGrid.pageIndex = 0;
    auto products = onlineManager->getProducts();
    // The swap leaves the grid's old list in the local array, which lets go of it when this method
    // returns.
    tileGrid.allProducts.swapWith (products);

    tileGrid.refresh();
    tileGrid.updateLoginStatus();
    tileGrid.resized();

    if (! restoreViewOnNextUpdate)
        return;

    // Cleared at once, so the next list change starts at the first page again.
    restoreViewOnNextUpdate = false;

    // Set directly, not through setPage: no picture is dropped and the view is not first
    // scrolled to the top. A catalogue that shrank meanwhile shows its last page.
    tileGrid.pageIndex = juce::jlimit (0, tileGrid.getNumPages() - 1, savedPage);
    tileGrid.updateContent();
    tileGrid.resized();
    tileGrid.updatePageControls();
    // Comes last because a viewport limits the position to its content's size, which the calls
    // above have to settle first.
    tileGrid.getViewport().setViewPosition (0, savedScrollY);
}

void QVSampleStoreBrowser::releaseProducts()
{
    // Both values are read before the grid is emptied, since the page index is reset next and an
    // empty grid has nothing to scroll.
    savedPage = tileGrid.pageIndex;
    tileGrid.pageIndex = 0;
    savedScrollY = tileGrid.getViewport().getViewPositionY();

    juce::Array<std::shared_ptr<QVStoreProduct>> none;
    tileGrid.allProducts.swapWith (none);
    tileGrid.refresh();
    tileGrid.updateLoginStatus();

    // The manager keeps its product list; only the pictures are released.
    for (const auto& product : onlineManager->getProducts())
        if (product != nullptr)
            product->releaseImage();
}

void QVSampleStoreBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void QVSampleStoreBrowser::resized()
{
    tileGrid.setBounds (getLocalBounds());
}
