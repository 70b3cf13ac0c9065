// A FLAC file is played from any frame, in any order: streaming voices ask for frames where
// each of them is, from whatever state the decoder was left in. (JUCE's reader gave silence
// for a read whose start lay in the block after the multiple of 512 frames below it.)

#include "model/QVFlacReader.h"

#include "loading/QVHostileFileHelpers.h"

#include <gtest/gtest.h>

#include <random>

namespace qvflacreadertest
{
    // The file's frames, read once from its start (a read from the start seeks nowhere).
    juce::AudioBuffer<float> wholeFile (const juce::File& file)
    {
        juce::FlacAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
        juce::AudioBuffer<float> audio (1, reader != nullptr ? (int) reader->lengthInSamples : 0);

        if (reader != nullptr)
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);

        return audio;
    }

    // Reads of up to a thousand frames from random places: how many gave the file's frames.
    int readAnywhere (juce::AudioFormatReader& reader, const juce::AudioBuffer<float>& expected, unsigned seed)
    {
        std::mt19937 random (seed);
        int right = 0;
        const auto length = expected.getNumSamples();

        for (int k = 0; k < 400; ++k)
        {
            const auto start = (int) (random() % (unsigned) (length - 1000));
            const auto count = 1 + (int) (random() % 999u);
            juce::AudioBuffer<float> part (1, count);
            reader.read (&part, 0, count, start, true, false);

            int i = 0;

            while (i < count && part.getSample (0, i) == expected.getSample (0, start + i))
                ++i;

            right += i == count ? 1 : 0;
        }

        return right;
    }

// Blocks of every usual size, multiples of 512 frames or not, and smaller than 512.
TEST (QVFlacReaderTest, ReadsTheFramesAskedForInAnyOrder)
{
    qvtest::TempFolder folder;

    for (const auto blockSize : { 192u, 1152u, 4000u, 4096u })
    {
        SCOPED_TRACE (juce::String (blockSize) + " frames a block");
        const auto file = qvtest::flacWithSeekTable (folder / ("take" + juce::String (blockSize) + ".flac"), 72000, blockSize, 12000);
        const auto expected = wholeFile (file);
        ASSERT_EQ (expected.getNumSamples(), 72000);

        auto reader = QVFlacReader::open (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->lengthInSamples, 72000);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 1u);

        EXPECT_EQ (readAnywhere (*reader, expected, blockSize), 400);

        // Past the end: silence.
        juce::AudioBuffer<float> tail (1, 100);
        tail.applyGain (0.0f);
        reader->read (&tail, 0, 100, 71950, true, false);
        EXPECT_EQ (tail.getSample (0, 10), expected.getSample (0, 71960));
        EXPECT_EQ (tail.getMagnitude (0, 50, 50), 0.0f);
    }
}

} // namespace qvflacreadertest
