#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVAudioProcessor;
class QVAudioProcessorEditor;
class QVModalManager;

// The preset editor screen. For now an empty screen at its place in the editor, with the
// calls the editor window makes; its lists, panels and tools come with their own work.
// Message thread only.
class QVSampleEditor : public juce::Component
{
public:
    QVSampleEditor (QVAudioProcessor& processor, QVAudioProcessorEditor& editor, QVModalManager& modalManager);

    // Leaves the preset editor: hides it and shows the player.
    void backToPlayer();

    // Refreshes the header (file name, save highlight, undo and redo).
    void updateHeader() {}

    // Empties the key map's zone selection, then refreshes the zone list and selects its
    // first row when it has one.
    void resetZoneSelection() {}

private:
    QVAudioProcessor& processor;
    QVAudioProcessorEditor& editor;
    QVModalManager& modalManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditor)
};
