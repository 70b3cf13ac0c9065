/*
 * Turns the bytes of a PNG, JPEG or GIF picture into a juce::Image, or into an empty image with
 * the reason in `failure`. The signature at the start of the data picks the decoder, not the
 * file's name. Each decoder learns the picture's size first, puts it through the shared limit
 * check, and only then allocates the image and writes into its lines. Fatal errors in the two
 * libraries come back as a long jump to the step that was running, while the GIF reader works with
 * return values. The reasons are phrases without a subject ("is damaged: ..."), which the caller
 * supplies.
 */
#include "shared/QVPictureDecoder.h"

#include "shared/QVRegularFile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>
#include <jpeglib.h>
#include <jerror.h>

// The decoders write straight into the image's lines in the order JUCE keeps its pixels on a
// little-endian machine (blue, green, red, alpha).
static_assert (JUCE_LITTLE_ENDIAN, "the pixel layouts below are little-endian ones");

namespace
{
    using Limits = QVPictureDecoder::Limits;

    juce::String describePixels (juce::int64 pixels)
    {
        // The division rounds down: 16777216 reads as "16 million pixels", while 999999 is written
        // in full.
        return pixels >= 1000000 ? juce::String (pixels / 1000000) + " million pixels" : juce::String (pixels) + " pixels";
    }

    // Empty when a picture of that size may be decoded; otherwise why not.
    juce::String checkSize (juce::int64 width, juce::int64 height, const Limits& limits)
    {
        // The parameters are 64-bit so that the libraries' unsigned sizes arrive without changing
        // sign. Zero is the case a GIF can bring here, as its size fields are taken as they stand.
        if (width <= 0 || height <= 0)
            return "has no pixels";

        const auto size = juce::String (width) + " x " + juce::String (height) + " pixels";

        if (width > limits.maxSide || height > limits.maxSide)
            return "is " + size + ", larger than " + juce::String (limits.maxSide) + " pixels on a side";

        // The sides are checked first, so this product is only taken of sides already within
        // maxSide.
        if (width * height > limits.maxPixels)
            return "is " + size + ", more than " + describePixels (limits.maxPixels);

        return {};
    }

    // The premultiplied form JUCE keeps in ARGB images, in place.
    void premultiplyLines (juce::Image::BitmapData& lines, int width, int height)
    {
        for (int y = 0; y < height; ++y)
        {
            // Each line is fetched by its own pointer because lines may be padded: the distance
            // between two need not be the width times four.
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (lines.getLinePointer (y));

            for (int x = 0; x < width; ++x)
                pixel[x].premultiply();
        }
    }

    //==============================================================================
    // PNG through libpng. Its errors come to pngError, which jumps back to the setjmp of the
    // step that was running; that step then gives up and the reader is destroyed. Nothing
    // with a destructor lives in a frame the jump leaves.
    struct PngSource
    {
        const unsigned char* data = nullptr;
        size_t size = 0;
        // Bytes already handed to libpng. It never exceeds size, which keeps the subtraction in
        // pngRead from wrapping.
        size_t position = 0;
        // Lives in decodePng's frame, outside the steps that are jumped back to, so the text is
        // still there after the jump.
        char message[160] = {};
    };

    void pngRead (png_structp png, png_bytep out, size_t length)
    {
        auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

        // Compared with what is left, not as position + length, which could wrap for a huge
        // length. png_error does not return, so the copy below is never reached with too little
        // data.
        if (length > source->size - source->position)
            png_error (png, "the data ends early");

        std::memcpy (out, source->data + source->position, length);
        source->position += length;
    }

    // libpng requires that this handler does not return. The text is copied first, cut to 159
    // characters, because it may stand in a libpng frame that the jump abandons.
    [[noreturn]] void pngError (png_structp png, png_const_charp message)
    {
        auto* source = static_cast<PngSource*> (png_get_error_ptr (png));
        std::snprintf (source->message, sizeof (source->message), "%s", message != nullptr ? message : "");
        png_longjmp (png, 1);
    }

    // A picture that only causes warnings is still decoded. Having a handler also keeps libpng
    // from printing them to stderr.
    void pngWarning (png_structp, png_const_charp) {}

