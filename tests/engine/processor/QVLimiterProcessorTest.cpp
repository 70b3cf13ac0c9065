#include "engine/processor/QVLimiterProcessor.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "model/QVInstrumentTestHelpers.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;

    // Runs blocks of a signal through the limiter, returning everything it produced.
    template <typename Signal>
    juce::AudioBuffer<float> run (QVLimiterProcessor& limiter, int numChannels, int numBlocks, Signal signal)
    {
        juce::AudioBuffer<float> all (numChannels, numBlocks * blockSize);
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            for (int channel = 0; channel < numChannels; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (channel, i, signal (b * blockSize + i));

            limiter.process (block, 0, blockSize);

            for (int channel = 0; channel < numChannels; ++channel)
                all.copyFrom (channel, b * blockSize, block, channel, 0, blockSize);
        }

        return all;
    }

    // +6 dBFS: a square wave of amplitude 2 at 100 Hz.
    float loudSquare (int i)  { return (i / 240) % 2 == 0 ? 2.0f : -2.0f; }
    float quietLevel (int)    { return 0.01f; }
}

TEST (QVLimiterProcessor, BothStylesHoldALoudSquareWaveWithinFullScale)
{
    for (const auto style : { 0, 1 })
    {
        QVLimiterProcessor limiter;
        limiter.setLimiterStyle (style);
        limiter.prepareToPlay (sampleRate, blockSize);

        const auto out = run (limiter, 2, 100, loudSquare);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto range = out.findMinMax (channel, 0, out.getNumSamples());
            EXPECT_GE (range.getStart(), -1.0f) << "style " << style;
            EXPECT_LE (range.getEnd(), 1.0f) << "style " << style;

            // Limited, not muted.
            EXPECT_GT (out.getMagnitude (channel, out.getNumSamples() - 2000, 2000), 0.5f) << "style " << style;
        }
    }
}

// One NaN, infinity or overflowing value must not leave a stage's state non-finite: the
// output would then sit at full scale (or be NaN) for good.
TEST (QVLimiterProcessor, NonFiniteAndOverflowingInputNeverStick)
{
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max() };

    for (const auto style : { 0, 1 })
    {
        for (const auto bad : poison)
        {
            QVLimiterProcessor limiter;
            limiter.setLimiterStyle (style);
            limiter.prepareToPlay (sampleRate, blockSize);

            // A quiet signal with a burst of bad values in block 3, then the quiet signal again.
            const auto out = run (limiter, 2, 100, [bad] (int i) { return i >= 800 && i < 810 ? bad : quietLevel (i); });

            for (int channel = 0; channel < 2; ++channel)
            {
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (channel, i)) && std::abs (out.getSample (channel, i)) <= 1.0f)
                        << "style " << style << ", value " << bad << ", sample " << i;

                // After a NaN or an infinity the quiet signal comes back at once at its own
                // level, not at full scale or silence. (After the largest float the default
                // style's envelope takes its release time to come down, as after any peak.)
                if (! std::isfinite (bad))
                {
                    const auto level = out.getMagnitude (channel, 1024, 512);
                    EXPECT_GT (level, 0.005f) << "style " << style << ", value " << bad;
                    EXPECT_LT (level, 0.05f) << "style " << style << ", value " << bad;
                }
            }
        }
    }
}

TEST (QVLimiterProcessor, TheDefaultStyleAddsItsMakeupGainAndTheBrickwallStyleDoesNot)
{
    struct Case { int style; float expectedGain; };

    // The default style's makeup: 10^(10 * (1 - 1/4) / 40) at a 0 dB threshold.
    for (const auto& c : { Case { 0, 1.5399265f }, Case { 1, 1.0f } })
    {
        QVLimiterProcessor limiter;
        limiter.setLimiterStyle (c.style);
        limiter.prepareToPlay (sampleRate, blockSize);

        const auto out = run (limiter, 2, 20, quietLevel);

        EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1) / 0.01f, c.expectedGain, 1.0e-3f) << "style " << c.style;
        EXPECT_NEAR (out.getSample (1, out.getNumSamples() - 1) / 0.01f, c.expectedGain, 1.0e-3f) << "style " << c.style;
    }
}

