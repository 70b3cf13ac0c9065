#include "importers/QVExsParser.h"

#include "shared/QVRegularFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    constexpr juce::int64 chunkHeaderSize = 84;
    constexpr juce::int64 largeSizeThreshold = 32768;
    constexpr juce::int64 minimumZoneBodySize = 104;

    enum ChunkType
    {
        zoneChunk = 1,
        groupChunk = 2,
        sampleChunk = 3
    };

    // Reads numbers at absolute positions in the file's byte order. A read that would go
    // past the end of the file fails and leaves the value alone.
    class ExsFileReader
    {
    public:
        explicit ExsFileReader (const juce::MemoryBlock& data) : stream (data, false) {}

        juce::int64 length()                 { return stream.getTotalLength(); }

        bool readBytes (juce::int64 position, void* destination, size_t count)
        {
            if (position < 0 || position + (juce::int64) count > length() || ! stream.setPosition (position))
                return false;

            return stream.read (destination, (int) count) == (int) count;
        }

        bool readUInt32 (juce::int64 position, std::uint32_t& value)
        {
            std::uint8_t b[4];

            if (! readBytes (position, b, 4))
                return false;

            value = bigEndian ? ((std::uint32_t) b[0] << 24) | ((std::uint32_t) b[1] << 16) | ((std::uint32_t) b[2] << 8) | b[3]
                              : ((std::uint32_t) b[3] << 24) | ((std::uint32_t) b[2] << 16) | ((std::uint32_t) b[1] << 8) | b[0];
            return true;
        }

        template <typename Integer>
        void readInt32 (juce::int64 position, Integer& value)
        {
            if (std::uint32_t raw = 0; readUInt32 (position, raw))
                value = (Integer) (std::int32_t) raw;
        }

        template <typename Integer>
        void readSignedByte (juce::int64 position, Integer& value)
        {
            if (std::uint8_t raw = 0; readBytes (position, &raw, 1))
                value = (Integer) (std::int8_t) raw;
        }

        std::uint8_t readByte (juce::int64 position)
        {
            std::uint8_t raw = 0;
            readBytes (position, &raw, 1);
            return raw;
        }

        bool readFloat (juce::int64 position, float& value)
        {
            std::uint32_t raw = 0;

            if (! readUInt32 (position, raw))
                return false;

            std::memcpy (&value, &raw, sizeof (value));
            return true;
        }

        // A fixed-width text: empty when the file ends before its last byte, else the bytes
        // up to the first zero without trailing white space.
        juce::String readFixedLengthString (juce::int64 position, size_t width)
        {
            juce::HeapBlock<char> bytes (width + 1, true);

            if (! readBytes (position, bytes.get(), width))
                return {};

            const auto size = (int) std::strlen (bytes.get());

            if (juce::CharPointer_UTF8::isValidString (bytes.get(), size))
                return juce::String::fromUTF8 (bytes.get(), size).trimEnd();

            juce::String text;

            for (int i = 0; i < size; ++i)
                text += (juce::juce_wchar) (std::uint8_t) bytes[i];

            return text.trimEnd();
        }

        bool bigEndian = false;

    private:
        juce::MemoryInputStream stream;
    };

    QVExsZone readZone (ExsFileReader& reader, juce::int64 chunk, juce::int64 bodySize)
    {
        QVExsZone zone;
        zone.name = reader.readFixedLengthString (chunk + 20, 64);

        const auto flags = reader.readByte (chunk + 84);
        zone.pitchTracking = (flags & 0x02) == 0;
        zone.velocityRangeOn = (flags & 0x08) != 0;

        reader.readSignedByte (chunk + 85, zone.rootKey);
        reader.readSignedByte (chunk + 86, zone.fineTune);
        reader.readSignedByte (chunk + 87, zone.pan);

        std::int16_t volume = 0;
        reader.readSignedByte (chunk + 88, volume);
        zone.volume = (float) volume;

        reader.readSignedByte (chunk + 90, zone.lowKey);
        reader.readSignedByte (chunk + 91, zone.highKey);
        reader.readSignedByte (chunk + 93, zone.lowVelocity);
        reader.readSignedByte (chunk + 94, zone.highVelocity);
        reader.readInt32 (chunk + 96, zone.sampleStart);
        reader.readInt32 (chunk + 100, zone.sampleEnd);
        reader.readInt32 (chunk + 104, zone.loopStart);
        reader.readInt32 (chunk + 108, zone.loopEnd);
        reader.readInt32 (chunk + 112, zone.loopCrossfade);

        const auto loopFlags = reader.readByte (chunk + 117);
        zone.loopOn = (loopFlags & 0x01) != 0;
        zone.equalPowerCrossfade = (loopFlags & 0x02) != 0;

        reader.readSignedByte (chunk + 164, zone.coarseTune);
        reader.readInt32 (chunk + 172, zone.groupIndex);
        reader.readInt32 (chunk + 176, zone.sampleIndex);

        // Longer zone bodies carry the volume as a float, which takes over from the byte.
        if (bodySize + chunkHeaderSize > 208)
            if (float precise = 0.0f; reader.readFloat (chunk + 208, precise) && std::isfinite (precise))
                zone.volume = precise;

        return zone;
    }

    QVExsGroup readGroup (ExsFileReader& reader, juce::int64 chunk)
    {
        QVExsGroup group;
        group.name = reader.readFixedLengthString (chunk + 20, 64);
        reader.readSignedByte (chunk + 84, group.volume);
        reader.readSignedByte (chunk + 85, group.pan);
        reader.readInt32 (chunk + 164, group.sequenceLink);
        return group;
    }

    QVExsSample readSample (ExsFileReader& reader, juce::int64 chunk, juce::int64 bodySize)
    {
        QVExsSample sample;
        sample.name = reader.readFixedLengthString (chunk + 20, 64);
        sample.folder = reader.readFixedLengthString (chunk + 164, 256);
        sample.fileName = bodySize > 336 ? reader.readFixedLengthString (chunk + 420, 256) : sample.name;
        return sample;
    }
}

