#pragma once

#include "engine/voice/QVMPESampler.h"

#include <memory>

// The processor's view of the store's demo-track slot in the sampler. The message thread
// hands over a decoded track and asks to play, stop or seek; the sampler plays the track over
// the instrument (lowered to 0.2) on the audio thread and reports where it is and when it
// reached its last sample. Every request is one sequentially consistent store, and a track
// is published before play is set, so the audio thread never sees a half-built track and
// never waits for the message thread.
class QVDemoTrackPlayer
{
public:
    // One decoded track: the audio and its sample rate.
    using TrackData = QVMPESampler::PreviewBuffer;

    explicit QVDemoTrackPlayer (QVMPESampler& samplerToUse) : sampler (samplerToUse) {}

    // Message thread. The track replaces the current one; it starts at its beginning.
    void setDemoTrack (std::shared_ptr<TrackData> track);

    // Message thread. Moves the playing position (seconds, from the track's start; a
    // negative position means the start).
    void seekDemoTrack (double seconds);

    // Message thread. Clears the finished flag and plays the current track; a track without
    // audio counts as finished at once.
    void play();
    void stop();

    // Any thread.
    bool demoTrackPlaying() const noexcept         { return sampler.demoTrackPlaying.load(); }
    bool demoTrackFinished() const noexcept        { return sampler.demoTrackFinished.load(); }
    double demoTrackPositionSeconds() const noexcept { return sampler.demoTrackPositionSeconds.load(); }

private:
    QVMPESampler& sampler;
    bool currentTrackEmpty = true;

    JUCE_DECLARE_NON_COPYABLE (QVDemoTrackPlayer)
};
