#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// Where everything lies in a RIFF or RF64 WAVE file, read from its headers only, so a tool
// can change one chunk, or a few frames, and copy every other byte as it was. The audio is
// never decoded to be written back: a decode and encode through floats is not exact for
// every format.
//
// A file whose structure cannot be followed with certainty is refused with a reason for
// the user: a tool that is unsure where a chunk ends could damage what follows it.
class QVWaveFileLayout
{
public:
    struct Chunk
    {
        juce::String id;                 // four characters
        std::int64_t headerOffset = 0;   // where its 8-byte header lies
        std::int64_t dataOffset = 0;     // headerOffset + 8
        std::int64_t size = 0;           // data bytes (for RF64, as the ds64 chunk gives them)
        bool padded = false;             // an odd size followed by its pad byte in the file

        std::int64_t end() const noexcept  { return dataOffset + size + (padded ? 1 : 0); }
    };

    // Reads the layout of the file. Empty, with the reason, when it is not a WAVE file this
    // program can rewrite safely.
    static std::optional<QVWaveFileLayout> read (const juce::File& file, juce::String& reason);
    static std::optional<QVWaveFileLayout> read (juce::InputStream& stream, juce::String& reason);

    bool isRf64 = false;
    std::int64_t fileLength = 0;
    std::int64_t riffEnd = 0;            // the end of the RIFF's chunks; bytes after it are kept as they are
    std::vector<Chunk> chunks;           // in file order

    // The format, from the fmt chunk.
    int formatTag = 0;                   // 1 integer PCM, 3 IEEE float (an extensible file's sub-format)
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 0;               // bits of each sample's container
    int blockAlign = 0;                  // bytes per frame
    std::int64_t numFrames = 0;

    const Chunk* find (const char* id) const;
    int count (const char* id) const;
    const Chunk& data() const           { return *find ("data"); }

    // True when the frames are integer PCM of 8, 16, 24 or 32 bits or float of 32 or 64 bits,
    // the formats whose frames decodeFrames and encodeFrames understand.
    bool framesCanBeDecoded() const noexcept;

    // The samples of count frames (their bytes as the file holds them) as numbers from -1 to
    // 1, one vector per channel.
    std::vector<std::vector<double>> decodeFrames (const void* bytes, int count) const;

    // The frames' bytes for the numbers, in the file's format, rounded to the nearest step
    // and held within its range. A number decoded from a frame encodes to the same bytes.
    void encodeFrames (const std::vector<std::vector<double>>& channels, int first, int count, void* bytes) const;
};

// Little-endian helpers shared by the tools that write chunks.
namespace QVRiff
{
    std::uint32_t readU32 (const void* bytes) noexcept;
    void writeU16 (void* bytes, std::uint32_t value) noexcept;
    void writeU32 (void* bytes, std::uint32_t value) noexcept;
    void writeU64 (void* bytes, std::uint64_t value) noexcept;

    // An 8-byte chunk header.
    juce::MemoryBlock chunkHeader (const char* id, std::uint32_t size);
}