bool QVExsParser::parse (const juce::File& file, QVExsInstrument& instrument)
{
    juce::String reason;
    return parse (file, instrument, reason);
}

bool QVExsParser::parse (const juce::File& file, QVExsInstrument& instrument, juce::String& reason)
{
    instrument = {};

    // The whole file is read at once (only a regular file, and one no larger than an
    // instrument could be): the walk then never touches the disk again.
    juce::MemoryBlock data;

    if (! QVRegularFile::read (file, QVRegularFile::maxExsBytes, data, reason))
    {
        reason = "the file " + reason;
        return false;
    }

    ExsFileReader reader (data);
    char tag[4];

    if (! reader.readBytes (16, tag, 4))
    {
        reason = "the file is too short to be an EXS instrument";
        return false;
    }

    if (std::memcmp (tag, "SOBT", 4) == 0 || std::memcmp (tag, "SOBJ", 4) == 0)
    {
        reader.bigEndian = true;
    }
    else if (std::memcmp (tag, "TBOS", 4) == 0 || std::memcmp (tag, "JBOS", 4) == 0)
    {
        reader.bigEndian = false;
    }
    else
    {
        reason = "the file is not an EXS instrument";
        return false;
    }

    reason = "the file is damaged";

    std::uint32_t headerValue = 0;
    reader.readUInt32 (4, headerValue);
    const auto largeSizes = headerValue > largeSizeThreshold;
    const auto fileLength = reader.length();

    for (juce::int64 chunk = 0; chunk + chunkHeaderSize < fileLength;)
    {
        std::uint32_t signature = 0, sizeField = 0;
        reader.readUInt32 (chunk, signature);
        reader.readUInt32 (chunk + 4, sizeField);

        auto bodySize = (juce::int64) sizeField;

        if (largeSizes && bodySize > largeSizeThreshold)
            bodySize -= largeSizeThreshold;

        // A negative size would not move the walk on; a chunk past the end is cut off.
        if (bodySize > std::numeric_limits<std::int32_t>::max() || chunk + chunkHeaderSize + bodySize > fileLength)
            return false;

        switch ((signature >> 24) & 0x0f)
        {
            case zoneChunk:
                if (bodySize < minimumZoneBodySize)
                    return false;

                instrument.zones.push_back (readZone (reader, chunk, bodySize));
                break;

            case groupChunk:
                instrument.groups.push_back (readGroup (reader, chunk));
                break;

            case sampleChunk:
                if (bodySize != 336 && bodySize != 592 && bodySize != 600 && bodySize != 1624)
                    return false;

                instrument.samples.push_back (readSample (reader, chunk, bodySize));
                break;

            default:
                break;
        }

        chunk += chunkHeaderSize + bodySize;
    }

    computeSequencePositions (instrument.groups);
    reason.clear();
    return true;
}

void QVExsParser::computeSequencePositions (std::vector<QVExsGroup>& groups)
{
    const auto count = (int) groups.size();

    for (auto& group : groups)
        group.sequencePosition = 0;

    // The first group (in index order) that links to each group, itself excluded.
    std::vector<int> firstPredecessor ((size_t) count, -1);

    for (int j = 0; j < count; ++j)
        if (const auto target = groups[(size_t) j].sequenceLink; target >= 0 && target < count && target != j
                                                                 && firstPredecessor[(size_t) target] < 0)
            firstPredecessor[(size_t) target] = j;

    const auto linkOf = [&groups, count] (int group)
    {
        const auto link = groups[(size_t) group].sequenceLink;
        return (link == -1 || (link >= 0 && link < count)) ? link : 0;
    };

    std::vector<bool> inStoredChain ((size_t) count, false);
    std::vector<int> passedMark ((size_t) count, -1), chainMark ((size_t) count, -1);
    std::vector<int> chain;

    // Real instruments have a handful of chains; a damaged file with links woven through
    // many thousands of groups must not stall the import.
    auto stepsLeft = (juce::int64) 1 << 24;

    for (int i = 0; i < count; ++i)
    {
        if (inStoredChain[(size_t) i])
            continue;

        // Back to the head: follow the first group linking here, stopping at a group
        // passed before (a loop) or at one nothing links to.
        auto head = i;

        while (passedMark[(size_t) head] != i && firstPredecessor[(size_t) head] >= 0)
        {
            passedMark[(size_t) head] = i;
            head = firstPredecessor[(size_t) head];

            if (--stepsLeft <= 0)
                return;
        }

        // Forward along the links until the end or a group already in the chain.
        chain.clear();

        for (auto g = head; g != -1 && chainMark[(size_t) g] != i; g = linkOf (g))
        {
            chainMark[(size_t) g] = i;
            chain.push_back (g);

            if (--stepsLeft <= 0)
                return;
        }

        if (chain.size() > 1)
        {
            // Groups are put in front as the links are followed: the last reached is first.
            for (size_t k = 0; k < chain.size(); ++k)
            {
                inStoredChain[(size_t) chain[k]] = true;
                groups[(size_t) chain[k]].sequencePosition = (std::int32_t) (chain.size() - k);
            }
        }
    }
}
