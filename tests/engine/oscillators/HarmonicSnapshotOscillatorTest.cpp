/*
 * Checks playback of a recorded series of harmonic levels: frame numbers become sample positions,
 * levels ramp between frames, and the position runs through a loop and a release. The snapshots
 * are synthetic, with only harmonic 1 sounding, so the peak of the output over a cycle is the
 * level at that point. start() sets zone and pitch, then resets and starts the note; after that
 * each sample drawn moves the position on, and noteReleased() may move it at once.
 */
#include "engine/oscillators/HarmonicSnapshotOscillator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    // 100 frames of 441 samples at 44.1 kHz; harmonic 1 of frame f at level f / 100 (left)
    // and 1 − f / 100 (right), the loop from frame 20 to 60, the release at frame 80.
    std::shared_ptr<QVHarmonicSnapshotData> ramps (int channels)
    {
        auto data = std::make_shared<QVHarmonicSnapshotData>();
        data->analysisSampleRate = 44100.0f;
        data->hopSize = 441;
        data->frameCount = 100;
        data->loopStartFrame = 20;
        data->loopEndFrame = 60;
        data->releaseFrame = 80;
        data->channelCount = channels;

        for (int c = 0; c < channels; ++c)
        {
            // Only the channels asked for get frames, in step with channelCount.
            data->frames[(size_t) c].resize (100);

            for (int f = 0; f < 100; ++f)
            {
                auto& frame = data->frames[(size_t) c][(size_t) f];
                // The other harmonics stay at 0; otherwise the output peak would no longer equal
                // the level of harmonic 1.
                frame.fill (0.0f);
                frame[0] = c == 0 ? (float) f / 100.0f : 1.0f - (float) f / 100.0f;
            }
        }

        return data;
    }

    void start (HarmonicSnapshotOscillator& oscillator, const QVOscillatorParameters& zone, float hz)
    {
        oscillator.setUp (zone);
        oscillator.setFrequency (hz, 44100.0f);
        oscillator.reset();
        oscillator.noteStarted (1.0f);
    }
}

TEST (HarmonicSnapshotOscillatorTest, FramesTurnIntoSamplesAtTheRate)
{
    QVOscillatorParameters zone;
    zone.snapshotData = ramps (2);
    HarmonicSnapshotOscillator oscillator;
    start (oscillator, zone, 1000.0f);

    // 441 samples at 44.1 kHz are 0.01 s. The positions below are frame × 441, such as 20 × 441 =
    // 8820 for the loop start.
    EXPECT_DOUBLE_EQ (oscillator.getFramePeriod(), 0.01);
    EXPECT_EQ (oscillator.getEnd(), 44100);
    EXPECT_EQ (oscillator.getLoopStart(), 8820);
    EXPECT_EQ (oscillator.getLoopEnd(), 26460);
    EXPECT_EQ (oscillator.getReleaseStart(), 35280);

    // 22 kHz still lies below 22,050; harmonic 31 (31 kHz) does not sound.
    EXPECT_EQ (oscillator.getNumActive(), 22);
    EXPECT_EQ (oscillator.getNumChannels(), 2);
}

TEST (HarmonicSnapshotOscillatorTest, TheLevelsRampAndEachChannelHasItsOwn)
{
    QVOscillatorParameters zone;
    zone.snapshotData = ramps (2);
    HarmonicSnapshotOscillator oscillator;
    start (oscillator, zone, 100.0f);

    // From frame 10.5 on for one frame: harmonic 1 (100 Hz) ramps from 0.105 to 0.115 on
    // the left, from 0.895 to 0.885 on the right.
    float left = 0.0f, right = 0.0f, peakLeft = 0.0f, peakRight = 0.0f;

    // 10.5 × 441 = 4630.5, so this stops half-way between frames 10 and 11.
    for (int i = 0; i < 4630; ++i)
        oscillator.getNextStereoSample (left, right);

    for (int i = 0; i < 441; ++i)
    {
        oscillator.getNextStereoSample (left, right);
        peakLeft = std::max (peakLeft, std::abs (left));
        peakRight = std::max (peakRight, std::abs (right));
    }

    // The 441 samples are one whole cycle at 100 Hz, so a peak is sure to fall among them. Where
    // it falls depends on the phase, and the tolerance covers the whole ramp of ±0.005.
    EXPECT_NEAR (peakLeft, 0.11f, 0.006f);
    EXPECT_NEAR (peakRight, 0.89f, 0.006f);

    // A one-channel snapshot sounds the same on both sides; a mono read is their mean.
    zone.snapshotData = ramps (1);
    // Starting the same oscillator again replaces the two-channel snapshot and goes back to the
    // beginning, so it runs level with the fresh one below.
    start (oscillator, zone, 100.0f);

    for (int i = 0; i < 3000; ++i)
    {
        oscillator.getNextStereoSample (left, right);
        ASSERT_EQ (left, right) << i;
    }

    HarmonicSnapshotOscillator mono;
    start (mono, zone, 100.0f);

    for (int i = 0; i < 3000; ++i)
        mono.getNextSample();

    // Both oscillators have drawn 3000 samples, so sample 3001 is compared. With equal sides their
    // mean is the left value itself.
    oscillator.getNextStereoSample (left, right);
    EXPECT_FLOAT_EQ (mono.getNextSample(), left);
}

