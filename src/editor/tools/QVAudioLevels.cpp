/*
 * Squares and sums the samples channel by channel, then divides by the total sample count before
 * taking the root, so all channels weigh equally.
 */
#include "editor/tools/QVAudioLevels.h"

#include <cmath>

float computeRMSLevel (const juce::AudioBuffer<float>& buffer, int start, int count, int channels)
{
    jassert (count > 0 && channels > 0);
    double sum = 0.0;

    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c, start);

        for (int i = 0; i < count; ++i)
            sum += (double) samples[i] * samples[i];
    }

    // Two channels, one all 1.0 and the other silent, give sqrt (0.5), about 0.707.
    return (float) std::sqrt (sum / ((double) count * channels));
}
