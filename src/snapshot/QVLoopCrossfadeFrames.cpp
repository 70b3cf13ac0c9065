/*
 * Works out where a loop's crossfade lies and renders it ahead of playback. regionOf turns the
 * zone's loop settings into a place and a length; build blends that stretch from the audio, and
 * matches calls regionOf again to tell whether frames built earlier still fit the zone and its
 * audio.
 */
#include "snapshot/QVLoopCrossfadeFrames.h"

#include <cmath>
#include <limits>

bool QVLoopCrossfadeFrames::regionOf (const QVZoneAudio& zone, juce::int64& start, juce::int64& frames) noexcept
{
    const auto crossfade = (juce::int64) zone.getEffectiveLoopCrossfade();

    if (! zone.loopEnabled || crossfade < 1)
        return false;

    // The lead-in ends at the loop start; the region ends at the loop end.
    const auto loopStart = (juce::int64) zone.getEffectiveLoopStart();
    // With a loop from 1000 to 4999 and a crossfade of 200, the lead-in starts at 800 and the
    // region is 4800 to 4999; with the loop start at 50 it shrinks to 50 frames, from 4950.
    const auto leadStart = juce::jmax ((juce::int64) 0, loopStart - crossfade);
    frames = loopStart - leadStart;
    start = leadStart + ((juce::int64) zone.getEffectiveLoopEnd() + 1) - loopStart;
    return frames >= 1;
}

std::shared_ptr<const QVLoopCrossfadeFrames> QVLoopCrossfadeFrames::build (const QVZoneAudio& zone,
                                                                           const std::shared_ptr<const juce::AudioBuffer<float>>& audio)
{
    juce::int64 start = 0, frames = 0;

    if (audio == nullptr || audio->getNumChannels() < 1 || audio->getNumSamples() < 1 || ! regionOf (zone, start, frames)
        || frames > (juce::int64) std::numeric_limits<int>::max())
        return nullptr;

    auto built = std::make_shared<QVLoopCrossfadeFrames>();
    built->regionStart = start;
    built->length = frames;
    built->linear = zone.crossfadeMode == QVZoneAudio::linearCrossfade;
    // A weak reference: it identifies the audio without keeping it in memory.
    built->builtFrom = audio;
    built->frames.setSize (2, (int) frames);
    built->frames.clear();

    const auto lastFrame = (juce::int64) audio->getNumSamples() - 1;
    // For the loop 1000 to 4999 with 200 frames this is 800 - 4800 = -4000, so tail frame 4800
    // blends with lead-in frame 800.
    const auto leadShift = ((juce::int64) zone.getEffectiveLoopStart() - frames) - start;   // to the lead-in
    const auto length = (float) frames;

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* data = audio->getReadPointer (juce::jmin (channel, audio->getNumChannels() - 1));
        auto* out = built->frames.getWritePointer (channel);

        for (juce::int64 m = 0; m < frames && start + m <= lastFrame; ++m)
        {
            const auto frame = start + m;
            out[m] = blend (data[frame], data[frame + leadShift], (float) (frame - start) / length, built->linear);
        }
    }

    return built;
}

bool QVLoopCrossfadeFrames::matches (const QVZoneAudio& zone, const std::shared_ptr<const juce::AudioBuffer<float>>& audio) const noexcept
{
    juce::int64 start = 0, regionFrames = 0;

    // Audio that has been freed locks to null, which the null test on audio keeps from matching.
    return audio != nullptr && builtFrom.lock() == audio && regionOf (zone, start, regionFrames) && start == regionStart
           && regionFrames == length && linear == (zone.crossfadeMode == QVZoneAudio::linearCrossfade);
}
