/*
 * Checks a distortion that multiplies a sample by the drive, reflects it once at plus or minus the
 * threshold and divides by the drive again. The cases push settings into a fresh processor,
 * prepare it, then read back a processed sample or the current drive and threshold. Settings go in
 * before preparing, so they hold from the first sample; an edit made afterwards glides.
 */
#include "engine/effects/QVWaveFolderProcessor.h"

#include "engine/effects/QVEffectSignals.h"
#include "engine/effects/QVEffectTestHelpers.h"
#include "engine/modulation/QVModulationTestHelpers.h"

#include <gtest/gtest.h>

using namespace qvtest;

class QVWaveFolderProcessorTest : public EffectFixture
{
};

TEST_F (QVWaveFolderProcessorTest, FoldsOnceAroundTheThreshold)
{
    struct Case
    {
        double drive, threshold;
        float x, expected;
    };

    // With a threshold of 0 the fold only flips the sign: at drive 3, −0.3 becomes −0.9, folds to
    // 0.9 and is divided back to 0.3.
    const Case cases[] {
        { 1.0, 0.25, 0.2f,  0.2f },
        { 1.0, 0.25, 0.3f,  0.2f },
        { 1.0, 0.25, -0.3f, -0.2f },
        { 1.0, 0.25, 0.9f,  -0.4f },     // one reflection, ending below −0.25
        { 4.0, 0.5,  0.2f,  0.05f },     // (2 · 0.5 − 0.8) / 4
        { 1.0, 0.0,  0.3f,  -0.3f },
        { 3.0, 0.0,  -0.3f, 0.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.drive) + " " + juce::String (c.threshold) + " " + juce::String (c.x));
        QVWaveFolderProcessor folder;
        folder.setEffectSetting (makeSetting ("wave_folder", { { "drive", c.drive }, { "threshold", c.threshold } })->getParameters());
        folder.prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> buffer (2, 1);
        buffer.setSample (0, 0, c.x);
        buffer.setSample (1, 0, c.x);
        folder.process (buffer, 0, 1);
        EXPECT_NEAR (buffer.getSample (0, 0), c.expected, 1.0e-6f);
        EXPECT_EQ (buffer.getSample (1, 0), buffer.getSample (0, 0));
    }
}

TEST_F (QVWaveFolderProcessorTest, SettingsClampAndGlideModulationDisablesTheScaling)
{
    struct Case
    {
        Attributes attributes;
        float drive, threshold;
    };

    // The settings' drive is held to 1..100 and the threshold to 0..1; absent attributes read as 1
    // and 0.25.
    const Case cases[] {
        { {},                                                 1.0f,   0.25f },
        { { { "drive", 0.5 } },                               1.0f,   0.25f },
        { { { "drive", 250 }, { "threshold", 1.5 } },         100.0f, 1.0f },
        { { { "threshold", -0.5 } },                          1.0f,   0.0f },
    };

    for (const auto& c : cases)
    {
        QVWaveFolderProcessor folder;
        folder.setEffectSetting (makeSetting ("wave_folder", c.attributes)->getParameters());
        folder.prepareToPlay (48000.0, 256);
        // No block has run yet, so exact equality shows that preparing puts the clamped settings
        // in place without a glide.
        EXPECT_EQ (folder.getCurrentDrive(), c.drive);
        EXPECT_EQ (folder.getCurrentThreshold(), c.threshold);
    }

    // A threshold change from the settings glides over 100 ms (4800 samples).
    auto setting = makeSetting ("wave_folder", { { "drive", 2 }, { "threshold", 0.5 } });
    QVWaveFolderProcessor folder;
    folder.setEffectSetting (setting->getParameters());
    folder.prepareToPlay (48000.0, 256);
    setting->effectTree.setProperty (QVIdentifiers::threshold, 0.1, nullptr);
    // Half of the glide's length, so the threshold stands midway between 0.5 and 0.1.
    auto buffer = makeOnes (2, 2400);
    processInBlocks (folder, buffer);
    EXPECT_NEAR (folder.getCurrentThreshold(), 0.3f, 1.0e-4f);

    // A modulated drive below 1 leaves samples unscaled: 0.35 > 0.1 folds to 2·0.1 − 0.35.
    auto halve = dataWithFrames (1, effectOutput (QVWaveFolderProcessor::driveParameter, 0, 2, 0.25));
    auto chunk = makeOnes (2, 64);
    folder.processWithModulation (chunk, midi, halve, instrumentLevel, -1, 0, nullptr, 0);
    // The frame's 0.25 scales the base drive of 2 to 0.5; the lower limit of 1 binds the setting,
    // not the modulated value.
    EXPECT_EQ (folder.getDriveTarget(), 0.5f);
    // With scaling, 0.35 would become 0.175, fold to 0.025 and be divided back to 0.05, so −0.15
    // tells the two paths apart.
    EXPECT_FLOAT_EQ (QVWaveFolderProcessor::fold (0.35f, 0.5f, 0.1f), -0.15f);
    EXPECT_EQ (folder.getBaseDrive(), 2.0f);
}
