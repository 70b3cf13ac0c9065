#pragma once

#include "model/QVSamplerSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The range bar of the selected zones (root, low and high note, low and high velocity).
// For now it keeps the zones it edits; its fields come with the zone panels.
class QVSampleEditorRegionEditBar : public juce::Component
{
public:
    // The height the inspector gives the panel: 8, as a sectioned panel without rows.
    int getContentHeight() const noexcept  { return 8; }

    void setZones (const juce::Array<juce::ValueTree>& newZones, const juce::ReferenceCountedArray<QVSamplerSound>& sounds)
    {
        zones = newZones;
        zoneSounds = sounds;
    }

    void clearZones()
    {
        zones.clear();
        zoneSounds.clear();
    }

    void refreshRangeField (const juce::Identifier& property)  { juce::ignoreUnused (property); }

    const juce::Array<juce::ValueTree>& getZones() const noexcept  { return zones; }

private:
    juce::Array<juce::ValueTree> zones;
    juce::ReferenceCountedArray<QVSamplerSound> zoneSounds;
};
