/*
 * Checks the two stages that fill the gaps between sampled root notes: planning which source, or
 * pair of sources, supplies each missing note, and rendering one planned target to audio. Plans
 * are turned into short strings so a whole plan fits in one table cell. The rendering test uses
 * two sines of different lengths, so that length and loop limits show in the result.
 */
#include "editor/tools/QVInBetweenNotes.h"

#include <gtest/gtest.h>

namespace
{
    // "note<-source" for single sources, "note<-a+b@weight" for blends (weight in 1/10000).
    juce::StringArray describe (const QVInBetweenNotes::Plan& plan)
    {
        // Sources are indices into the roots, not note numbers, and a negative second source marks
        // a target without a blend.
        juce::StringArray texts;

        for (const auto& t : plan.targets)
            texts.add (juce::String (t.note) + "<-" + juce::String (t.source)
                       + (t.secondSource >= 0 ? "+" + juce::String (t.secondSource) + "@" + juce::String (juce::roundToInt (t.weight * 10000.0f)) : juce::String()));

        return texts;
    }

    juce::AudioBuffer<float> sine (int frames, double sampleRate, double hz)
    {
        juce::AudioBuffer<float> audio (1, frames);

        for (int i = 0; i < frames; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

        return audio;
    }
}

TEST (InBetweenNotes, PlansEachMissingNoteFromTheChosenNeighbourWithinTheLimit)
{
    struct Case
    {
        const char* name;
        juce::Array<int> roots;
        int behavior, spacing, limit;
        const char* targets;
        int skipped;
    };

    // Behavior 0 takes the nearest root, 1 the one above, 2 the one below and 3 blends both; a
    // limit of -1 means none. In the blend within 4, note 63 lies 3 above 60 and 4 below 67, so
    // the upper weight is 3 / 7 = 0.4286. Note 61 is 6 from 67, past the limit, so it uses 60
    // alone. Below within 7 reaches 55 from 48, falls back to 72 from 65 up, and skips the nine
    // notes 56 to 64.
    const Case cases[] {
        // 63 is as far from both and takes the lower.
        { "nearest", { 60, 66 }, 0, 1, -1, "61<-0 62<-0 63<-0 64<-1 65<-1", 0 },
        { "spacing 3", { 60, 67 }, 0, 3, -1, "63<-0 66<-1", 0 },
        { "blend within 4", { 60, 67 }, 3, 1, 4, "61<-0 62<-0 63<-0+1@4286 64<-0+1@5714 65<-1 66<-1", 0 },
        { "blend without limit", { 60, 62 }, 3, 1, -1, "61<-0+1@5000", 0 },
        { "below within 7", { 48, 72 }, 2, 1, 7,
          "49<-0 50<-0 51<-0 52<-0 53<-0 54<-0 55<-0 65<-1 66<-1 67<-1 68<-1 69<-1 70<-1 71<-1", 9 },
        { "above within 4, falling back below", { 60, 70 }, 1, 1, 4, "61<-0 62<-0 63<-0 64<-0 66<-1 67<-1 68<-1 69<-1", 1 },
        { "nearest within 4", { 60, 70 }, 0, 1, 4, "61<-0 62<-0 63<-0 64<-0 66<-1 67<-1 68<-1 69<-1", 1 },
        { "above, no limit", { 60, 63, 64 }, 1, 1, -1, "61<-1 62<-1", 0 },
        { "neighbours a semitone apart", { 60, 61 }, 3, 1, -1, "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = QVInBetweenNotes::planTargets (c.roots, c.behavior, c.spacing, c.limit);
        EXPECT_EQ (describe (plan).joinIntoString (" "), c.targets);
        EXPECT_EQ (plan.skipped, c.skipped);
    }

    // Shifts: the lower source up, the upper one down.
    const auto blend = QVInBetweenNotes::planTargets ({ 60, 67 }, 3, 1, -1).targets[2];
    EXPECT_EQ (blend.shift, 3.0);
    EXPECT_EQ (blend.secondShift, -4.0);
}

TEST (InBetweenNotes, ABlendShorterThanItsPrimaryKeepsItsLoopInside)
{
    constexpr double rate = 22050.0;
    QVInBetweenNotes::Job job;
    // The first source has 8000 frames and loops from 1000 to 7900; the second has 5000 and no
    // loop, so the loop in both results comes from the first.
    job.sources.add ({ {}, 60, std::make_shared<juce::AudioBuffer<float>> (sine (8000, rate, 261.6)), rate, true, 1000, 7900, "long" });
    job.sources.add ({ {}, 62, std::make_shared<juce::AudioBuffer<float>> (sine (5000, rate, 293.7)), rate, false, 0, 0, "short" });

    struct Case { QVInBetweenNotes::Target target; int frames, loopStart, loopEnd; };

    // The blend is cut to the shorter source's 5000 frames, which pulls the loop end from 7900 to
    // the last frame, 4999. Without a second source, length and loop stay as they were.
    const Case cases[] {
        { { 61, 0, 1.0, 1, -1.0, 0.5f }, 5000, 1000, 4999 },
        { { 61, 0, 1.0, -1, 0.0, 0.0f }, 8000, 1000, 7900 },
    };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio;
        bool loopEnabled = false;
        int loopStart = -1, loopEnd = -1;
        ASSERT_TRUE (QVInBetweenNotes::renderTarget (job, c.target, audio, loopEnabled, loopStart, loopEnd));
        EXPECT_EQ (audio.getNumSamples(), c.frames);
        EXPECT_TRUE (loopEnabled);
        EXPECT_EQ (loopStart, c.loopStart);
        EXPECT_EQ (loopEnd, c.loopEnd);
    }

    // A source shorter than the renderer's block cannot be rendered.
    job.sources.getReference (0).audio = std::make_shared<juce::AudioBuffer<float>> (sine (100, rate, 261.6));
    juce::AudioBuffer<float> audio;
    bool loopEnabled = false;
    int loopStart = 0, loopEnd = 0;
    // The target has no second source, so the 100-frame audio is its sole input and the call must
    // report failure.
    EXPECT_FALSE (QVInBetweenNotes::renderTarget (job, { 61, 0, 1.0, -1, 0.0, 0.0f }, audio, loopEnabled, loopStart, loopEnd));
}
