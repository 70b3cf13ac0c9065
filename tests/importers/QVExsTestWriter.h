/*
 * Builds EXS files for the tests, well formed or deliberately damaged. The functions zone, group
 * and sample make chunks with common fields filled in, which a test can change before add copies
 * them into the writer. The byte order matters only in build, which lays the chunks end to end
 * behind the header and writes sizes, marks and 32-bit fields in the order given to the
 * constructor.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvtest
{
    // Writes EXS instrument files chunk by chunk, in either byte order. Offsets given to
    // the chunk setters are from the start of the chunk, as the format counts them.
    class ExsWriter
    {
    public:
        struct Chunk
        {
            // The body starts at 84. The name is cut at 63 characters, so at least one zero stays
            // between it and the body.
            Chunk (int chunkType, std::uint32_t bodySize, const std::string& name = {}) : bytes (84 + (size_t) bodySize, 0), type (chunkType), sizeField (bodySize)
            {
                std::memcpy (bytes.data() + 20, name.data(), std::min<size_t> (name.size(), 63));
            }

            Chunk& byte (size_t offset, int value)       { bytes[offset] = (std::uint8_t) value; return *this; }
            // Kept aside until build, as a chunk doesn't know the byte order. Words are written
            // after the bytes, so they win where both set an offset.
            Chunk& word (size_t offset, std::uint32_t v) { words.push_back ({ offset, v }); return *this; }
            Chunk& real (size_t offset, float value)
            {
                // Carries the float's bits as a word, so they follow the file's byte order too:
                // -3.5 becomes 0xC0600000.
                std::uint32_t raw;
                std::memcpy (&raw, &value, 4);
                return word (offset, raw);
            }
            Chunk& text (size_t offset, const std::string& value)
            {
                std::memcpy (bytes.data() + offset, value.data(), value.size());
                return *this;
            }

            std::vector<std::uint8_t> bytes;
            int type;
            // Separate from the length of bytes, so a test can claim a size the chunk doesn't
            // have.
            std::uint32_t sizeField;
            std::vector<std::pair<size_t, std::uint32_t>> words;
        };

        explicit ExsWriter (bool bigEndianFile, std::uint32_t headerBodySize = 40) : bigEndian (bigEndianFile)
        {
            Chunk header (0, 0);
            // Above 32768 the size field keeps the full value but the body is shorter: 32808 gives
            // 40 bytes.
            header.bytes.resize (84 + (headerBodySize > 32768 ? headerBodySize - 32768 : headerBodySize));
            header.sizeField = headerBodySize;
            chunks.push_back (header);
        }

        static Chunk zone (const std::string& name, int groupIndex, int sampleIndex, std::uint32_t bodySize = 104)
        {
            Chunk chunk (1, bodySize, name);
            chunk.word (172, (std::uint32_t) groupIndex).word (176, (std::uint32_t) sampleIndex);
            chunk.byte (85, 60).byte (90, 0).byte (91, 127).byte (93, 0).byte (94, 127);
            return chunk;
        }

        static Chunk group (const std::string& name, int link = -1)
        {
            Chunk chunk (2, 104, name);
            chunk.word (164, (std::uint32_t) link);
            return chunk;
        }

        static Chunk sample (const std::string& name, const std::string& folder, const std::string& fileName, std::uint32_t bodySize = 592)
        {
            Chunk chunk (3, bodySize, name);
            chunk.text (164, folder);

            // With a body of 336 the chunk ends at 420, so the file name has no room.
            if (bodySize > 336)
                chunk.text (420, fileName);

            return chunk;
        }

        ExsWriter& add (const Chunk& chunk)
        {
            chunks.push_back (chunk);
            return *this;
        }

        std::vector<std::uint8_t> build() const
        {
            std::vector<std::uint8_t> file;

            for (const auto& chunk : chunks)
            {
                auto bytes = chunk.bytes;
                // The type is the top byte, so it comes first in a big-endian file and fourth in a
                // little-endian one.
                put32 (bytes, 0, ((std::uint32_t) chunk.type << 24) | 0x0101);
                put32 (bytes, 4, chunk.sizeField);
                std::memcpy (bytes.data() + 16, bigEndian ? "SOBT" : "TBOS", 4);

                for (const auto& [offset, value] : chunk.words)
                    put32 (bytes, offset, value);

                file.insert (file.end(), bytes.begin(), bytes.end());
            }

            return file;
        }

        std::vector<Chunk> chunks;

    private:
        void put32 (std::vector<std::uint8_t>& bytes, size_t offset, std::uint32_t value) const
        {
            for (int i = 0; i < 4; ++i)
                bytes[offset + (size_t) i] = (std::uint8_t) (value >> (bigEndian ? 24 - 8 * i : 8 * i));
        }

        bool bigEndian;
    };
}
