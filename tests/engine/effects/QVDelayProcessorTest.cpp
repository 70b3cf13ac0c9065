/*
 * Drives a delay effect with impulses, noise and constant input and compares its echoes, times and
 * gains with values worked out by hand. The fixture owns the tempo source that the delays are
 * built on. A test applies a setting, prepares the delay for a sample rate, processes audio and
 * then reads the getters. Edits to the setting's tree and tempo changes are made between process
 * calls, and the next call takes them up, so checks on a changed state come after more processing.
 */
#include "engine/effects/QVDelayProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qvtest;

namespace
{
    // Reports one constant tempo and sets no other position data, which is enough to push a tempo
    // through the manager without a host.
    struct FixedPlayHead : juce::AudioPlayHead
    {
        explicit FixedPlayHead (double bpm)  { info.setBpm (bpm); }
        juce::Optional<PositionInfo> getPosition() const override  { return info; }
        PositionInfo info;
    };
}

class QVDelayProcessorTest : public EffectFixture
{
protected:
    // Builds a delay on the fixture's tempo manager. The setting is applied before the prepare, so
    // the delay starts at its set time with no glide to wait out, and a test can read exact sample
    // counts straight away.
    std::unique_ptr<QVDelayProcessor> makeDelay (Attributes attributes, double rate = 44100.0)
    {
        auto delay = std::make_unique<QVDelayProcessor> (tempo);
        delay->setEffectSetting (makeSetting ("delay", attributes)->getParameters());
        delay->prepareToPlay (rate, 256);
        return delay;
    }

    // Processes nothing, which takes up a new tempo.
    static void touch (QVDelayProcessor& delay)
    {
        juce::AudioBuffer<float> none (2, 0);
        delay.process (none, 0, 0);
    }

    // A delay receives tempo changes through this manager after it is built. As a fixture member
    // it outlives the delays, which are locals of each test.
    QVTempoManager tempo;
};

TEST_F (QVDelayProcessorTest, MusicalTimesFollowTheTempo)
{
    struct Case
    {
        float division, bpm, seconds;
    };

    // Division 13 is a quarter note, 60 / bpm seconds: 0.5 s at 120 and 0.667 s at 90. Division 0
    // is two thirds of a sixteenth of that, 0.5 / 24 s. The index is limited to 0 to 30, so -3
    // plays as 0 and 1.0e30 as 30, which is 20 quarter notes or 10 s at 120.
    const Case cases[] {
        { 13.0f,  120.0f, 0.5f },          // "1/4"
        { 13.9f,  120.0f, 0.5f },          // truncated
        { 13.0f,  90.0f,  0.6666667f },
        { 13.0f,  0.0f,   0.5f },          // no tempo: as at 120
        { 0.0f,   120.0f, 0.5f / 24.0f },  // "1/64 triplet"
        { -3.0f,  120.0f, 0.5f / 24.0f },
        { 19.0f,  120.0f, 2.0f },          // "1"
        { 30.0f,  120.0f, 10.0f },         // as "5/1"
        { 1.0e30f, 120.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.division) + " at " + juce::String (c.bpm));
        EXPECT_FLOAT_EQ (QVDelayProcessor::musicalTimeToSeconds (c.division, c.bpm), c.seconds);

        auto delay = makeDelay ({ { "delayTimeFormat", "musical_time" }, { "delayTime", c.division }, { "stereoOffset", 0 } });
        // The tempo is given to the delay directly here, past the manager. It shows in the getters
        // once the delay has processed, so touch has to come before the checks.
        delay->tempoChanged (c.bpm, 0.0f);
        touch (*delay);
        EXPECT_FLOAT_EQ (delay->getEffectiveTime(), c.seconds);
        EXPECT_FLOAT_EQ (delay->getLeftSeconds(), juce::jmin (c.seconds, 10.0f));
    }
}