TEST (QVLimiterProcessor, TheStyleSwitchesBeforeAndAfterPreparation)
{
    QVLimiterProcessor limiter;
    EXPECT_EQ (limiter.getName(), "Limiter");
    EXPECT_EQ (limiter.getLimiterStyle(), 0);

    // Before the first preparation only the flag is stored.
    limiter.setLimiterStyle (1);
    EXPECT_EQ (limiter.getLimiterStyle(), 1);
    EXPECT_FALSE (limiter.isPrepared());

    limiter.prepareToPlay (sampleRate, blockSize);
    EXPECT_TRUE (limiter.isPrepared());
    EXPECT_NEAR (run (limiter, 2, 4, quietLevel).getSample (0, 4 * blockSize - 1), 0.01f, 1.0e-5f);

    limiter.setLimiterStyle (0);
    EXPECT_NEAR (run (limiter, 2, 4, quietLevel).getSample (0, 4 * blockSize - 1), 0.01f * 1.5399265f, 1.0e-4f);

    // Back to brickwall after a loud passage: its compressor starts again from cleared
    // state, so a quiet signal passes at once, unreduced.
    run (limiter, 2, 20, loudSquare);
    limiter.setLimiterStyle (1);
    EXPECT_NEAR (run (limiter, 2, 1, quietLevel).getSample (0, 0), 0.01f, 1.0e-5f);
}

TEST (QVLimiterProcessor, ProcessesOnlyTheGivenRangeAndTheChannelsThatExist)
{
    QVLimiterProcessor limiter;
    limiter.setLimiterStyle (1);
    limiter.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> mono (1, blockSize);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 3.0f, blockSize);
    limiter.process (mono, 100, 50);

    EXPECT_EQ (mono.getSample (0, 99), 3.0f);
    EXPECT_LE (std::abs (mono.getSample (0, 120)), 1.0f);
    EXPECT_EQ (mono.getSample (0, 150), 3.0f);

    // Channels past the stereo pair are left alone, and a disabled limiter does nothing.
    juce::AudioBuffer<float> three (3, blockSize);
    for (int channel = 0; channel < 3; ++channel)
        juce::FloatVectorOperations::fill (three.getWritePointer (channel), 3.0f, blockSize);

    limiter.process (three, 0, blockSize);
    EXPECT_LE (three.getMagnitude (1, 0, blockSize), 1.0f);
    EXPECT_EQ (three.getSample (2, 10), 3.0f);

    limiter.setEnabled (false);
    juce::FloatVectorOperations::fill (three.getWritePointer (0), 3.0f, blockSize);
    limiter.process (three, 0, blockSize);
    EXPECT_EQ (three.getSample (0, 10), 3.0f);
}

namespace
{
    class QVLimiterProcessorInProcessorTest : public qvtest::InstrumentFixture
    {
    };
}

TEST_F (QVLimiterProcessorInProcessorTest, TheProcessorsOutputStaysWithinFullScaleAndPeaksAreTakenAfterTheLimiter)
{
    processor->prepareToPlay (sampleRate, blockSize);

    // The preview reaches the output at 0.7 of its level: 2.1 here.
    auto clip = std::make_shared<QVMPESampler::PreviewBuffer>();
    clip->audio.setSize (1, 48000);
    juce::FloatVectorOperations::fill (clip->audio.getWritePointer (0), 3.0f, 48000);
    clip->sampleRate = sampleRate;
    clip->loop = true;
    sampler.setPreviewBuffer (clip);
    sampler.previewPlaying = true;

    for (const auto style : { 0, 1 })
    {
        processor->getLimiter().setLimiterStyle (style);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto clipsBefore = processor->getStatistics().clipCountLeft.load();

        for (int b = 0; b < 10; ++b)
        {
            processor->processBlock (buffer, midi);
            EXPECT_LE (buffer.getMagnitude (0, 0, blockSize), 1.0f) << "style " << style;
            EXPECT_LE (buffer.getMagnitude (1, 0, blockSize), 1.0f) << "style " << style;
        }

        // Clips are counted before the limiter, peaks after it.
        EXPECT_EQ (processor->getStatistics().clipCountLeft.load() - clipsBefore, 10) << "style " << style;
        EXPECT_LE (processor->getStatistics().peakLeft.load(), 1.0f) << "style " << style;
        EXPECT_GT (processor->getStatistics().peakLeft.load(), 0.5f) << "style " << style;
    }
}

