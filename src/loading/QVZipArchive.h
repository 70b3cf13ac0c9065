#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// A zip archive read from its file, never whole into memory. Opening reads the central
// directory and the entries' local headers and checks all of them before a byte is
// unpacked, in time linear in the number of entries: names that are not text, too long,
// too deep or leave the target folder; two entries of one name, or of names that differ
// only in letter case; entries whose data overlap in the file; sizes that cannot be, or
// that would unpack to far more than the archive holds (a zip bomb). Unpacking an entry
// then writes no more than it declares and checks its checksum.
//
// Only what libraries are made with is read: stored and deflated entries of one archive
// of at most 4 GB (no ZIP64, no encryption, no archives split over several files).
// Any thread; one object is not shared between threads.
class QVZipArchive
{
public:
    struct Entry
    {
        juce::String name;                  // the path as stored, "\" read as "/"
        juce::StringArray parts;            // its folders and its own name, "." and empty parts dropped
        juce::int64 headerOffset = 0;       // where its local header starts in the file
        juce::int64 dataOffset = 0;         // where its (compressed) data starts
        juce::int64 compressedSize = 0;
        juce::int64 size = 0;               // unpacked, as declared
        std::uint32_t crc = 0;
        bool deflated = false;              // else stored
        bool isFolder = false;
        bool isSymbolicLink = false;
    };

    // Limits far beyond any library and far below what would hurt.
    static constexpr juce::int64 maxArchiveBytes = (juce::int64) 4 * 1024 * 1024 * 1024;   // offsets are 32 bits without ZIP64
    static constexpr juce::int64 maxCentralDirectoryBytes = 64 * 1024 * 1024;
    static constexpr int maxDepth = 64;                                            // folders an entry may lie in
    static constexpr juce::int64 maxUnpackedBytes = (juce::int64) 16 * 1024 * 1024 * 1024;
    static constexpr juce::int64 ratioCheckedFrom = 64 * 1024 * 1024;            // smaller archives may unpack to any ratio
    static constexpr int maxRatio = 100;                                          // libraries of audio unpack to about 1-3 times

    // Reads and checks the archive. A file that holds no archive at all (empty, or no
    // end record) opens with no entries. Otherwise a failure names what is wrong, ending
    // in ": the archive is damaged" or ": the archive is refused".
    juce::Result open (const juce::File& file);

    const std::vector<Entry>& getEntries() const noexcept    { return entries; }

    // The bytes the entries that are files declare, together.
    juce::int64 getUnpackedSize() const noexcept              { return unpackedSize; }

    // Writes what unpacking an entry yields, piece by piece; false stops unpacking.
    using Sink = std::function<bool (const void* data, size_t size)>;

    // Unpacks one entry into the sink. Fails when its data cannot be read, yields more or
    // fewer bytes than it declares, or does not match its checksum.
    juce::Result unpack (const Entry& entry, const Sink& sink);

private:
    juce::Result readEntries (juce::InputStream& in, juce::int64 fileSize);
    juce::Result checkNames() const;
    juce::Result checkPlacement (juce::InputStream& in, juce::int64 centralDirectoryOffset);
    juce::Result checkSizes();

    juce::File file;
    std::unique_ptr<juce::FileInputStream> input;
    std::vector<Entry> entries;
    juce::int64 unpackedSize = 0;
    juce::int64 packedSize = 0;
};
