#pragma once

#include <juce_graphics/juce_graphics.h>
#include <zlib.h>

#include <vector>

// Pictures for tests, whole and damaged: what a store, a library or a preset may hand the
// program.
namespace qvtest
{
    inline juce::MemoryBlock pngOf (const juce::Image& picture)
    {
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock jpegOf (const juce::Image& picture)
    {
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.95f);
        jpeg.writeImageToStream (picture, out);
        return out.getMemoryBlock();
    }

    // A picture whose pixels do not compress away, so its data takes most of the file.
    inline juce::Image noisePicture (int width, int height, bool withAlpha)
    {
        juce::Image picture (withAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
        juce::Random random (42);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256),
                                                        (juce::uint8) random.nextInt (256), withAlpha ? (juce::uint8) 255 : (juce::uint8) 255));

        return picture;
    }

    inline juce::MemoryBlock firstBytes (const juce::MemoryBlock& data, size_t count)
    {
        return juce::MemoryBlock (data.getData(), juce::jmin (count, data.getSize()));
    }

    // The PNG signature followed by 64 zero bytes: 72 bytes that begin like a PNG.
    inline juce::MemoryBlock pngSignatureAndZeros()
    {
        juce::MemoryBlock data ("\x89PNG\r\n\x1a\n", 8);
        data.append (juce::MemoryBlock (64, true).getData(), 64);
        return data;
    }

    // A PNG whose header announces the size and nothing else: its checksums are right, so
    // only the size can refuse it.
    inline juce::MemoryBlock pngAnnouncing (juce::uint32 width, juce::uint32 height)
    {
        const auto bigEndian = [] (juce::MemoryOutputStream& out, juce::uint32 value)
        {
            out.writeByte ((char) (value >> 24));
            out.writeByte ((char) (value >> 16));
            out.writeByte ((char) (value >> 8));
            out.writeByte ((char) value);
        };

        juce::MemoryOutputStream header;
        header.write ("IHDR", 4);
        bigEndian (header, width);
        bigEndian (header, height);
        header.write ("\x08\x06\x00\x00\x00", 5);   // 8 bits, RGBA, deflate, no filter, no interlace

        juce::MemoryOutputStream out;
        out.write ("\x89PNG\r\n\x1a\n", 8);
        bigEndian (out, 13);
        out.write (header.getData(), header.getDataSize());
        bigEndian (out, (juce::uint32) crc32 (0, static_cast<const Bytef*> (header.getData()), (uInt) header.getDataSize()));
        out.write ("\x00\x00\x00\x00IDAT\x35\xaf\x06\x1e", 12);   // an empty data chunk, where the pixels would begin
        out.write ("\x00\x00\x00\x00IEND\xae\x42\x60\x82", 12);
        return out.getMemoryBlock();
    }

    // A GIF of palette indices (row by row), written the plain way: a clear code before every
    // pixel, so the codes stay literal and 9 bits wide. Interlaced pictures send their rows in
    // the four passes' order. minimumCodeSize other than 8 writes a damaged picture; so do
    // codes given in place of the indices (9 bits each, sent as they are).
    inline juce::MemoryBlock gifOf (int width, int height, const std::vector<juce::uint8>& indices, const std::vector<juce::Colour>& palette,
                                    bool interlaced = false, int transparent = -1, int minimumCodeSize = 8,
                                    const std::vector<int>& rawCodes = {})
    {
        juce::MemoryOutputStream out;
        const auto word = [&out] (int value) { out.writeByte ((char) (value & 0xff)); out.writeByte ((char) ((value >> 8) & 0xff)); };

        out.write ("GIF89a", 6);
        word (width);
        word (height);
        out.writeByte ((char) 0xf7);   // a global palette of 256 entries
        out.writeByte (0);
        out.writeByte (0);

        for (int i = 0; i < 256; ++i)
        {
            const auto colour = i < (int) palette.size() ? palette[(size_t) i] : juce::Colours::black;
            out.writeByte ((char) colour.getRed());
            out.writeByte ((char) colour.getGreen());
            out.writeByte ((char) colour.getBlue());
        }

        if (transparent >= 0)
        {
            out.write ("\x21\xf9\x04\x01\x00\x00", 6);
            out.writeByte ((char) transparent);
            out.writeByte (0);
        }

        out.writeByte (0x2c);
        word (0);
        word (0);
        word (width);
        word (height);
        out.writeByte (interlaced ? (char) 0x40 : (char) 0);
        out.writeByte ((char) minimumCodeSize);

        std::vector<int> rows;

        if (interlaced && ! indices.empty())
        {
            for (const auto& [start, step] : { std::pair { 0, 8 }, std::pair { 4, 8 }, std::pair { 2, 4 }, std::pair { 1, 2 } })
                for (int y = start; y < height; y += step)
                    rows.push_back (y);
        }
        else if (! indices.empty())
        {
            for (int y = 0; y < height; ++y)
                rows.push_back (y);
        }

        std::vector<juce::uint8> bytes;
        juce::uint32 buffer = 0;
        int bits = 0;

        const auto code = [&] (int value)
        {
            buffer |= (juce::uint32) value << bits;
            bits += 9;

            while (bits >= 8)
            {
                bytes.push_back ((juce::uint8) (buffer & 0xff));
                buffer >>= 8;
                bits -= 8;
            }
        };

        if (! rawCodes.empty())
        {
            for (const auto value : rawCodes)
                code (value);
        }
        else if (! indices.empty())
        {
            for (const auto y : rows)
            {
                for (int x = 0; x < width; ++x)
                {
                    code (256);
                    code (indices[(size_t) (y * width + x)]);
                }
            }

            code (257);
        }

        if (bits > 0)
            bytes.push_back ((juce::uint8) (buffer & 0xff));

        for (size_t at = 0; at < bytes.size(); at += 255)
        {
            const auto length = juce::jmin ((size_t) 255, bytes.size() - at);
            out.writeByte ((char) length);
            out.write (bytes.data() + at, length);
        }

        out.writeByte (0);
        out.writeByte (0x3b);
        return out.getMemoryBlock();
    }

    // A 4 x 3 GIF of the first three palette colours in turn.
    inline juce::MemoryBlock smallGif (int minimumCodeSize = 8)
    {
        std::vector<juce::uint8> indices;

        for (int i = 0; i < 12; ++i)
            indices.push_back ((juce::uint8) (i % 3));

        return gifOf (4, 3, indices, { juce::Colours::red, juce::Colours::green, juce::Colours::blue }, false, -1, minimumCodeSize);
    }

    struct DamagedPicture
    {
        const char* name;
        juce::MemoryBlock data;
    };

    // Bytes that begin like a picture, or claim to be one, and are none that can be shown.
    inline std::vector<DamagedPicture> damagedPictures()
    {
        const auto png = pngOf (noisePicture (64, 64, true));
        const auto jpeg = jpegOf (noisePicture (64, 64, false));
        const auto gif = smallGif();

        auto wrongChecksum = png;
        static_cast<char*> (wrongChecksum.getData())[29] ^= 0x55;   // in the header's checksum

        return {
            { "the PNG signature and 64 zero bytes", pngSignatureAndZeros() },
            { "a PNG cut after its header", firstBytes (png, 33) },
            { "a PNG cut inside its pixels", firstBytes (png, png.getSize() / 2) },
            { "a PNG whose header checksum is wrong", wrongChecksum },
            { "a PNG announcing 100000 x 100000 pixels", pngAnnouncing (100000, 100000) },
            { "a PNG announcing 30000 x 30000 pixels", pngAnnouncing (30000, 30000) },
            { "a JPEG cut inside its pixels", firstBytes (jpeg, jpeg.getSize() / 2) },
            { "the JPEG start and zero bytes", [] { juce::MemoryBlock b ("\xff\xd8\xff", 3); b.append (juce::MemoryBlock (200, true).getData(), 200); return b; }() },
            { "a GIF cut inside its pixels", firstBytes (gif, gif.getSize() - 12) },
            { "a GIF with a code size of 12", smallGif (12) },
            { "a GIF whose codes point past its table", gifOf (4, 3, {}, { juce::Colours::red }, false, -1, 8, { 256, 1, 300, 2, 257 }) },
            { "a GIF announcing 65535 x 65535 pixels", gifOf (65535, 65535, {}, {}, false, -1, 8) },
            { "bytes that are no picture", juce::MemoryBlock ("<html>no picture</html>", 23) },
            { "nothing", juce::MemoryBlock() },
        };
    }
}
