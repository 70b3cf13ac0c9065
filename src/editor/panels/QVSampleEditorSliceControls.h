#pragma once

#include "model/QVSamplerSound.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The slice controls of the sample details: for now what the waveform view reads of them,
// the slice positions of the edited sound; the controls themselves come with the zone panels.
// Message thread only.
class QVSampleEditorSliceControls : public juce::Component
{
public:
    // Given by the sample details: the value a property has on the edited zones.
    std::function<juce::var (const juce::Identifier&)> readProperty;

    void setSound (QVSamplerSound* newSound)  { sound = newSound; }
    QVSamplerSound* getSound() const noexcept  { return sound.get(); }

    // A copy of the edited sound's slice positions (empty without a sound or a slice table).
    // hasSlicesAttribute tells whether the edited zones carry a `slices` text that is not
    // blank; without a way to read the zones it is false.
    std::vector<int> getSlicePositions (bool& hasSlicesAttribute) const;

private:
    QVSamplerSound::Ptr sound;
};
