#pragma once

#include <juce_data_structures/juce_data_structures.h>

class QVInstrument;

// Opens the audio files of these `sample` zones now, on the calling thread, instead of
// when the sample-loading thread reaches them. A tool that reads a zone's audio right after
// the zone was added (levelling the notes a generator has just written, the first-drop
// wizard's chain on the zones just dropped) would otherwise find it not loaded yet and skip
// it. Opening maps the file once; the loading thread later finds it open and only prepares
// the zone for playback. Zones without a sound or whose file cannot be opened are left as
// they are. Message thread.
void openZoneAudioNow (QVInstrument& instrument, const juce::Array<juce::ValueTree>& zones);
