#pragma once

// Where one modulation output goes: the target of a binding, resolved to plain numbers so
// that the audio thread can compare and copy it without touching the binding.
struct QVModulationTarget
{
    static constexpr int maxTags = 128;

    int level = 0;          // the binding's level code (2 group, 3 instrument, ...)
    int type = 0;           // the binding's type code (1 amp, 5 effect, 14 arpeggiator, ...)
    int parameter = 0;      // the binding's parameter code
    int groupIndex = -1;    // negative: no group named
    int effectIndex = -1;   // negative: any effect
    int tags[maxTags] {};   // only the first tagCount are meaningful
    int tagCount = 0;

    // Whether a consumer with this group index, effect index and tags is addressed by the
    // target. A shared tag settles the group question; without one the group indices must
    // agree, unless the consumer has neither a group nor tags. The consumer's effect index
    // must then be negative or equal to the target's.
    bool matchesScope (int callerGroupIndex, int callerEffectIndex,
                       const int* callerTags, int callerTagCount) const noexcept;

    // Same level, type, parameter, group and effect index, and the same tags in the same
    // order (or no tags on either side).
    bool isSameTargetAs (const QVModulationTarget& other) const noexcept;

    // Back to the state of an unwritten output: codes 0, indices -1, no tags.
    void clear() noexcept;
};
