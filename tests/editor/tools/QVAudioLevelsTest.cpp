/*
 * Checks the RMS level over a chosen frame range and channel count against hand-worked values, on
 * one stereo buffer whose halves differ.
 */
#include "editor/tools/QVAudioLevels.h"

#include "editor/tools/QVAudioAnalysisTestSignals.h"

#include <gtest/gtest.h>

TEST (AudioLevels, RmsOverTheFramesAndChannelsAsked)
{
    // Left a full-scale sine, right silent but for a loud burst after frame 1000.
    auto audio = qvtest::makeSine (441.0, 44100.0, 2000, 2, 1.0f);
    audio.clear (1, 0, 2000);
    audio.applyGain (1, 1000, 1000, 0.0f);

    for (int i = 1000; i < 2000; ++i)
        audio.setSample (1, i, 0.5f);

    struct Case
    {
        const char* what;
        int start, count, channels;
        float expected;
    };

    // A period is 100 frames, so 1000 frames hold ten whole periods and frame 25 is a peak. The
    // silent channel halves the mean square: sqrt (0.5 / 2) = 0.5.
    const Case cases[] {
        { "a sine", 0, 1000, 1, 0.70710678f },
        { "with a silent channel", 0, 1000, 2, 0.5f },
        { "a constant half in the second channel", 1000, 1000, 2, std::sqrt ((0.5f + 0.25f) / 2.0f) },
        { "one frame", 25, 1, 1, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (computeRMSLevel (audio, c.start, c.count, c.channels), c.expected, 1.0e-5f) << c.what;
}
