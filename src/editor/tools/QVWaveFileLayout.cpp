/*
 * Maps the chunks of a RIFF or RF64 wave file without loading its audio, and converts raw frames
 * to and from doubles. The stream overload of read checks the header, walks the chunks, then takes
 * the format fields from the one format chunk; the file overload opens the stream for it. On
 * failure no layout is returned and reason holds a phrase starting with "it" or "its".
 * decodeFrames and encodeFrames rely on the format fields, so framesCanBeDecoded must be true
 * before either is used. The QVRiff functions do the little-endian byte access.
 */
#include "editor/tools/QVWaveFileLayout.h"

#include "shared/QVRegularFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    std::uint16_t u16 (const std::uint8_t* p) noexcept  { return (std::uint16_t) (p[0] | (p[1] << 8)); }

    std::uint64_t u64 (const std::uint8_t* p) noexcept
    {
        return (std::uint64_t) QVRiff::readU32 (p) | ((std::uint64_t) QVRiff::readU32 (p + 4) << 32);
    }

    bool readExactly (juce::InputStream& stream, std::int64_t position, void* destination, int bytes)
    {
        return stream.setPosition (position) && stream.read (destination, bytes) == bytes;
    }

    juce::String idOf (const std::uint8_t* p)
    {
        juce::String id;

        for (int i = 0; i < 4; ++i)
            id += juce::String::charToString ((juce::juce_wchar) p[i]);

        return id;
    }
}

//==============================================================================
std::uint32_t QVRiff::readU32 (const void* bytes) noexcept
{
    const auto* p = static_cast<const std::uint8_t*> (bytes);
    // Widened before shifting: a byte of 128 or more moved up 24 places would not fit a signed
    // int.
    return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
}

void QVRiff::writeU16 (void* bytes, std::uint32_t value) noexcept
{
    auto* p = static_cast<std::uint8_t*> (bytes);
    p[0] = (std::uint8_t) value;
    p[1] = (std::uint8_t) (value >> 8);
}

void QVRiff::writeU32 (void* bytes, std::uint32_t value) noexcept
{
    auto* p = static_cast<std::uint8_t*> (bytes);

    for (int i = 0; i < 4; ++i)
        p[i] = (std::uint8_t) (value >> (8 * i));
}

void QVRiff::writeU64 (void* bytes, std::uint64_t value) noexcept
{
    writeU32 (bytes, (std::uint32_t) value);
    writeU32 (static_cast<std::uint8_t*> (bytes) + 4, (std::uint32_t) (value >> 32));
}

juce::MemoryBlock QVRiff::chunkHeader (const char* id, std::uint32_t size)
{
    juce::MemoryBlock header (8);
    std::memcpy (header.getData(), id, 4);
    writeU32 (static_cast<std::uint8_t*> (header.getData()) + 4, size);
    return header;
}

//==============================================================================
std::optional<QVWaveFileLayout> QVWaveFileLayout::read (const juce::File& file, juce::String& reason)
{
    // A FIFO would block the opening thread for good, and a device never ends. The file is
    // read in ranges, never whole, so its size is not limited.
    if (const auto why = QVRegularFile::whyNotReadable (file, -1); why.isNotEmpty())
    {
        reason = "it " + why;
        return std::nullopt;
    }

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        reason = "it cannot be opened (" + stream.getStatus().getErrorMessage() + ")";
        return std::nullopt;
    }

    return read (stream, reason);
}

