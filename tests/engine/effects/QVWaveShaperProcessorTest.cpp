/*
 * Checks a waveshaper that multiplies a sample by a gain made from drive and boost, looks the
 * product up in a tanh table and scales the result by the output level. The fixture builds
 * prepared shapers, and the tests send single samples, sine waves or modulated blocks through
 * them. They also cover the bypass at neutral settings, the limits on settings, the drive's glide
 * and the oversampled path. A last test covers the separate fastTanh function and its table.
 */
#include "engine/effects/QVWaveShaperProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace qvtest;

class QVWaveShaperProcessorTest : public EffectFixture
{
protected:
    // Settings are applied before preparing, so a test's first sample is already shaped with them
    // and no glide from the defaults gets into the expected values.
    static std::unique_ptr<QVWaveShaperProcessor> makeShaper (Attributes attributes)
    {
        auto shaper = std::make_unique<QVWaveShaperProcessor>();
        shaper->setEffectSetting (makeSetting ("wave_shaper", attributes)->getParameters());
        shaper->prepareToPlay (48000.0, 256);
        return shaper;
    }

    // One sample through the shaper, as a one-sample block.
    static float through (QVWaveShaperProcessor& shaper, float x)
    {
        juce::AudioBuffer<float> buffer (1, 1);
        buffer.setSample (0, 0, x);
        shaper.process (buffer, 0, 1);
        return buffer.getSample (0, 0);
    }
};

TEST_F (QVWaveShaperProcessorTest, ShapesThroughItsOwnTable)
{
    struct Case
    {
        Attributes attributes;
        float x, expected, tolerance;
    };

    // The table starts at −20 and steps by 0.0390625 (40 / 1024), so its last entry, 1023, lies at
    // 19.9609375, one step short of 20. Larger inputs read this entry.
    const float top = (float) std::tanh (-20.0 + 1023 * 0.0390625);

    // The first case pins down the table's interpolation: tanh (0.5) is 0.46212, outside the
    // tolerance, while the straight line between the entries at 0.46875 and 0.5078125 gives
    // 0.46203. A change to a direct tanh would fail here.
    const Case cases[] {
        { { { "outputLevel", 1 } },                                      0.5f,   0.4620f,   0.00005f },
        { { { "outputLevel", 1 } },                                      0.0f,   0.0f,      0.0f },
        { { { "outputLevel", 1 }, { "drive", 0 } },                      0.7f,   0.0f,      0.0f },
        { { { "outputLevel", 1 }, { "drive", 2 }, { "driveBoost", 1 } }, 0.2f,   0.5370f,   0.0002f },   // g = 3
        { { { "outputLevel", 2 }, { "drive", 100 } },                    0.2f,   2.0f * top, 0.0f },     // x·g ≥ 19.961
        { { { "outputLevel", 2 }, { "drive", 100 } },                    -0.2f,  -2.0f,     0.0f },      // x·g ≤ −20
        { {},                                                            0.5f,   0.04620f,  0.00001f },  // default level 0.1
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        auto shaper = makeShaper (c.attributes);
        EXPECT_NEAR (through (*shaper, c.x), c.expected, c.tolerance);
    }

    // Confirms the constant of the boosted case above, where 0.2 · 3 reads the curve at 0.6.
    EXPECT_NEAR (std::tanh (0.6), 0.5370, 0.0001);
}

TEST_F (QVWaveShaperProcessorTest, NeutralAndNotInUseIsBitIdentical)
{
    for (const bool disable : { true, false })
    {
        auto shaper = makeShaper ({ { "outputLevel", 1 } });
        // Even at drive 1 and level 1 the curve bends the signal (0.5 becomes about 0.462), so
        // bit-identical output shows that shaping was skipped, and with the flag off the output
        // must differ.
        shaper->disableWhenNotInUse = disable;

        const auto original = makeSineWave (440.0, 48000.0, 512, 0.5f);
        auto buffer = original;
        processInBlocks (*shaper, buffer);
        EXPECT_EQ (bitIdentical (buffer, original), disable);
    }
}

