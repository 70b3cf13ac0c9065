#pragma once

#include "model/QVSamplerSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The settings of the selected sample zones. For now it keeps the zones it edits; its
// fields come with the zone panels.
class QVSampleEditorSampleDetails : public juce::Component
{
public:
    // The height the inspector gives the panel: 8, as a sectioned panel without rows.
    int getContentHeight() const noexcept  { return 8; }

    void setZones (const juce::Array<juce::ValueTree>& newZones, QVSamplerSound* firstSound)
    {
        zones = newZones;
        sound = firstSound;
    }

    void clearZones()
    {
        zones.clear();
        sound = nullptr;
    }

    void refreshField (const juce::Identifier& property)  { juce::ignoreUnused (property); }

    const juce::Array<juce::ValueTree>& getZones() const noexcept  { return zones; }
    QVSamplerSound* getSound() const noexcept                      { return sound.get(); }

    // Called when a file is picked while no zone is edited.
    std::function<void()> onCreateZone;
    std::function<void()> onLayoutChanged;

private:
    juce::Array<juce::ValueTree> zones;
    QVSamplerSound::Ptr sound;
};