    struct PngHeader
    {
        png_uint_32 width = 0, height = 0;
        // True for an alpha channel and for a tRNS chunk; it decides between four and three bytes
        // per pixel.
        bool alpha = false;
        // How often all rows must be read: 1 for a plain picture, 7 for an interlaced one.
        int passes = 1;
    };

    // Reads up to the pixels and asks libpng for 8-bit blue, green, red (and alpha) rows.
    bool readPngHeader (png_structp png, png_infop info, PngHeader& header)
    {
        // Each step sets its own jump target, because a jump into a function that has already
        // returned is undefined. setjmp gives 0 here at first and a nonzero value when pngError
        // jumps back.
        if (setjmp (png_jmpbuf (png)))
            return false;

        // Ancillary chunks are few and small in a picture; a file of thousands is an attack.
        png_set_chunk_cache_max (png, 256);
        png_set_chunk_malloc_max (png, 8 * 1024 * 1024);

        // Reads every chunk before the pixel data, so size, palette and transparency are known
        // before any pixel is decoded.
        png_read_info (png, info);

        int bitDepth = 0, colourType = 0;
        png_get_IHDR (png, info, &header.width, &header.height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

        const auto transparency = png_get_valid (png, info, PNG_INFO_tRNS) != 0;
        // A palette picture with a tRNS chunk has no alpha bit in its colour type, yet comes out
        // with an alpha channel through the conversion requested below.
        header.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

        // From here on every colour type is brought to 8-bit BGR or BGRA. A 2-bit grey picture,
        // for example, is widened to 8 bits and then spread over three channels; a palette picture
        // with tRNS goes from one index to four bytes per pixel.
        if (bitDepth == 16)
            png_set_strip_16 (png);

        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb (png);

        if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8 (png);

        if (transparency)
            png_set_tRNS_to_alpha (png);

        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb (png);

        png_set_bgr (png);
        header.passes = png_set_interlace_handling (png);
        // Makes the requests above take effect. Only after this does png_get_rowbytes give the
        // size of the converted row, which decodePng compares with the image's.
        png_read_update_info (png, info);
        return true;
    }

    bool readPngRows (png_structp png, png_bytep* rows, png_uint_32 height, int passes)
    {
        if (setjmp (png_jmpbuf (png)))
            return false;

        // Each pass of an interlaced picture goes over all rows again and fills in only its own
        // pixels, so the same row pointers must be passed every time, with what the earlier passes
        // left in them.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row (png, rows[y], nullptr);

        // Chunks after the image data are not read, so damage there does not refuse a picture
        // whose rows are complete.
        return true;
    }

    juce::Image decodePng (const unsigned char* data, size_t size, juce::String& failure, const Limits& limits)
    {
        PngSource source;
        source.data = data;
        source.size = size;

        // The source serves twice: as the error pointer given here and as the input pointer set
        // below. It must outlive the reader.
        auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, &source, pngError, pngWarning);
        auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

        // Covers a failure of either call. png_destroy_read_struct does nothing when the reader
        // itself is null.
        if (info == nullptr)
        {
            png_destroy_read_struct (&png, nullptr, nullptr);
            failure = "could not be read: out of memory";
            return {};
        }

        png_set_read_fn (png, &source, pngRead);

        PngHeader header;
        juce::Image image;

        if (! readPngHeader (png, info, header))
        {
            failure = "is damaged: " + juce::String (source.message);
        }
        else if (const auto why = checkSize (header.width, header.height, limits); why.isNotEmpty())
        {
            failure = why;
        }
        else
        {
            const auto width = (int) header.width, height = (int) header.height;
            const auto bytesPerPixel = header.alpha ? 4u : 3u;

            // libpng writes straight into the image's lines, so a longer row would run past its
            // line. A picture 100 pixels wide must give exactly 400 bytes with alpha and 300
            // without.
            if (png_get_rowbytes (png, info) != (size_t) width * bytesPerPixel)
            {
                failure = "is damaged: its rows are not the size of its pixels";
            }
            else
            {
                // The pixels are not cleared, as either every row is written or the image is
                // dropped below.
                image = juce::Image (header.alpha ? juce::Image::ARGB : juce::Image::RGB, width, height, false);
                juce::Image::BitmapData lines (image, juce::Image::BitmapData::writeOnly);
                juce::HeapBlock<png_bytep> rows ((size_t) height);

                for (int y = 0; y < height; ++y)
                    rows[y] = lines.getLinePointer (y);

                if (readPngRows (png, rows.get(), header.height, header.passes))
                {
                    if (header.alpha)
                        premultiplyLines (lines, width, height);
                }
                else
                {
                    failure = "is damaged: " + juce::String (source.message);
                }
            }
        }

        png_destroy_read_struct (&png, &info, nullptr);

        // After an error part way through the rows the image is valid but unfinished; it is
        // dropped, not returned half decoded.
        if (failure.isNotEmpty())
            return {};

        // JUCE's own readers set this property too, so code that asks for it gets the same answer
        // for these images.
        image.getProperties()->set ("originalImageHadAlpha", header.alpha);
        return image;
    }

