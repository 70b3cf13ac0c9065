/*
 * Resolves which waveform value an oscillator zone plays and turns such a value into display text;
 * both functions fall back to sine, so neither returns an empty string.
 */
#include "editor/panels/QVWaveformNames.h"

#include "shared/QVIdentifiers.h"

juce::String getEffectiveWaveform (const juce::ValueTree& oscillatorZone)
{
    auto tree = oscillatorZone;

    // Three levels cover the zone, its parent and its grandparent; an invalid parent ends the walk
    // early, and an empty property counts as unset.
    for (int level = 0; level < 3 && tree.isValid(); ++level, tree = tree.getParent())
        if (const auto value = tree.getProperty (QVIdentifiers::waveform).toString(); value.isNotEmpty())
            return value;

    return "sine";
}

juce::String waveformDisplayName (const juce::String& waveform)
{
    static const std::pair<const char*, const char*> names[] {
        { "sine", "Sine" },           { "saw", "Saw" },
        { "square", "Square" },       { "triangle", "Triangle" },
        { "white_noise", "White Noise" }, { "noise", "White Noise" },
        { "pluck1", "Pluck" },        { "pluck", "Pluck" },
        { "wavetable", "Wavetable" }, { "harmonic", "Harmonic" },
        { "harmonic_snapshot", "Harmonic Snapshot" },
        { "formant", "Formant (Vowel)" },
        { "fm6op", "FM (6-Operator)" }, { "fm", "FM (6-Operator)" },
    };

    // The match is exact and case-sensitive: "fm" and "fm6op" both give "FM (6-Operator)", while
    // "Saw" falls through to "Sine".
    for (const auto& [value, name] : names)
        if (waveform == value)
            return name;

    return "Sine";
}
