#include "engine/oscillators/GayageumPluckOscillator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr float pluckRate = 44100.0f;

    QVOscillatorParameters pluckZone (float damping, float pluckType)
    {
        QVOscillatorParameters zone;
        zone.waveformType = QVOscillatorParameters::pluck;
        zone.damping = damping;
        zone.pluckType = pluckType;
        return zone;
    }

    void start (GayageumPluckOscillator& string, const QVOscillatorParameters& zone, float hz, float velocity)
    {
        string.setUp (zone);
        string.setFrequency (hz, pluckRate);
        string.reset();
        string.noteStarted (velocity);
    }
}

TEST (GayageumPluckOscillatorTest, DampingSetsLossAndBrightness)
{
    struct Case
    {
        float damping, loss, brightness;
    };

    for (const auto& c : { Case { 0.0f, 0.97315f, 0.05f }, { 1.0f, 0.99996f, 0.95f }, { 0.5f, std::pow (0.96495f, 0.375f), 0.525f } })
    {
        GayageumPluckOscillator string;
        string.setUp (pluckZone (c.damping, 0.5f));
        EXPECT_NEAR (string.getLoss(), c.loss, 1.0e-5f) << c.damping;
        EXPECT_NEAR (string.getBrightness(), c.brightness, 1.0e-6f) << c.damping;
    }
}

TEST (GayageumPluckOscillatorTest, TheBurstFollowsThePeriodVelocityAndPluckType)
{
    struct Case
    {
        float hz;
        int burst;
    };

    // 1.5 periods, between 10 and 128 samples.
    for (const auto& c : { Case { 11025.0f, 10 }, { 441.0f, 128 }, { 2205.0f, 30 } })
    {
        GayageumPluckOscillator string;
        start (string, pluckZone (0.5f, 0.0f), c.hz, 0.8f);
        EXPECT_EQ (string.getBurstSamples(), c.burst) << c.hz;

        if (c.burst < GayageumPluckOscillator::burstLength)
        {
            EXPECT_EQ (string.getExcitation (c.burst), 0.0f);
        }

        // Pluck type 0 is a pure triangle at the velocity: its peak half-way.
        EXPECT_NEAR (string.getExcitation (c.burst / 2), 0.8f, 0.1f) << c.hz;
        EXPECT_NEAR (string.getExcitation (c.burst / 4), 0.8f * 2.0f * (float) (c.burst / 4) / (float) c.burst, 1.0e-5f);
    }

    // Pluck type 1 is noise that dies away over the burst, within ±2 × velocity × (1 − e).
    GayageumPluckOscillator noisy;
    start (noisy, pluckZone (0.5f, 1.0f), 441.0f, 0.5f);
    auto differs = false;

    for (int i = 0; i < 128; ++i)
    {
        const auto bound = 2.0f * 0.5f * (1.0f - (float) i / 128.0f);
        EXPECT_LE (std::abs (noisy.getExcitation (i)), bound + 1.0e-6f) << i;
        differs = differs || std::abs (noisy.getExcitation (i)) > 0.01f;
    }

    EXPECT_TRUE (differs);
}

TEST (GayageumPluckOscillatorTest, TheStringRingsAtItsPeriodAndStopsWhenSpent)
{
    GayageumPluckOscillator string;
    start (string, pluckZone (1.0f, 1.0f), 441.0f, 1.0f);

    // The first output reads the still silent line.
    EXPECT_EQ (string.getNextSample(), 0.0f);

    std::vector<float> out (8820);

    for (auto& s : out)
        s = string.getNextSample();

    // A period of 100 samples: each sample resembles the one a period earlier.
    const auto correlation = [&out] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;

        for (size_t i = 4000; i + (size_t) lag < out.size(); ++i)
        {
            xy += out[i] * out[i + (size_t) lag];
            xx += out[i] * out[i];
            yy += out[i + (size_t) lag] * out[i + (size_t) lag];
        }

        return xy / std::sqrt (xx * yy);
    };

    // The burst is fresh noise each pluck, so how much a sample resembles the one half a
    // period away varies from pluck to pluck; only a string an octave higher makes it as
    // alike as a whole period.
    EXPECT_GT (correlation (100), 0.95);
    EXPECT_LT (correlation (50), 0.9);
    EXPECT_TRUE (string.isActive());

    // Velocity 0: a silent burst; the string stops at the next multiple of 1024 samples.
    GayageumPluckOscillator silent;
    start (silent, pluckZone (0.5f, 0.5f), 441.0f, 0.0f);
    EXPECT_TRUE (silent.isActive());

    for (int i = 0; i < 1023; ++i)
        EXPECT_EQ (silent.getNextSample(), 0.0f);

    EXPECT_TRUE (silent.isActive());
    silent.getNextSample();
    EXPECT_FALSE (silent.isActive());
    EXPECT_EQ (silent.getWriteIndex(), 1024);
}

TEST (GayageumPluckOscillatorTest, APitchChangeGlidesAndOutOfRangePitchesAreIgnored)
{
    GayageumPluckOscillator string;
    start (string, pluckZone (0.5f, 0.5f), 441.0f, 1.0f);
    EXPECT_EQ (string.getCurrentDelay(), 100.0f);

    string.setFrequency (882.0f, pluckRate);
    EXPECT_EQ (string.getTargetDelay(), 50.0f);
    string.getNextSample();
    EXPECT_NEAR (string.getCurrentDelay(), 99.95f, 1.0e-4f);

    for (int i = 0; i < 5000; ++i)
        string.getNextSample();

    EXPECT_NEAR (string.getCurrentDelay(), 50.0f, 0.5f);

    for (const auto hz : { 0.0f, -5.0f, 22050.0f, 30000.0f })
    {
        string.setFrequency (hz, pluckRate);
        EXPECT_EQ (string.getTargetDelay(), 50.0f) << hz;
    }

    // The longest delay the line holds.
    string.setFrequency (5.0f, pluckRate);
    EXPECT_EQ (string.getTargetDelay(), 4095.0f);
}
