/*
 * Reads a zip archive from back to front: open() searches the file's tail for the end record,
 * follows it to the table of contents, turns that table into entries and then passes them through
 * three checks, of names, of placement and of sizes. The placement check also fills in each
 * entry's dataOffset, which the table does not give, so unpack() relies on an open() that
 * succeeded. Both work on the one input stream that open() leaves open, and each moves its
 * position. unpack() streams an entry through a fixed buffer to the caller's sink and compares
 * length and checksum as it goes. Failures travel back as juce::Result texts.
 */
#include "loading/QVZipArchive.h"

#include "shared/QVRegularFile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

namespace
{
    constexpr std::uint32_t endRecordSignature = 0x06054b50;
    constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
    constexpr std::uint32_t directoryEntrySignature = 0x02014b50;
    constexpr std::uint32_t localHeaderSignature = 0x04034b50;

    // These are the fixed parts of the records only. A comment follows the end record, and names
    // and extra fields follow the other two, with their lengths stored in the fixed part.
    constexpr int endRecordSize = 22;
    constexpr int directoryEntrySize = 46;
    constexpr int localHeaderSize = 30;
    constexpr int maxCommentSize = 65535;

    // Deflate cannot make more than about 1032 bytes of one.
    constexpr juce::int64 maxDeflateRatio = 1032;

    // Zip numbers are little-endian and may start at any byte, so they are put together byte by
    // byte instead of being cast from the buffer.
    std::uint16_t read16 (const std::uint8_t* p) noexcept
    {
        return (std::uint16_t) (p[0] | (p[1] << 8));
    }

