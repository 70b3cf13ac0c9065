#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class QVWaveCacheFile;

// A sustain loop found in audio: frames relative to the start of the analysed buffer, the
// loop playing from loopStart through loopEnd inclusive; crossfadeLength is the length of
// the windows that were compared. All 0 when nothing was found.
struct LoopPointResult
{
    bool found = false;
    int loopStart = 0;
    int loopEnd = 0;
    int crossfadeLength = 0;
};

// How alike the w frames leading into the loop end and the w frames leading into the loop
// start are.
struct LoopMatch
{
    bool valid = false;
    double correlation = 0.0;
};

// Compares x[e - w + 1 .. e] with x[s - w .. s - 1]: not valid when either window leaves the
// audio, is silent, or their levels differ by more than about 1.5 dB; else their normalised
// correlation. Pure: any thread.
LoopMatch measureLoopMatch (const std::vector<float>& mono, int loopStart, int loopEnd, int windowLength);

// A loop of whole periods of the tone's detected note: the longest length (at most 5 s,
// halved while nothing fits) that some position matches with a correlation of 0.85,
// starting no earlier than 150 ms and 15 % into the audio and leaving 10 % after its end.
// Pure: any thread.
LoopPointResult findLoopPoints (const juce::AudioBuffer<float>& buffer, double sampleRate);

// The zero crossing nearest to the position within 300 frames either side, on the file's
// first two channels mixed; the position itself when there is none. Message thread (reads
// the file under its lock).
int findNearestZeroCrossing (QVWaveCacheFile& file, int position, int lengthInFrames);

// The crossfade length, from 20 to maxFade frames over twenty steps spaced evenly in
// ratio, whose last frames differ least between the audio leading into the loop end and
// the audio leading into the loop start (both maxFade frames long). Pure: any thread.
int suggestCrossfadeLength (const std::vector<float>& intoLoopEnd, const std::vector<float>& intoLoopStart, int maxFade);

// Frames [start, start + count) of the file's first two channels (one for a mono file)
// mixed to one, each channel weighted 1 / channels. Message thread.
std::vector<float> readMixedFrames (QVWaveCacheFile& file, int start, int count);