    //==============================================================================
    // JPEG through libjpeg, the same way: its fatal errors jump back to the running step.
    struct JpegErrors
    {
        // Must stay the first member: the callbacks get a pointer to the manager and cast it back
        // to the whole struct.
        jpeg_error_mgr manager {};
        std::jmp_buf jump {};
        char message[JMSG_LENGTH_MAX] = {};
        // Set by jpegMessage and looked at once all rows are read, since libjpeg itself carries on
        // after this condition.
        bool endedEarly = false;
    };

    // A progressive picture has a dozen scans; thousands only cost time.
    constexpr int maxJpegScans = 500;

    // libjpeg requires that this does not return. The message is formatted before the jump, while
    // the details of the error are still in the manager; the buffer has the length libjpeg demands
    // for it.
    [[noreturn]] void jpegFail (j_common_ptr info)
    {
        auto* errors = reinterpret_cast<JpegErrors*> (info->err);
        (*info->err->format_message) (info, errors->message);
        std::longjmp (errors->jump, 1);
    }

    // Warnings are not printed; the one that matters (the data ended early, which libjpeg
    // papers over with grey) is noted.
    void jpegMessage (j_common_ptr info, int level)
    {
        auto* errors = reinterpret_cast<JpegErrors*> (info->err);

        // Negative levels are warnings; the others are trace messages.
        if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
            errors->endedEarly = true;
    }

    // libjpeg calls this while it decodes. It is installed after the header step, so its jump
    // lands in readJpegRows. Scan 500 still passes; scan 501 ends the decoding.
    void jpegProgress (j_common_ptr info)
    {
        if (! info->is_decompressor)
            return;

        if (reinterpret_cast<j_decompress_ptr> (info)->input_scan_number > maxJpegScans)
        {
            auto* errors = reinterpret_cast<JpegErrors*> (info->err);
            std::snprintf (errors->message, sizeof (errors->message), "more than %d scans", maxJpegScans);
            std::longjmp (errors->jump, 1);
        }
    }

    bool readJpegHeader (jpeg_decompress_struct& jpeg, JpegErrors& errors, const unsigned char* data, size_t size)
    {
        if (setjmp (errors.jump))
            return false;

        // Creating the decoder can fail as well, so it runs after the setjmp. The struct starts
        // zeroed, so jpeg_destroy_decompress finds a null memory manager and does nothing if
        // creation got nowhere.
        jpeg_create_decompress (&jpeg);
        // The source reads the caller's bytes in place; they must stay until the decoder is
        // destroyed.
        jpeg_mem_src (&jpeg, data, (unsigned long) size);
        jpeg_read_header (&jpeg, TRUE);
        // Set after the header is read, because jpeg_read_header fills in a default. libjpeg-turbo
        // converts grey, YCbCr and RGB to this order and raises an error for CMYK when
        // decompression starts.
        jpeg.out_color_space = JCS_EXT_BGR;
        return true;
    }

