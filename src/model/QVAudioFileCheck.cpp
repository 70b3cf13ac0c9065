#include "model/QVAudioFileCheck.h"

#include "shared/QVRegularFile.h"

#include <FLAC/stream_decoder.h>

// The header's own stream callbacks are not used.
#define OV_EXCLUDE_STATIC_CALLBACKS 1
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    constexpr std::uint32_t fourCC (const char (&id)[5]) noexcept
    {
        return (std::uint32_t) (std::uint8_t) id[0] | ((std::uint32_t) (std::uint8_t) id[1] << 8)
             | ((std::uint32_t) (std::uint8_t) id[2] << 16) | ((std::uint32_t) (std::uint8_t) id[3] << 24);
    }

    std::uint32_t readId (juce::InputStream& in)              { return (std::uint32_t) in.readInt(); }
    std::uint32_t readLittleEndian32 (juce::InputStream& in)  { return (std::uint32_t) in.readInt(); }
    std::uint32_t readBigEndian32 (juce::InputStream& in)     { return (std::uint32_t) in.readIntBigEndian(); }

    bool isSupportedBitDepth (int bits) noexcept
    {
        return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    }

    const char* const damagedOrNotItsKind = "the file is damaged, or is not the kind of audio file its name says";

    // The readers read these chunks whole into memory; none of them is ever this large.
    constexpr juce::int64 maxMetadataChunkBytes = 16 * 1024 * 1024;

    constexpr std::uint32_t fourCCOf (const char* id) noexcept
    {
        return (std::uint32_t) (std::uint8_t) id[0] | ((std::uint32_t) (std::uint8_t) id[1] << 8)
             | ((std::uint32_t) (std::uint8_t) id[2] << 16) | ((std::uint32_t) (std::uint8_t) id[3] << 24);
    }

    bool isMetadataChunkReadWhole (std::uint32_t id)
    {
        for (const auto* name : { "bext", "smpl", "inst", "cue ", "LIST", "axml", "iXML", "acid", "Trkn",
                                  "COMT", "MARK", "INST", "APPL", "basc", "cate" })
            if (id == fourCCOf (name))
                return true;

        return false;
    }

    juce::String chunkName (std::uint32_t id)
    {
        char text[5] { (char) (id & 0xff), (char) ((id >> 8) & 0xff), (char) ((id >> 16) & 0xff), (char) ((id >> 24) & 0xff), 0 };
        return juce::String (text).trim();
    }

    juce::String tooLargeChunk (std::uint32_t id)
    {
        return "the file is damaged: its " + chunkName (id) + " chunk is larger than " + QVRegularFile::describeSize (maxMetadataChunkBytes);
    }

    // The AIFF marker chunk: a count, then for each marker an identifier, a position and a
    // name padded to an even length. The reader loops over the count it finds, whatever
    // the chunk holds: every marker must lie inside the chunk.
    juce::String checkMarkers (juce::InputStream& in, juce::int64 size)
    {
        if (size < 2)
            return "the file is damaged: its MARK chunk is too short";

        juce::BufferedInputStream markers (in, 65536);
        const auto count = (int) (std::uint16_t) markers.readShortBigEndian();
        juce::int64 position = 2;

        for (int i = 0; i < count; ++i)
        {
            if (position + 7 > size)
                return "the file is damaged: its MARK chunk claims " + juce::String (count) + " markers, more than it holds";

            markers.skipNextBytes (6);
            const auto length = (juce::int64) (std::uint8_t) markers.readByte();
            const auto name = length + ((length & 1) == 0 ? 1 : 0);
            markers.skipNextBytes (name);
            position += 7 + name;

            if (position > size)
                return "the file is damaged: its MARK chunk claims " + juce::String (count) + " markers, more than it holds";
        }

        return {};
    }

    // The AIFF comment chunk: a count, then for each comment a time, a marker, a length
    // and the text, padded to an even length.
    juce::String checkComments (juce::InputStream& in, juce::int64 size)
    {
        if (size < 2)
            return "the file is damaged: its COMT chunk is too short";

        juce::BufferedInputStream comments (in, 65536);
        const auto count = (int) (std::uint16_t) comments.readShortBigEndian();
        juce::int64 position = 2;

        for (int i = 0; i < count; ++i)
        {
            if (position + 8 > size)
                return "the file is damaged: its COMT chunk claims " + juce::String (count) + " comments, more than it holds";

            comments.skipNextBytes (6);
            const auto length = (juce::int64) (std::uint16_t) comments.readShortBigEndian();
            const auto text = length + (length & 1);
            comments.skipNextBytes (text);
            position += 8 + text;

            if (position > size)
                return "the file is damaged: its COMT chunk claims " + juce::String (count) + " comments, more than it holds";
        }

        return {};
    }

    //==============================================================================
    // What a whole decode of a FLAC file finds. Playback does not decode from the start: it
    // seeks to the block it needs, from whatever state its decoder is in, and the decoder's
    // seek trusts the file's seek table and the frames' own sample numbers. A seek point
    // that names no frame, or frames that are not in order, send it astray: it plays the
    // wrong audio, or searches without end. So every seek point the decoder would use must
    // name a frame's true start and first sample, and every frame must start where the one
    // before it ended.
    struct FlacCount
    {
        struct SeekPoint
        {
            FLAC__uint64 offset;    // from the first frame, in bytes
            FLAC__uint64 sample;
            bool found;
        };

        FLAC__uint64 promised = 0;
        unsigned promisedBits = 0;
        FLAC__uint64 decoded = 0;
        bool damaged = false;
        juce::String framesWrong;             // the first disagreement between frames and header
        FLAC__uint64 frameStart = 0;          // the offset of the frame being decoded
        std::vector<SeekPoint> seekPoints;    // in order of offset
    };

    FLAC__StreamDecoderWriteStatus countFlacFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                                   void* data)
    {
        auto& count = *static_cast<FlacCount*> (data);
        const auto& header = frame->header;

        // The decoder gives every frame's place as a sample number.
        const auto first = header.number.sample_number;

        if (count.framesWrong.isEmpty())
        {
            if (header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER || first != count.decoded)
                count.framesWrong = "the file is damaged: its frames are not in order";
            else if (count.promisedBits != 0 && header.bits_per_sample != count.promisedBits)
                count.framesWrong = "the file is damaged: its frames hold " + juce::String (header.bits_per_sample)
                                    + "-bit samples where its header promises " + juce::String (count.promisedBits) + " bits";
        }

        auto point = std::lower_bound (count.seekPoints.begin(), count.seekPoints.end(), count.frameStart,
                                       [] (const FlacCount::SeekPoint& p, FLAC__uint64 offset) { return p.offset < offset; });

        for (; point != count.seekPoints.end() && point->offset == count.frameStart; ++point)
            point->found = point->found || point->sample == first;

        count.decoded += header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void readFlacInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& count = *static_cast<FlacCount*> (data);

        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            count.promised = metadata->data.stream_info.total_samples;
            count.promisedBits = metadata->data.stream_info.bits_per_sample;
        }

        if (metadata->type == FLAC__METADATA_TYPE_SEEKTABLE)
        {
            const auto& table = metadata->data.seek_table;

            // The points the decoder's seek uses (it passes over placeholders, points of no
            // length and points past the end); the stream information comes first.
            for (unsigned i = 0; i < table.num_points; ++i)
            {
                const auto& point = table.points[i];

                if (point.sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER && point.frame_samples > 0
                    && (count.promised == 0 || point.sample_number < count.promised))
                    count.seekPoints.push_back ({ point.stream_offset, point.sample_number, false });
            }

            std::sort (count.seekPoints.begin(), count.seekPoints.end(),
                       [] (const auto& a, const auto& b) { return a.offset < b.offset; });
        }
    }

    void noteFlacError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        static_cast<FlacCount*> (data)->damaged = true;
    }

    juce::String framesMissing (juce::uint64 decoded, juce::uint64 promised)
    {
        return "the file is damaged: it decodes to " + juce::String ((juce::int64) decoded) + " of the "
               + juce::String ((juce::int64) promised) + " frames it promises";
    }
}

