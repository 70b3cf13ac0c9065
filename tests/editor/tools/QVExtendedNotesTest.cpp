/*
 * Checks how a note is rendered from one source sound, with its attack kept apart when the sound
 * is percussive. Synthetic tones with a known onset and decay go first through the search for the
 * attack's end, then through the renderer, whose length, attack samples and loop points are
 * compared with the source. The transient finder supplies the onset that the steady-tone case is
 * measured from.
 */
#include "editor/tools/QVExtendedNotes.h"

#include "editor/tools/QVFirstTransient.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double notesRate = 44100.0;

    // Silence, then a 440 Hz tone starting at full level and decaying with the given time
    // constant (0 for a steady tone), on two channels.
    juce::AudioBuffer<float> struckTone (int silentFrames, int frames, double decaySeconds)
    {
        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();

        for (int i = silentFrames; i < frames; ++i)
        {
            // Time runs from the onset, so the sine starts at phase zero and the first tone frame
            // is itself 0.
            const auto t = (i - silentFrames) / notesRate;
            const auto envelope = decaySeconds > 0.0 ? std::exp (-t / decaySeconds) : 1.0;
            const auto value = (float) (0.8 * envelope * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t));
            audio.setSample (0, i, value);
            audio.setSample (1, i, value);
        }

        return audio;
    }

    // Takes the audio by value and moves it into shared ownership, so a caller can pass a
    // temporary or keep its own buffer for comparison.
    QVExtendedNotes::Source sourceOf (juce::AudioBuffer<float> audio, bool percussive, bool loopEnabled = false)
    {
        QVExtendedNotes::Source source;
        source.audio = std::make_shared<juce::AudioBuffer<float>> (std::move (audio));
        source.sampleRate = notesRate;
        source.stem = "tone";
        source.percussive = percussive;
        source.loopEnabled = loopEnabled;
        return source;
    }
}

TEST (ExtendedNotes, APercussiveSoundKeepsItsAttackUntilTheLevelHasFallen12dB)
{
    const auto struck = struckTone (2205, 22050, 0.02);
    const auto head = QVExtendedNotes::findTransientHead (struck, notesRate);

    // 12 dB below the peak is about 28 ms into a decay of 20 ms time constant.
    EXPECT_GT (head, 2205 + (int) (0.020 * notesRate));
    // A fall of 12 dB is a factor of about 4, reached after 20 ms * ln 4 = 27.7 ms or some 1223
    // frames. The bounds allow 882 to 1764 frames after the onset.
    EXPECT_LT (head, 2205 + (int) (0.040 * notesRate));

    const auto steady = struckTone (2205, 44100, 0.0);
    const auto onset = findFirstTransient (steady, notesRate);
    ASSERT_GE (onset, 2205);
    EXPECT_EQ (QVExtendedNotes::findTransientHead (steady, notesRate), onset + 22050) << "a tone that never falls: 500 ms after the onset";

    juce::AudioBuffer<float> silence (1, 10000);
    silence.clear();
    EXPECT_EQ (QVExtendedNotes::findTransientHead (silence, notesRate), 0);

    // Auto-detection: an attack within the first 100 ms.
    EXPECT_TRUE (QVExtendedNotes::hasEarlyAttack (struck, notesRate));
    // Here the tone starts at frame 6615, which is 150 ms in; in the struck tone it starts at
    // 2205, or 50 ms.
    EXPECT_FALSE (QVExtendedNotes::hasEarlyAttack (struckTone (6615, 22050, 0.02), notesRate));
    EXPECT_FALSE (QVExtendedNotes::hasEarlyAttack (silence, notesRate));
}

TEST (ExtendedNotes, TheNoteKeepsTheSourcesLengthLessTheCrossfadeOfAnUnshiftedAttack)
{
    const auto struck = struckTone (2205, 22050, 0.02);

    struct Case { bool percussive; int frames; };

    // The percussive result is 353 frames shorter, about 8 ms at this rate, because the kept
    // attack and the rendered body overlap by that much.
    for (const auto& c : { Case { false, 22050 }, Case { true, 22050 - 353 } })
    {
        juce::AudioBuffer<float> audio;
        bool loopFound = true;
        int loopStart = -1, loopEnd = -1;
        ASSERT_TRUE (QVExtendedNotes::renderTarget (sourceOf (struck, c.percussive), 12.0, audio, loopFound, loopStart, loopEnd));
        EXPECT_EQ (audio.getNumSamples(), c.frames);
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_FALSE (loopFound);

        // The attack before the crossfade is the source's own, sample for sample.
        if (c.percussive)
        {
            // The crossfade takes up the last 353 frames of the head, so samples match the source
            // exactly only before it.
            const auto keep = QVExtendedNotes::findTransientHead (struck, notesRate) - 353;

            for (int i = 0; i < keep; i += 97)
                ASSERT_EQ (audio.getSample (0, i), struck.getSample (0, i)) << i;
        }
    }

    // A percussive sound whose head covers all of it leaves no body to render.
    juce::AudioBuffer<float> audio;
    bool loopFound = false;
    int loopStart = 0, loopEnd = 0;
    // After 3000 frames of a 0.5 s decay the level is still about 87 % of its start, so the 12 dB
    // fall is never reached within the audio.
    EXPECT_FALSE (QVExtendedNotes::renderTarget (sourceOf (struckTone (0, 3000, 0.5), true), 2.0, audio, loopFound, loopStart, loopEnd));
}

TEST (ExtendedNotes, ALoopingSourceGetsALoopFoundInTheRenderedAudio)
{
    juce::AudioBuffer<float> audio;
    bool loopFound = false;
    int loopStart = 0, loopEnd = 0;
    ASSERT_TRUE (QVExtendedNotes::renderTarget (sourceOf (struckTone (0, 88200, 0.0), false, true), 2.0, audio, loopFound, loopStart, loopEnd));
    EXPECT_TRUE (loopFound);
    EXPECT_GT (loopEnd, loopStart);
    // The loop end is a frame index, so it must stay below the frame count.
    EXPECT_LT (loopEnd, audio.getNumSamples());
}
