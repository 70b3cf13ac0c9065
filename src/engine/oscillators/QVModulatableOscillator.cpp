/*
 * Searches a block's modulation targets for one that can reach the calling oscillator.
 */
#include "engine/oscillators/QVModulatableOscillator.h"

bool QVModulatableOscillator::targets (const QVModulationData& data, int parameter, int level, int groupIndex,
                                       int effectIndex, const int* tags, int numTags) noexcept
{
    // Without frames there are no values to apply, whatever the targets say.
    if (data.getFramesUsed() <= 0)
        return false;

    for (const auto& target : data.getTargets())
        if (target.type == generalType && target.level == level && target.parameter == parameter
             && target.matchesScope (groupIndex, effectIndex, tags, numTags))
            return true;

    return false;
}
