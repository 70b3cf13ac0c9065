#pragma once

#include "model/QVIdentifiers.h"
#include "model/QVSamplerSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The range bar of the selected zones (root, low and high note, low and high velocity).
// For now it keeps the zones it edits, re-points a zone at a processed copy of its sample,
// and notes the batch tools it is asked to run; its fields and the tools come with the zone
// panels. Writers that act on its behalf leave it out of their change notifications, as it
// refreshes its own fields when told.
class QVSampleEditorRegionEditBar : public juce::Component,
                                    public juce::ValueTree::Listener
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

    const juce::Array<juce::ValueTree>& getZones() const noexcept                    { return zones; }
    const juce::ReferenceCountedArray<QVSamplerSound>& getSounds() const noexcept     { return zoneSounds; }

    // The editor's undo manager, for the bar's own edits.
    juce::UndoManager* undoManager = nullptr;

    // Points the zone at a new file made from its sample from `frameOffset` on: the new
    // `path`, no `start` or `end`, the loop points moved back by the offset. One undoable edit.
    void useTruncatedCopy (juce::ValueTree zone, const juce::File& newFile, int frameOffset)
    {
        zone.setPropertyExcludingListener (this, QVIdentifiers::path, newFile.getFullPathName(), undoManager);
        zone.removeProperty (QVIdentifiers::start, undoManager);
        zone.removeProperty (QVIdentifiers::end, undoManager);

        for (const auto* property : { &QVIdentifiers::loopStart, &QVIdentifiers::loopEnd })
            if (zone.hasProperty (*property))
                zone.setPropertyExcludingListener (this, *property, juce::jmax (0, (int) zone.getProperty (*property) - frameOffset),
                                                   undoManager);
    }

    void runPitchDetection (std::function<void()> completion)     { note ("runPitchDetection"); if (completion) completion(); }
    void runLoopDetection (std::function<void()> completion)      { note ("runLoopDetection"); if (completion) completion(); }
    void setRootNotesFromFileMetadata()                          { note ("setRootNotesFromFileMetadata"); }
    void readLoopPointsFromFileMetadata()                        { note ("readLoopPointsFromFileMetadata"); }
    void balanceVolumes()                                        { note ("balanceVolumes"); }
    void setVelocityLayersFromLoudness()                         { note ("setVelocityLayersFromLoudness"); }
    void snapLoopPointsToZeroCrossings()                         { note ("snapLoopPointsToZeroCrossings"); }
    void autoSuggestCrossfadeLength()                            { note ("autoSuggestCrossfadeLength"); }

    // The tools asked for, oldest first, until the real ones come.
    juce::StringArray toolCalls;

private:
    void note (const juce::String& call)  { toolCalls.add (call); }

    juce::Array<juce::ValueTree> zones;
    juce::ReferenceCountedArray<QVSamplerSound> zoneSounds;
};