// Once what played has ended, the processor's blocks are exact silence and, within the
// limiter's release and the flush of its tiniest values, the limiter leaves them alone: the
// idle audio thread's main saving.
TEST_F (QVLimiterProcessorInProcessorTest, SilenceAfterSoundIsLeftAloneOnceTheLimiterHasSettled)
{
    processor->prepareToPlay (sampleRate, blockSize);

    auto clip = std::make_shared<QVMPESampler::PreviewBuffer>();
    clip->audio.setSize (1, 4800);

    for (int i = 0; i < 4800; ++i)
        clip->audio.setSample (0, i, 1.5f * std::sin (0.05f * (float) i));

    clip->sampleRate = sampleRate;
    clip->loop = false;
    sampler.setPreviewBuffer (clip);
    sampler.previewPlaying = true;

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int lastSounding = -1, firstAtRest = -1;

    for (int block = 0; block < 6 * (int) sampleRate / blockSize; ++block)
    {
        processor->processBlock (buffer, midi);
        const auto level = juce::jmax (buffer.getMagnitude (0, 0, blockSize), buffer.getMagnitude (1, 0, blockSize));

        if (level > 0.0f)
            lastSounding = block;
        else if (firstAtRest < 0 && processor->getLimiter().isAtRest())
            firstAtRest = block;

        if (firstAtRest >= 0)
        {
            ASSERT_EQ (level, 0.0f) << "block " << block;
        }
    }

    EXPECT_GE (lastSounding, 4800 / blockSize - 1);
    ASSERT_GT (firstAtRest, lastSounding);
    EXPECT_LT (firstAtRest - lastSounding, 4 * (int) sampleRate / blockSize);
}

namespace
{
    class QVLimiterProcessorProtocolTest : public qvtest::EffectFixture
    {
    protected:
        // The level a steady quiet sine leaves the default style with, after settling.
        float quietSinePeak (std::shared_ptr<QVModulationData> data)
        {
            float peak = 0.0f;

            for (int block = 0; block < 40; ++block)
            {
                juce::AudioBuffer<float> buffer (2, 256);

                for (int i = 0; i < 256; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, 0.01f * std::sin (0.05f * (float) (block * 256 + i)));

                limiter.processWithModulation (buffer, midi, data, qvtest::instrumentLevel, -1, 0, nullptr, 0);

                if (block >= 30)
                    peak = juce::jmax (peak, buffer.getMagnitude (0, 0, 256));
            }

            return peak;
        }

        QVLimiterProcessor limiter;
    };
}

TEST_F (QVLimiterProcessorProtocolTest, SettingsAndModulationMoveThresholdAndRelease)
{
    using qvtest::dataWithFrames;
    using qvtest::effectOutput;

    limiter.prepareToPlay (48000.0, 256);
    const float unmodulated = quietSinePeak (nullptr);
    EXPECT_NEAR (unmodulated, 0.01f * 1.5399265f, 0.0005f);

    // Threshold set to -12 dB for the block raises the makeup gain by 12 dB; the settings
    // in effect stay where they were.
    auto lowered = dataWithFrames (4, effectOutput (QVLimiterProcessor::thresholdParameter, 0, 0, -12.0));
    EXPECT_TRUE (limiter.isModulated (lowered, qvtest::instrumentLevel, -1, 0, nullptr, 0));
    EXPECT_NEAR (quietSinePeak (lowered), unmodulated * std::pow (10.0f, 12.0f / 20.0f), 0.001f);
    EXPECT_EQ (limiter.getThreshold(), 0.0f);

    // Release alone does not make the limiter modulated; another effect index is not this one.
    EXPECT_FALSE (limiter.isModulated (dataWithFrames (1, effectOutput (QVLimiterProcessor::releaseParameter, 0, 0, 50.0)),
                                       qvtest::instrumentLevel, -1, 0, nullptr, 0));
    EXPECT_FALSE (limiter.isModulated (dataWithFrames (1, effectOutput (QVLimiterProcessor::thresholdParameter, 1, 0, -12.0)),
                                       qvtest::instrumentLevel, -1, 0, nullptr, 0));

    // An attached setting becomes the settings in effect; unset values keep the current ones.
    limiter.setEffectSetting (makeSetting ("limiter", { { "threshold", -6.0 }, { "release", 80.0 } })->getParameters());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_EQ (limiter.getRelease(), 80.0f);
    limiter.setEffectSetting (makeSetting ("limiter", { { "enabled", false } })->getParameters());
    EXPECT_EQ (limiter.getThreshold(), -6.0f);
    EXPECT_FALSE (limiter.isEnabled());
}

