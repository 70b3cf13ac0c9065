#pragma once

#include "QVTestEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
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

    //==============================================================================
    // Audio files written chunk by chunk, in whatever order and number a damaged or careless
    // writer leaves them.
    struct Chunk
    {
        const char* id;
        std::vector<std::uint8_t> body;
    };

    // A RIFF WAVE file (sizes little-endian) or an IFF form (sizes big-endian, "AIFF" or
    // "AIFC") of exactly these chunks, each padded to an even length.
    inline juce::File writeChunkFile (const juce::File& file, const char* container, const char* form, bool bigEndian,
                                      const std::vector<Chunk>& chunks)
    {
        const auto putSize = [bigEndian] (std::vector<std::uint8_t>& out, std::uint32_t size)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back ((std::uint8_t) (size >> (bigEndian ? 24 - 8 * i : 8 * i)));
        };

        std::vector<std::uint8_t> body (form, form + 4);

        for (const auto& chunk : chunks)
        {
            body.insert (body.end(), chunk.id, chunk.id + 4);
            putSize (body, (std::uint32_t) chunk.body.size());
            body.insert (body.end(), chunk.body.begin(), chunk.body.end());

            if ((chunk.body.size() & 1) != 0)
                body.push_back (0);
        }

        std::vector<std::uint8_t> bytes (container, container + 4);
        putSize (bytes, (std::uint32_t) body.size());
        bytes.insert (bytes.end(), body.begin(), body.end());

        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    inline juce::File writeRiffWave (const juce::File& file, const std::vector<Chunk>& chunks)
    {
        return writeChunkFile (file, "RIFF", "WAVE", false, chunks);
    }

    inline juce::File writeAiffForm (const juce::File& file, const char* form, const std::vector<Chunk>& chunks)
    {
        return writeChunkFile (file, "FORM", form, true, chunks);
    }

    // A WAV format chunk: 1 integer, 3 floating point, 0xfffe extensible (its sub-format
    // given by the first bytes of its GUID: 1 integer, 3 floating point).
    inline Chunk wavFormat (int format, int bits, int subFormat = 1, int channels = 1, int rate = 48000)
    {
        const auto blockAlign = channels * bits / 8;
        std::vector<std::uint8_t> body;
        const auto put = [&body] (std::uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
                body.push_back ((std::uint8_t) (value >> (8 * i)));
        };

        put ((std::uint32_t) format, 2);
        put ((std::uint32_t) channels, 2);
        put ((std::uint32_t) rate, 4);
        put ((std::uint32_t) (rate * blockAlign), 4);
        put ((std::uint32_t) blockAlign, 2);
        put ((std::uint32_t) bits, 2);

        if (format == 0xfffe)
        {
            const std::uint8_t tail[] { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            put (22, 2);
            put ((std::uint32_t) bits, 2);
            put (4, 4);
            put ((std::uint32_t) subFormat, 4);
            body.insert (body.end(), std::begin (tail), std::end (tail));
        }

        return { "fmt ", body };
    }

    // Half a second of a quiet sine, the audio of the chunk files.
    inline std::vector<float> chunkFileSine (int frames = 24000)
    {
        std::vector<float> samples;

        for (int i = 0; i < frames; ++i)
            samples.push_back (0.5f * std::sin ((float) i * 0.0575f));

        return samples;
    }

    // Samples as 32-bit floats, or as 16-bit integers, in the byte order given.
    inline std::vector<std::uint8_t> floatBytes (const std::vector<float>& samples, bool bigEndian = false)
    {
        std::vector<std::uint8_t> bytes;

        for (auto sample : samples)
        {
            std::uint32_t bits;
            std::memcpy (&bits, &sample, 4);

            for (int i = 0; i < 4; ++i)
                bytes.push_back ((std::uint8_t) (bits >> (bigEndian ? 24 - 8 * i : 8 * i)));
        }

        return bytes;
    }

    inline std::vector<std::uint8_t> pcm16Bytes (const std::vector<float>& samples, bool bigEndian = false)
    {
        std::vector<std::uint8_t> bytes;

        for (auto sample : samples)
        {
            const auto value = (std::uint16_t) (std::int16_t) std::lround (juce::jlimit (-1.0f, 1.0f, sample) * 32767.0f);
            bytes.push_back ((std::uint8_t) (bigEndian ? value >> 8 : value));
            bytes.push_back ((std::uint8_t) (bigEndian ? value : value >> 8));
        }

        return bytes;
    }

    // An AIFF COMM chunk (mono, 48 kHz unless the rate's ten bytes are given) and an SSND
    // chunk around the sample bytes; a compression name makes it an AIFC one.
    inline Chunk aiffCommon (std::uint32_t frames, int bits, const char* compression = nullptr,
                             std::vector<std::uint8_t> rate = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 })
    {
        std::vector<std::uint8_t> body { 0, 1, (std::uint8_t) (frames >> 24), (std::uint8_t) (frames >> 16), (std::uint8_t) (frames >> 8),
                                         (std::uint8_t) frames, 0, (std::uint8_t) bits };
        body.insert (body.end(), rate.begin(), rate.end());

        if (compression != nullptr)
            body.insert (body.end(), { (std::uint8_t) compression[0], (std::uint8_t) compression[1], (std::uint8_t) compression[2],
                                       (std::uint8_t) compression[3], 0, 0 });

        return { "COMM", body };
    }

    inline Chunk aiffSound (const std::vector<std::uint8_t>& sampleBytes)
    {
        std::vector<std::uint8_t> body (8, 0);
        body.insert (body.end(), sampleBytes.begin(), sampleBytes.end());
        return { "SSND", body };
    }

    inline Chunk aifcVersion()
    {
        return { "FVER", { 0xa2, 0x80, 0x51, 0x40 } };
    }

    // A mono 16-bit FLAC of a sine, 48,000 frames in blocks of 1,152, with a seek point
    // every 4,096 frames, as common encoders write it (or of the frames, blocks and spacing
    // given).
    inline juce::File flacWithSeekTable (const juce::File& file, unsigned frames = 48000, unsigned blockSize = 1152,
                                  unsigned pointSpacing = 4096)
    {
        file.getParentDirectory().createDirectory();
        auto* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels (encoder, 1);
        FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
        FLAC__stream_encoder_set_sample_rate (encoder, 48000);
        FLAC__stream_encoder_set_blocksize (encoder, blockSize);
        FLAC__stream_encoder_set_total_samples_estimate (encoder, frames);

        auto* table = FLAC__metadata_object_new (FLAC__METADATA_TYPE_SEEKTABLE);
        FLAC__metadata_object_seektable_template_append_spaced_points_by_samples (table, pointSpacing, frames);
        FLAC__metadata_object_seektable_template_sort (table, true);
        FLAC__StreamMetadata* metadata[] { table };
        FLAC__stream_encoder_set_metadata (encoder, metadata, 1);
        FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr);

        std::vector<FLAC__int32> samples (frames);

        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = (FLAC__int32) (12000.0 * std::sin ((double) i * 0.0575));

        const FLAC__int32* channels[] { samples.data() };
        FLAC__stream_encoder_process (encoder, channels, (unsigned) samples.size());
        FLAC__stream_encoder_finish (encoder);
        FLAC__stream_encoder_delete (encoder);
        FLAC__metadata_object_delete (table);
        return file;
    }

    // Flips one bit of a seek point in a FLAC's seek table (byte 0-7 its frame number,
    // 8-15 its offset into the audio, 16-17 its frame's length, each first byte the highest).
    inline juce::File flipSeekPointBit (const juce::File& file, int point, int byte, int bit)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());

        for (size_t at = 4; at + 4 <= bytes.getSize();)
        {
            const auto length = (size_t) ((data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]);

            if ((data[at] & 0x7f) == FLAC__METADATA_TYPE_SEEKTABLE)
            {
                bytes[at + 4 + (size_t) (18 * point + byte)] ^= (char) (1 << bit);
                file.replaceWithData (bytes.getData(), bytes.getSize());
                return file;
            }

            if ((data[at] & 0x80) != 0)
                break;

            at += 4 + length;
        }

        ADD_FAILURE() << "no seek table in " << file.getFullPathName();
        return file;
    }
}
