/*
 * Checks two editor helpers: the mono sample reader and the lookup that returns slice positions.
 * The first test writes a small stereo WAV into a temporary folder, reopens it through a JUCE
 * reader and compares ranges inside, across and beyond its ends with the channel means. The second
 * runs the slice controls without a sound, swapping the property callback to feed in different
 * slice values.
 */
#include "editor/panels/QVMonoSampleReader.h"
#include "editor/panels/QVSampleEditorSliceControls.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "shared/QVIdentifiers.h"

#include <gtest/gtest.h>

TEST (QVMonoSampleReader, AveragesTheChannelsAndReadsZerosOutsideTheFile)
{
    qvtest::TempFolder folder;

    // Five stereo frames whose channel means are 0.25, 0.5, ... 1.25.
    juce::AudioBuffer<float> audio (2, 5);

    for (int i = 0; i < 5; ++i)
    {
        // The values are multiples of 0.125, exact in float, and channel 1 reaches 1.875, past
        // full scale. The exact comparisons below need the file to give them back unrounded and
        // unclipped.
        audio.setSample (0, i, 0.125f * (float) (i + 1));
        audio.setSample (1, i, 0.375f * (float) (i + 1));
    }

    const auto file = qvtest::writeAudioFile (juce::WavAudioFormat(), folder / "five.wav", audio, 44100.0, 32);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);

    struct Case
    {
        juce::int64 start;
        int count;
        std::vector<float> expected;
    };

    const auto m = [] (int frame) { return 0.25f * (float) (frame + 1); };
    std::vector<float> around (10, 0.0f);

    for (int i = 0; i < 5; ++i)
        around.push_back (m (i));

    around.resize (20, 0.0f);

    // Starting at -10 for 20 frames gives ten zeros, the five means, then five zeros. A zero or
    // negative count gives an empty vector.
    const Case cases[] {
        { -10, 20, around },
        { 0, 5, { m (0), m (1), m (2), m (3), m (4) } },
        { 3, 4, { m (3), m (4), 0.0f, 0.0f } },
        { 5, 2, { 0.0f, 0.0f } },
        { 40, 3, { 0.0f, 0.0f, 0.0f } },
        { -3, 2, { 0.0f, 0.0f } },
        { 2, 0, {} },
        { 2, -4, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readMonoSamples (reader.get(), c.start, c.count), c.expected) << c.start << " " << c.count;

    EXPECT_EQ (readMonoSamples (nullptr, 0, 3), std::vector<float> (3, 0.0f));
    EXPECT_TRUE (readMonoSamples (nullptr, 0, 0).empty());
}

TEST (QVSampleEditorSliceControls, TellsWhetherTheZonesCarrySlicesAndGivesNoPositionsWithoutASound)
{
    QVSampleEditorSliceControls controls;
    bool hasSlices = true;

    EXPECT_TRUE (controls.getSlicePositions (hasSlices).empty());
    EXPECT_FALSE (hasSlices);

    struct Case
    {
        juce::var slices;
        bool expected;
    };

    const Case cases[] { { " \t ", false }, { "", false }, { juce::var(), false }, { " 100 2000 ", true }, { 0, true } };

    for (const auto& c : cases)
    {
        controls.readProperty = [&c] (const juce::Identifier& property)
        {
            return property == QVIdentifiers::slices ? c.slices : juce::var();
        };

        // Starts as the opposite of the expected answer, so a call that left the flag untouched
        // would fail.
        hasSlices = ! c.expected;
        EXPECT_TRUE (controls.getSlicePositions (hasSlices).empty());
        EXPECT_EQ (hasSlices, c.expected) << c.slices.toString();
    }
}
