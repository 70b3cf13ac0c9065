/*
 * Gives the importer tests their fixtures: captured console text, small WAV files, and files of
 * given or random bytes. A CapturedConsole starts capturing when it is made, and its text can be
 * read once take() has run. Both file writers create the parent folder first, so a test can name a
 * nested path directly.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace qvtest
{
    // Captures what the code under test writes to the standard output and error.
    class CapturedConsole
    {
    public:
        CapturedConsole()
        {
            ::testing::internal::CaptureStdout();
            ::testing::internal::CaptureStderr();
        }

        ~CapturedConsole()
        {
            // GoogleTest allows one capture per stream at a time, so a capture still running at
            // the end of the scope is closed here, and one already taken is not ended twice.
            if (! taken)
                take();
        }

        // Stops capturing; the captured text is in out and err.
        void take()
        {
            out = ::testing::internal::GetCapturedStdout();
            err = ::testing::internal::GetCapturedStderr();
            taken = true;
        }

        std::string out, err;

    private:
        bool taken = false;
    };

    inline int countOf (const std::string& text, const std::string& part)
    {
        int count = 0;

        // The search goes on one character after a match, so overlapping matches count: "aa" is
        // found twice in "aaa".
        for (auto position = text.find (part); position != std::string::npos; position = text.find (part, position + 1))
            ++count;

        return count;
    }

    // A short sine as a WAV file.
    inline void writeWav (const juce::File& file, double sampleRate, int numFrames = 64, int numChannels = 1, int bits = 16)
    {
        file.getParentDirectory().createDirectory();
        // A FileOutputStream on an existing file starts at its end, so old content must go first.
        file.deleteFile();

        juce::AudioBuffer<float> buffer (numChannels, numFrames);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numFrames; ++i)
                buffer.setSample (c, i, 0.5f * std::sin ((float) i * 0.1f));

        juce::WavAudioFormat wav;
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        ASSERT_TRUE (stream->openedOk());
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned) numChannels, bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream from here; when none was made, the unique_ptr still frees it.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numFrames));
    }

    inline juce::File writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    inline std::vector<std::uint8_t> randomBytes (std::mt19937& random, size_t size)
    {
        std::vector<std::uint8_t> bytes (size);

        for (auto& b : bytes)
            b = (std::uint8_t) (random() & 0xff);

        return bytes;
    }
}