    bool readJpegRows (jpeg_decompress_struct& jpeg, JpegErrors& errors, JSAMPROW* rows, int height)
    {
        if (setjmp (errors.jump))
            return false;

        jpeg_start_decompress (&jpeg);

        // The rows array has `height` entries and each line holds three bytes per pixel, so
        // nothing may be written unless the decoder agrees with both.
        if ((int) jpeg.output_height != height || jpeg.output_components != 3)
        {
            std::snprintf (errors.message, sizeof (errors.message), "its pixels are not the size its header gives");
            return false;
        }

        // One call may deliver fewer lines than asked for; output_scanline tells how far it got
        // and where the next call goes on.
        while ((int) jpeg.output_scanline < height)
            jpeg_read_scanlines (&jpeg, rows + jpeg.output_scanline, (JDIMENSION) (height - (int) jpeg.output_scanline));

        jpeg_finish_decompress (&jpeg);
        return true;
    }

    juce::Image decodeJpeg (const unsigned char* data, size_t size, juce::String& failure, const Limits& limits)
    {
        jpeg_decompress_struct jpeg {};
        JpegErrors errors;
        // jpeg_std_error fills the whole manager, so the two handlers are replaced after it. The
        // error manager must be in place before the decoder is created.
        jpeg.err = jpeg_std_error (&errors.manager);
        errors.manager.error_exit = jpegFail;
        errors.manager.emit_message = jpegMessage;

        jpeg_progress_mgr progress {};
        progress.progress_monitor = jpegProgress;

        juce::Image image;

        if (! readJpegHeader (jpeg, errors, data, size))
        {
            failure = "is damaged: " + juce::String (errors.message);
        }
        else if (const auto why = checkSize (jpeg.image_width, jpeg.image_height, limits); why.isNotEmpty())
        {
            failure = why;
        }
        else
        {
            // Only now, because jpeg_create_decompress clears the struct apart from its error
            // manager and client data.
            jpeg.progress = &progress;
            const auto width = (int) jpeg.image_width, height = (int) jpeg.image_height;
            image = juce::Image (juce::Image::RGB, width, height, false);
            juce::Image::BitmapData lines (image, juce::Image::BitmapData::writeOnly);
            juce::HeapBlock<JSAMPROW> rows ((size_t) height);

            for (int y = 0; y < height; ++y)
                rows[y] = lines.getLinePointer (y);

            if (! readJpegRows (jpeg, errors, rows.get(), height))
                failure = "is damaged: " + juce::String (errors.message);
            else if (errors.endedEarly)
                failure = "is damaged: the data ends early";
        }

        jpeg_destroy_decompress (&jpeg);

        if (failure.isNotEmpty())
            return {};

        image.getProperties()->set ("originalImageHadAlpha", false);
        return image;
    }

    //==============================================================================
    // GIF, read here: the first picture of the file, as JUCE's own reader takes it.
    class GifInput
    {
    public:
        // Borrows the bytes without copying them. Every read checks what is left first, so
        // position never passes size.
        GifInput (const unsigned char* d, size_t s) : data (d), size (s) {}

        bool byte (int& value)
        {
            if (position >= size)
                return false;

            value = data[position++];
            return true;
        }

        bool word (int& value)
        {
            int low = 0, high = 0;

            if (! byte (low) || ! byte (high))
                return false;

            // GIF stores the low byte first: 0x40 then 0x01 gives 0x0140, which is 320.
            value = low | (high << 8);
            return true;
        }

        // Hands out a pointer into the data itself. When too little is left nothing is consumed
        // and start is untouched.
        bool take (size_t count, const unsigned char*& start)
        {
            if (count > size - position)
                return false;

            start = data + position;
            position += count;
            return true;
        }

        // Skips data sub-blocks up to and including the empty one that ends them.
        bool skipSubBlocks()
        {
            for (;;)
            {
                int length = 0;
                const unsigned char* ignored = nullptr;

                if (! byte (length))
                    return false;

                if (length == 0)
                    return true;

                if (! take ((size_t) length, ignored))
                    return false;
            }
        }

    private:
        const unsigned char* data;
        size_t size;
        size_t position = 0;
    };

    // The codes of a picture's LZW data, read across its data sub-blocks.
    class GifCodes
    {
    public:
        explicit GifCodes (GifInput& in) : input (in) {}

