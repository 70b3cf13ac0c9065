#pragma once

#include "QVTestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Files a hostile or careless user may hand the program: pipes, devices, files too large
// to be what their names say, documents nested deeper than any stack.
namespace qvtest
{
    inline juce::File makeFifo (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        ::mkfifo (file.getFullPathName().toRawUTF8(), 0600);
        return file;
    }

    // A link of that name to a device that never ends.
    inline juce::File linkToDevZero (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::File::createSymbolicLink (file, "/dev/zero", true);
        return file;
    }

    // A file of that size that takes no disk space (it is all a hole).
    inline juce::File makeSparseFile (const juce::File& file, juce::int64 size)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText ({});
        [[maybe_unused]] const auto result = ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size);
        return file;
    }

    inline juce::File writeRandomBytes (const juce::File& file, size_t size, unsigned seed)
    {
        std::mt19937 random (seed);
        juce::MemoryBlock data (size);

        for (size_t i = 0; i < size; ++i)
            data[i] = (char) (random() & 0xff);

        file.getParentDirectory().createDirectory();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    // An element nested depth deep inside the root.
    inline juce::String nestedDocument (const juce::String& rootTag, int depth)
    {
        juce::MemoryOutputStream text;
        text << "<" << rootTag << ">";

        for (int i = 0; i < depth; ++i)
            text << "<a>";

        for (int i = 0; i < depth; ++i)
            text << "</a>";

        text << "</" << rootTag << ">";
        return text.toString();
    }

    // A mono 32-bit float WAV file holding exactly these samples.
    inline juce::File writeFloatWav (const juce::File& file, const std::vector<float>& samples, double sampleRate = 48000.0)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        juce::AudioBuffer<float> audio (1, (int) samples.size());

        for (size_t i = 0; i < samples.size(); ++i)
            audio.setSample (0, (int) i, samples[i]);

        auto stream = file.createOutputStream();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 32, {}, 0));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        }

        return file;
    }

    // Sets the size every central-directory entry of a zip file declares for its
    // uncompressed data.
    inline void setDeclaredSizes (const juce::File& zipFile, std::uint32_t size)
    {
        juce::MemoryBlock data;
        zipFile.loadFileAsData (data);
        auto* bytes = static_cast<std::uint8_t*> (data.getData());

        for (size_t i = 0; i + 46 <= data.getSize(); ++i)
        {
            if (bytes[i] == 0x50 && bytes[i + 1] == 0x4b && bytes[i + 2] == 0x01 && bytes[i + 3] == 0x02)
                for (int b = 0; b < 4; ++b)
                    bytes[i + 24 + (size_t) b] = (std::uint8_t) (size >> (8 * b));
        }

        zipFile.replaceWithData (data.getData(), data.getSize());
    }
}

#include <zlib.h>

#include <optional>

// Zip archives written byte by byte, so that every field a reader trusts can be made to
// lie: where an entry's data is, what it declares, what its name is.
namespace qvtest
{
    struct RawZipEntry
    {
        juce::String name;
        juce::MemoryBlock data;                  // the entry's data as stored in the archive
        std::uint16_t method = 0;                // 0 stored, 8 deflated
        std::optional<std::uint32_t> size;       // the unpacked size declared; the data's size by default
        std::optional<std::uint32_t> crc;        // the checksum declared; the data's by default when stored
        std::uint16_t flags = 0;
        int sharesHeaderOf = -1;                 // points at an earlier entry's header instead of its own
        juce::int64 hole = 0;                    // zero bytes after the data, left as a hole in the file
        std::optional<std::uint32_t> listedCompressedSize;   // what the table of contents says, when it lies
    };

    inline void putLittleEndian (juce::OutputStream& out, std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.writeByte ((char) (value >> (8 * i)));
    }

