#pragma once

#include "snapshot/QVZoneAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <memory>

// The frames of a looping zone's crossfade region as they are heard while looping: each the
// loop's tail blended into the lead-in before the loop start. A zone played from memory has
// them worked out once, off the audio thread, so that a voice inside the crossfade reads
// ready frames as it reads the rest of the loop, rather than blending two reads with square
// roots for every sample. The blend is the one the player and the zone's own reads use, so
// the values are bit for bit those a voice would compute. Immutable once built.
struct QVLoopCrossfadeFrames
{
    juce::int64 regionStart = 0;    // the first frame of the region in the audio
    juce::int64 length = 0;         // frames in the region
    bool linear = false;
    std::weak_ptr<const juce::AudioBuffer<float>> builtFrom;
    juce::AudioBuffer<float> frames;   // 2 channels (the first twice for mono audio), `length` frames

    // A tail frame blended with its lead-in frame at t, the frame's place in the region over
    // its length: 1 - t and t when linear, else their square roots (equal power).
    static float blend (float tail, float lead, float t, bool linear) noexcept
    {
        const auto tailGain = linear ? 1.0f - t : std::sqrt (juce::jlimit (0.0f, 1.0f, 1.0f - t));
        const auto leadGain = linear ? t : std::sqrt (juce::jlimit (0.0f, 1.0f, t));
        return tail * tailGain + lead * leadGain;
    }

    // The region of the zone's loop in that audio; null when the zone does not loop with a
    // crossfade. Frames past the audio's end (never read) are silent. Allocates.
    static std::shared_ptr<const QVLoopCrossfadeFrames> build (const QVZoneAudio& zone,
                                                               const std::shared_ptr<const juce::AudioBuffer<float>>& audio);

    // True when these frames are the region of that zone in that audio.
    bool matches (const QVZoneAudio& zone, const std::shared_ptr<const juce::AudioBuffer<float>>& audio) const noexcept;

    // The region's place and length for a zone, as the player works them out: false without
    // a crossfade.
    static bool regionOf (const QVZoneAudio& zone, juce::int64& start, juce::int64& frames) noexcept;
};