    // Each byte is widened to unsigned before the shift: a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    std::uint32_t read32 (const std::uint8_t* p) noexcept
    {
        return (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    }

    juce::Result damaged (const juce::String& what)  { return juce::Result::fail (what + ": the archive is damaged"); }
    juce::Result refused (const juce::String& what)  { return juce::Result::fail (what + ": the archive is refused"); }

    juce::String quotedName (const juce::String& name)  { return "\"" + name + "\""; }

    // Longer than a path (4096 bytes) or with a part longer than a file name (255 bytes)
    // may be on Linux.
    bool isTooLongForAFileName (const char* bytes, size_t length)
    {
        // The limit of 4096 counts a closing zero byte, so 4095 bytes is the longest name that
        // passes.
        if (length >= 4096)
            return true;

        size_t part = 0;

        for (size_t i = 0; i < length; ++i)
        {
            // Both separators start a new part because the name is checked as stored, before
            // open() turns "\" into "/".
            part = (bytes[i] == '/' || bytes[i] == '\\') ? 0 : part + 1;

            if (part > 255)
                return true;
        }

        return false;
    }

    juce::String sizeText (juce::int64 bytes)
    {
        return QVRegularFile::describeSize (bytes);
    }
}

//==============================================================================
juce::Result QVZipArchive::open (const juce::File& fileToOpen)
{
    // Everything from an earlier open() is dropped first, so the object can be used for another
    // file. The two sizes stay 0 until checkSizes() has passed.
    file = fileToOpen;
    entries.clear();
    unpackedSize = packedSize = 0;
    input.reset();

    // Only a regular file: a FIFO would block the opening for good.
    if (const auto why = QVRegularFile::whyNotReadable (file, maxArchiveBytes); why.isNotEmpty())
        return juce::Result::fail ("The file " + why);

    input = std::make_unique<juce::FileInputStream> (file);

    if (! input->openedOk())
        return juce::Result::fail ("The file cannot be opened");

    const auto fileSize = input->getTotalLength();

    if (fileSize < endRecordSize)
        return juce::Result::ok();   // holds nothing

    // The end record lies in the last 22 bytes, or before a comment of up to 64 KB.
    const auto tailSize = (int) juce::jmin (fileSize, (juce::int64) (endRecordSize + maxCommentSize));
    // For a file of 100000 bytes the tail is 22 + 65535 = 65557 bytes and starts at 34443. For a
    // file shorter than that it is the whole file, starting at 0.
    const auto tailStart = fileSize - tailSize;
    juce::HeapBlock<std::uint8_t> tail ((size_t) tailSize);

    if (! input->setPosition (tailStart) || input->read (tail.get(), tailSize) != tailSize)
        return juce::Result::fail ("The file cannot be read");

    int at = -1;

    // The search runs backwards so that the record nearest the end wins. It starts where a record
    // without a comment would lie, which also keeps all 22 bytes of each candidate inside the
    // buffer.
    for (int i = tailSize - endRecordSize; i >= 0; --i)
    {
        // The signature may turn up by chance in other bytes, so the comment length at offset 20
        // must also fit into what is left of the file.
        if (read32 (tail + i) == endRecordSignature && i + endRecordSize + (int) read16 (tail + i + 20) <= tailSize)
        {
            at = i;
            break;
        }
    }

    if (at < 0)
        return juce::Result::ok();   // no archive at all

    const auto* record = tail + at;
    // From here on positions count from the start of the file, not of the tail.
    const auto endRecordOffset = tailStart + at;
    const auto total = (int) read16 (record + 10);
    const auto directorySize = (juce::int64) read32 (record + 12);
    const auto directoryOffset = (juce::int64) read32 (record + 16);

    // A ZIP64 archive puts a locator right before the end record.
    auto hasZip64Locator = false;

    if (endRecordOffset >= 20)
    {
        std::uint8_t locator[4] {};

        // The locator is 20 bytes long. With a comment of nearly 64 KB the end record sits at the
        // very start of the tail (at is 0 for 65535 bytes), and the locator then has to be fetched
        // from the file itself.
        if (at >= 20)
            std::memcpy (locator, tail + at - 20, 4);
        else if (! input->setPosition (endRecordOffset - 20) || input->read (locator, 4) != 4)
            return juce::Result::fail ("The file cannot be read");

        hasZip64Locator = read32 (locator) == zip64LocatorSignature;
    }

    // A 32-bit field with all bits set means that the real value is in the ZIP64 records.
    if (hasZip64Locator || directorySize == 0xffffffff || directoryOffset == 0xffffffff)
        return refused ("It is in the ZIP64 format, which is not supported");

    // These are the number of this part, the part where the table starts, and the entries in this
    // part, which must equal the entries in all of them.
    if (read16 (record + 4) != 0 || read16 (record + 6) != 0 || read16 (record + 8) != total)
        return refused ("It is one part of an archive split over several files, which is not supported");

    if (total == 0)
        return juce::Result::ok();

    // Both values were widened to 64 bits, so the sum cannot wrap round and slip under the limit.
    if (directoryOffset + directorySize > endRecordOffset)
        return damaged ("Its table of contents lies outside the file");

    // Tested before the table is read, because it goes into memory as a whole.
    if (directorySize > maxCentralDirectoryBytes)
        return refused ("Its table of contents is larger than " + sizeText (maxCentralDirectoryBytes));

    juce::MemoryBlock directory;

    if (! input->setPosition (directoryOffset) || input->readIntoMemoryBlock (directory, (ssize_t) directorySize) != (size_t) directorySize)
        return damaged ("Its table of contents cannot be read");

    const auto* bytes = static_cast<const std::uint8_t*> (directory.getData());
    const auto size = (size_t) directorySize;
    size_t position = 0;
    // The count comes from a 16-bit field, so this reserves room for 65535 entries at most.
    entries.reserve ((size_t) total);

    for (int i = 0; i < total; ++i)
    {
        const auto number = juce::String (i + 1);

        // The fixed 46 bytes must be there before any field of them is read; the second test below
        // does the same for the name, extra field and comment.
        if (position + directoryEntrySize > size || read32 (bytes + position) != directoryEntrySignature)
            return damaged ("Its table of contents ends at entry " + number + " of " + juce::String (total));

        const auto* p = bytes + position;
        const auto flags = read16 (p + 8);
        const auto method = read16 (p + 10);
        const auto nameLength = (size_t) read16 (p + 28);
        const auto extraLength = (size_t) read16 (p + 30);
        const auto commentLength = (size_t) read16 (p + 32);
        const auto external = read32 (p + 38);

        if (position + directoryEntrySize + nameLength + extraLength + commentLength > size)
            return damaged ("Its table of contents ends at entry " + number + " of " + juce::String (total));

        const auto* name = reinterpret_cast<const char*> (p + directoryEntrySize);
        // Moves on to the next entry already, while p stays on this one for the fields still to be
        // read.
        position += directoryEntrySize + nameLength + extraLength + commentLength;

        Entry entry;
        entry.crc = read32 (p + 16);
        entry.compressedSize = (juce::int64) read32 (p + 20);
        entry.size = (juce::int64) read32 (p + 24);
        entry.headerOffset = (juce::int64) read32 (p + 42);

        if (entry.compressedSize == 0xffffffff || entry.size == 0xffffffff || entry.headerOffset == 0xffffffff)
            return refused ("It is in the ZIP64 format, which is not supported");

        // Bit 0 of the flags marks an encrypted entry.
        if ((flags & 1) != 0)
            return refused ("Entry " + number + " is encrypted, which is not supported");

        // Method 0 is stored and 8 is deflate, the two that unpack() can read.
        if (method != 0 && method != 8)
            return refused ("Entry " + number + " is compressed in a way that is not supported (method " + juce::String (method) + ")");

        // A name that is not valid text is a damaged archive, and would make a file that
        // the library's searches cannot safely read the name of.
        if (std::memchr (name, 0, nameLength) != nullptr || ! juce::CharPointer_UTF8::isValidString (name, (int) nameLength))
            return damaged ("The name of entry " + number + " is not valid UTF-8 text");

        // No file system takes a longer name, and walking the folders of one costs time in
        // proportion to its length.
        if (isTooLongForAFileName (name, nameLength))
            return damaged ("The name of entry " + number + " is too long for a file name");

        entry.name = juce::String::fromUTF8 (name, (int) nameLength).replaceCharacter ('\\', '/');
        entry.deflated = method == 8;
        // Decided after the separators were replaced, so a name stored as "Kits\" counts as a
        // folder too.
        entry.isFolder = entry.name.endsWithChar ('/');
        // The upper 16 bits hold the Unix mode when the archive was made on such a system, and the
        // mask leaves the file type: 0120777 gives 0120000, a link, while 0100644 gives 0100000, a
        // plain file.
        entry.isSymbolicLink = ((external >> 16) & 0170000) == 0120000;

        // "Kits//./Snare.wav" gives the parts "Kits" and "Snare.wav". A ".." is kept on purpose,
        // since checkNames() looks for it.
        for (const auto& part : juce::StringArray::fromTokens (entry.name, "/", {}))
            if (part.isNotEmpty() && part != ".")
                entry.parts.add (part);

        entries.push_back (std::move (entry));
    }

    if (const auto names = checkNames(); names.failed())
        return names;

    // The table's offset is passed on as the limit that no entry's data may cross.
    if (const auto placement = checkPlacement (*input, directoryOffset); placement.failed())
        return placement;

    return checkSizes();
}

//==============================================================================
juce::Result QVZipArchive::checkNames() const
{
    // Every folder and file the archive makes is a node under its folder, keyed by its
    // folder's node and its name in lower case: two entries of one name, names that differ
    // only in case, and a name that is both a file and a folder all meet at one key. Each
    // part of each name is looked at once.
    struct Node
    {
        int id = 0;
        size_t entry = 0;       // the entry that made it
        juce::String spelling;
        bool isFile = false;
    };

    std::unordered_map<std::string, Node> nodes;
    nodes.reserve (entries.size() * 2);
    // Ids start at 1 because 0 stands for the target folder. "Kits/Snare.wav" makes "0/kits" with
    // id 1 and then "1/snare.wav" with id 2.
    int nextId = 1;

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];

