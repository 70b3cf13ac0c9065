#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Renders a copy of source whose pitch is moved by semitones (positive raises it) while its
// length, channel count, onset position and level envelope stay the source's: the output is
// aligned with the source sample for sample, and its peak never exceeds the source's peak
// (a quieter result is left as it is).
//
// destination is resized to the source's shape and filled. Returns false, with a silent
// destination, for a source without channels or frames, a sample rate that is not above 0
// (or too low to frame), a shift that is not a finite number, or a source shorter than the
// engine's block (0.12 s). A shift below 0.000001 semitones copies the source exactly.
// Re-entrant: it touches only its arguments and an engine of its own.
bool renderPitchShifted (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                         double sampleRate, double semitones);
