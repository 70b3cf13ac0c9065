#pragma once

#include "engine/modulation/QVMPEExpressionModulator.h"

// The `mpePressure` modulator: follows the note's MPE pressure. A note start does not
// restart it, so a modulator kept for the next note glides on from the last value.
class QVMPEPressureModulator : public QVMPEExpressionModulator
{
public:
    QVMPEPressureModulator (QVModulatorSet& owner, const juce::ValueTree& element);

    void noteStarted() override  { reset(); }
    void reset() override        {}
};
