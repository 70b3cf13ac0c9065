#include "editor/tools/QVLoopDetection.h"

#include "editor/tools/QVAudioAnalysisTestSignals.h"

#include <gtest/gtest.h>

TEST (LoopDetection, LoopsASteadyToneOverWholePeriodsWithTheComparisonWindowAsCrossfade)
{
    // 441 Hz at 44.1 kHz: note 69, a period of exactly 100 frames. The loop may start at
    // 150 ms or 15 % (19845) and must end 10 % before the end (119069): 992 periods fit.
    const auto loop = findLoopPoints (qvtest::makeSine (441.0, 44100.0, 3 * 44100, 2), 44100.0);
    ASSERT_TRUE (loop.found);
    EXPECT_EQ (loop.loopEnd - loop.loopStart + 1, 99200);
    EXPECT_NEAR (loop.loopStart, 19845, 4);
    EXPECT_EQ (loop.crossfadeLength, 300);

    // A low note's three periods pass 50 ms: the window stops there.
    const auto low = findLoopPoints (qvtest::makeSine (55.0, 44100.0, 4 * 44100), 44100.0);
    ASSERT_TRUE (low.found);
    EXPECT_EQ ((low.loopEnd - low.loopStart + 1) % 802, 0);
    EXPECT_EQ (low.crossfadeLength, 2205);
}

TEST (LoopDetection, FindsNoLoopWhereNoneFits)
{
    juce::AudioBuffer<float> silence (1, 44100);
    silence.clear();

    // No pitch, so no period to loop over.
    juce::Random random (3);
    juce::AudioBuffer<float> noise (1, 3 * 44100);

    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, random.nextFloat() - 0.5f);

    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> audio;
    };

    const Case cases[] {
        { "0.15 s", qvtest::makeSine (441.0, 44100.0, 6615) },
        { "silence", silence },
        { "noise", noise },
    };

    for (const auto& c : cases)
    {
        const auto loop = findLoopPoints (c.audio, 44100.0);
        EXPECT_FALSE (loop.found) << c.what;
        EXPECT_EQ (loop.loopStart + loop.loopEnd + loop.crossfadeLength, 0) << c.what;
    }
}

TEST (LoopDetection, ComparesOnlyWindowsInsideTheAudioOfSimilarLevel)
{
    std::vector<float> x (1000);

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin ((float) i * 0.0628318f) * (i < 500 ? 1.0f : 0.5f);

    struct Case
    {
        const char* what;
        int start, end, window;
        bool valid;
    };

    const Case cases[] {
        { "one period apart, same level", 200, 299, 50, true },
        { "start window before the audio", 30, 299, 50, false },
        { "end past the audio", 200, 1000, 50, false },
        { "end at half the level", 200, 799, 50, false },
    };

    for (const auto& c : cases)
    {
        const auto match = measureLoopMatch (x, c.start, c.end, c.window);
        EXPECT_EQ (match.valid, c.valid) << c.what;

        if (c.valid)
        {
            EXPECT_NEAR (match.correlation, 1.0, 1.0e-3) << c.what;
        }
    }

    std::vector<float> silent (1000, 0.0f);
    EXPECT_FALSE (measureLoopMatch (silent, 200, 299, 50).valid);
}

TEST (LoopDetection, SuggestsTheCrossfadeWhoseEndsMatchBest)
{
    // The two windows agree only on their last 60 frames: the shortest length that stays
    // within them wins.
    const int maxFade = 2000;
    std::vector<float> intoEnd ((size_t) maxFade), intoStart ((size_t) maxFade);

    for (int i = 0; i < maxFade; ++i)
    {
        intoEnd[(size_t) i] = std::sin ((float) i * 0.1f);
        intoStart[(size_t) i] = i >= maxFade - 60 ? intoEnd[(size_t) i] : -intoEnd[(size_t) i];
    }

    const auto length = suggestCrossfadeLength (intoEnd, intoStart, maxFade);
    EXPECT_GE (length, 20);
    EXPECT_LE (length, 60);

    // Identical windows: every length is as good, and the shortest stays.
    EXPECT_EQ (suggestCrossfadeLength (intoEnd, intoEnd, maxFade), 20);
}
