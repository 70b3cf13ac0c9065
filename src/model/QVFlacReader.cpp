/*
 * Decodes FLAC through libFLAC's stream decoder, whose callbacks read bytes from the input stream
 * and hand back decoded blocks. Opening takes rate, depth, channels and length from the stream
 * information, and counts the frames when no length is given. A read copies from the one block
 * kept in `decoded`; when that lacks the frame wanted, the decoder reads the next block or seeks,
 * and takeFrame() refills the buffer before the decoder call returns. A byte budget set for the
 * read is drawn down in readBytes(), and silence fills what was not found.
 */
#include "model/QVFlacReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    QVFlacReader& readerOf (void* self)  { return *static_cast<QVFlacReader*> (self); }

    // A read of n frames needs the bytes of those frames, and a seek some frames more; a
    // search that reads the whole file again and again has gone astray.
    constexpr juce::int64 fileReadsAllowedPerRead = 4;
    constexpr juce::int64 bytesAllowedBesides = 1 << 20;
}

std::unique_ptr<QVFlacReader> QVFlacReader::open (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        return nullptr;

    // The reader's base class owns the stream from here and deletes it, also when initialise()
    // fails below.
    std::unique_ptr<QVFlacReader> reader (new QVFlacReader (stream.release()));

    if (! reader->initialise())
        return nullptr;

    return reader;
}

QVFlacReader::QVFlacReader (juce::FileInputStream* stream)
    : juce::AudioFormatReader (stream, "FLAC file")
{
    lengthInSamples = 0;
}

