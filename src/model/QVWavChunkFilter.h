#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>
#include <vector>

// What JUCE's WAV reader is shown of a file's metadata. It parses every cue point, label and
// loop it finds into one list of named values, looking each new name up in all the names
// before it: a truthful cue chunk of 200,000 points takes it over ten seconds. The program
// uses only the first sample loop, the root note and the cue points' positions, so the
// reader is shown only the chunks that give those, with the loop count held to the one loop
// used; the cue points are read here, in one pass, up to maximumCuePoints. Any thread.
class QVWavChunkFilter
{
public:
    // More slice points than this in one file are more than anyone can play or edit.
    static constexpr int maximumCuePoints = 65536;

    struct Plan
    {
        struct Patch
        {
            juce::int64 offset;     // in the file
            std::uint8_t bytes[4];  // what the reader reads there instead
        };

        std::vector<Patch> patches;
        std::vector<std::int32_t> cueOffsets;   // the cue points' sample offsets, in file order
        int cuePointsInFile = 0;                // as the cue chunk claims them
        int loopsInFile = 0;                    // as the smpl chunk claims them
        bool isWav = false;
    };

    // The chunks of a RIFF WAVE file: which the reader is not to parse, the loop count it is
    // to see, and the cue points. Not a WAV file: isWav is false and nothing is hidden. With
    // audioOnly, every metadata chunk is hidden (for readers that use none) and no cue point
    // is read.
    static Plan plan (const juce::File& file, bool audioOnly = false);

    // The format manager's reader for the file; a WAV file's metadata is not parsed.
    static std::unique_ptr<juce::AudioFormatReader> createReaderFor (juce::AudioFormatManager& formats, const juce::File& file);

    // A file stream that reads the file as the plan shows it; WavAudioFormat's readers take it.
    class Stream : public juce::FileInputStream
    {
    public:
        Stream (const juce::File& fileToRead, Plan planToUse);
        int read (void* destination, int numBytes) override;

    private:
        Plan plan;
    };
};
