#pragma once

#include "snapshot/QVWavetableLevels.h"

#include <juce_core/juce_core.h>

#include <memory>

// Reads a user wavetable: an audio file whose first channel is cut into frames of one cycle
// each, the frame size taken from a RIFF "clm " chunk when the file has one, else from the
// zone's attribute. The frames are band-limited into nine level tables, one per octave of
// downsampling, so that a high note reads a short frame without aliasing. Message thread.
class QVWavetableFile
{
public:
    struct Result
    {
        std::shared_ptr<const QVWavetableLevels> levels;   // null when the file was not loaded
        juce::String error;                                 // the line to log then
    };

    static Result load (const juce::File& file, int frameSizeAttribute);

    // The frame size a RIFF file names in its "clm " chunk; 0 when it names none (not RIFF,
    // no chunk, no number, a negative one).
    static int readFrameSizeChunk (const juce::File& file);

    // The chunk's text is read up to this many bytes: the number comes first.
    static constexpr int maxChunkTextBytes = 4096;

    // Far more than any wavetable (256 frames of 2048 samples are half a million): a
    // larger file, or one of more samples, is refused before its audio is read.
    static constexpr juce::int64 maxFileBytes = 64 * 1024 * 1024;
    static constexpr juce::int64 maxSamples = 8 * 1024 * 1024;
};
