/*
 * Checks the mix to mono and the pitch detector, first on signals whose answer can be worked out
 * by hand, then on instrument samples from an installed sound bank. The bank test collects regions
 * by sample name, opens the audio file each one points to and compares the detected offset, with
 * its sign turned, with the tuning expected.
 */
#include "editor/tools/QVPitchDetection.h"

#include "QVTestEnvironment.h"
#include "editor/tools/QVAudioAnalysisTestSignals.h"
#include "importers/QVSf2Bank.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <map>

TEST (PitchDetection, MixesChannelsIntoOneWeightedByTheirCount)
{
    juce::AudioBuffer<float> stereo (2, 3);
    const float left[] { 1.0f, 0.5f, -1.0f }, right[] { 0.0f, 0.5f, 1.0f };
    stereo.copyFrom (0, 0, left, 3);
    stereo.copyFrom (1, 0, right, 3);
    // Each frame is the sum over the channels divided by their count: (1 + 0) / 2, (0.5 + 0.5) / 2
    // and (-1 + 1) / 2. These values are exact in floating point, so plain equality will do.
    EXPECT_EQ (mixToMono (stereo), (std::vector<float> { 0.5f, 0.5f, 0.0f }));

    EXPECT_TRUE (mixToMono (juce::AudioBuffer<float> (2, 0)).empty());
    // The length follows the frames even without channels: four frames of nothing are four zeros.
    EXPECT_EQ (mixToMono (juce::AudioBuffer<float> (0, 4)), std::vector<float> (4, 0.0f));
}

TEST (PitchDetection, FindsTheNoteAndHowFarTheToneLiesFromIt)
{
    struct Case
    {
        const char* what;
        double frequency, sampleRate;
        int frames;
        int note;
        // In semitones, positive when the tone is sharp: 445 Hz lies 12 * log2 (445 / 440) = 0.196
        // above note 69.
        double offset, tolerance;
    };

    // The autocorrelation peak of 440 Hz at 44.1 kHz lies at lag 100.2, read back as 440.07 Hz.
    const Case cases[] {
        { "440 Hz, 1 s", 440.0, 44100.0, 44100, 69, 0.0025, 0.001 },
        { "440 Hz shorter than the window", 440.0, 44100.0, 2205, 69, 0.0, 0.02 },
        { "445 Hz", 445.0, 44100.0, 44100, 69, 0.196, 0.003 },
        { "a high C", 2093.0, 44100.0, 22050, 96, 0.0, 0.02 },
    };

    for (const auto& c : cases)
    {
        const auto estimate = detectPitch (qvtest::makeSine (c.frequency, c.sampleRate, c.frames, 2), c.sampleRate);
        EXPECT_EQ (estimate.midiNote, c.note) << c.what;
        EXPECT_NEAR (estimate.semitoneOffset, c.offset, c.tolerance) << c.what;
    }
}

TEST (PitchDetection, GivesNoPitchWithoutAClearPeriod)
{
    juce::AudioBuffer<float> silence (1, 44100);
    // A new buffer's samples are not initialised, so silence has to be written.
    silence.clear();

    // The fixed seed gives the same noise in each run.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (1, 44100);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
        double sampleRate;
    };

    const Case cases[] {
        { "silence", silence, 44100.0 },
        { "white noise", noise, 44100.0 },
        { "29 frames, under three shortest periods", qvtest::makeSine (440.0, 44100.0, 29), 44100.0 },
        { "no frames", juce::AudioBuffer<float> (1, 0), 44100.0 },
        { "no sample rate", qvtest::makeSine (440.0, 44100.0, 4410), 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto estimate = detectPitch (c.audio, c.sampleRate);
        // No pitch is told by the note alone: an offset of 0.0 is also what a tone exactly in tune
        // gives.
        EXPECT_EQ (estimate.midiNote, -1) << c.what;
        EXPECT_EQ (estimate.semitoneOffset, 0.0) << c.what;
    }
}

TEST (PitchDetection, HearsTheNotesOfARealBank)
{
    const juce::File bankFile ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    ASSERT_TRUE (bankFile.existsAsFile()) << "install the package timgm6mb-soundfont (scripts/setup.sh does)";

    QVSf2Bank bank;
    juce::String reason;
    ASSERT_TRUE (bank.loadFromFile (bankFile, reason)) << reason;

    qvtest::TempFolder folder;
    // Regions that share a sample name overwrite one another; the last one read stays.
    std::map<juce::String, QVSf2Region> regions;
    const auto presets = bank.getPresetHeaders();

    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (! presets[i].name.containsIgnoreCase ("oboe") && ! presets[i].name.containsIgnoreCase ("trumpet"))
            continue;

        QVSf2ImportResult result;
        ASSERT_TRUE (bank.readPreset ((int) i, folder.get(), result, reason)) << reason;

        for (const auto& region : result.regions)
            regions[region.name] = region;
    }

    struct Case
    {
        const char* sample;
        int note;
        // The correction that brings the sample into tune, so it has the opposite sign to the
        // detected offset: 0.15 sharp needs -0.15.
        double tuning, tolerance;
    };

    // The trumpet is played a little sharp; the bank corrects it by -10 cents, the detector
    // by about -15.
    const Case cases[] {
        { "Oboe C#", 61, 0.0, 0.01 },
        { "Oboe F#", 66, 0.0, 0.01 },
        { "TrumpG5", 67, -0.15, 0.03 },
    };

    for (const auto& c : cases)
    {
        // Checked first because operator[] on a map would insert an empty region for a missing
        // name.
        ASSERT_EQ (regions.count (c.sample), 1u) << c.sample;
        const auto& region = regions[c.sample];

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (region.path)));
        ASSERT_NE (reader, nullptr) << c.sample;

        // At most ten seconds. The minimum is taken in 64 bits, before the cast, so a long file
        // cannot overflow the int.
        const auto frames = (int) juce::jmin (reader->lengthInSamples, (juce::int64) (10.0 * reader->sampleRate));
        juce::AudioBuffer<float> audio ((int) juce::jmin (2u, reader->numChannels), frames);
        // The right channel is asked for only when the buffer has a second one to take it.
        reader->read (&audio, 0, frames, 0, true, audio.getNumChannels() > 1);

        const auto estimate = detectPitch (audio, reader->sampleRate);
        EXPECT_EQ (estimate.midiNote, c.note) << c.sample;
        EXPECT_NEAR (-estimate.semitoneOffset, c.tuning, c.tolerance) << c.sample;

        if (c.tuning != 0.0)
        {
            // The product is positive only if both corrections point the same way; the bank's
            // amount may differ.
            EXPECT_GT (region.tuning * c.tuning, 0.0) << c.sample << ": the bank's own correction " << region.tuning;
        }
    }
}