std::optional<QVWaveFileLayout> QVWaveFileLayout::read (juce::InputStream& stream, juce::String& reason)
{
    QVWaveFileLayout layout;
    layout.fileLength = stream.getTotalLength();

    std::uint8_t header[12];

    if (layout.fileLength < 12 || ! readExactly (stream, 0, header, 12)
        || (std::memcmp (header, "RIFF", 4) != 0 && std::memcmp (header, "RF64", 4) != 0) || std::memcmp (header + 8, "WAVE", 4) != 0)
    {
        reason = "it is not a RIFF WAVE file";
        return std::nullopt;
    }

    layout.isRf64 = std::memcmp (header, "RF64", 4) == 0;
    std::uint64_t rf64RiffSize = 0, rf64DataSize = 0;

    if (layout.isRf64)
    {
        // The real sizes are in the ds64 chunk, which must come first.
        std::uint8_t ds64[8 + 28];

        // The 36 bytes are the chunk's id and size, then the RIFF size at 8, the data size at 16,
        // the sample count at 24, which is not used here, and the table length at 32.
        if (layout.fileLength < 12 + 8 + 28 || ! readExactly (stream, 12, ds64, (int) sizeof (ds64))
            || std::memcmp (ds64, "ds64", 4) != 0 || QVRiff::readU32 (ds64 + 4) < 28)
        {
            reason = "it is an RF64 file without a readable ds64 chunk";
            return std::nullopt;
        }

        rf64RiffSize = u64 (ds64 + 8);
        rf64DataSize = u64 (ds64 + 16);

        // A table entry would give the 64-bit size of some other chunk. The walk below replaces
        // only the data chunk's size, so such a file is refused rather than misread.
        if (QVRiff::readU32 (ds64 + 8 + 24) != 0)
        {
            reason = "it is an RF64 file whose ds64 chunk lists further chunk sizes";
            return std::nullopt;
        }

        // Capped before the cast to signed, so a huge size cannot turn negative or overflow when 8
        // is added, and fails the length check below. The 8 covers the id and size fields, which
        // the RIFF size leaves out.
        layout.riffEnd = (std::int64_t) juce::jmin (rf64RiffSize, (std::uint64_t) std::numeric_limits<std::int64_t>::max() / 2) + 8;
    }
    else
    {
        layout.riffEnd = (std::int64_t) QVRiff::readU32 (header + 4) + 8;
    }

    // A size that claims more than the file holds means a cut or damaged file.
    if (layout.riffEnd > layout.fileLength + 1)
    {
        reason = "it is shorter than its RIFF header says (a cut or damaged file)";
        return std::nullopt;
    }

    // The check above lets the RIFF end lie one byte past the file, as when the last pad byte is
    // missing; the walk still stops at the real end. Bytes after the RIFF end are not walked.
    const auto limit = juce::jmin (layout.riffEnd, layout.fileLength);

    for (std::int64_t position = 12; position < limit;)
    {
        std::uint8_t chunkHeader[8];

        if (limit - position < 8 || ! readExactly (stream, position, chunkHeader, 8))
        {
            reason = "it ends in a damaged chunk";
            return std::nullopt;
        }

        Chunk chunk;
        chunk.id = idOf (chunkHeader);
        chunk.headerOffset = position;
        chunk.dataOffset = position + 8;
        chunk.size = QVRiff::readU32 (chunkHeader + 4);

        // In RF64, all bits set means that the size is in ds64. Capping at the file length keeps
        // the cast in range, and an excessive size still fails the check below because the data
        // starts past byte 0.
        if (layout.isRf64 && chunk.id == "data" && chunk.size == 0xffffffff)
            chunk.size = (std::int64_t) juce::jmin (rf64DataSize, (std::uint64_t) layout.fileLength);

        const auto dataEnd = chunk.dataOffset + chunk.size;

        if (dataEnd > limit)
        {
            reason = "its chunk \"" + chunk.id + "\" runs past the end of the file";
            return std::nullopt;
        }

        // A pad byte follows an odd size; a last chunk may lack it at the very end.
        chunk.padded = (chunk.size % 2) != 0 && dataEnd < limit;
        layout.chunks.push_back (chunk);
        position = chunk.end();
    }

    const auto* fmt = layout.find ("fmt ");
    const auto* data = layout.find ("data");

    // find returns the first match, so without the counts a second format or data chunk would go
    // unnoticed.
    if (fmt == nullptr || data == nullptr || layout.count ("fmt ") != 1 || layout.count ("data") != 1)
    {
        reason = "it does not hold exactly one format and one data chunk";
        return std::nullopt;
    }

    // Zeroed, then filled with at most 40 bytes: a 16-byte chunk leaves the rest 0, and a longer
    // one is cut off.
    std::uint8_t format[40] = {};

    if (fmt->size < 16 || ! readExactly (stream, fmt->dataOffset, format, (int) juce::jmin ((std::int64_t) sizeof (format), fmt->size)))
    {
        reason = "its format chunk is damaged";
        return std::nullopt;
    }

    layout.formatTag = u16 (format);
    layout.numChannels = u16 (format + 2);
    layout.sampleRate = (double) QVRiff::readU32 (format + 4);
    layout.blockAlign = u16 (format + 12);
    layout.bitsPerSample = u16 (format + 14);

    // WAVE_FORMAT_EXTENSIBLE names its real format in the first two bytes of its sub-format.
    if (layout.formatTag == 0xfffe)
        layout.formatTag = fmt->size >= 40 ? (int) u16 (format + 24) : 0;

    if (layout.numChannels < 1 || layout.blockAlign < 1)
    {
        reason = "its format chunk names no channels";
        return std::nullopt;
    }

    // Whole frames only: 1003 data bytes with a blockAlign of 4 give 250 frames, and the last 3
    // bytes are not counted.
    layout.numFrames = data->size / layout.blockAlign;
    return layout;
}