namespace
{
    // The limiter as it would run with no shortcut for silence: the same JUCE stages, fed
    // every block.
    struct AlwaysProcessingLimiter
    {
        AlwaysProcessingLimiter (int style, float threshold, float release)
            : brickwall (style != 0)
        {
            const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
            limiter.setThreshold (threshold);
            limiter.setRelease (release);
            limiter.prepare (spec);
            compressor.prepare (spec);
            compressor.setThreshold (threshold);
            compressor.setRatio (1000.0f);
            compressor.setAttack (0.001f);
            compressor.setRelease (release);
        }

        void process (juce::AudioBuffer<float>& buffer)
        {
            juce::dsp::AudioBlock<float> block (buffer);
            juce::dsp::ProcessContextReplacing<float> context (block);

            if (! brickwall)
            {
                limiter.process (context);
                return;
            }

            compressor.process (context);

            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::clip (buffer.getWritePointer (channel), buffer.getReadPointer (channel),
                                                   -1.0f, 1.0f, blockSize);
        }

        bool brickwall;
        juce::dsp::Limiter<float> limiter;
        juce::dsp::Compressor<float> compressor;
    };
}

// The limiter leaves silence alone once its state has died away to exactly nothing, which
// saves the idle audio thread most of its work. Every sample must still come out as an
// always-processing limiter gives it: the tail of a loud passage, the silence after it, and
// the next sound, which meets the state the silence left. Both styles, with the release the
// settings give (the default style's fixed first stage releases in 200 ms).
TEST_F (QVLimiterProcessorProtocolTest, SilenceLeftAloneComesOutAsAnAlwaysProcessingLimiterGivesIt)
{
    struct Case { int style; float threshold; float release; };

    for (const auto& c : { Case { 0, 0.0f, 0.0f }, Case { 0, -6.0f, 80.0f }, Case { 1, -3.0f, 150.0f }, Case { 1, 0.0f, 0.0f } })
    {
        SCOPED_TRACE ("style " + std::to_string (c.style) + ", release " + std::to_string (c.release));

        // As the processor runs it: denormals flushed.
        const juce::ScopedNoDenormals noDenormals;

        QVLimiterProcessor tested;
        tested.setLimiterStyle (c.style);
        tested.setEffectSetting (makeSetting ("limiter", { { "threshold", (double) c.threshold }, { "release", (double) c.release } })->getParameters());
        tested.prepareToPlay (sampleRate, blockSize);
        AlwaysProcessingLimiter reference (c.style, c.threshold, c.release);

        // 0.5 s of a loud sine, 5 s of silence, 0.5 s of a quiet one, 5 s of silence, then a
        // block of single clicks.
        const auto signal = [] (int i) -> float
        {
            const auto second = i / (int) sampleRate;
            const auto phase = 0.03f * (float) i;

            if (i < 24000)
                return 1.8f * std::sin (phase);

            if (second >= 5 && i < 5 * 48000 + 24000 + 24000)
                return i >= 5 * 48000 + 24000 ? 0.2f * std::sin (phase) : 0.0f;

            if (i >= 11 * 48000)
                return i % 64 == 0 ? 0.9f : 0.0f;

            return 0.0f;
        };

        int restBlocks = 0;
        juce::AudioBuffer<float> a (2, blockSize), b (2, blockSize);

        for (int block = 0; block < 11 * 48000 / blockSize + 4; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < blockSize; ++i)
                    a.setSample (channel, i, signal (block * blockSize + i) * (channel == 0 ? 1.0f : -0.5f));

            b.makeCopyOf (a, true);
            tested.process (a, 0, blockSize);
            reference.process (b);

            if (tested.isAtRest())
                ++restBlocks;

            for (int channel = 0; channel < 2; ++channel)
                ASSERT_EQ (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * blockSize), 0)
                    << "block " << block << ", channel " << channel;
        }

        // The shortcut was taken, in silence only.
        EXPECT_GT (restBlocks, 2 * 48000 / blockSize);
        EXPECT_LE (restBlocks, 10 * 48000 / blockSize);
    }
}
