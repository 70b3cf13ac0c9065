/*
 * Checks the search for the first sudden rise in level, which returns the exact frame of the step
 * or -1 when there is none. A helper builds buffers with a constant floor and one step, and a
 * single table varies the floor, step, channel, length and sample rate.
 */
#include "editor/tools/QVFirstTransient.h"

#include <gtest/gtest.h>

namespace
{
    // `frames` frames of `floor` with a step to `level` from `stepAt` on (none when -1), in the
    // channel `loudChannel` of `channels`, or every channel when -1.
    juce::AudioBuffer<float> stepSignal (int channels, int frames, float floor, int stepAt, float level, int loudChannel = -1)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        // A new JUCE buffer is not cleared, so the loop writes every frame, with the floor
        // wherever the step does not apply.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, (stepAt >= 0 && i >= stepAt && (loudChannel < 0 || loudChannel == c)) ? level : floor);

        return buffer;
    }
}

TEST (QVFirstTransient, FindsTheFrameWhereTheAudioStepsUp)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
        double sampleRate;
        int expected;
    };

    // Over a floor of 0.01 the step to 0.045 is 4.5 times as loud and counts, while 0.035 is 3.5
    // times and does not. A step to 0.015 fails even over silence, so the ratio alone is not
    // enough. A sound already loud at frame 0 has nothing quieter before it to rise from, and a
    // third channel is not looked at.
    const Case cases[] {
        { "300 ms of silence then a step", stepSignal (2, 44100, 0.0f, 13230, 0.5f), 44100.0, 13230 },
        { "a step at a frame between two windows", stepSignal (1, 8000, 0.0f, 1237, 0.3f), 8000.0, 1237 },
        { "a noise floor the step must rise 4 times above", stepSignal (1, 4800, 0.01f, 2000, 0.045f), 48000.0, 2000 },
        { "a step under 4 times the floor", stepSignal (1, 4800, 0.01f, 2000, 0.035f), 48000.0, -1 },
        { "a step too quiet to count", stepSignal (1, 4800, 0.0f, 2000, 0.015f), 48000.0, -1 },
        { "silence", stepSignal (2, 4800, 0.0f, -1, 0.0f), 48000.0, -1 },
        { "loud from the first frame", stepSignal (1, 4800, 0.0f, 0, 0.5f), 48000.0, -1 },
        { "the step in the second channel", stepSignal (2, 4800, 0.0f, 3000, 0.5f, 1), 48000.0, 3000 },
        { "the step only in a third channel", stepSignal (3, 4800, 0.0f, 3000, 0.5f, 2), 48000.0, -1 },
        { "shorter than two windows", stepSignal (1, 959, 0.0f, 700, 0.5f), 48000.0, -1 },
        { "one-frame windows", stepSignal (1, 10, 0.0f, 6, 0.5f), 100.0, 6 },
        { "one frame", stepSignal (1, 1, 0.5f, -1, 0.0f), 100.0, -1 },
        { "no frames", juce::AudioBuffer<float> (2, 0), 48000.0, -1 },
        { "no sample rate", stepSignal (1, 4800, 0.0f, 2000, 0.5f), 0.0, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (findFirstTransient (c.buffer, c.sampleRate), c.expected) << c.name;
}
