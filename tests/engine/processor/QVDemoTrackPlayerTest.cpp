#include "plugin/QVAudioProcessor.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    std::shared_ptr<QVDemoTrackPlayer::TrackData> constantTrack (float level, int length, double sampleRate)
    {
        auto track = std::make_shared<QVDemoTrackPlayer::TrackData>();
        track->audio.setSize (2, length);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (track->audio.getWritePointer (channel), level, length);
        track->sampleRate = sampleRate;
        return track;
    }

    // Renders blocks of 256 at 48 kHz without the output limiter, which reshapes levels.
    struct Rendering
    {
        Rendering()
        {
            processor->prepareToPlay (48000.0, 256);
            processor->getLimiter().setEnabled (false);
        }

        juce::AudioBuffer<float> block (const juce::MidiBuffer& midi = {})
        {
            juce::AudioBuffer<float> buffer (2, 256);
            buffer.clear();
            auto events = midi;
            processor->processBlock (buffer, events);
            return buffer;
        }

        std::unique_ptr<QVAudioProcessor> processor = std::make_unique<QVAudioProcessor>();
        QVDemoTrackPlayer& player = processor->getDemoTrackPlayer();
    };
}

TEST (QVDemoTrackPlayer, TheAudioSideReportsTheEndAtTheLastSampleAndAPlayStartsAfresh)
{
    Rendering rendering;
    auto& player = rendering.player;

    // 400 samples at 48 kHz: the end falls inside the second block.
    player.setDemoTrack (constantTrack (0.5f, 400, 48000.0));
    player.seekDemoTrack (0.0);
    player.play();

    auto first = rendering.block();
    EXPECT_FLOAT_EQ (first.getSample (0, 255), 0.5f);
    EXPECT_TRUE (player.demoTrackPlaying());
    EXPECT_FALSE (player.demoTrackFinished());
    EXPECT_NEAR (player.demoTrackPositionSeconds(), 256.0 / 48000.0, 1.0e-9);

    auto second = rendering.block();
    EXPECT_FLOAT_EQ (second.getSample (1, 100), 0.5f);
    EXPECT_EQ (second.getSample (1, 200), 0.0f);
    EXPECT_TRUE (player.demoTrackFinished());
    EXPECT_FALSE (player.demoTrackPlaying());

    // Playing again clears the flag; a seek moves the position without a restart.
    player.seekDemoTrack (-1.0);
    player.play();
    EXPECT_FALSE (player.demoTrackFinished());
    rendering.block();
    EXPECT_TRUE (player.demoTrackPlaying());

    player.seekDemoTrack (0.001);
    rendering.block();
    EXPECT_NEAR (player.demoTrackPositionSeconds(), 0.001 + 256.0 / 48000.0, 1.0e-6);
    EXPECT_FALSE (player.demoTrackFinished());

    player.stop();
    EXPECT_EQ (rendering.block().getMagnitude (0, 256), 0.0f);
    EXPECT_FALSE (player.demoTrackFinished());
}

TEST (QVDemoTrackPlayer, ATrackWithoutAudioEndsAtOnce)
{
    Rendering rendering;
    rendering.player.setDemoTrack (constantTrack (0.5f, 0, 48000.0));
    rendering.player.play();

    EXPECT_TRUE (rendering.player.demoTrackFinished());
    EXPECT_FALSE (rendering.player.demoTrackPlaying());
}

TEST (QVDemoTrackPlayer, AnOfflineRenderHoldsTheTrackOverTheOutputLoweredToOneFifth)
{
    Rendering rendering;
    rendering.processor->setNonRealtime (true);

    // What the instrument sends out: a sample being auditioned at full level.
    auto& sampler = rendering.processor->getSampler();
    auto audition = constantTrack (0.6f, 48000, 48000.0);
    audition->loop = true;
    sampler.setPreviewBuffer (audition);
    sampler.previewPlaying = true;

    rendering.player.setDemoTrack (constantTrack (0.25f, 48000, 48000.0));
    rendering.player.play();

    const auto mixed = rendering.block();
    const auto heard = mixed.getSample (0, 0);
    ASSERT_GT (heard, 0.25f);

    // The output gain of an empty preset is the same for every sample; what matters is that
    // the instrument keeps a fifth of its level under the whole track.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (mixed.getSample (channel, i), heard, 1.0e-6f) << "channel " << channel << ", sample " << i;

    rendering.player.stop();
    const auto alone = rendering.block().getSample (0, 0);
    EXPECT_NEAR (heard, 0.2f * alone + 0.25f, 1.0e-5f);
}
