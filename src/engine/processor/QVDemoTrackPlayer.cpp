#include "engine/processor/QVDemoTrackPlayer.h"

void QVDemoTrackPlayer::setDemoTrack (std::shared_ptr<TrackData> track)
{
    currentTrackEmpty = track == nullptr || track->audio.getNumSamples() == 0 || track->audio.getNumChannels() == 0;
    sampler.setDemoTrack (std::move (track));
}

void QVDemoTrackPlayer::seekDemoTrack (double seconds)
{
    sampler.seekDemoTrack (juce::jmax (0.0, seconds));
}

void QVDemoTrackPlayer::play()
{
    // The audio thread only reports an end when it reaches a last sample; a track without
    // one would otherwise look as if it played for ever.
    if (currentTrackEmpty)
    {
        sampler.demoTrackPlaying = false;
        sampler.demoTrackFinished = true;
        return;
    }

    sampler.demoTrackFinished = false;
    sampler.demoTrackPlaying = true;
}

void QVDemoTrackPlayer::stop()
{
    sampler.demoTrackPlaying = false;
}
