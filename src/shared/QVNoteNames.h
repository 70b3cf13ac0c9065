#pragma once

#include <juce_core/juce_core.h>

// Note names with the program's octave convention: middle C (MIDI note 60) is "C3",
// so note 0 is "C-2" and note 127 is "G8". Sharps are written "#", flats "b".

// The note's name with its octave, e.g. 61 -> "C#3"; an empty string outside 0..127.
juce::String midiNoteToName (int note);

// Reads a note name with an optional octave ("C3", "db3", " A 2 ", "F#" = octave 1) or,
// when the text starts with a digit or "-", a plain note number. An empty name stands for
// C (" 3" is 60). Returns -1 for an unknown name. The result is not limited to 0..127.
int noteNameToMidiNote (const juce::String& text);