        // False once the data has ended (or is cut short).
        bool next (int codeSize, int& code)
        {
            // Codes are packed from the lowest bit up and may straddle bytes and sub-blocks. A
            // first 9-bit code takes two bytes and leaves 7 bits for the next.
            while (bits < codeSize)
            {
                if (blockLeft == 0)
                {
                    // An empty sub-block ends the data. The flag stays set, so a later call cannot
                    // take the bytes behind it for another sub-block.
                    if (ended || ! input.byte (blockLeft) || blockLeft == 0)
                    {
                        ended = true;
                        return false;
                    }
                }

                int value = 0;

                if (! input.byte (value))
                {
                    ended = true;
                    return false;
                }

                --blockLeft;
                buffer |= (juce::uint32) value << bits;
                bits += 8;
            }

            code = (int) (buffer & ((1u << codeSize) - 1u));
            buffer >>= codeSize;
            bits -= codeSize;
            return true;
        }

    private:
        GifInput& input;
        // Bits read but not yet used, the next code lowest. With codes of at most 12 bits it holds
        // at most 19: 11 left over plus a new byte.
        juce::uint32 buffer = 0;
        int bits = 0;
        int blockLeft = 0;
        bool ended = false;
    };

    bool readGifPalette (GifInput& in, int flags, juce::PixelARGB* palette)
    {
        // Without a palette in the file the entries stay as they are; that is how a picture
        // without its own palette keeps the global one.
        if ((flags & 0x80) == 0)
            return true;

        // Three bits give 2 to 256 entries: 0 gives 2, 7 gives 256, which just fills the caller's
        // array.
        const auto entries = 2 << (flags & 7);
        const unsigned char* rgb = nullptr;

        if (! in.take ((size_t) entries * 3, rgb))
            return false;

        for (int i = 0; i < entries; ++i)
            palette[i].setARGB (0xff, rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);

        return true;
    }

