#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVAudioProcessor;
class QVAudioProcessorEditor;
class QVModalManager;
class QVOnlineManager;

// The library screen. For now an empty screen at its place in the editor: the file browser
// and the store page come with their own work. Message thread only.
class QVLibraryBrowser : public juce::Component
{
public:
    QVLibraryBrowser (QVAudioProcessor& processor, QVAudioProcessorEditor& editor, QVModalManager& modalManager,
                      QVOnlineManager& onlineManager);

    // The screen is about to be left: the store page lets go of its products and pictures.
    void releaseStoreProducts() {}

    // The screen is shown: the store page re-reads the product list and the file browser
    // its folders.
    void refreshForShow() {}

private:
    QVAudioProcessor& processor;
    QVAudioProcessorEditor& editor;
    QVModalManager& modalManager;
    QVOnlineManager& onlineManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVLibraryBrowser)
};
