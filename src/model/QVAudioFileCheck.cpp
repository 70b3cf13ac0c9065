#include "model/QVAudioFileCheck.h"

#include "shared/QVRegularFile.h"

#include <FLAC/stream_decoder.h>

// The header's own stream callbacks are not used.
#define OV_EXCLUDE_STATIC_CALLBACKS 1
#include <vorbis/vorbisfile.h>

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
    struct FlacCount
    {
        FLAC__uint64 promised = 0;
        FLAC__uint64 decoded = 0;
        bool damaged = false;
        std::vector<FLAC__uint64> seekPoints;   // the seek table's sample numbers, placeholders left out
    };

    FLAC__StreamDecoderWriteStatus countFlacFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[],
                                                   void* data)
    {
        static_cast<FlacCount*> (data)->decoded += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void readFlacInfo (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data)
    {
        auto& count = *static_cast<FlacCount*> (data);

        if (metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
            count.promised = metadata->data.stream_info.total_samples;

        if (metadata->type == FLAC__METADATA_TYPE_SEEKTABLE)
        {
            const auto& table = metadata->data.seek_table;

            // At most a few hundred points are tried, spread over the table.
            const auto step = juce::jmax (1u, table.num_points / 256u);

            for (unsigned i = 0; i < table.num_points; i += step)
                if (table.points[i].sample_number != FLAC__STREAM_METADATA_SEEKPOINT_PLACEHOLDER)
                    count.seekPoints.push_back (table.points[i].sample_number);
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

juce::String QVAudioFileCheck::whyNotReadable (const juce::File& file, juce::int64 maxBytes)
{
    // Only regular files: opening a FIFO would block the reading thread for good, and a
    // device never ends.
    if (const auto why = QVRegularFile::whyNotReadable (file, maxBytes); why.isNotEmpty())
        return "the file " + why;

    switch (sniff (file))
    {
        case Kind::wav:   return isWellFormedWav (file) ? checkWavSamples (file) : juce::String (damagedOrNotItsKind);
        case Kind::aiff:  return checkAiff (file);
        case Kind::flac:  return checkFlac (file);
        case Kind::ogg:   return checkOgg (file);
        case Kind::none:  break;
    }

    return {};
}

bool QVAudioFileCheck::isWellFormedWav (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    const auto fileSize = in.getTotalLength();

    if (fileSize < 12)
        return false;

    const auto riffId = readId (in);
    const bool isRF64 = riffId == fourCC ("RF64");

    if (riffId != fourCC ("RIFF") && ! isRF64)
        return false;

    const auto riffEnd = (juce::int64) readLittleEndian32 (in) + 8;

    if (readId (in) != fourCC ("WAVE"))
        return false;

    juce::int64 rf64DataSize = -1;
    bool sawFormat = false, sawData = false;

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
                return false;

            const auto rf64End = in.readInt64() + 8;
            rf64DataSize = in.readInt64();

            if (rf64DataSize < 0)
                return false;

            if (rf64End > 8 && rf64End <= fileSize)
                walkEnd = rf64End;
        }
        else if (isRF64 && chunkId == fourCC ("data"))
        {
            // The reader takes the size from the ds64 chunk.
            if (rf64DataSize < 0)
                return false;

            size = rf64DataSize;
        }

        if (bodyStart + size > fileSize)
            return false;

        if (isMetadataChunkReadWhole (chunkId) && size > maxMetadataChunkBytes)
            return false;

        if (chunkId == fourCC ("fmt "))
        {
            if (size < 16)
                return false;

            const auto format = (std::uint16_t) in.readShort();
            const auto channels = (std::uint16_t) in.readShort();
            const auto rate = in.readInt();
            in.readInt();                    // bytes per second
            in.readShort();                  // block align
            const auto bits = (int) (std::uint16_t) in.readShort();

            const bool knownFormat = format == 1 || format == 0xfffe || (format == 3 && bits == 32);

            if (! knownFormat || channels == 0 || rate <= 0 || ! isSupportedBitDepth (bits))
                return false;

            sawFormat = true;
        }
        else if (chunkId == fourCC ("data"))
        {
            sawData = true;
        }

        // Chunks are padded to an even size; the last one may lack its pad byte.
        position = bodyStart + size + (size & 1);
    }

    return sawFormat && sawData;
}

juce::String QVAudioFileCheck::checkWavSamples (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return damagedOrNotItsKind;

    const auto fileSize = in.getTotalLength();
    in.setPosition (12);
    bool isFloat = false;
    int bits = 0;

    // The walk of isWellFormedWav, which has passed: only the format and the data matter.
    for (juce::int64 position = 12; position + 8 <= fileSize;)
    {
        in.setPosition (position);
        const auto chunkId = readId (in);
        const auto size = (juce::int64) readLittleEndian32 (in);
        const auto bodyStart = position + 8;

        if (chunkId == fourCC ("fmt "))
        {
            const auto format = (std::uint16_t) in.readShort();
            in.skipNextBytes (12);
            bits = (int) (std::uint16_t) in.readShort();
            auto code = format;

            // An extensible format names its sample format in the first bytes of its GUID.
            if (format == 0xfffe && size >= 26)
            {
                in.skipNextBytes (8);
                code = (std::uint16_t) in.readShort();
            }

            isFloat = code == 3 && bits == 32;
        }
        else if (chunkId == fourCC ("data"))
        {
            if (! isFloat)
                return {};

            // Integer samples are always finite and within full scale; floating-point ones
            // that are not numbers, or lie beyond any level a sample means, play as silence
            // behind the output guard. The file is refused as a damaged one is.
            const auto end = juce::jmin (fileSize, bodyStart + (size == 0xffffffff ? fileSize : size));
            juce::BufferedInputStream data (in, 1 << 16);
            data.setPosition (bodyStart);

            for (auto at = bodyStart; at + 4 <= end; at += 4)
            {
                const auto bitsOfSample = (std::uint32_t) data.readInt();
                float value;
                std::memcpy (&value, &bitsOfSample, 4);

                if (! std::isfinite (value))
                    return "the file is damaged: it holds samples that are not finite numbers";

                if (std::abs (value) > maximumSampleLevel)
                    return "the file is damaged: it holds samples far beyond full scale (" + juce::String (value, 3, true) + ")";
            }

            return {};
        }

        position = bodyStart + size + (size & 1);
    }

    return {};
}

juce::String QVAudioFileCheck::checkAiff (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return damagedOrNotItsKind;

    const auto fileSize = in.getTotalLength();

    if (fileSize < 12 || readId (in) != fourCC ("FORM"))
        return damagedOrNotItsKind;

    const auto formEnd = (juce::int64) readBigEndian32 (in) + 8;
    const auto formType = readId (in);

    if (formType != fourCC ("AIFF") && formType != fourCC ("AIFC"))
        return damagedOrNotItsKind;

    juce::int64 frames = -1, bytesPerFrame = 0, soundBytes = -1;
    const auto walkEnd = formEnd <= fileSize ? formEnd : fileSize;

    for (juce::int64 position = 12; position + 8 <= walkEnd;)
    {
        in.setPosition (position);

        const auto chunkId = readId (in);
        const auto size = (juce::int64) readBigEndian32 (in);
        const auto bodyStart = position + 8;

        if (bodyStart + size > fileSize)
            return damagedOrNotItsKind;

        if (isMetadataChunkReadWhole (chunkId) && size > maxMetadataChunkBytes)
            return tooLargeChunk (chunkId);

        if (chunkId == fourCC ("COMM"))
        {
            if (size < 18)
                return damagedOrNotItsKind;

            const auto channels = (int) (std::uint16_t) in.readShortBigEndian();
            frames = (juce::int64) readBigEndian32 (in);
            const auto bits = (int) (std::uint16_t) in.readShortBigEndian();

            if (channels == 0 || ! isSupportedBitDepth (bits))
                return damagedOrNotItsKind;

            bytesPerFrame = (juce::int64) channels * (bits / 8);
        }
        else if (chunkId == fourCC ("SSND"))
        {
            if (size < 8)
                return damagedOrNotItsKind;

            const auto offset = (juce::int64) readBigEndian32 (in);
            soundBytes = size - 8 - offset;

            if (soundBytes < 0)
                return damagedOrNotItsKind;
        }
        else if (chunkId == fourCC ("MARK"))
        {
            if (const auto why = checkMarkers (in, size); why.isNotEmpty())
                return why;
        }
        else if (chunkId == fourCC ("COMT"))
        {
            if (const auto why = checkComments (in, size); why.isNotEmpty())
                return why;
        }

        position = bodyStart + size + (size & 1);
    }

    // The frame count comes from the COMM chunk: the sound data must hold all of it.
    if (frames >= 0 && soundBytes >= 0 && frames * bytesPerFrame <= soundBytes)
        return {};

    return damagedOrNotItsKind;
}

namespace
{
    // Playback does not decode from the start: it seeks to the block it needs (the reader
    // to a multiple of 512 frames), and the decoder's seek is steered by the file's seek
    // table. A damaged table sends it astray and the block plays as silence, though the
    // file decodes whole from its start. So seeking is tried too: to where each seek point
    // leads, and to positions spread over the file.
    juce::String checkFlacSeeking (FLAC__StreamDecoder* decoder, FlacCount& count)
    {
        const auto total = count.decoded;

        if (total == 0)
            return {};

        std::vector<FLAC__uint64> targets;

        for (const auto point : count.seekPoints)
            if (point < total)
                targets.push_back (point & ~(FLAC__uint64) 511);

        for (FLAC__uint64 k = 0; k < 16; ++k)
            targets.push_back ((total * k / 16) & ~(FLAC__uint64) 511);

        for (const auto target : targets)
            if (! FLAC__stream_decoder_seek_absolute (decoder, target))
                return "the file is damaged: playback cannot find its audio from frame " + juce::String ((juce::int64) target)
                       + " on (its seek table is wrong)";

        return {};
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
        if (! FLAC__stream_decoder_process_until_end_of_stream (decoder) || count.damaged)
            why = "the file is damaged: its audio cannot be decoded";
        else if (count.promised == 0 && count.decoded == 0)
            why = "the file is damaged: it holds no audio";
        else if (count.decoded < count.promised)
            why = framesMissing (count.decoded, count.promised);
        else
            why = checkFlacSeeking (decoder, count);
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