QVFlacReader::~QVFlacReader()
{
    // Before the base class deletes the stream the decoder reads.
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

bool QVFlacReader::initialise()
{
    decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return false;

    // Opening is not bounded, since counting the frames may take the whole file; readSamples()
    // sets its own limit.
    bytesAllowed = std::numeric_limits<juce::int64>::max();

    // takeMetadata() runs inside the metadata call, so rate and channels can be tested only after
    // it.
    if (FLAC__stream_decoder_init_stream (decoder, readBytes, seekBytes, tellBytes, lengthOfBytes, isAtEnd, takeFrame,
                                          takeMetadata, noteError, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder) || sampleRate <= 0.0 || numChannels == 0)
        return false;

    // A stream that does not give its length is counted through once.
    if (lengthInSamples == 0)
    {
        countingFrames = true;
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
        countingFrames = false;
        // The reset rewinds the stream and the metadata is read again, where takeMetadata() puts
        // the unknown length, 0, back; so the count is kept aside.
        const auto counted = lengthInSamples;

        if (! FLAC__stream_decoder_reset (decoder) || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
            return false;

        lengthInSamples = counted;
    }

    return true;
}

bool QVFlacReader::bufferHolds (juce::int64 frame) const noexcept
{
    // A length of 0 holds no frame, which is how the buffer is emptied. A block of 4,096 frames
    // from 4,096 holds 8,191 but not 8,192.
    return frame >= decodedStart && frame < decodedStart + decodedLength;
}

// takeFrame() fills the buffer during the seek: with blocks of 4,096, a seek to 5,000 leaves
// decodedStart at 5,000 and 3,192 frames. After a failed seek the buffer stays empty, so old
// frames are not taken for the target.
void QVFlacReader::seekTo (juce::int64 frame)
{
    // The decoder gives the frame the target lies in from the target on.
    decodedLength = 0;

    // A failed seek leaves libFLAC in an error state that it must be flushed out of before it
    // decodes again.
    if (! FLAC__stream_decoder_seek_absolute (decoder, (FLAC__uint64) frame))
        FLAC__stream_decoder_flush (decoder);
}

bool QVFlacReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                juce::int64 startSampleInFile, int numSamples)
{
    // This lowers numSamples, passed by reference, to what the file has left: 256 frames asked
    // from 900 of 1,000 leave 100 to decode.
    clearSamplesBeyondAvailableLength (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    bytesAllowed = fileReadsAllowedPerRead * input->getTotalLength() + bytesAllowedBesides;
    ranOut = false;

    auto frame = startSampleInFile;
    auto offset = startOffsetInDestBuffer;
    auto left = numSamples;

    // Each pass copies from one block: with blocks of 4,096, a read of 1,000 frames from 4,000
    // takes 96 and then 904.
    while (left > 0)
    {
        if (! bufferHolds (frame))
        {
            // The next frames in the file are read on; any others are sought.
            if (frame == decodedStart + decodedLength && decodedLength > 0
                && FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM)
            {
                if (! FLAC__stream_decoder_process_single (decoder))
                    FLAC__stream_decoder_flush (decoder);
            }

            // Also tried when the block just read on does not hold the frame. With the budget
            // spent, a seek would get no bytes.
            if (! bufferHolds (frame) && ! ranOut)
                seekTo (frame);

            if (! bufferHolds (frame))
                break;
        }

        const auto from = (int) (frame - decodedStart);
        const auto count = std::min (left, decodedLength - from);

        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
            {
                // Channels beyond the file's repeat its last one, so a mono file fills both sides
                // of a stereo buffer.
                const auto& source = decoded[(size_t) std::min (ch, (int) decoded.size() - 1)];
                std::memcpy (destSamples[ch] + offset, source.data() + from, (size_t) count * sizeof (int));
            }

        frame += count;
        offset += count;
        left -= count;
    }

    // What could not be found plays as silence.
    if (left > 0)
        for (int ch = 0; ch < numDestChannels; ++ch)
            if (destSamples[ch] != nullptr)
                std::memset (destSamples[ch] + offset, 0, (size_t) left * sizeof (int));

    if (ranOut)
    {
        // The decoder stopped wherever the budget ended, so the buffer is emptied, which makes the
        // next read seek rather than read on.
        ++cutShort;
        decodedLength = 0;
        FLAC__stream_decoder_flush (decoder);
    }

    return true;
}

//==============================================================================
FLAC__StreamDecoderReadStatus QVFlacReader::readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
{
    auto& reader = readerOf (self);

    if (reader.bytesAllowed <= 0)
    {
        // Claiming the end of the stream makes the decoder return, even in the middle of a search.
        reader.ranOut = true;
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    // Capped at 1 << 30 so the count fits an int, then at what is left of the budget.
    const auto wanted = (int) std::min ((juce::int64) std::min (*bytes, (size_t) (1 << 30)), reader.bytesAllowed);
    const auto got = reader.input->read (buffer, wanted);
    *bytes = got > 0 ? (size_t) got : 0;
    reader.bytesAllowed -= (juce::int64) *bytes;

    return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus QVFlacReader::seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
{
    auto& reader = readerOf (self);

    if (offset > (FLAC__uint64) reader.input->getTotalLength() || ! reader.input->setPosition ((juce::int64) offset))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus QVFlacReader::tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
{
    *offset = (FLAC__uint64) readerOf (self).input->getPosition();
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus QVFlacReader::lengthOfBytes (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
{
    *length = (FLAC__uint64) readerOf (self).input->getTotalLength();
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool QVFlacReader::isAtEnd (const FLAC__StreamDecoder*, void* self)
{
    auto& reader = readerOf (self);
    return reader.bytesAllowed <= 0 || reader.input->isExhausted();
}

FLAC__StreamDecoderWriteStatus QVFlacReader::takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                        const FLAC__int32* const buffer[], void* self)
{
    auto& reader = readerOf (self);
    const auto length = (int) frame->header.blocksize;

    if (reader.countingFrames)
    {
        reader.lengthInSamples += length;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // A frame of fewer channels than the stream promises repeats its last one.
    const auto channels = (int) frame->header.channels;
    // Moves samples to the top of 32 bits: 16-bit audio shifts by 16, so 1 becomes 65,536. The
    // unsigned cast below keeps the shift of negative samples well defined.
    const auto shift = 32 - (int) reader.bitsPerSample;
    reader.decoded.resize (reader.numChannels);

    for (int ch = 0; ch < (int) reader.numChannels; ++ch)
    {
        auto& destination = reader.decoded[(size_t) ch];
        destination.resize ((size_t) length);
        const auto* source = buffer[std::min (ch, channels - 1)];

        for (int i = 0; i < length; ++i)
            destination[(size_t) i] = (int) ((std::uint32_t) source[i] << shift);
    }

    // libFLAC gives the position of the block's first frame here, for blocks of fixed size too;
    // after a seek it is the target.
    reader.decodedStart = (juce::int64) frame->header.number.sample_number;
    reader.decodedLength = length;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void QVFlacReader::takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
{
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    auto& reader = readerOf (self);
    const auto& info = metadata->data.stream_info;
    reader.sampleRate = info.sample_rate;
    reader.bitsPerSample = info.bits_per_sample;
    reader.numChannels = info.channels;
    // FLAC writes 0 for an unknown length, which makes initialise() count.
    reader.lengthInSamples = (juce::int64) info.total_samples;
}

void QVFlacReader::noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*)
{
    // A damaged frame is skipped by the decoder; the file's check refuses such files.
}
