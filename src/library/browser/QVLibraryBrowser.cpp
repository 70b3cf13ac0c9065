/*
 * Joins the store page and the file browser under one tab bar and turns a request from the file
 * browser into a load. Both load callbacks meet in loadFromBrowser, which tries up to two places
 * and then either leaves the screen or shows a message. The constructor registers this object with
 * the back button and the file browser, and the destructor takes it off both. The objects passed
 * in are held by reference, so they must outlive this one.
 */
#include "library/browser/QVLibraryBrowser.h"

#include "ui/foundation/QVScreenOwner.h"
#include "library/database/QVDatabase.h"
#include "loading/QVFileManager.h"
#include "online/QVOnlineManager.h"
#include "online/ui/QVStoreArt.h"
#include "ui/foundation/QVDialogArt.h"
#include "ui/foundation/QVModalManager.h"

QVLibraryBrowser::QVLibraryBrowser (QVScreenOwner& owner, QVScreenHost& editorToUse, QVModalManager& dialogs,
                                    QVOnlineManager& manager)
    : processor (owner),
      editor (editorToUse),
      modalManager (dialogs),
      onlineManager (manager),
      storeBrowser (&owner, &manager, &dialogs, this),
      fileBrowser (dialogs, owner.getDatabase(), owner.getFileManager())
{
    setName ("QVLibraryBrowser");

    const auto clear = juce::Colours::transparentBlack;
    const auto arrow = QVStoreArt::getBackArrow();
    // One picture serves all three states and only its opacity changes: 1.0 at rest, 0.8 under the
    // mouse, 0.3 while pressed.
    backButton.setImages (false, true, true, arrow, 1.0f, clear, arrow, 0.8f, clear, arrow, 0.3f, clear);
    backButton.addListener (this);
    addAndMakeVisible (backButton);

    QVDialogArt::styleTitle (title, 25.0f);
    title.setText ("SAMPLE LIBRARIES", juce::dontSendNotification);
    addAndMakeVisible (title);

    // False leaves the page owned by this object; with true the tab component would delete a
    // member.
    tabs.addTab ("SAMPLE STORE", juce::Colours::white, &storeBrowser, false, 0);
    tabs.addTab ("FILE BROWSER", juce::Colours::white, &fileBrowser, false, 2);
    addAndMakeVisible (tabs);

    fileBrowser.refreshTree();
    fileBrowser.addListener (this);
}

QVLibraryBrowser::~QVLibraryBrowser()
{
    backButton.removeListener (this);
    fileBrowser.removeListener (this);
    storeBrowser.releaseProducts();
    // The pages are declared after the tabs and so are destroyed before them; clearing takes them
    // off while they still exist.
    tabs.clearTabs();
}

void QVLibraryBrowser::releaseStoreProducts()
{
    storeBrowser.releaseProducts();
}

void QVLibraryBrowser::refreshForShow()
{
    // Set before productListChanged is called below, so that this update already finds it.
    storeBrowser.restoreViewOnNextUpdate = true;
    onlineManager.refreshTokenAndDownloadCatalogIfNeeded();
    storeBrowser.productListChanged();
    fileBrowser.refreshTree();
}

void QVLibraryBrowser::refreshStoreTile (const juce::String& productId)
{
    auto& grid = storeBrowser.getTileGrid();

    // A negative index means that no tile on show belongs to the product.
    if (const auto tile = grid.findTileOfProduct (productId); tile >= 0)
        grid.refreshTile (tile);
}

void QVLibraryBrowser::showMainViewScreen()
{
    editor.showMainViewScreen();
}

void QVLibraryBrowser::loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record)
{
    loadFromBrowser (record.file_url, library);
}

void QVLibraryBrowser::loadPreset (const juce::File& preset, const QVPresetRecord& record)
{
    loadFromBrowser (record.file_url, preset);
}

void QVLibraryBrowser::loadFromBrowser (const juce::URL& recordedUrl, const juce::File& file)
{
    auto& fileManager = processor.getFileManager();

    // The recorded place may be out of date; the tree shows where the file is now.
    if (recordedUrl.toString (false).isNotEmpty()
        && fileManager.loadLibraryOrPresetFromUrl (recordedUrl, false, false, QVFileManager::LoadState::userRequest).loaded)
    {
        showMainViewScreen();
        return;
    }

    if (fileManager.loadLibraryOrPresetFromUrl (juce::URL (file), false, false, QVFileManager::LoadState::userRequest).loaded)
        showMainViewScreen();
    else
        modalManager.showMessage (loadFailedMessage);
}

void QVLibraryBrowser::buttonClicked (juce::Button* button)
{
    if (button == &backButton)
        showMainViewScreen();
}

void QVLibraryBrowser::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void QVLibraryBrowser::resized()
{
    backButton.setBounds (10, 10, 46, 36);
    title.setBounds ((getWidth() - 200) / 2, 10, 200, 36);
    // The top edge is the header's end, 10 + 36 = 46, and 56 adds the lower margin of 10: a screen
    // of 800 by 600 gives tabs of 780 by 544. The limit at 0 prevents negative sizes.
    tabs.setBounds (10, 46, juce::jmax (0, getWidth() - 20), juce::jmax (0, getHeight() - 56));
}