TEST_F (QVWaveShaperProcessorTest, SettingsAreClampedModulationIsNot)
{
    struct Case
    {
        Attributes attributes;
        float drive, level, boost;
    };

    // The two rows overshoot in opposite directions, covering both ends of each range: drive
    // 0..1000, level 0..10, boost 0..1.
    const Case cases[] {
        { { { "drive", 2000 }, { "outputLevel", -2 }, { "driveBoost", 3 } }, 1000.0f, 0.0f, 1.0f },
        { { { "drive", -0.5 }, { "outputLevel", 12 }, { "driveBoost", -0.5 } },  0.0f,    10.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto shaper = makeShaper (c.attributes);
        EXPECT_EQ (shaper->getDrive(), c.drive);
        EXPECT_EQ (shaper->getOutputLevel(), c.level);
        EXPECT_EQ (shaper->getDriveBoost(), c.boost);
    }

    // A drive far beyond what an int index holds reads the top of the curve.
    auto shaper = makeShaper ({ { "outputLevel", 1 } });
    auto data = dataWithFrames (1, effectOutput (QVWaveShaperProcessor::driveParameter, 0, 0, 1.0e12));
    auto buffer = makeOnes (2, 64);
    // One negative sample in the second channel sends the same huge drive to the bottom of the
    // table as well.
    buffer.setSample (1, 0, -1.0f);
    shaper->processWithModulation (buffer, midi, data, instrumentLevel, -1, 0, nullptr, 0);
    // The target is a thousand million times the settings' limit of 1000, so modulation passes
    // unclamped and the table lookup itself has to bound its index.
    EXPECT_EQ (shaper->getDriveTarget(), 1.0e12f);
    EXPECT_EQ (shaper->shape (1.0f, 1.0e12f), shaper->getTableEntry (1023));
    EXPECT_EQ (shaper->shape (-1.0f, 1.0e12f), -1.0f);
    // Converting NaN to an integer index is undefined in C++, so the lookup must settle on a valid
    // entry first; the last one is expected.
    EXPECT_EQ (shaper->shape (std::numeric_limits<float>::quiet_NaN(), 1.0f), shaper->getTableEntry (1023));
    EXPECT_TRUE (isBounded (buffer, 1.0f));
}

TEST_F (QVWaveShaperProcessorTest, AModulatedDriveGlidesForAHundredMilliseconds)
{
    auto shaper = makeShaper ({ { "outputLevel", 1 } });

    auto toThree = dataWithFrames (1, effectOutput (QVWaveShaperProcessor::driveParameter, 0, 0, 3.0));
    auto buffer = makeOnes (2, 64);
    shaper->processWithModulation (buffer, midi, toThree, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_EQ (shaper->getDriveTarget(), 3.0f);

    // 4800 steps from 1 to 3; a call that ramps takes one extra step at its start.
    EXPECT_NEAR (shaper->getCurrentDrive(), 1.0f + 2.0f * 65.0f / 4800.0f, 1.0e-5f);

    // A frame back at the settings' drive leaves the glide heading for 3.
    auto neutral = dataWithFrames (1, effectOutput (QVWaveShaperProcessor::driveParameter, 0, 1, 0.0));
    shaper->processWithModulation (buffer, midi, neutral, instrumentLevel, -1, 0, nullptr, 0);
    EXPECT_EQ (shaper->getDriveTarget(), 3.0f);
    // getDrive reports the setting, which modulation leaves alone, whereas getDriveTarget reports
    // where the glide is heading.
    EXPECT_EQ (shaper->getDrive(), 1.0f);
}

TEST_F (QVWaveShaperProcessorTest, OversampledQuietSignalPassesNearlyUnchanged)
{
    // At a low level the curve is almost linear: four-times oversampled, a 1 kHz sine keeps
    // its amplitude, delayed by the oversampling filters; blocks longer than prepared work.
    auto shaper = std::make_unique<QVWaveShaperProcessor>();
    shaper->setEffectSetting (makeSetting ("wave_shaper", { { "outputLevel", 1 }, { "highQuality", 1 } })->getParameters());
    shaper->prepareToPlay (48000.0, 64);
    EXPECT_TRUE (shaper->isHighQuality());

    auto buffer = makeSineWave (1000.0, 48000.0, 4800, 0.01f);
    const auto dry = buffer;
    // Blocks of 300 exceed the 64 samples given to prepareToPlay.
    processInBlocks (*shaper, buffer, 300);

    // Only the second half is measured, which leaves out the start-up of the filters; its 2400
    // samples hold 50 whole periods of the sine.
    EXPECT_NEAR (buffer.getMagnitude (0, 2400, 2400), 0.01f, 0.0005f);
    EXPECT_FALSE (bitIdentical (buffer, dry));
    EXPECT_TRUE (isBounded (buffer, 0.011f));
}

TEST (QVShapingTablesTest, FastTanh)
{
    struct Case
    {
        float x, expected;
    };

    // These values belong to the approximation, not to tanh itself: at 1.0 it gives 0.7518, where
    // tanh is 0.7616.
    const Case cases[] { { 0.0f, 0.0f }, { 0.5f, 0.4612f }, { 1.0f, 0.7518f }, { 2.0f, 0.9449f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_NEAR (QVIdentifiers::fastTanh (c.x), c.expected, 0.00005f);
        // Exact equality: the function must be odd to the last bit, not just within a tolerance.
        EXPECT_EQ (QVIdentifiers::fastTanh (-c.x), -QVIdentifiers::fastTanh (c.x));
        EXPECT_NEAR (QVIdentifiers::fastTanhTable.processSample (c.x), c.expected, 0.0005f);
    }

    // Beyond the table's range, its ends.
    EXPECT_FLOAT_EQ (QVIdentifiers::fastTanhTable.processSample (50.0f), QVIdentifiers::fastTanh (20.0f));
    EXPECT_FLOAT_EQ (QVIdentifiers::fastTanhTable.processSample (-50.0f), -QVIdentifiers::fastTanh (20.0f));
}
