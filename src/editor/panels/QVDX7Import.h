#pragma once

#include "editor/panels/QVDX7Voice.h"

#include <juce_data_structures/juce_data_structures.h>

// Turns oscillator zones into six-operator FM oscillators playing a DX7 voice, written as
// the attributes the FM oscillator reads. Message thread only.
namespace QVDX7
{
    // The operator's output level 0-127 as a linear gain (1.0 at 99 and above), rounded to
    // four decimals.
    double operatorLevel (int outputLevel);

    // The operator (1-6) that carries the feedback loop of the algorithm (1-32).
    int feedbackOperator (int algorithm);

    // The feedback 0-7 as the oscillator's amount: 0 for none, else 2^(feedback - 7).
    double feedbackAmount (int feedback);

    // As one undo step "Import DX7 patch": drops every "fm..." attribute of each zone, then
    // writes the voice (waveform "fm6op", the algorithm, a flat amplifier envelope and the six
    // operators).
    void applyVoice (const juce::Array<juce::ValueTree>& zones, const QVDX7Voice& voice, juce::UndoManager& undoManager);
}