    // Raw deflate, as zip entries hold it.
    inline juce::MemoryBlock deflateBytes (const void* data, size_t size)
    {
        z_stream stream {};
        deflateInit2 (&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        juce::MemoryBlock out (deflateBound (&stream, (uLong) size));
        stream.next_in = (Bytef*) data;
        stream.avail_in = (uInt) size;
        stream.next_out = (Bytef*) out.getData();
        stream.avail_out = (uInt) out.getSize();
        deflate (&stream, Z_FINISH);
        out.setSize (stream.total_out);
        deflateEnd (&stream);
        return out;
    }

    inline std::uint32_t crcOf (const void* data, size_t size)
    {
        return (std::uint32_t) crc32 (crc32 (0L, nullptr, 0), (const Bytef*) data, (uInt) size);
    }

    // leadingHole: zero bytes before the first entry, left as a hole.
    inline juce::File writeRawZip (const juce::File& file, const std::vector<RawZipEntry>& entries, juce::int64 leadingHole = 0)
    {
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        std::vector<std::uint32_t> offsets;

        {
            juce::FileOutputStream out (file);
            out.setPosition (leadingHole);

            for (const auto& e : entries)
            {
                if (e.sharesHeaderOf >= 0)
                {
                    offsets.push_back (offsets[(size_t) e.sharesHeaderOf]);
                    continue;
                }

                offsets.push_back ((std::uint32_t) out.getPosition());
                const auto name = e.name.toStdString();
                const auto compressed = (std::uint64_t) e.data.getSize() + (std::uint64_t) e.hole;

                putLittleEndian (out, 0x04034b50, 4);
                putLittleEndian (out, 20, 2);
                putLittleEndian (out, e.flags, 2);
                putLittleEndian (out, e.method, 2);
                putLittleEndian (out, 0, 4);
                putLittleEndian (out, e.crc.value_or (crcOf (e.data.getData(), e.data.getSize())), 4);
                putLittleEndian (out, compressed, 4);
                putLittleEndian (out, e.size.value_or ((std::uint32_t) e.data.getSize()), 4);
                putLittleEndian (out, name.size(), 2);
                putLittleEndian (out, 0, 2);
                out.write (name.data(), name.size());
                out.write (e.data.getData(), e.data.getSize());

                if (e.hole > 0)
                    out.setPosition (out.getPosition() + e.hole);
            }

            const auto directoryStart = out.getPosition();

            for (size_t i = 0; i < entries.size(); ++i)
            {
                const auto& e = entries[i];
                const auto name = e.name.toStdString();
                const auto compressed = (std::uint64_t) e.data.getSize() + (std::uint64_t) e.hole;

                putLittleEndian (out, 0x02014b50, 4);
                putLittleEndian (out, 20, 2);
                putLittleEndian (out, 20, 2);
                putLittleEndian (out, e.flags, 2);
                putLittleEndian (out, e.method, 2);
                putLittleEndian (out, 0, 4);
                putLittleEndian (out, e.crc.value_or (crcOf (e.data.getData(), e.data.getSize())), 4);
                putLittleEndian (out, e.listedCompressedSize.value_or ((std::uint32_t) compressed), 4);
                putLittleEndian (out, e.size.value_or ((std::uint32_t) e.data.getSize()), 4);
                putLittleEndian (out, name.size(), 2);
                putLittleEndian (out, 0, 2);
                putLittleEndian (out, 0, 2);
                putLittleEndian (out, 0, 2);
                putLittleEndian (out, 0, 2);
                putLittleEndian (out, 0, 4);
                putLittleEndian (out, offsets[i], 4);
                out.write (name.data(), name.size());
            }

            const auto directoryEnd = out.getPosition();

            putLittleEndian (out, 0x06054b50, 4);
            putLittleEndian (out, 0, 2);
            putLittleEndian (out, 0, 2);
            putLittleEndian (out, entries.size(), 2);
            putLittleEndian (out, entries.size(), 2);
            putLittleEndian (out, (std::uint64_t) (directoryEnd - directoryStart), 4);
            putLittleEndian (out, (std::uint64_t) directoryStart, 4);
            putLittleEndian (out, 0, 2);
        }

        return file;
    }

    inline RawZipEntry storedEntry (const juce::String& name, const juce::String& text)
    {
        RawZipEntry e;
        e.name = name;
        e.data.append (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return e;
    }

    inline RawZipEntry deflatedEntry (const juce::String& name, const juce::MemoryBlock& unpacked)
    {
        RawZipEntry e;
        e.name = name;
        e.data = deflateBytes (unpacked.getData(), unpacked.getSize());
        e.method = 8;
        e.size = (std::uint32_t) unpacked.getSize();
        e.crc = crcOf (unpacked.getData(), unpacked.getSize());
        return e;
    }

    // Cuts the file after its first bytes.
    inline juce::File keepFirstBytes (const juce::File& file, juce::int64 size)
    {
        [[maybe_unused]] const auto result = ::truncate (file.getFullPathName().toRawUTF8(), (off_t) size);
        return file;
    }

    inline juce::File overwriteBytes (const juce::File& file, juce::int64 at, int count, std::uint8_t value)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);

        for (int i = 0; i < count && at + i < (juce::int64) data.getSize(); ++i)
            data[(size_t) (at + i)] = (char) value;

        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    // Appends a chunk to an AIFF file and makes its FORM chunk hold it.
    inline juce::File appendAiffChunk (const juce::File& file, const char* id, const std::vector<std::uint8_t>& body)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        data.append (id, 4);

        const auto size = (std::uint32_t) body.size();
        const std::uint8_t sizeBytes[] { (std::uint8_t) (size >> 24), (std::uint8_t) (size >> 16), (std::uint8_t) (size >> 8), (std::uint8_t) size };
        data.append (sizeBytes, 4);
        data.append (body.data(), body.size());

        if ((size & 1) != 0)
            data.append ("", 1);

        const auto formSize = (std::uint32_t) (data.getSize() - 8);
        auto* bytes = static_cast<std::uint8_t*> (data.getData());
        bytes[4] = (std::uint8_t) (formSize >> 24);
        bytes[5] = (std::uint8_t) (formSize >> 16);
        bytes[6] = (std::uint8_t) (formSize >> 8);
        bytes[7] = (std::uint8_t) formSize;

        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }
}