        // A link is never written, so its name makes nothing.
        if (entry.isSymbolicLink || entry.parts.isEmpty())
            continue;

        if (entry.name.startsWithChar ('/') || entry.parts.contains (".."))
            return juce::Result::fail ("Entry " + entry.name + " is outside the target directory");

        // The last part of a file's name is the file itself: "a/b/c.wav" and "a/b/" both count two
        // folders.
        const auto folders = entry.isFolder ? entry.parts.size() : entry.parts.size() - 1;

        if (folders > maxDepth)
            return refused ("Entry " + juce::String (i + 1) + " lies " + juce::String (folders) + " folders deep, more than the "
                            + juce::String (maxDepth) + " a library may use");

        int parent = 0;

        for (int p = 0; p < entry.parts.size(); ++p)
        {
            const auto& part = entry.parts[p];
            const bool isFile = ! entry.isFolder && p == entry.parts.size() - 1;
            const auto key = std::to_string (parent) + "/" + part.toLowerCase().toStdString();
            const auto found = nodes.find (key);

            // A new name becomes a node and the parent of the next part, so folders need no entry
            // of their own in the archive.
            if (found == nodes.end())
            {
                Node node { nextId++, i, part, isFile };
                parent = node.id;
                nodes.emplace (key, std::move (node));
                continue;
            }

            const auto& node = found->second;
            const auto& other = entries[node.entry].name;

            // The order of the three tests decides which message is given. A folder met again in
            // the same spelling passes them all, as every further file in it needs.
            if (isFile && node.isFile && node.spelling == part)
                return refused ("It holds two entries named " + quotedName (entry.name));

            // Applies to folders as well: "Kits/a.wav" and "kits/b.wav" are refused, because they
            // would share one folder on some file systems and have two on others.
            if (node.spelling != part)
                return refused ("Its entries " + quotedName (other) + " and " + quotedName (entry.name) + " differ only in letter case");

            // The spellings are equal here and two files were caught above, so exactly one of the
            // two is a file.
            if (isFile || node.isFile)
                return refused ("Its entries " + quotedName (other) + " and " + quotedName (entry.name) + " make one name both a file and a folder");

            parent = node.id;
        }
    }

    return juce::Result::ok();
}

