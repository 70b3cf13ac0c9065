/*
 * Reads a stretch of an audio file and averages its channels, padding with silence whatever lies
 * outside the file.
 */
#include "editor/panels/QVMonoSampleReader.h"

std::vector<float> readMonoSamples (juce::AudioFormatReader* reader, juce::int64 start, int count)
{
    if (count < 1)
        return {};

    std::vector<float> result ((size_t) count, 0.0f);

    if (reader == nullptr)
        return result;

    const auto first = juce::jmax (start, (juce::int64) 0);

    if (reader->lengthInSamples < first)
        return result;

    // The end is clipped as well: start -10 and count 30 read at most 20 frames from frame 0, and
    // offset 10 below leaves ten zeros in front.
    const auto n = juce::jmin (reader->lengthInSamples - first, start + count - first);

    if (n <= 0)
        return result;

    const auto channels = juce::jmax (1, (int) reader->numChannels);
    juce::AudioBuffer<float> buffer (channels, (int) n);
    buffer.clear();
    reader->read (&buffer, 0, (int) n, first, true, true);

    const auto offset = (size_t) (first - start);

    for (int i = 0; i < (int) n; ++i)
    {
        float sum = 0.0f;

        for (int c = 0; c < channels; ++c)
            sum += buffer.getSample (c, i);

        result[offset + (size_t) i] = sum / (float) channels;
    }

    return result;
}
