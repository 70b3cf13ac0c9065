#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The built-in starting point for a preset's sound and controls: a lowpass, chorus and
// reverb chain appended to the preset's effects, and one "main" tab of seven knobs (the
// amplitude envelope's attack, decay, sustain and release, the chorus mix, a tone control
// on the lowpass and the reverb level) appended to its performance interface.

// Appends the standard effects and the tab of knobs to the preset tree, creating the
// "effects" and "ui" elements when missing. Of the interface's "width", "height" and
// "bgImage" only those the preset lacks are set. Nothing already there is changed or
// removed, so applying it twice gives two sets. The knobs control the three effects just
// added, wherever they land in the chain. Every change goes through the undo manager
// (which may be null).
void applyStandardControlsAndEffects (juce::ValueTree& presetTree, juce::UndoManager* undoManager);