// Finds where each entry's data starts and makes sure that no two entries share bytes. It sorts
// indices rather than the entries, which keep the order of the table of contents.
juce::Result QVZipArchive::checkPlacement (juce::InputStream& in, juce::int64 directoryOffset)
{
    // Read in the order they lie in the file, each header once.
    std::vector<size_t> order (entries.size());
    std::iota (order.begin(), order.end(), (size_t) 0);
    std::sort (order.begin(), order.end(), [this] (size_t a, size_t b) { return entries[a].headerOffset < entries[b].headerOffset; });

    // Headers that lie close together are served from one 64 KB block instead of a read each. The
    // stream is only borrowed.
    juce::BufferedInputStream buffered (in, 65536);
    const Entry* previous = nullptr;
    juce::int64 previousEnd = 0;

    for (const auto index : order)
    {
        auto& entry = entries[index];
        std::uint8_t header[localHeaderSize];

        if (! buffered.setPosition (entry.headerOffset) || buffered.read (header, localHeaderSize) != localHeaderSize
            || read32 (header) != localHeaderSignature)
            return damaged ("The entry " + quotedName (entry.name) + " is not where its table of contents says");

        // The lengths are taken from the local header, since its extra field may differ from the
        // one in the table. A header at 0 with an 8-byte name and no extra field puts the data at
        // 38; with 100 compressed bytes the entry ends at 138, and the next header may start there
        // at the earliest.
        entry.dataOffset = entry.headerOffset + localHeaderSize + read16 (header + 26) + read16 (header + 28);
        const auto end = entry.dataOffset + entry.compressedSize;

        if (end > directoryOffset)
            return damaged ("The data of entry " + quotedName (entry.name) + " runs past the end of the entries");

        // Entries that share their bytes unpack the same data again and again: a zip bomb
        // made from a small file.
        if (previous != nullptr && entry.headerOffset < previousEnd)
            return damaged ("Its entries " + quotedName (previous->name) + " and " + quotedName (entry.name) + " overlap in the file");

        // Comparing with the previous entry is enough: in sorted order each accepted entry ends
        // beyond all those before it.
        previous = &entry;
        previousEnd = end;
    }

    return juce::Result::ok();
}

