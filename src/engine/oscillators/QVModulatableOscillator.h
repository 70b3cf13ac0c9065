#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/oscillators/QVOscillator.h"

// An oscillator whose parameters the voice's modulation frames move: an output concerns it
// when its type is general, its level is the caller's, its parameter one the kind reads, and
// its target addresses the caller's group, effect index and tags.
class QVModulatableOscillator : public QVOscillator
{
public:
    static constexpr int generalType = 6;

    // Whether the block's modulation can change this oscillator.
    virtual bool isModulated (const QVModulationData& data, int level, int groupIndex, int effectIndex,
                              const int* tags, int numTags) const = 0;

    // Applies one 64-sample frame to the oscillator's parameters.
    virtual void applyModulation (const QVModulationData::Frame& frame, int level, int groupIndex, int effectIndex,
                                  const int* tags, int numTags) = 0;

    QVModulatableOscillator* asModulatable() noexcept override  { return this; }

protected:
    // Whether the data has a target of this level and parameter for the caller.
    static bool targets (const QVModulationData& data, int parameter, int level, int groupIndex, int effectIndex,
                         const int* tags, int numTags) noexcept;
};
