#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The waveform an oscillator zone plays: its own `waveform`, else its group's, else the
// `groups` element's, else "sine".
juce::String getEffectiveWaveform (const juce::ValueTree& oscillatorZone);

// The name a waveform value is shown under ("Sine" for values it does not know).
juce::String waveformDisplayName (const juce::String& waveform);