TEST_F (QVDelayProcessorTest, EchoesStayOnTheirOwnChannel)
{
    // 0.3 s with an offset of 0.1 s: left 0.25 s (11,025 samples), right 0.35 s (15,435).
    const Attributes attributes { { "delayTime", 0.3 }, { "stereoOffset", 0.1 }, { "wetLevel", 0.5 }, { "feedback", 0.5 } };
    // The outer 0.5 is the wet level and the inner one, in the second echo, the feedback. The
    // signal is saturated by tanh once per trip round the line, while the wet level scales just
    // what is heard: 0.5 * tanh (1) = 0.3808, then 0.5 * tanh (0.3808) = 0.1817.
    const float firstEcho = 0.5f * std::tanh (1.0f);
    const float secondEcho = 0.5f * std::tanh (0.5f * std::tanh (1.0f));

    struct Case
    {
        int channel;
        int echo;
    };

    for (const Case c : { Case { 0, 11025 }, Case { 1, 15435 } })
    {
        SCOPED_TRACE (c.channel);
        auto delay = makeDelay (attributes);
        EXPECT_EQ (delay->getLeftSamples(), 11025);
        EXPECT_EQ (delay->getRightSamples(), 15435);

        auto buffer = makeImpulse (2, 40000, c.channel, 0);
        processInBlocks (*delay, buffer);

        // Exact zero, not a tolerance: feedback must not cross to the other channel even faintly.
        EXPECT_EQ (buffer.getMagnitude (1 - c.channel, 0, 40000), 0.0f);

        const auto* out = buffer.getReadPointer (c.channel);
        EXPECT_EQ (out[0], 1.0f);
        EXPECT_NEAR (out[c.echo], firstEcho, 1.0e-5f);
        EXPECT_NEAR (out[2 * c.echo], secondEcho, 1.0e-5f);
        EXPECT_NEAR (firstEcho, 0.38080f, 1.0e-5f);
        EXPECT_NEAR (secondEcho, 0.18170f, 1.0e-5f);

        // Both delays are whole numbers of samples, so an echo occupies a single sample and
        // everything between the multiples must be exactly zero. A fractional read would smear the
        // impulse over its neighbours and fail here.
        for (int i = 1; i < 40000; ++i)
            if (i % c.echo != 0)
            {
                ASSERT_EQ (out[i], 0.0f) << i;
            }
    }
}

TEST_F (QVDelayProcessorTest, TimesOffsetsAndFeedbackFilterAsApplied)
{
    struct Case
    {
        Attributes attributes;
        float left, right;
        bool filterOn;
        float filterHz;
    };

    // Left is the time minus half the offset and right the time plus half: the default 0.51 and
    // 0.49 mean 0.5 s with an offset of -0.02 s. Times are held between 0.001 and 10 s. A cutoff
    // of 30000 leaves the feedback filter off, while one below 20 Hz, even negative, turns it on
    // at 20 Hz.
    const Case cases[] {
        { {},                                                      0.51f,  0.49f,  false, 0.0f },
        { { { "delayTime", 0.3 }, { "stereoOffset", 0.1 } },       0.25f,  0.35f,  false, 0.0f },
        { { { "delayTime", 0.0005 }, { "stereoOffset", 0 } },      0.001f, 0.001f, false, 0.0f },
        { { { "delayTime", 12 }, { "stereoOffset", 0 } },          10.0f,  10.0f,  false, 0.0f },
        { { { "feedbackCutoff", 30000 } },                         0.51f,  0.49f,  false, 0.0f },
        { { { "feedbackCutoff", 1000 } },                          0.51f,  0.49f,  true,  1000.0f },
        { { { "feedbackCutoff", 10 } },                            0.51f,  0.49f,  true,  20.0f },
        { { { "feedbackCutoff", -5 } },                            0.51f,  0.49f,  true,  20.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.left);
        auto delay = makeDelay (c.attributes);
        EXPECT_FLOAT_EQ (delay->getLeftSeconds(), c.left);
        EXPECT_FLOAT_EQ (delay->getRightSeconds(), c.right);
        // The settled delay is a whole number of samples: 0.001 s is 44.1 samples at 44.1 kHz and
        // is played as 44.
        EXPECT_EQ (delay->getCurrentDelaySamples (0), (float) std::nearbyint (c.left * 44100.0));
        EXPECT_EQ (delay->isFeedbackFilterOn(), c.filterOn);

        if (c.filterOn)
        {
            // The one-pole smoothing coefficient for the cutoff; 1000 Hz at 44.1 kHz gives about
            // 0.1328.
            EXPECT_NEAR (delay->getFeedbackCoefficient(), 1.0 - std::exp (-juce::MathConstants<double>::twoPi * c.filterHz / 44100.0), 1.0e-7);
        }
    }
}