    juce::Image decodeGif (const unsigned char* data, size_t size, juce::String& failure, const Limits& limits)
    {
        GifInput in (data, size);
        const unsigned char* skipped = nullptr;
        int screenWidth = 0, screenHeight = 0, screenFlags = 0, ignored = 0;

        // Always 256 entries, however few the file defines: pixel indices lie in 0..255, so
        // looking one up cannot leave the array.
        juce::PixelARGB globalPalette[256] {};
        // The palette index that stands for a transparent pixel; -1 while no control block has
        // named one.
        int transparent = -1;

        if (! in.take (6, skipped) || ! in.word (screenWidth) || ! in.word (screenHeight) || ! in.byte (screenFlags)
            || ! in.byte (ignored) || ! in.byte (ignored) || ! readGifPalette (in, screenFlags, globalPalette))
        {
            failure = "is damaged: the data ends early";
            return {};
        }

        // Walks the blocks up to the first picture. A break out of this loop means the data ran
        // out and leads to the message after it; every other outcome returns from inside.
        for (;;)
        {
            int introducer = 0;

            if (! in.byte (introducer) || introducer == 0x3b)
            {
                failure = "is damaged: it holds no picture";
                return {};
            }

            if (introducer == 0x21)
            {
                int label = 0;

                if (! in.byte (label))
                    break;

                // The graphic control block. Its first sub-block is taken here, and skipSubBlocks
                // then consumes the empty one that ends it; other extensions are skipped whole.
                if (label == 0xf9)
                {
                    int length = 0;
                    const unsigned char* control = nullptr;

                    if (! in.byte (length) || ! in.take ((size_t) length, control))
                        break;

                    // Bit 0 of the first byte says whether the fourth byte, the transparent index,
                    // counts.
                    if (length >= 4 && (control[0] & 1) != 0)
                        transparent = control[3];
                }

                if (! in.skipSubBlocks())
                    break;

                continue;
            }

            if (introducer != 0x2c)
            {
                failure = "is damaged: it holds an unknown block";
                return {};
            }

            // The position is only read past: the result has the size of this picture, not of the
            // GIF's screen.
            int left = 0, top = 0, width = 0, height = 0, flags = 0, minimumCodeSize = 0;

            if (! in.word (left) || ! in.word (top) || ! in.word (width) || ! in.word (height) || ! in.byte (flags))
                break;

            juce::PixelARGB palette[256] {};
            // Starts from the global palette. A palette of the picture's own then overwrites the
            // first entries, and the rest stay global.
            std::memcpy (palette, globalPalette, sizeof (palette));

            if (! readGifPalette (in, flags, palette) || ! in.byte (minimumCodeSize))
                break;

            if (const auto why = checkSize (width, height, limits); why.isNotEmpty())
            {
                failure = why;
                return {};
            }

            // At most 8 bits keeps every plain code within a byte and the first codes at 9 bits or
            // fewer, inside the 12-bit table.
            if (minimumCodeSize < 1 || minimumCodeSize > 8)
            {
                failure = "is damaged: its data uses a code size of " + juce::String (minimumCodeSize);
                return {};
            }

            const auto hasAlpha = transparent >= 0;
            juce::Image image (hasAlpha ? juce::Image::ARGB : juce::Image::RGB, width, height, true);
            juce::Image::BitmapData lines (image, juce::Image::BitmapData::writeOnly);

            // Rows in the order an interlaced picture sends them.
            const auto interlaced = (flags & 0x40) != 0;
            int pass = 0, row = 0, column = 0;
            const int passStart[] = { 0, 4, 2, 1 }, passStep[] = { 8, 8, 4, 2 };
            juce::int64 written = 0;
            const auto total = (juce::int64) width * height;

            // Writes one pixel and moves to the next place. It may only be called while written <
            // total, as after the last pixel the row can lie outside the image.
            const auto put = [&] (int index)
            {
                auto* pixel = lines.getPixelPointer (column, row);

                // No premultiplying is needed: palette colours are opaque, and the transparent
                // pixel is zero in all channels.
                if (hasAlpha)
                    *reinterpret_cast<juce::PixelARGB*> (pixel) = index == transparent ? juce::PixelARGB (0, 0, 0, 0) : palette[index];
                else
                    reinterpret_cast<juce::PixelRGB*> (pixel)->set (palette[index]);

                ++written;

                if (++column < width)
                    return;

                column = 0;

                if (! interlaced)
                {
                    ++row;
                    return;
                }

                row += passStep[pass];

                // A loop, because a low picture can have passes without rows. At height 10 the
                // rows come as 0, 8, 4, 2, 6, 1, 3, 5, 7, 9; at height 3 the second pass would
                // start at row 4 and is skipped, giving 0, 2, 1.
                while (row >= height && pass < 3)
                    row = passStart[++pass];
            };

            // The LZW decoder: every table entry is an earlier entry (its prefix, always a
            // smaller code) plus one byte, so a string is unwound through the stack in at
            // most 4096 steps.
            constexpr int maxCodes = 4096;
            juce::HeapBlock<juce::uint16> prefix (maxCodes);
            juce::HeapBlock<juce::uint8> suffix (maxCodes);
            juce::HeapBlock<juce::uint8> stack (maxCodes + 1);

            // Codes below clear stand for themselves, then come clear and end, then the strings.
            // With a minimum size of 8, clear is 256, end is 257, the first string is 258 and
            // codes start at 9 bits.
            const int clear = 1 << minimumCodeSize, end = clear + 1;
            int codeSize = minimumCodeSize + 1, nextCode = clear + 2, previous = -1, first = 0;
            GifCodes codes (in);
            bool damaged = false;

            for (int i = 0; i < clear; ++i)
                suffix[i] = (juce::uint8) i;

            while (written < total)
            {
                int code = 0;

                if (! codes.next (codeSize, code) || code == end)
                    break;

                // Resetting nextCode is enough to empty the table, since codes beyond it are
                // refused and old entries cannot be reached.
                if (code == clear)
                {
                    codeSize = minimumCodeSize + 1;
                    nextCode = clear + 2;
                    previous = -1;
                    continue;
                }

                // The first code after a reset must be a plain one, as there are no strings yet.
                // It adds no entry, because an entry needs a previous code.
                if (previous < 0)
                {
                    if (code >= clear)
                    {
                        damaged = true;
                        break;
                    }

                    put (code);
                    previous = first = code;
                    continue;
                }

                // A code equal to nextCode is valid although its entry is not made yet (see
                // below); anything beyond it refers to nothing.
                if (code > nextCode || (code == nextCode && nextCode >= maxCodes))
                {
                    damaged = true;
                    break;
                }

                int depth = 0, walk = code;

                // The code names the entry about to be made: the previous string followed by its
                // own first byte. With a minimum size of 2, the codes 0 and 6 give one 0 and then
                // two more: 6 is the first free code, so its string is 0 followed by 0.
                if (code == nextCode)
                {
                    stack[depth++] = (juce::uint8) first;
                    walk = previous;
                }

                while (walk >= clear)
                {
                    stack[depth++] = suffix[walk];
                    walk = prefix[walk];
                }

                // The walk ends at a plain code, the first byte of the string. It closes the new
                // entry below and is the last pushed, so it comes off the stack first.
                first = walk;
                stack[depth++] = (juce::uint8) walk;

                if (nextCode < maxCodes)
                {
                    prefix[nextCode] = (juce::uint16) previous;
                    suffix[nextCode] = (juce::uint8) first;

                    // The width grows as soon as the next free code no longer fits: once 511 is
                    // given out, nextCode is 512 and the next code is read with 10 bits. At 12
                    // bits it stays, and a full table takes no more entries until a clear code.
                    if (++nextCode == (1 << codeSize) && codeSize < 12)
                        ++codeSize;
                }

                previous = code;

                // The last string may be longer than the picture; its surplus is dropped, which
                // keeps put within the image.
                while (depth > 0 && written < total)
                    put (stack[--depth]);
            }

            if (damaged)
            {
                failure = "is damaged: its picture data is not valid";
                return {};
            }

            // Also reached when an end code comes before the last pixel: a partly filled picture
            // is refused.
            if (written < total)
            {
                failure = "is damaged: the data ends early";
                return {};
            }

            image.getProperties()->set ("originalImageHadAlpha", hasAlpha);
            return image;
        }

        failure = "is damaged: the data ends early";
        return {};
    }

