#pragma once

#include "editor/tools/QVWaveFileLayout.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// Writing into a user's WAV files without losing anything of them.
//
// Loop points go into the file itself: only its `smpl` chunk is replaced (or added), every
// other byte stays as it was, and the new file is written beside it as "<name>_qvtmp.wav"
// (or "_qvtmp2", ... when that name is taken), synced, checked and only then renamed over
// the sample in one step. On any failure the sample stays byte for byte as it was and the
// sibling is removed.
//
// A tool that changes audio writes a new file instead, holding the source's frames byte
// for byte in their own format except the frames it changes. Message thread.

// The steps of a rewrite, for tests that make one of them fail.
enum class QVRewriteStep { write, flush, check, rename };

// Empty in the program; a test sets it to answer true for the step that should fail.
extern std::function<bool (QVRewriteStep)> sampleRewriteFaultForTests;

// What came of writing one file.
struct QVSampleFileEdit
{
    bool done = false;
    juce::File file;            // the file written: the sample itself, or the new copy
    juce::String problem;       // why nothing was written, for the user
};

// The free "_qvtmp" sibling of the sample: "<name>_qvtmp.wav", then "<name>_qvtmp2.wav", ...
juce::File findRewriteSibling (const juce::File& sample);

// Gives the WAV file one forward loop from loopStart to loopEnd (sample frames). An
// existing `smpl` chunk keeps its header (root note, pitch fraction, sampler data) and has
// its loops replaced; a file without one gets a new chunk after its others. A symbolic link
// is followed, so the file it names is rewritten and the link stays. Refused, with the
// reason, for a file that is read-only, is not a WAVE file whose chunks can be followed,
// or holds more than one `smpl` chunk.
QVSampleFileEdit writeLoopPointsIntoWav (const juce::File& sample, int loopStart, int loopEnd);

// Frames that a copy holds with other values: the values of each channel from the copy's
// frame `first` on.
struct QVFrameChange
{
    std::int64_t first = 0;
    std::vector<std::vector<double>> values;
};

// Reads count frames from first on as numbers from -1 to 1, one vector per channel. Empty
// when the frames cannot be read or decoded.
std::vector<std::vector<double>> readWavFrames (const juce::File& file, const QVWaveFileLayout& layout,
                                                std::int64_t first, int count);

// Writes a new WAV file beside the source, named its name without extension, the suffix,
// and 2, 3, ... when taken, with ".wav": frames first to first + count - 1 of the source in
// its own format, its other chunks kept (the positions of loops, cue points and the frame
// count moved to the copy's frames), with the changes applied. Nothing is left behind on
// failure.
QVSampleFileEdit writeWavCopy (const juce::File& source, const juce::String& suffix, std::int64_t first, std::int64_t count,
                               const std::vector<QVFrameChange>& changes = {});