TEST_F (QVDelayProcessorTest, ATempoChangeGlidesAndReachesTheDelayFromTheManager)
{
    auto delay = makeDelay ({ { "delayTimeFormat", "musical_time" }, { "delayTime", 13 }, { "stereoOffset", 0 } });
    EXPECT_EQ (delay->getLeftSamples(), 22050);

    // A quarter note goes from 0.5 s at 120 to 0.667 s at 90, so the target moves from 22050 to
    // 29400 samples, 7350 more.
    FixedPlayHead at90 (90.0);
    tempo.updateFromPlayHead (&at90);
    EXPECT_EQ (delay->getLeftSamples(), 22050);     // taken up when the delay next works

    juce::AudioBuffer<float> buffer (2, 4410);
    buffer.clear();
    processInBlocks (*delay, buffer);
    EXPECT_EQ (delay->getLeftSamples(), 29400);

    // 200 ms glide: half-way after 4410 of its 8820 samples (within what single-precision
    // steps of 0.83 samples gather on a value near 25,000).
    EXPECT_NEAR (delay->getCurrentDelaySamples (0), 22050.0f + 0.5f * 7350.0f, 5.0f);
    EXPECT_NEAR (delay->getCurrentDelaySamples (1), 22050.0f + 0.5f * 7350.0f, 5.0f);
}

TEST_F (QVDelayProcessorTest, ResetAndPrepareClearTheLineAsIfFresh)
{
    // A delay that has played, then been reset (or prepared again at its rate, or at a
    // higher rate, which makes its line anew, and back, which keeps that longer memory),
    // and a fresh one give bit-identical output, also while gliding through fractional
    // delays that reach behind what was written since.
    const Attributes attributes { { "delayTime", 0.05 }, { "stereoOffset", 0.01 }, { "wetLevel", 0.7 },
                                  { "feedback", 0.8 }, { "feedbackCutoff", 3000 } };

    enum Way { byReset, byPrepare, byOtherRate };

    for (const auto way : { byReset, byPrepare, byOtherRate })
    {
        SCOPED_TRACE (way);
        auto usedSetting = makeSetting ("delay", attributes);
        auto freshSetting = makeSetting ("delay", attributes);
        QVDelayProcessor used (tempo), fresh (tempo);
        used.setEffectSetting (usedSetting->getParameters());
        fresh.setEffectSetting (freshSetting->getParameters());
        // Only the used delay is prepared and played here, so its line is full of old noise that
        // the reset or prepare must make inaudible.
        used.prepareToPlay (44100.0, 256);

        auto played = makeNoise (2, 30000, 7);
        processInBlocks (used, played);

        if (way == byReset)
            used.reset();

        if (way == byOtherRate)
            used.prepareToPlay (96000.0, 256);

        if (way != byReset)
            used.prepareToPlay (44100.0, 256);

        // The fresh one's line is built anew, all zeros.
        fresh.prepareToPlay (48000.0, 256);
        fresh.prepareToPlay (44100.0, 256);

        // Changed after both delays are prepared, so each glides from its 0.05 s setting to 0.07
        // s. The glide's 8820 samples fit in the 12000 rendered, so gliding and settled reads are
        // both compared. The two settings are kept as locals for this edit.
        for (auto* setting : { usedSetting.get(), freshSetting.get() })
            setting->effectTree.setProperty (QVIdentifiers::delayTime, 0.07, nullptr);

        // Another seed than the first noise, and the same input for both delays, so a difference
        // can come only from what the used one kept.
        auto a = makeNoise (2, 12000, 9);
        auto b = a;
        processInBlocks (used, a);
        processInBlocks (fresh, b);
        EXPECT_TRUE (bitIdentical (a, b));
    }
}

TEST_F (QVDelayProcessorTest, TheLineIsMadeByPrepareAndUntilThenTheInputPassesDry)
{
    auto setting = makeSetting ("delay", { { "delayTime", 0.001 }, { "wetLevel", 1 } });
    QVDelayProcessor delay (tempo);
    delay.setEffectSetting (setting->getParameters());
    EXPECT_EQ (delay.getLineLength(), 0);

    const auto original = makeNoise (2, 1000);
    auto buffer = original;
    processInBlocks (delay, buffer);
    EXPECT_TRUE (bitIdentical (buffer, original));

    delay.prepareToPlay (48000.0, 256);
    // Room for the longest delay, 10 s at 48 kHz, plus one sample.
    EXPECT_EQ (delay.getLineLength(), 480001);
    processInBlocks (delay, buffer);
    EXPECT_FALSE (bitIdentical (buffer, original));
}

