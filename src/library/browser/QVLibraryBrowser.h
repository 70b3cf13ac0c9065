#pragma once

#include "library/browser/QVFileBrowser.h"
#include "online/ui/QVSampleStoreBrowser.h"
#include "online/ui/QVStorePageHost.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVScreenHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenOwner;
class QVModalManager;
class QVOnlineManager;

// The library screen: a back button, the title "SAMPLE LIBRARIES" and two tabbed pages, the
// store ("SAMPLE STORE", shown first) and the installed libraries ("FILE BROWSER"). What the
// user opens from the file browser is loaded here, and a load that succeeds returns to the
// player. Message thread only.
class QVLibraryBrowser : public juce::Component,
                         public juce::Button::Listener,
                         public QVFileBrowser::Listener,
                         public QVStorePageHost
{
public:
    QVLibraryBrowser (QVScreenOwner& processor, QVScreenHost& window, QVModalManager& modalManager,
                      QVOnlineManager& onlineManager);
    ~QVLibraryBrowser() override;

    // The screen is about to be left: the store page lets go of its products and pictures.
    void releaseStoreProducts();

    // The screen is shown: the login and catalogue are refreshed when due, the store page
    // shows the product list again where the user left it and the file browser's tree is
    // rebuilt from disk.
    void refreshForShow();

    // Refills the store tile showing the product, if the page shown has one.
    void refreshStoreTile (const juce::String& productId) override;

    // Back to the player.
    void showMainViewScreen() override;

    QVSampleStoreBrowser& getStoreBrowser() noexcept  { return storeBrowser; }
    QVFileBrowser& getFileBrowser() noexcept          { return fileBrowser; }
    juce::TabbedComponent& getTabs() noexcept          { return tabs; }
    juce::ImageButton& getBackButton() noexcept        { return backButton; }
    QVLabel& getTitle() noexcept                       { return title; }

    static constexpr const char* loadFailedMessage = "Unable to load this sample library.";

    void buttonClicked (juce::Button* button) override;

    // The file browser's requests: the record's URL is tried first, then the file the tree
    // shows; when neither loads the user is told.
    void loadSampleLibrary (const juce::File& library, const QVSampleLibraryRecord& record) override;
    void loadPreset (const juce::File& preset, const QVPresetRecord& record) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    QVScreenOwner& processor;
    QVScreenHost& editor;
    QVModalManager& modalManager;
    QVOnlineManager& onlineManager;

    juce::ImageButton backButton;
    QVLabel title;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    QVSampleStoreBrowser storeBrowser;
    QVFileBrowser fileBrowser;

    void loadFromBrowser (const juce::URL& recordedUrl, const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLibraryBrowser)
};