//==============================================================================
QVAudioFileCheck::Kind QVAudioFileCheck::sniff (const juce::File& file)
{
    if (! QVRegularFile::isReadable (file, -1))
        return Kind::none;

    juce::FileInputStream in (file);
    char head[4] {};

    if (! in.openedOk() || in.read (head, 4) != 4)
        return Kind::none;

    if (std::memcmp (head, "RIFF", 4) == 0 || std::memcmp (head, "RF64", 4) == 0)
        return Kind::wav;

    if (std::memcmp (head, "FORM", 4) == 0)
        return Kind::aiff;

    if (std::memcmp (head, "fLaC", 4) == 0)
        return Kind::flac;

    if (std::memcmp (head, "OggS", 4) == 0)
        return Kind::ogg;

    return Kind::none;
}

namespace
{
    // Where a file's samples stand and how they are written, as its reader reads them.
    struct SampleData
    {
        enum class Encoding { integer, littleEndianFloat, bigEndianFloat };

        Encoding encoding = Encoding::integer;
        juce::int64 start = 0, end = 0;
    };

    // A file's layout: why its reader cannot be given it, or where its samples are.
    struct Layout
    {
        juce::String why;
        SampleData samples;
    };

    Layout refused (const juce::String& why)  { return { why, {} }; }

