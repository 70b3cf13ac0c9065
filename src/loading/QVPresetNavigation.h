#pragma once

#include "loading/QVFileManager.h"

// Steps through the presets of the current library (next, previous, by index) and says
// whether a store product is the one loaded. The file manager owns it; message thread.
class QVPresetNavigation
{
public:
    explicit QVPresetNavigation (QVFileManager& owner) noexcept : fileManager (owner) {}

    int indexOfCurrentPreset() const;
    void findNextPreset();
    void findPreviousPreset();
    juce::File findAdjacentPreset (const juce::URL& from, bool next);
    void loadLibraryPresetAtIndex (int n);
    bool isCurrentlyLoadedProduct (const juce::String& productId);

private:
    QVFileManager& fileManager;

    JUCE_DECLARE_NON_COPYABLE (QVPresetNavigation)
};
