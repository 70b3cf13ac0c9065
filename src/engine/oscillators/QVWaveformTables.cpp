/*
 * Fills the shared tables by sampling each waveform's formula over one cycle, from 0 up to two pi.
 * The constructor runs on the first getShared() call, and each further level halves the points.
 * Every shape goes through fill(), which also lays the guard sample.
 */
#include "engine/oscillators/QVWaveformTables.h"

#include <functional>

namespace
{
    void fill (juce::AudioBuffer<float>& table, int size, const std::function<float (double)>& shape)
    {
        table.setSize (1, size + 1);
        auto* samples = table.getWritePointer (0);

        for (int j = 0; j < size; ++j)
            samples[j] = shape (juce::MathConstants<double>::twoPi * j / size);

        samples[size] = samples[0];
    }
}

const QVWaveformTables& QVWaveformTables::getShared()
{
    static const QVWaveformTables tables;
    return tables;
}

QVWaveformTables::QVWaveformTables()
{
    const auto pi = juce::MathConstants<double>::pi;

    fill (sine, length, [] (double x) { return (float) std::sin (x); });

    for (int level = 0; level < numLevels; ++level)
    {
        const auto size = length >> level;
        // The saw falls from pi / 2 towards -pi / 2, so it peaks near 1.57 where the others reach
        // 1.
        fill (*saw.add (new juce::AudioBuffer<float>()), size, [pi] (double x) { return (float) ((pi - x) / 2.0); });
        fill (*square.add (new juce::AudioBuffer<float>()), size, [pi] (double x) { return x < pi ? 1.0f : -1.0f; });
        fill (*triangle.add (new juce::AudioBuffer<float>()), size,
              [pi] (double x) { return (float) (x < pi ? 2.0 * x / pi - 1.0 : 3.0 - 2.0 * x / pi); });
    }
}