const QVWaveFileLayout::Chunk* QVWaveFileLayout::find (const char* id) const
{
    // The result points into chunks, so it is valid only until that vector changes or goes away.
    for (const auto& chunk : chunks)
        if (chunk.id == id)
            return &chunk;

    return nullptr;
}

int QVWaveFileLayout::count (const char* id) const
{
    int n = 0;

    for (const auto& chunk : chunks)
        n += chunk.id == id ? 1 : 0;

    return n;
}

// An extensible format chunk shorter than 40 bytes was given tag 0 and fails here. The blockAlign
// test refuses samples stored in wider containers: stereo 24-bit needs 2 * 24 / 8 = 6, so 8 is
// turned down.
bool QVWaveFileLayout::framesCanBeDecoded() const noexcept
{
    const auto integer = formatTag == 1 && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    const auto floating = formatTag == 3 && (bitsPerSample == 32 || bitsPerSample == 64);
    return (integer || floating) && blockAlign == numChannels * bitsPerSample / 8;
}

std::vector<std::vector<double>> QVWaveFileLayout::decodeFrames (const void* bytes, int count) const
{
    // bytes must hold count interleaved frames. The result has one vector per channel, and a count
    // of 0 or less leaves them empty.
    std::vector<std::vector<double>> channels ((size_t) numChannels, std::vector<double> ((size_t) juce::jmax (0, count)));
    const auto* p = static_cast<const std::uint8_t*> (bytes);
    const auto width = bitsPerSample / 8;

    for (int frame = 0; frame < count; ++frame)
    {
        for (int c = 0; c < numChannels; ++c, p += width)
        {
            double value = 0.0;

            if (formatTag == 3 && width == 4)
            {
                float f;
                std::memcpy (&f, p, 4);
                value = f;
            }
            else if (formatTag == 3)
            {
                std::memcpy (&value, p, 8);
            }
            else if (width == 1)
            {
                value = ((int) p[0] - 128) / 128.0;   // 8-bit WAV samples are unsigned
            }
            else
            {
                std::int64_t integer = 0;

                for (int b = 0; b < width; ++b)
                    integer |= (std::int64_t) p[b] << (8 * b);

                const auto bits = 8 * width;

                // Restores the sign by subtraction: the 24-bit bytes ff ff ff read as 16777215,
                // less 16777216 is -1, giving -1 / 8388608.
                if ((integer >> (bits - 1)) & 1)
                    integer -= (std::int64_t) 1 << bits;

                value = (double) integer / (double) ((std::int64_t) 1 << (bits - 1));
            }

            channels[(size_t) c][(size_t) frame] = value;
        }
    }

    return channels;
}

void QVWaveFileLayout::encodeFrames (const std::vector<std::vector<double>>& channels, int first, int count, void* bytes) const
{
    auto* p = static_cast<std::uint8_t*> (bytes);
    const auto width = bitsPerSample / 8;

    // Each channel needs at least first + count values; output starts at bytes, whatever first is.
    for (int frame = first; frame < first + count; ++frame)
    {
        for (int c = 0; c < numChannels; ++c, p += width)
        {
            const auto value = channels[(size_t) c][(size_t) frame];

            if (formatTag == 3 && width == 4)
            {
                const auto f = (float) value;
                std::memcpy (p, &f, 4);
            }
            else if (formatTag == 3)
            {
                std::memcpy (p, &value, 8);
            }
            else
            {
                const auto bits = 8 * width;
                const auto scale = (double) ((std::int64_t) 1 << (bits - 1));
                // Uses the same scale as decoding, so unchanged integer samples come back exactly.
                // Positive full scale has no code of its own: at 16 bits, 1.0 becomes 32768 and is
                // limited to 32767, while -1.0 fits as -32768.
                const auto integer = (std::int64_t) juce::jlimit (-scale, scale - 1.0, std::round (value * scale));

                if (width == 1)
                    p[0] = (std::uint8_t) (integer + 128);
                else
                    for (int b = 0; b < width; ++b)
                        p[b] = (std::uint8_t) ((std::uint64_t) integer >> (8 * b));
            }
        }
    }
}