    bool startsWith (const unsigned char* data, size_t size, const char* signature, size_t length)
    {
        return size >= length && std::memcmp (data, signature, length) == 0;
    }
}

juce::Image QVPictureDecoder::decode (const void* data, size_t size, juce::String& failure, const Limits& limits)
{
    // The decoders take a non-empty failure as their own at the end, so text left from an earlier
    // call would make them drop a good picture.
    failure.clear();
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || size == 0)
    {
        failure = "is empty";
        return {};
    }

    if ((juce::int64) size > limits.maxBytes)
    {
        failure = "is larger than " + QVRegularFile::describeSize (limits.maxBytes);
        return {};
    }

    if (startsWith (bytes, size, "\x89PNG\r\n\x1a\n", 8))
        return decodePng (bytes, size, failure, limits);

    if (startsWith (bytes, size, "\xff\xd8\xff", 3))
        return decodeJpeg (bytes, size, failure, limits);

    if (startsWith (bytes, size, "GIF87a", 6) || startsWith (bytes, size, "GIF89a", 6))
        return decodeGif (bytes, size, failure, limits);

    failure = "is not a PNG, JPEG or GIF picture";
    return {};
}

juce::Image QVPictureDecoder::decode (const juce::MemoryBlock& data, juce::String& failure, const Limits& limits)
{
    return decode (data.getData(), data.getSize(), failure, limits);
}

juce::Image QVPictureDecoder::decodeFile (const juce::File& file, juce::String& failure, const Limits& limits)
{
    juce::MemoryBlock data;
    juce::String reason;

    // The byte limit is already applied while reading, so a file that is too large is refused here
    // with the reader's reason.
    if (! QVRegularFile::read (file, limits.maxBytes, data, reason))
    {
        failure = "could not be read: the file " + reason;
        return {};
    }

    return decode (data, failure, limits);
}

juce::Image QVPictureDecoder::decodeFileThroughCache (const juce::File& file, juce::String& failure, const Limits& limits)
{
    failure.clear();
    // The key comes from the file's path, not its contents. A picture found in the cache is
    // returned without opening the file or applying the limits again, and failure stays empty.
    const auto key = file.hashCode64();

    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    auto image = decodeFile (file, failure, limits);

    // Only pictures that were decoded are kept, so a file that failed is tried again on the next
    // call.
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);

    return image;
}
