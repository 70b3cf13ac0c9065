#pragma once

#include <juce_core/juce_core.h>

// Audio files anyone may have handed the program (samples, wavetables, impulse responses),
// checked before JUCE's readers see them. JUCE's readers trust what a file declares: they
// read and map chunks by their declared sizes, loop over the number of markers a chunk
// claims, and a decoder that stops early, or skips damaged frames, answers with silence as
// if it were audio. Every reason names what is wrong and nothing of the file's content.
// Any thread.
namespace QVAudioFileCheck
{
    // The kind of audio a file holds, by its first bytes (never by its name).
    enum class Kind { none, wav, aiff, flac, ogg };
    Kind sniff (const juce::File& file);

    // Empty when the file is a regular file of at most maxBytes (below 0: no limit) whose
    // layout JUCE's reader can be given; else why not: "the file is a pipe, device or
    // socket, not a regular file", "the file is larger than 64 MB", "the file is damaged,
    // or is not the kind of audio file its name says" (chunks that do not fit inside the
    // file, no format or no audio), "the file is damaged: its MARK chunk claims 65535
    // markers, more than it holds", "the file is damaged: it holds more than one data
    // chunk", ... The check reads the chunks the reader will play, in the format it will
    // play them: a file whose chunks could be read two ways (two formats, two blocks of
    // audio, audio before its format) is damaged. A FLAC or Ogg Vorbis file is decoded
    // whole: one whose decoder fails, or gives fewer frames than its header promises, is
    // damaged ("the file is damaged: it decodes to 0 of the 48000 frames it promises"), as
    // is a FLAC file whose seek table or frames would send playback's seeks astray. A file
    // of another kind passes (whoever reads it refuses it as unknown).
    juce::String whyNotReadable (const juce::File& file, juce::int64 maxBytes);

    // Samples beyond this level (60 dB above full scale) are no audio anyone means.
    constexpr float maximumSampleLevel = 1000.0f;

    // The layout and, where they are floating-point numbers, the samples of a WAV or AIFF
    // file: empty when the reader can be given it and every sample is a finite number
    // within maximumSampleLevel ("the file is damaged: it holds samples that are not finite
    // numbers"). Integer samples always pass.
    juce::String checkWavSamples (const juce::File& file);
    juce::String checkAiff (const juce::File& file);

    // The decoding check alone: empty when the FLAC or Ogg Vorbis file decodes to every
    // frame its header promises.
    juce::String checkFlac (const juce::File& file);
    juce::String checkOgg (const juce::File& file);
}
