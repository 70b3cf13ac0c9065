#pragma once

#include "engine/modulation/QVModulationData.h"
#include "engine/modulation/QVModulatorSet.h"

#include <memory>

// The global modulators one state of the preset plays, with the data they write each block.
// The set is made whole on the message thread and reaches the audio thread only inside a
// published state, so a block never waits for a rebuild nor sees one half done; a state
// published for another reason keeps the same set, with its running modulators.
struct QVGlobalModulation
{
    std::shared_ptr<QVModulatorSet> set;
    std::shared_ptr<QVModulationData> data;
};
