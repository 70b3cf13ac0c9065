#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

// Rewriting a user's sample file in place without ever losing it: the new audio goes to a
// sibling "<name>_qvtmp.wav" (or "_qvtmp2", ... when that name is taken), is flushed and
// read back, and only then renamed over the sample in one step. On any failure the sample
// stays byte for byte as it was and the sibling is removed. Message thread.

// The steps of a rewrite, for tests that make one of them fail.
enum class QVRewriteStep { write, flush, check, rename };

// Empty in the program; a test sets it to answer true for the step that should fail.
extern std::function<bool (QVRewriteStep)> sampleRewriteFaultForTests;

// The free "_qvtmp" sibling of the sample: "<name>_qvtmp.wav", then "<name>_qvtmp2.wav", ...
juce::File findRewriteSibling (const juce::File& sample);

// The facts of a WAV file a rewrite keeps: its bits per sample, its sample rate and every
// metadata value JUCE's reader returns (root note, loops, cue points, labels, ...). False
// when the file does not read as WAV; the values are then left as they were.
bool readWavFacts (const juce::File& file, int& bitsPerSample, double& sampleRate, juce::StringPairArray& metadata);

// The metadata with one forward loop start..end in place of whatever loops it held.
juce::StringPairArray withSingleForwardLoop (juce::StringPairArray metadata, int loopStart, int loopEnd);

// Writes the audio as a WAV file of the sample's name, through the sibling. A symbolic link
// is followed, so the file it names is rewritten and the link stays. True when the new
// file is in place.
bool rewriteSampleFile (const juce::File& sample, const juce::AudioBuffer<float>& audio, double sampleRate,
                        int bitsPerSample, const juce::StringPairArray& metadata);