    // The sub-formats of an extensible WAV's format chunk that the reader plays.
    enum class WavSubFormat { none, integer, floatingPoint };

    WavSubFormat readWavSubFormat (juce::InputStream& in)
    {
        std::uint8_t guid[16];

        if (in.read (guid, 16) != 16)
            return WavSubFormat::none;

        const std::uint8_t standardTail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        const std::uint8_t ambisonic[] { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xd3, 0x11, 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
        const bool standard = guid[1] == 0 && guid[2] == 0 && guid[3] == 0 && std::memcmp (guid + 4, standardTail, 12) == 0;

        if ((standard && guid[0] == 1) || std::memcmp (guid, ambisonic, 16) == 0)
            return WavSubFormat::integer;

        if (standard && guid[0] == 3)
            return WavSubFormat::floatingPoint;

        return WavSubFormat::none;
    }

    // The reader takes every format chunk it meets (and keeps a floating-point one's flag
    // through a later integer one), and plays the last data chunk with the frame size in
    // force where that chunk stands. A file whose chunks could be read two ways is damaged:
    // what passes has one format chunk, then one data chunk.
    Layout readWavLayout (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return refused (damagedOrNotItsKind);

        const auto fileSize = in.getTotalLength();

        if (fileSize < 12)
            return refused (damagedOrNotItsKind);

        const auto riffId = readId (in);
        const bool isRF64 = riffId == fourCC ("RF64");

        if (riffId != fourCC ("RIFF") && ! isRF64)
            return refused (damagedOrNotItsKind);

        const auto riffEnd = (juce::int64) readLittleEndian32 (in) + 8;

        if (readId (in) != fourCC ("WAVE"))
            return refused (damagedOrNotItsKind);

        juce::int64 rf64DataSize = -1;
        bool sawFormat = false, sawData = false;
        Layout layout;
        int bytesPerFrame = 0;

        // Bytes after the end the RIFF header gives are not the reader's business; every
        // chunk must still fit inside the file.
        auto walkEnd = (! isRF64 && riffEnd <= fileSize) ? riffEnd : fileSize;

        for (juce::int64 position = 12; position + 8 <= walkEnd;)
        {
            in.setPosition (position);

            const auto chunkId = readId (in);
            const auto declaredSize = readLittleEndian32 (in);
            const auto bodyStart = position + 8;
            auto size = (juce::int64) declaredSize;

            if (isRF64 && chunkId == fourCC ("ds64"))
            {
                if (size < 28 || bodyStart + size > fileSize)
                    return refused (damagedOrNotItsKind);

                const auto rf64End = in.readInt64() + 8;
                rf64DataSize = in.readInt64();

                if (rf64DataSize < 0)
                    return refused (damagedOrNotItsKind);

                if (rf64End > 8 && rf64End <= fileSize)
                    walkEnd = rf64End;
            }
            else if (isRF64 && chunkId == fourCC ("data"))
            {
                // The reader takes the size from the ds64 chunk.
                if (rf64DataSize < 0)
                    return refused (damagedOrNotItsKind);

                size = rf64DataSize;
            }

            if (bodyStart + size > fileSize)
                return refused (damagedOrNotItsKind);

            if (isMetadataChunkReadWhole (chunkId) && size > maxMetadataChunkBytes)
                return refused (damagedOrNotItsKind);

            if (chunkId == fourCC ("fmt "))
            {
                if (sawFormat)
                    return refused ("the file is damaged: it holds more than one fmt chunk");

                if (size < 16)
                    return refused (damagedOrNotItsKind);

                const auto format = (std::uint16_t) in.readShort();
                const auto channels = (std::uint16_t) in.readShort();
                const auto rate = in.readInt();
                in.readInt();                    // bytes per second
                in.readShort();                  // block align
                const auto bits = (int) (std::uint16_t) in.readShort();

                auto kind = format == 1 ? WavSubFormat::integer : format == 3 ? WavSubFormat::floatingPoint : WavSubFormat::none;

                // An extensible format names its sample format by a GUID after the
                // channel mask.
                if (format == 0xfffe && size >= 40)
                {
                    in.skipNextBytes (8);
                    kind = readWavSubFormat (in);
                }

                if (kind == WavSubFormat::none || (kind == WavSubFormat::floatingPoint && bits != 32)
                    || channels == 0 || rate <= 0 || ! isSupportedBitDepth (bits))
                    return refused (damagedOrNotItsKind);

                layout.samples.encoding = kind == WavSubFormat::floatingPoint ? SampleData::Encoding::littleEndianFloat
                                                                             : SampleData::Encoding::integer;
                bytesPerFrame = channels * bits / 8;
                sawFormat = true;
            }
            else if (chunkId == fourCC ("data"))
            {
                if (sawData)
                    return refused ("the file is damaged: it holds more than one data chunk");

                if (! sawFormat)
                    return refused ("the file is damaged: its data chunk comes before its fmt chunk");

                // The reader plays whole frames.
                layout.samples.start = bodyStart;
                layout.samples.end = bodyStart + size / bytesPerFrame * bytesPerFrame;
                sawData = true;
            }

            // Chunks are padded to an even size; the last one may lack its pad byte.
            position = bodyStart + size + (size & 1);
        }

        if (! sawFormat || ! sawData)
            return refused (damagedOrNotItsKind);

        return layout;
    }

    // Whether JUCE's reader can take the sample rate of an AIFF COMM chunk (an 80-bit
    // float): it gives up on any other before it has read the rest of the chunk.
    bool isReadableAiffRate (const std::uint8_t (&rate)[10]) noexcept
    {
        const int exponentHigh = rate[0];
        return (exponentHigh & 0x80) == 0 && exponentHigh > 0x3f && exponentHigh <= 0x40
               && ! (exponentHigh == 0x40 && rate[1] > 0x1c);
    }

    // The reader takes every chunk it meets, a later COMM chunk over an earlier one, and
    // parses every marker of every MARK chunk. The form allows one of each: a file that
    // repeats one is damaged.
    Layout readAiffLayout (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return refused (damagedOrNotItsKind);

        const auto fileSize = in.getTotalLength();

        if (fileSize < 12 || readId (in) != fourCC ("FORM"))
            return refused (damagedOrNotItsKind);

        const auto formEnd = (juce::int64) readBigEndian32 (in) + 8;
        const auto formType = readId (in);

        if (formType != fourCC ("AIFF") && formType != fourCC ("AIFC"))
            return refused (damagedOrNotItsKind);

        juce::int64 frames = -1, bytesPerFrame = 0, soundBytes = -1, soundStart = 0;
        bool floatingPoint = false;
        std::vector<std::uint32_t> seen;
        const auto walkEnd = formEnd <= fileSize ? formEnd : fileSize;

        for (juce::int64 position = 12; position + 8 <= walkEnd;)
        {
            in.setPosition (position);

            const auto chunkId = readId (in);
            const auto size = (juce::int64) readBigEndian32 (in);
            const auto bodyStart = position + 8;

            if (bodyStart + size > fileSize)
                return refused (damagedOrNotItsKind);

            if (isMetadataChunkReadWhole (chunkId) && size > maxMetadataChunkBytes)
                return refused (tooLargeChunk (chunkId));

            for (const auto* once : { "COMM", "SSND", "FVER", "MARK", "COMT", "INST" })
            {
                if (chunkId != fourCCOf (once))
                    continue;

                if (std::find (seen.begin(), seen.end(), chunkId) != seen.end())
                    return refused ("the file is damaged: it holds more than one " + chunkName (chunkId) + " chunk");

                seen.push_back (chunkId);
            }

            if (chunkId == fourCC ("FVER"))
            {
                // The reader stops at any version but these two.
                const auto version = readBigEndian32 (in);

                if (size < 4 || (version != 0 && version != 0xa2805140))
                    return refused (damagedOrNotItsKind);
            }
            else if (chunkId == fourCC ("COMM"))
            {
                if (size < 18)
                    return refused (damagedOrNotItsKind);

                const auto channels = (int) (std::uint16_t) in.readShortBigEndian();
                frames = (juce::int64) readBigEndian32 (in);
                const auto bits = (int) (std::uint16_t) in.readShortBigEndian();
                std::uint8_t rate[10] {};

                if (channels == 0 || ! isSupportedBitDepth (bits) || in.read (rate, 10) != 10)
                    return refused (damagedOrNotItsKind);

                if (! isReadableAiffRate (rate))
                    return refused ("the file is damaged: its sample rate cannot be read");

                // A longer chunk names how the audio is stored; the reader takes the four
                // bytes after the rate as that name, wherever the chunk ends.
                if (size > 18)
                {
                    const auto compression = readId (in);

                    if (compression == fourCC ("fl32") || compression == fourCC ("FL32"))
                        floatingPoint = bits == 32;
                    else if (compression != fourCC ("NONE") && compression != fourCC ("twos") && compression != fourCC ("sowt"))
                        return refused ("the file holds audio compressed in a form that cannot be played");
                }

                bytesPerFrame = (juce::int64) channels * (bits / 8);
            }
            else if (chunkId == fourCC ("SSND"))
            {
                if (size < 8)
                    return refused (damagedOrNotItsKind);

                const auto offset = (juce::int64) readBigEndian32 (in);
                soundBytes = size - 8 - offset;
                soundStart = bodyStart + 8 + offset;

                if (soundBytes < 0)
                    return refused (damagedOrNotItsKind);
            }
            else if (chunkId == fourCC ("MARK"))
            {
                if (const auto why = checkMarkers (in, size); why.isNotEmpty())
                    return refused (why);
            }
            else if (chunkId == fourCC ("COMT"))
            {
                if (const auto why = checkComments (in, size); why.isNotEmpty())
                    return refused (why);
            }

            position = bodyStart + size + (size & 1);
        }

        // The frame count comes from the COMM chunk: the sound data must hold all of it.
        if (frames < 0 || soundBytes < 0 || frames * bytesPerFrame > soundBytes)
            return refused (damagedOrNotItsKind);

        Layout layout;
        layout.samples.encoding = floatingPoint ? SampleData::Encoding::bigEndianFloat : SampleData::Encoding::integer;
        layout.samples.start = soundStart;
        layout.samples.end = soundStart + frames * bytesPerFrame;
        return layout;
    }

    // Integer samples are always finite and within full scale; floating-point ones that are
    // not numbers, or lie beyond any level a sample means, play as silence behind the
    // output guard. The file is refused as a damaged one is.
    juce::String checkSampleValues (const juce::File& file, const SampleData& samples)
    {
        if (samples.encoding == SampleData::Encoding::integer)
            return {};

        juce::FileInputStream in (file);

        if (! in.openedOk())
            return damagedOrNotItsKind;

        juce::BufferedInputStream data (in, 1 << 16);
        data.setPosition (samples.start);
        const auto bigEndian = samples.encoding == SampleData::Encoding::bigEndianFloat;

        for (auto at = samples.start; at + 4 <= samples.end; at += 4)
        {
            const auto bitsOfSample = bigEndian ? (std::uint32_t) data.readIntBigEndian() : (std::uint32_t) data.readInt();
            float value;
            std::memcpy (&value, &bitsOfSample, 4);

            if (! std::isfinite (value))
                return "the file is damaged: it holds samples that are not finite numbers";

            if (std::abs (value) > QVAudioFileCheck::maximumSampleLevel)
                return "the file is damaged: it holds samples far beyond full scale (" + juce::String (value, 3, true) + ")";
        }

        return {};
    }
}

juce::String QVAudioFileCheck::whyNotReadable (const juce::File& file, juce::int64 maxBytes)
{
    // Only regular files: opening a FIFO would block the reading thread for good, and a
    // device never ends.
    if (const auto why = QVRegularFile::whyNotReadable (file, maxBytes); why.isNotEmpty())
        return "the file " + why;

    switch (sniff (file))
    {
        case Kind::wav:   return checkWavSamples (file);
        case Kind::aiff:  return checkAiff (file);
        case Kind::flac:  return checkFlac (file);
        case Kind::ogg:   return checkOgg (file);
        case Kind::none:  break;
    }

    return {};
}

juce::String QVAudioFileCheck::checkWavSamples (const juce::File& file)
{
    const auto layout = readWavLayout (file);
    return layout.why.isNotEmpty() ? layout.why : checkSampleValues (file, layout.samples);
}

juce::String QVAudioFileCheck::checkAiff (const juce::File& file)
{
    const auto layout = readAiffLayout (file);
    return layout.why.isNotEmpty() ? layout.why : checkSampleValues (file, layout.samples);
}

namespace
{
    // Decodes the whole file a frame at a time, so that each frame's offset is known.
    bool decodeFlacFrames (FLAC__StreamDecoder* decoder, FlacCount& count)
    {
        FLAC__uint64 firstFrame = 0;

        if (! FLAC__stream_decoder_process_until_end_of_metadata (decoder)
            || ! FLAC__stream_decoder_get_decode_position (decoder, &firstFrame))
            return false;

        for (;;)
        {
            const auto state = FLAC__stream_decoder_get_state (decoder);

            if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
                return true;

            if (state != FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC && state != FLAC__STREAM_DECODER_READ_FRAME)
                return false;

            FLAC__uint64 position = 0;

            if (! FLAC__stream_decoder_get_decode_position (decoder, &position) || position < firstFrame)
                return false;

            count.frameStart = position - firstFrame;

            if (! FLAC__stream_decoder_process_single (decoder))
                return false;
        }
    }

