#pragma once

#include "engine/voice/QVSamplerSound.h"
#include "engine/voice/QVSoundPlayer.h"

#include <memory>

// Plays one sample zone for one note of one voice, from the zone's audio in memory or
// streamed from disk.
class QVWavePlayer : public QVSoundPlayer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVWavePlayer>;

    // Where the audio comes from.
    enum Source
    {
        noSource  = 0,
        inMemory  = 1,
        streaming = 2
    };

    QVWavePlayer (QVMPESampler& sampler, QVTuningManager& tuningManager, QVTempoManager& tempoManager,
                  std::shared_ptr<juce::ThreadPool> streamingPool, int id);
    ~QVWavePlayer() override;

    QVSamplerSound* getSound() const noexcept  { return sound.get(); }

    // Ends the note: with tail-off the release runs over decaySeconds (the sound's own
    // release for 0); without, the player falls silent and goes back to its pool at once.
    void stop (bool allowTailOff, float decaySeconds);

    // Forgets everything about the note it played: position, loop, crossfade, retrigger and
    // delay state, note and sound; the envelope goes idle and the effects are reset.
    void clearPlaybackState();

    // Sizes the output buffer for a sub-block render of an output buffer that long.
    void prepareBuffers (int blockSize);

    // Renders one sub-block into outputBuffer at offset, numSamples long.
    void render (int offset, int numSamples);

    QVSamplerSound::Ptr sound;
    std::shared_ptr<juce::ThreadPool> streamingPool;

    bool ampEnvEnabled = true;
    int source = noSource;

    double position = 0.0;              // in source frames
    juce::int64 samplesRendered = 0;

    int startDelay = 0;                 // samples still to wait before sounding
    bool retriggerEnabled = false;
    int retriggerCountdown = -1;        // samples; -1 is none
    bool endReached = false;            // the sample ended and the player waits for its retrigger

    bool leavingLoop = false;
    bool loopExitScheduled = false;
    juce::int64 loopExitFrame = -1;

    bool crossfadeActive = false;
    juce::int64 crossfadeSourceStart = 0, crossfadeLength = 0, crossfadeRegionStart = 0;

    int lastStep = -1;
    juce::LinearSmoothedValue<float> groupGainSmoother;

    int blockSize = 32;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWavePlayer)
};