// Judges the declared sizes without unpacking anything; unpack() later holds each entry to its
// declaration.
juce::Result QVZipArchive::checkSizes()
{
    juce::int64 unpacked = 0, packed = 0;

    for (const auto& entry : entries)
    {
        if (entry.isFolder || entry.isSymbolicLink)
            continue;

        if (! entry.deflated && entry.size != entry.compressedSize)
            return damaged ("The entry " + quotedName (entry.name) + " declares " + juce::String (entry.size) + " bytes but stores "
                            + juce::String (entry.compressedSize));

        // The extra 1024 bytes leave room for very small entries: 100 compressed bytes may declare
        // up to 104224. Sizes are below 4 GB, so the product stays far inside 64 bits.
        if (entry.deflated && entry.size > entry.compressedSize * maxDeflateRatio + 1024)
            return damaged ("The entry " + quotedName (entry.name) + " declares more bytes than its data can hold");

        unpacked += entry.size;
        packed += entry.compressedSize;
    }

    if (unpacked > maxUnpackedBytes)
        return refused ("It would unpack to " + sizeText (unpacked) + ", more than the " + sizeText (maxUnpackedBytes)
                        + " a library may have");

    // The ratio is that of the whole archive: 130 MB from 1 MB is refused, while 10 MB from 10 KB
    // passes because it is below ratioCheckedFrom. The jmax in the message keeps the division
    // defined if packed is 0.
    if (unpacked > ratioCheckedFrom && unpacked > packed * maxRatio)
        return refused ("It would unpack to " + sizeText (unpacked) + ", " + juce::String (unpacked / juce::jmax ((juce::int64) 1, packed))
                        + " times what it holds, as a zip bomb does");

    unpackedSize = unpacked;
    packedSize = packed;
    return juce::Result::ok();
}

//==============================================================================
juce::Result QVZipArchive::unpack (const Entry& entry, const Sink& sink)
{
    // Folders and links succeed without the sink being called, so making a folder is up to the
    // caller.
    if (entry.isFolder || entry.isSymbolicLink || input == nullptr)
        return juce::Result::ok();

    // Limits reading to the entry's own compressed bytes. The false leaves the ownership of the
    // stream with this object, so that further entries can be unpacked.
    juce::SubregionStream region (input.get(), entry.dataOffset, entry.compressedSize, false);
    std::unique_ptr<juce::InputStream> inflater;
    juce::InputStream* source = &region;

    if (entry.deflated)
    {
        // Zip entries hold bare deflate data, without the zlib or gzip header that the other
        // formats expect.
        inflater = std::make_unique<juce::GZIPDecompressorInputStream> (&region, false, juce::GZIPDecompressorInputStream::deflateFormat);
        source = inflater.get();
    }

    constexpr int bufferSize = 65536;
    juce::HeapBlock<char> buffer (bufferSize);
    auto remaining = entry.size;
    // Called without data, crc32 returns the value a checksum starts from.
    auto crc = ::crc32 (0L, nullptr, 0);

    for (;;)
    {
        // One byte more than is left shows an entry that holds more than it declares.
        const auto count = source->read (buffer.get(), (int) juce::jmin ((juce::int64) bufferSize, remaining + 1));

        // Both the end of the data and a read error stop the loop here; the test of remaining
        // after it tells whether bytes are missing. An entry of 65536 bytes takes one full read
        // and then a request for a single byte, which finds the end.
        if (count <= 0)
            break;

        // Tested before the sink is called, so the sink never receives more than the declared
        // size.
        if (count > remaining)
            return damaged ("The entry " + quotedName (entry.name) + " holds more than the " + juce::String (entry.size) + " bytes it declares");

        crc = ::crc32 (crc, reinterpret_cast<const Bytef*> (buffer.get()), (uInt) count);

        // When the sink stops the unpacking, this failure says nothing about the cause; the caller
        // has to keep that itself.
        if (! sink (buffer.get(), (size_t) count))
            return juce::Result::fail ({});

        remaining -= count;
    }

    if (remaining > 0)
        return damaged ("The entry " + quotedName (entry.name) + " holds less than the " + juce::String (entry.size) + " bytes it declares");

    // The checksum is known only once the sink has received everything, so what it wrote counts as
    // good only after this function returns ok.
    if ((std::uint32_t) crc != entry.crc)
        return damaged ("The entry " + quotedName (entry.name) + " does not match its checksum");

    return juce::Result::ok();
}