    juce::String checkFlacSeekTable (const FlacCount& count)
    {
        const FlacCount::SeekPoint* wrong = nullptr;

        for (const auto& point : count.seekPoints)
            if (! point.found && (wrong == nullptr || point.sample < wrong->sample))
                wrong = &point;

        if (wrong == nullptr)
            return {};

        return "the file is damaged: playback cannot find its audio from frame " + juce::String ((juce::int64) wrong->sample)
               + " on (its seek table is wrong)";
    }
}

juce::String QVAudioFileCheck::checkFlac (const juce::File& file)
{
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return "the file could not be decoded (out of memory)";

    FlacCount count;
    juce::String why;

    FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_SEEKTABLE);

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), countFlacFrames, readFlacInfo, noteFlacError, &count)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        why = damagedOrNotItsKind;
    }
    else
    {
        if (! decodeFlacFrames (decoder, count) || count.damaged)
            why = "the file is damaged: its audio cannot be decoded";
        else if (count.promised == 0 && count.decoded == 0)
            why = "the file is damaged: it holds no audio";
        else if (count.decoded < count.promised)
            why = framesMissing (count.decoded, count.promised);
        else if (count.framesWrong.isNotEmpty())
            why = count.framesWrong;
        else
            why = checkFlacSeekTable (count);
    }

    FLAC__stream_decoder_finish (decoder);
    FLAC__stream_decoder_delete (decoder);
    return why;
}

juce::String QVAudioFileCheck::checkOgg (const juce::File& file)
{
    OggVorbis_File vorbis;

    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vorbis) != 0)
        return damagedOrNotItsKind;

    const auto promised = ov_pcm_total (&vorbis, -1);
    juce::int64 decoded = 0;
    bool damaged = promised < 0;

    while (! damaged)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto frames = ov_read_float (&vorbis, &pcm, 4096, &section);

        if (frames == 0)
            break;

        if (frames < 0)
            damaged = true;
        else
            decoded += frames;
    }

    ov_clear (&vorbis);

    if (damaged)
        return "the file is damaged: its audio cannot be decoded";

    if (promised == 0)
        return "the file is damaged: it holds no audio";

    if (decoded < promised)
        return framesMissing ((juce::uint64) decoded, (juce::uint64) promised);

    return {};
}
