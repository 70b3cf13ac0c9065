#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QVAudioProcessor;
class QVAudioProcessorEditor;
class QVModalManager;

// The player screen. For now an empty screen at its place in the editor: the header, the
// performance interface and the keyboard come with their own work. Message thread only.
class QVMainViewScreen : public juce::Component
{
public:
    QVMainViewScreen (QVAudioProcessor& processor, QVAudioProcessorEditor& editor, QVModalManager& modalManager);

    // Whether the player shows its bare-bones layout, whose design size is always 812 x 375.
    bool isBarebonesLayout() const noexcept  { return false; }

    // Builds the preset's performance interface again; nothing to build yet.
    void rebuildPerformanceView() {}

private:
    QVAudioProcessor& processor;
    QVAudioProcessorEditor& editor;
    QVModalManager& modalManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVMainViewScreen)
};
