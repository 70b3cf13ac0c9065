/*
 * Locates an onset in two stages: windowRms measures the loudness of whole windows against a
 * running minimum, then framePeak narrows the hit down to a single frame. The first window only
 * sets the baseline, so a sound already at full level from frame 0 is not reported unless
 * something clearly louder follows. The result depends on the arguments alone, with no state kept
 * between calls.
 */
#include "editor/tools/QVFirstTransient.h"

#include <cmath>

namespace
{
    // Pools the squares of the channels before taking the root, giving one level per window. The
    // caller must keep start + length inside the buffer and pass a length and channel count of at
    // least 1, since both go into the divisor.
    double windowRms (const juce::AudioBuffer<float>& buffer, int channels, int start, int length)
    {
        double sum = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto* data = buffer.getReadPointer (c, start);

            for (int i = 0; i < length; ++i)
                sum += (double) data[i] * (double) data[i];
        }

        return std::sqrt (sum / (double) (length * channels));
    }

    float framePeak (const juce::AudioBuffer<float>& buffer, int channels, int frame)
    {
        float peak = 0.0f;

        for (int c = 0; c < channels; ++c)
            peak = juce::jmax (peak, std::abs (buffer.getSample (c, frame)));

        return peak;
    }
}

int findFirstTransient (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto frames = buffer.getNumSamples();

    if (frames <= 0 || buffer.getNumChannels() <= 0 || ! (sampleRate > 0.0))
        return -1;

    const auto channels = juce::jmin (2, buffer.getNumChannels());

    // The 10 ms factor is the single-precision 0.01, so window sizes match the rest of the
    // tools to the frame.
    auto window = (int) std::round (sampleRate * (double) 0.01f);
    int hop;

    if (window < 2)
    {
        if (frames == 1)
            return -1;

        window = 1;
        hop = 1;
    }
    else
    {
        // One window for the baseline and one to compare with it are the least the scan needs. At
        // 48 kHz the window is 480 frames and the hop 240, so anything under 960 frames has no
        // answer.
        if (frames < 2 * window)
            return -1;

        hop = window / 2;
    }

    auto quietest = windowRms (buffer, channels, 0, window);

    for (int start = window; start + window <= frames; start += hop)
    {
        const auto level = windowRms (buffer, channels, start, window);
        // The thresholds use the minimum from before this window, so a window is not measured
        // against itself. A quietest level of 0.01 gives 0.04 and 0.02; one of 0.001 falls back to
        // the fixed 0.02 and 0.01, which keeps faint noise after silence from counting as an
        // onset.
        const auto previousQuietest = quietest;
        const auto relative = 4.0 * previousQuietest > 0.02;
        const auto thresholdHigh = relative ? 4.0 * previousQuietest : 0.02;
        quietest = juce::jmin (quietest, level);

        if (level < thresholdHigh)
            continue;

        const auto thresholdLow = (float) (relative ? 2.0 * previousQuietest : 0.01);
        const auto end = juce::jmin (start + window, frames);

        // Starts one window early because the rise may begin before the window whose average
        // finally crossed the threshold.
        for (int frame = juce::jmax (0, start - window); frame < end; ++frame)
            if (framePeak (buffer, channels, frame) >= thresholdLow)
                return frame;

        return start;
    }

    return -1;
}