TEST_F (QVDelayProcessorTest, NotInUseTheLineDoesNotEvenAdvance)
{
    for (const bool disable : { true, false })
    {
        SCOPED_TRACE (disable);
        // At wet level 0 the output equals the input whether or not the line runs, so the first
        // check cannot tell the two modes apart. The later silent buffer does.
        auto setting = makeSetting ("delay", { { "delayTime", 0.1 }, { "stereoOffset", 0 }, { "wetLevel", 0 } });
        QVDelayProcessor delay (tempo);
        delay.setEffectSetting (setting->getParameters());
        delay.prepareToPlay (44100.0, 256);
        delay.disableWhenNotInUse = disable;

        const auto original = makeNoise (2, 256);
        auto buffer = original;
        processInBlocks (delay, buffer);
        EXPECT_TRUE (bitIdentical (buffer, original));

        // Audible now: the noise comes back only if it went into the line.
        setting->effectTree.setProperty (QVIdentifiers::wetLevel, 0.5, nullptr);
        // Long enough for the 0.1 s echo: the 256 noise samples, if written, return from sample
        // 4154 of this buffer on.
        juce::AudioBuffer<float> later (2, 8000);
        later.clear();
        processInBlocks (delay, later);
        EXPECT_EQ (later.getMagnitude (0, 8000) > 0.0f, ! disable);
    }
}

TEST_F (QVDelayProcessorTest, FullFeedbackStaysBounded)
{
    auto delay = makeDelay ({ { "delayTime", 0.01 }, { "feedback", 1 }, { "wetLevel", 1 } });
    // At full feedback a constant input would add 1 to the line on each trip. With tanh in the
    // loop the wet part stays within 1, so dry plus wet stays within 2.
    auto ones = makeOnes (2, 44100);
    processInBlocks (*delay, ones);
    EXPECT_TRUE (isBounded (ones, 2.0f));
}

TEST_F (QVDelayProcessorTest, ModulationUsesSecondsAndLetsGoAtTheSettingsValue)
{
    auto delay = makeDelay ({ { "delayTimeFormat", "musical_time" }, { "delayTime", 13 }, { "stereoOffset", 0 }, { "wetLevel", 0.5 } });

    // Runs one 64-sample chunk with a single modulated parameter. Behaviour 0 replaces the
    // setting's value, 1 adds to it and 2 multiplies it.
    const auto frame = [&] (int parameter, int behaviour, double value)
    {
        auto data = dataWithFrames (1, effectOutput (parameter, 0, behaviour, value));
        juce::AudioBuffer<float> chunk (2, 64);
        chunk.clear();
        delay->processWithModulation (chunk, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    };

    // In musical format a modulated time is in seconds.
    frame (QVDelayProcessor::timeParameter, 0, 0.3);
    EXPECT_FLOAT_EQ (delay->getEffectiveTime(), 0.3f);

    // Adding 0 gives the setting's own value again, the quarter note at 120.
    frame (QVDelayProcessor::timeParameter, 1, 0.0);
    EXPECT_FLOAT_EQ (delay->getEffectiveTime(), 0.5f);

    struct Case
    {
        int parameter, behaviour;
        double value;
        float wet, feedback, offset;
    };

    // Results are limited after the modulation: wet to at most 1, feedback to at least 0, offset
    // to 0 to 5 s. Each row starts from the setting, not from the row before, and a parameter the
    // frame leaves out returns to its setting: wet is 1.0 in the third row and 0.5 again in the
    // fourth.
    const Case cases[] {
        { QVDelayProcessor::wetParameter,      1, 0.2,  0.7f, 0.5f, 0.0f },
        { QVDelayProcessor::wetParameter,      1, 0.0,  0.5f, 0.5f, 0.0f },   // back at the settings
        { QVDelayProcessor::wetParameter,      1, 3.0,  1.0f, 0.5f, 0.0f },
        { QVDelayProcessor::feedbackParameter, 2, 1.5,  0.5f, 0.75f, 0.0f },
        { QVDelayProcessor::feedbackParameter, 1, -2.0, 0.5f, 0.0f, 0.0f },
        { QVDelayProcessor::offsetParameter,   1, 7.0,  0.5f, 0.5f, 5.0f },
        { QVDelayProcessor::offsetParameter,   1, -1.0, 0.5f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.parameter);
        frame (c.parameter, c.behaviour, c.value);
        EXPECT_FLOAT_EQ (delay->getWetGain(), c.wet);
        EXPECT_FLOAT_EQ (delay->getFeedbackGain(), c.feedback);
        EXPECT_FLOAT_EQ (delay->getStereoOffset(), c.offset);
    }

    // A modulated cutoff switches on a filter that the setting leaves off, and a value below zero
    // is held at 0. Adding 0 in the next frame switches it off again.
    frame (QVDelayProcessor::cutoffParameter, 0, -100.0);
    EXPECT_TRUE (delay->isFeedbackFilterOn());
    EXPECT_EQ (delay->getCutoff(), 0.0f);
    frame (QVDelayProcessor::cutoffParameter, 1, 0.0);
    EXPECT_FALSE (delay->isFeedbackFilterOn());
}