TEST (HarmonicSnapshotOscillatorTest, TheLoopHoldsTheNoteAndTheReleaseLeavesIt)
{
    struct Case
    {
        bool loopDuringRelease;
        int stateAfterRelease;
    };

    for (const auto& c : { Case { true, HarmonicSnapshotOscillator::looping },
                           Case { false, HarmonicSnapshotOscillator::releasing } })
    {
        SCOPED_TRACE (c.loopDuringRelease);
        QVOscillatorParameters zone;
        zone.snapshotData = ramps (1);
        zone.loopDuringRelease = c.loopDuringRelease;
        HarmonicSnapshotOscillator oscillator;
        start (oscillator, zone, 100.0f);

        // Held for a second: the position stays inside the loop.
        for (int i = 0; i < 44100; ++i)
        {
            oscillator.getNextSample();
            // The loop is 26460 − 8820 = 17640 samples long, and 26460 + 17640 = 44100, so the
            // second ends right on a loop boundary. That is why the end is allowed here and the
            // start below.
            ASSERT_LE (oscillator.getPosition(), 26460);
        }

        EXPECT_EQ (oscillator.getLoopState(), HarmonicSnapshotOscillator::looping);
        EXPECT_GE (oscillator.getPosition(), 8820);

        oscillator.noteReleased();
        EXPECT_EQ (oscillator.getLoopState(), c.stateAfterRelease);

        if (! c.loopDuringRelease)
        {
            // The release jumps at once, before another sample is drawn. From there 44100 − 35280
            // = 8820 samples are left, so 20000 more run well past the end.
            EXPECT_EQ (oscillator.getPosition(), 35280);

            // Played out, it holds the last frame.
            for (int i = 0; i < 20000; ++i)
                oscillator.getNextSample();

            EXPECT_EQ (oscillator.getPosition(), 44100);
        }
        else
        {
            for (int i = 0; i < 20000; ++i)
                oscillator.getNextSample();

            // Had the release left the loop, 20000 more samples would have carried the position
            // past the loop end; staying below it shows that the loop still turns.
            EXPECT_LT (oscillator.getPosition(), 26460);
        }
    }
}

TEST (HarmonicSnapshotOscillatorTest, WithoutALoopItPlaysOnceAndWithoutDataItIsSilent)
{
    auto data = ramps (1);
    // A loop whose end equals its start counts as no loop, so the state stays beforeLoop to the
    // end.
    data->loopEndFrame = data->loopStartFrame;
    QVOscillatorParameters zone;
    zone.snapshotData = data;
    HarmonicSnapshotOscillator oscillator;
    start (oscillator, zone, 100.0f);

    for (int i = 0; i < 50000; ++i)
        oscillator.getNextSample();

    EXPECT_EQ (oscillator.getLoopState(), HarmonicSnapshotOscillator::beforeLoop);
    EXPECT_EQ (oscillator.getPosition(), 44100);

    // The last frame holds: harmonic 1 goes on at 0.99.
    float peak = 0.0f;

    // One whole cycle at 100 Hz, so the peak of the held level is caught whatever the phase.
    for (int i = 0; i < 441; ++i)
        peak = std::max (peak, std::abs (oscillator.getNextSample()));

    EXPECT_GT (peak, 0.9f);

    HarmonicSnapshotOscillator silent;
    start (silent, QVOscillatorParameters {}, 100.0f);
    EXPECT_FALSE (silent.isPlaying());
    // Both start at 1, so the zeros below show that the silent oscillator writes its outputs and
    // doesn't just leave them.
    float left = 1.0f, right = 1.0f;
    silent.getNextStereoSample (left, right);
    EXPECT_EQ (left, 0.0f);
    EXPECT_EQ (right, 0.0f);
    // Without data there is no release frame to jump to, so the state must not change.
    silent.noteReleased();
    EXPECT_EQ (silent.getLoopState(), HarmonicSnapshotOscillator::beforeLoop);
}
