/*
 * Decides which consumers a target reaches and which targets count as the same. matchesScope
 * judges only group, tags and effect, so its callers compare level, type and parameter themselves;
 * isSameTargetAs compares them all.
 */
#include "engine/modulation/QVModulationTarget.h"

bool QVModulationTarget::matchesScope (int callerGroupIndex, int callerEffectIndex,
                                       const int* callerTags, int callerTagCount) const noexcept
{
    const bool callerHasTags = callerTags != nullptr && callerTagCount > 0;
    bool groupMatches = false;

    if (callerHasTags)
    {
        const int ownCount = tagCount < maxTags ? tagCount : maxTags;

        for (int i = 0; i < callerTagCount && ! groupMatches; ++i)
            for (int j = 0; j < ownCount; ++j)
                if (callerTags[i] == tags[j])
                {
                    groupMatches = true;
                    break;
                }
    }

    if (! groupMatches)
    {
        // Without a shared tag, a caller in group 2 matches only a target with group 2, and a
        // caller that has tags but group -1 only a target whose group is -1 too.
        if (callerGroupIndex >= 0 || callerHasTags)
            groupMatches = callerGroupIndex == groupIndex;
        else
            groupMatches = true;
    }

    return groupMatches && (callerEffectIndex < 0 || callerEffectIndex == effectIndex);
}

bool QVModulationTarget::isSameTargetAs (const QVModulationTarget& other) const noexcept
{
    if (level != other.level || type != other.type || parameter != other.parameter
         || groupIndex != other.groupIndex || effectIndex != other.effectIndex)
        return false;

    const bool ownTags = tagCount > 0;
    const bool otherTags = other.tagCount > 0;

    if (! ownTags && ! otherTags)
        return true;

    if (tagCount != other.tagCount)
        return false;

    const int count = tagCount < maxTags ? tagCount : maxTags;

    // Tags are compared place by place, so 1, 2 and 2, 1 make two different targets.
    for (int i = 0; i < count; ++i)
        if (tags[i] != other.tags[i])
            return false;

    return true;
}

void QVModulationTarget::clear() noexcept
{
    level = 0;
    type = 0;
    parameter = 0;
    groupIndex = -1;
    effectIndex = -1;
    // The old tag numbers may stay in the array, because a count of 0 makes them meaningless.
    tagCount = 0;
}
