#pragma once

#include "online/ui/QVSampleStoreBrowser.h"
#include "ui/foundation/QVLabel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVAudioProcessor;
class QVAudioProcessorEditor;
class QVModalManager;
class QVOnlineManager;

// The library screen: a back button, the title "SAMPLE LIBRARIES" and tabbed pages. For now
// it holds the store page only; the file browser comes with its own work. Message thread
// only.
class QVLibraryBrowser : public juce::Component,
                         public juce::Button::Listener
{
public:
    QVLibraryBrowser (QVAudioProcessor& processor, QVAudioProcessorEditor& editor, QVModalManager& modalManager,
                      QVOnlineManager& onlineManager);
    ~QVLibraryBrowser() override;

    // The screen is about to be left: the store page lets go of its products and pictures.
    void releaseStoreProducts();

    // The screen is shown: the login and catalogue are refreshed when due and the store page
    // shows the product list again where the user left it.
    void refreshForShow();

    // Refills the store tile showing the product, if the page shown has one.
    void refreshStoreTile (const juce::String& productId);

    // Back to the player.
    void showMainViewScreen();

    QVSampleStoreBrowser& getStoreBrowser() noexcept  { return storeBrowser; }
    juce::TabbedComponent& getTabs() noexcept          { return tabs; }

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    QVAudioProcessor& processor;
    QVAudioProcessorEditor& editor;
    QVModalManager& modalManager;
    QVOnlineManager& onlineManager;

    juce::ImageButton backButton;
    QVLabel title;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    QVSampleStoreBrowser storeBrowser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLibraryBrowser)
};
