#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <memory>
#include <vector>

// Plays a FLAC file from any frame, in any order, as streaming voices ask for it. JUCE's
// reader seeks to the multiple of 512 frames below the frame asked for and gives silence when
// that lies in the block before it, which every block size but multiples of 512 makes happen
// (blocks of 1,152 and 4,000 frames are common): voices that start while others stream played
// gaps of silence. This reader seeks to the very frame asked for, and keeps what it decoded
// last for the next read.
//
// No read runs without bound: the decoder may read at most a few times the file for one
// read (a seek that does not land searches on, reading, otherwise); past that the read gives
// silence for what it has not found, and readsCutShort() counts it. The file's check refuses
// the seek tables and frames that send a seek astray; this is the bound behind it.
//
// A reader is used by one thread at a time (its owner's lock).
class QVFlacReader : public juce::AudioFormatReader
{
public:
    // Null when the file cannot be opened or gives no stream information.
    static std::unique_ptr<QVFlacReader> open (const juce::File& file);

    ~QVFlacReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    // Reads that stopped at their bound.
    int readsCutShort() const noexcept  { return cutShort; }

private:
    explicit QVFlacReader (juce::FileInputStream* stream);

    bool initialise();
    bool bufferHolds (juce::int64 frame) const noexcept;
    void seekTo (juce::int64 frame);

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self);
    static FLAC__StreamDecoderSeekStatus seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus lengthOfBytes (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self);
    static FLAC__bool isAtEnd (const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const buffer[],
                                                     void* self);
    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata*, void* self);
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self);

    FLAC__StreamDecoder* decoder = nullptr;

    // The frames decoded last, channel after channel, left-aligned in 32 bits.
    std::vector<std::vector<int>> decoded;
    juce::int64 decodedStart = 0;
    int decodedLength = 0;

    // Bytes the decoder may still read during this read, and whether it ran out.
    juce::int64 bytesAllowed = 0;
    bool ranOut = false;
    bool countingFrames = false;
    int cutShort = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVFlacReader)
};
