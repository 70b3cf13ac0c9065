/*
 * Writes short sine notes through writeToolSample and reads the files back with JUCE's WAV reader,
 * checking format, length, loop metadata and the name each file was given. The writer returns the
 * file it chose, which may carry a number when the plain name is taken, so the tests work from
 * that result instead of assuming a path. An empty File is its sign of failure. The last test runs
 * several writers at once to show that choosing a name and claiming it cannot be split between
 * threads.
 */
#include "editor/tools/QVToolSampleWriter.h"

#include "QVTestEnvironment.h"
#include "editor/tools/QVAudioAnalysisTestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace
{
    // The format's reader takes over the released stream, also when opening fails. The result is
    // null for data that is not a readable WAV file, hence the assertions in the callers.
    std::unique_ptr<juce::AudioFormatReader> readerFor (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
    }
}

TEST (ToolSampleWriter, WritesA24BitFileUnderAFreeNameInTheSamplesFolder)
{
    qvtest::TempFolder preset;
    const auto samples = preset / "Samples";
    const auto audio = qvtest::makeSine (293.66, 48000.0, 4800, 2);

    // The folder is made for the first note.
    const auto first = writeToolSample (samples, "Piano", "_pitched_D3", audio, 48000.0, std::nullopt, 50);
    EXPECT_EQ (first, samples.getChildFile ("Piano_pitched_D3.wav"));
    // The plain name belongs to the first note and this text file occupies number 2, so the next
    // write has to move on to number 3 and leave the text alone.
    samples.getChildFile ("Piano_pitched_D3_2.wav").replaceWithText ("taken");

    const auto third = writeToolSample (samples, "Piano", "_pitched_D3", audio, 48000.0, QVToolSampleLoop { 100, 4000 }, 50);
    EXPECT_EQ (third, samples.getChildFile ("Piano_pitched_D3_3.wav"));
    EXPECT_EQ (samples.getChildFile ("Piano_pitched_D3_2.wav").loadFileAsString(), "taken");

    struct Case
    {
        juce::File file;
        bool loops;
    };

    for (const auto& c : { Case { first, false }, Case { third, true } })
    {
        const auto reader = readerFor (c.file);
        ASSERT_NE (reader, nullptr);
        // The source is a float buffer, so 24 bits is the writer's own choice; rate, channels and
        // length must come through unchanged.
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->lengthInSamples, 4800);

        const auto& metadata = reader->metadataValues;

        if (c.loops)
        {
            // The loop points arrive in the metadata exactly as passed, 100 and 4000, together
            // with the root note 50.
            EXPECT_EQ (metadata["NumSampleLoops"], "1");
            EXPECT_EQ (metadata["Loop0Start"], "100");
            EXPECT_EQ (metadata["Loop0End"], "4000");
            EXPECT_EQ (metadata["Loop0Type"], "0");
            EXPECT_EQ (metadata["MidiUnityNote"], "50");
        }
        else
        {
            // The first note was also written with root note 50, but without a loop neither the
            // loop nor the note is stored.
            EXPECT_FALSE (metadata.containsKey ("NumSampleLoops"));
            EXPECT_FALSE (metadata.containsKey ("MidiUnityNote"));
        }
    }

    // A mono note stays mono; a wider one keeps two channels.
    for (const auto& [channels, expected] : { std::pair { 1, 1u }, std::pair { 4, 2u } })
    {
        // Both rounds ask for the same name, so the second file gets a different one; reading the
        // returned file avoids checking the mono note twice.
        const auto file = writeToolSample (samples, "Wide", "_x", qvtest::makeSine (100.0, 44100.0, 441, channels), 44100.0,
                                           std::nullopt, 60);
        const auto reader = readerFor (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, expected);
        EXPECT_EQ (reader->sampleRate, 44100.0);
    }
}

TEST (ToolSampleWriter, AFailedWriteLeavesNoFile)
{
    qvtest::TempFolder preset;

    // A file where the folder should be: nothing can be written inside it.
    const auto blocked = preset / "Samples";
    blocked.replaceWithText ("not a folder");

    const auto result = writeToolSample (blocked, "Piano", "_pitched_E3", qvtest::makeSine (330.0, 44100.0, 441), 44100.0,
                                         std::nullopt, 52);
    // Besides reporting the failure, the writer must not replace the file that stands in the
    // folder's place.
    EXPECT_EQ (result, juce::File());
    EXPECT_EQ (blocked.loadFileAsString(), "not a folder");

    // Here the folder exists and the name is free, so the buffer without channels is the sole
    // cause of the failure. No empty file may stay behind under the requested name.
    const auto noChannels = writeToolSample (preset.get(), "Piano", "_none", juce::AudioBuffer<float> (0, 10), 44100.0,
                                             std::nullopt, 52);
    EXPECT_EQ (noChannels, juce::File());
    EXPECT_FALSE ((preset / "Piano_none.wav").exists());
}

TEST (ToolSampleWriter, WritersOnSeveralThreadsNeverShareAName)
{
    // Two runs of a tool (a stale one still finishing beside a new one) write the same names
    // at once: each note gets a file of its own, holding its own audio.
    qvtest::TempFolder preset;
    const auto samples = preset / "Samples";
    // Making the folder beforehand leaves the threads competing for names alone.
    ASSERT_TRUE (samples.createDirectory());

    constexpr int threads = 8, notesEach = 6;
    // Acts as a starting gate: each thread counts itself in and then yields until all 8 have
    // arrived, so that their writes overlap.
    std::atomic<int> ready { 0 };
    // The outer vector has its full size before any thread starts, and each thread appends to its
    // own inner vector, so no lock is needed.
    std::vector<std::vector<std::pair<juce::File, int>>> written (threads);
    std::vector<std::thread> writers;

    for (int t = 0; t < threads; ++t)
    {
        // The thread number is copied because the loop changes it; the rest can be captured by
        // reference since it outlives the joins below.
        writers.emplace_back ([&, t]
        {
            ++ready;

            while (ready < threads)
                std::this_thread::yield();

            for (int n = 0; n < notesEach; ++n)
            {
                // A length of its own tells each note's file from every other.
                const auto frames = 1000 + 10 * (t * notesEach + n);
                // Lengths run from 1000 frames for thread 0, note 0, to 1000 + 10 * 47 = 1470 for
                // thread 7, note 5, with no value repeated.
                written[(size_t) t].emplace_back (writeToolSample (samples, "Piano", "_pitched_D3", qvtest::makeSine (293.66, 48000.0, frames, 1),
                                                                   48000.0, std::nullopt, 50), frames);
            }
        });
    }

    // The results may be read only after every writer has finished.
    for (auto& writer : writers)
        writer.join();

    std::set<juce::String> names;

    for (const auto& perThread : written)
    {
        for (const auto& [file, frames] : perThread)
        {
            ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
            // Inserting into the set reports false when the name is already there, which exposes
            // two notes given the same file.
            EXPECT_TRUE (names.insert (file.getFileName()).second) << file.getFileName() << " was given twice";
            const auto reader = readerFor (file);
            ASSERT_NE (reader, nullptr) << file.getFileName();
            // A different length would mean that another thread's audio had ended up in this file.
            EXPECT_EQ (reader->lengthInSamples, frames) << file.getFileName();
        }
    }

    // Counting the folder itself, 8 * 6 = 48 files, also catches leftovers that no writer
    // returned.
    EXPECT_EQ (samples.getNumberOfChildFiles (juce::File::findFiles), threads * notesEach);
}
