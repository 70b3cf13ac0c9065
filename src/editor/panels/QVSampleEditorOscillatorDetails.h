#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The settings of the selected oscillator zones. For now it keeps the zones it edits; its
// fields come with the zone panels.
class QVSampleEditorOscillatorDetails : public juce::Component
{
public:
    // The height the inspector gives the panel: 8, as a sectioned panel without rows.
    int getContentHeight() const noexcept  { return 8; }

    void setZones (const juce::Array<juce::ValueTree>& newZones)  { zones = newZones; }
    void clearZones()                                             { zones.clear(); }

    std::function<void()> onLayoutChanged;

private:
    juce::Array<juce::ValueTree> zones;
};
