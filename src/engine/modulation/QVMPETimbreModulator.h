#pragma once

#include "engine/modulation/QVMPEExpressionModulator.h"

// The `mpeTimbre` modulator: follows the note's MPE timbre. Every note start forgets the
// previous note, so the new note's first timbre value takes effect at once.
class QVMPETimbreModulator : public QVMPEExpressionModulator
{
public:
    QVMPETimbreModulator (QVModulatorSet& owner, const juce::ValueTree& element);

    void noteStarted() override  { reset(); }
    void reset() override        { hasInput = false; }
};
