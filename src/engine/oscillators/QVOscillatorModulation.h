#pragma once

#include "engine/modulation/QVModulationData.h"
#include "snapshot/QVInstrumentSnapshot.h"

// The two per-frame questions an oscillator zone answers while it sounds: by how many
// semitones its pitch moves and how loud it is. Outputs combine in frame order (replace,
// add or multiply); a null frame applies none. Audio thread; they only read.
namespace QVOscillatorModulation
{
    // Binding codes these questions read.
    constexpr int ampType = 1;
    constexpr int groupLevel = 2;
    constexpr int instrumentLevel = 3;
    constexpr int ampVolumeParameter = 4;
    constexpr int globalTuningParameter = 55;
    constexpr int groupTuningParameter = 56;

    // Global tuning (instrument outputs, no scope test) plus the group's tuning (group outputs
    // addressing the group) plus the zone's own tuning.
    inline float pitchOffset (const QVModulationData::Frame* frame, float globalTuning, const QVGroupLive* group,
                              int groupIndex, const int* tags, int tagCount, double zoneTuning) noexcept
    {
        auto g = globalTuning;
        auto t = group != nullptr ? group->tuning.load() : 0.0f;

        if (frame != nullptr)
        {
            g = frame->combine (g, instrumentLevel, ampType, globalTuningParameter, -1, -1, nullptr, 0);

            if (group != nullptr)
                t = frame->combine (t, groupLevel, ampType, groupTuningParameter, groupIndex, -1, tags, tagCount);
        }

        return (float) ((double) g + (double) t + zoneTuning);
    }

    // The group's volume times its modulation volume (1 without a group), after the group's
    // volume outputs, times the zone's own volume.
    inline float amplitude (const QVModulationData::Frame* frame, const QVGroupLive* group,
                            int groupIndex, const int* tags, int tagCount, float zoneVolume) noexcept
    {
        auto a = group != nullptr ? group->volume.load() * group->modVolume.load() : 1.0f;

        if (frame != nullptr && group != nullptr)
            a = frame->combine (a, groupLevel, ampType, ampVolumeParameter, groupIndex, -1, tags, tagCount);

        return a * zoneVolume;
    }
}
