/*
 * Checks that picture data in PNG, JPEG and GIF form decodes to the right pixels or is refused
 * with a reason. The input is built in memory by the qvtest helpers and by a libpng writer here,
 * for a PNG form those helpers do not make. Whole pictures go through decodeOrFail and are
 * compared pixel by pixel, while damaged ones go straight to the decoder for their reason. Further
 * tests tighten the limits, read from files and apply random damage, where a valid picture and a
 * reason must exclude each other.
 */
#include "shared/QVPictureDecoder.h"

#include "QVTestEnvironment.h"
#include "shared/QVTestPictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <random>

namespace qvpicturedecodertest
{
    // A PNG written through libpng in a form JUCE's writer never uses: grey, 16 bits, with a
    // transparent colour, interlaced. Values run 0, 0x1111, 0x2222, ... along each row.
    juce::MemoryBlock greyInterlacedPng (int width, int height, int transparentValue)
    {
        juce::MemoryOutputStream out;
        auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        auto* info = png_create_info_struct (png);

        // libpng hands its output to a plain C callback. The lambda can serve as one because it
        // captures nothing and finds the stream through the io pointer.
        png_set_write_fn (png, &out, [] (png_structp p, png_bytep data, size_t length)
        {
            static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, length);
        }, nullptr);

        png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 16, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color_16 transparent {};
        transparent.gray = (png_uint_16) transparentValue;
        // The transparent colour has to be set before png_write_info, which writes the chunks that
        // come ahead of the pixels.
        png_set_tRNS (png, info, nullptr, 0, &transparent);
        png_write_info (png, info);

        std::vector<std::vector<png_byte>> rows ((size_t) height, std::vector<png_byte> ((size_t) width * 2));
        std::vector<png_bytep> pointers;

        for (auto& row : rows)
        {
            for (int x = 0; x < width; ++x)
            {
                // Both bytes of such a value are equal, so cutting it to 8 bits is exact: column 3
                // holds 0x3333 and becomes 0x33. The pattern starts again at column 16.
                const auto value = (x % 16) * 0x1111;
                row[(size_t) x * 2] = (png_byte) (value >> 8);
                row[(size_t) x * 2 + 1] = (png_byte) (value & 0xff);
            }

            pointers.push_back (row.data());
        }

        // Takes all the rows at once because the interlaced passes go over the picture several
        // times; libpng picks each pass's pixels itself.
        png_write_image (png, pointers.data());
        png_write_end (png, nullptr);
        png_destroy_write_struct (&png, &info);
        return out.getMemoryBlock();
    }

    // Uses EXPECT because ASSERT cannot leave a function that returns a value. A failed decode
    // therefore still returns its invalid picture, and the caller goes on with it.
    juce::Image decodeOrFail (const juce::MemoryBlock& data)
    {
        juce::String failure;
        auto picture = QVPictureDecoder::decode (data, failure);
        EXPECT_TRUE (picture.isValid()) << failure;
        EXPECT_TRUE (failure.isEmpty()) << failure;
        return picture;
    }

TEST (QVPictureDecoder, DamagedPicturesAreRefusedWithTheirReason)
{
    for (const auto& [name, data] : qvtest::damagedPictures())
    {
        SCOPED_TRACE (name);
        juce::String failure;
        const auto picture = QVPictureDecoder::decode (data, failure);

        EXPECT_FALSE (picture.isValid());
        EXPECT_TRUE (failure.isNotEmpty());
    }

    // The reasons say what is wrong, in words a log line can carry.
    const auto reasonFor = [] (const juce::MemoryBlock& data)
    {
        juce::String failure;
        QVPictureDecoder::decode (data, failure);
        return failure;
    };

    // Both limits are exceeded here, and the side is the one reported. The next size, 30000,
    // passes the side limit of 32768 but makes 900 million pixels.
    EXPECT_EQ (reasonFor (qvtest::pngAnnouncing (100000, 100000)), "is 100000 x 100000 pixels, larger than 32768 pixels on a side");
    EXPECT_EQ (reasonFor (qvtest::pngAnnouncing (30000, 30000)), "is 30000 x 30000 pixels, more than 33 million pixels");
    // Five bytes fall one short of a GIF signature, so the data counts as no known kind rather
    // than as a damaged GIF.
    EXPECT_EQ (reasonFor (juce::MemoryBlock ("GIF87", 5)), "is not a PNG, JPEG or GIF picture");
    // The noise hardly compresses: 64 x 64 pixels hold 12288 random colour bytes, so a cut at 2000
    // falls inside the pixel data.
    EXPECT_TRUE (reasonFor (qvtest::firstBytes (qvtest::pngOf (qvtest::noisePicture (64, 64, true)), 2000)).startsWith ("is damaged: "));
}

TEST (QVPictureDecoder, WholePicturesOfEveryKindComeOutAsJuceDrawsThem)
{
    // PNG with and without alpha: exactly what JUCE's own reader makes of a whole file
    // (premultiplied, as JUCE keeps its pixels).
    juce::Image rgba (juce::Image::ARGB, 5, 4, true);
    // Half-transparent red is the pixel where premultiplying may round, which is why the result is
    // compared with JUCE's reading and not with the colour set here.
    rgba.setPixelAt (0, 0, juce::Colour (0x80ff0000));
    rgba.setPixelAt (4, 3, juce::Colours::blue);
    const auto rgbaPng = qvtest::pngOf (rgba);
    const auto fromRgba = decodeOrFail (rgbaPng);
    const auto byJuce = juce::ImageFileFormat::loadFrom (rgbaPng.getData(), rgbaPng.getSize());
    ASSERT_EQ (fromRgba.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (fromRgba.getBounds(), rgba.getBounds());

    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ (fromRgba.getPixelAt (x, y).getARGB(), byJuce.getPixelAt (x, y).getARGB()) << x << "," << y;

    // Fixed expectations beside the comparison, so that a fault shared with JUCE's reader would
    // still show. Pixel (1, 1) was never set and stays clear.
    EXPECT_EQ (fromRgba.getPixelAt (4, 3), juce::Colours::blue);
    EXPECT_EQ (fromRgba.getPixelAt (1, 1).getAlpha(), 0);

    const auto opaque = qvtest::noisePicture (7, 6, false);
    const auto fromRgb = decodeOrFail (qvtest::pngOf (opaque));
    ASSERT_EQ (fromRgb.getFormat(), juce::Image::RGB);
    EXPECT_EQ (fromRgb.getPixelAt (3, 2), opaque.getPixelAt (3, 2));
    // The last pixel of the last row shows a wrong row length or a row missing at the end.
    EXPECT_EQ (fromRgb.getPixelAt (6, 5), opaque.getPixelAt (6, 5));

    // Grey, 16 bits, interlaced, with a transparent value: every pass lands on its pixels.
    const auto grey = decodeOrFail (greyInterlacedPng (19, 11, 0x3333));
    ASSERT_EQ (grey.getFormat(), juce::Image::ARGB);
    // The probes fall in different Adam7 passes: (2, 10) in the fifth, (15, 0) in the sixth, (18,
    // 7) and (3, 5) in the seventh. Column 18 repeats column 2, as 18 % 16 = 2.
    EXPECT_EQ (grey.getPixelAt (2, 10), juce::Colour (0xff222222));
    EXPECT_EQ (grey.getPixelAt (18, 7), juce::Colour (0xff222222));
    EXPECT_EQ (grey.getPixelAt (3, 5).getAlpha(), 0) << "the transparent grey";
    EXPECT_EQ (grey.getPixelAt (15, 0), juce::Colour (0xffffffff));

    // JPEG: close to the original, as a lossy format gives it back.
    juce::Image flat (juce::Image::RGB, 32, 16, true);
    flat.clear ({ 0, 0, 16, 16 }, juce::Colour (0xff2080c0));
    flat.clear ({ 16, 0, 16, 16 }, juce::Colour (0xffe0e020));
    const auto fromJpeg = decodeOrFail (qvtest::jpegOf (flat));
    ASSERT_EQ (fromJpeg.getFormat(), juce::Image::RGB);

    // Both probes lie well inside their 16-pixel squares, away from the edge at x = 16 where JPEG
    // blurs the colours into each other.
    for (const auto& [x, expected] : { std::pair { 4, juce::Colour (0xff2080c0) }, std::pair { 28, juce::Colour (0xffe0e020) } })
    {
        const auto got = fromJpeg.getPixelAt (x, 8);
        EXPECT_NEAR (got.getRed(), expected.getRed(), 6);
        EXPECT_NEAR (got.getGreen(), expected.getGreen(), 6);
        EXPECT_NEAR (got.getBlue(), expected.getBlue(), 6);
    }

    // GIF: plain and interlaced rows in their places, a transparent index transparent.
    std::vector<juce::uint8> indices;

    // Each row is shifted by one against the row above, red green blue and then green blue red, so
    // a row put in its neighbour's place shows.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            indices.push_back ((juce::uint8) ((y + x) % 3));

    const std::vector<juce::Colour> palette { juce::Colours::red, juce::Colours::green, juce::Colours::blue };

    for (const auto interlaced : { false, true })
    {
        SCOPED_TRACE (interlaced ? "interlaced" : "plain");
        const auto gif = decodeOrFail (qvtest::gifOf (3, 10, indices, palette, interlaced));
        ASSERT_EQ (gif.getFormat(), juce::Image::RGB);

        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ (gif.getPixelAt (x, y), palette[(size_t) ((y + x) % 3)]) << x << "," << y;
    }

    // Index 1 is the transparent one. Pixel (0, 1) has index (1 + 0) % 3 = 1 and vanishes, while
    // (0, 0) has index 0 and stays red. The transparent index also turns the format from RGB to
    // ARGB.
    const auto seeThrough = decodeOrFail (qvtest::gifOf (3, 10, indices, palette, false, 1));
    ASSERT_EQ (seeThrough.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (seeThrough.getPixelAt (0, 1).getAlpha(), 0);
    EXPECT_EQ (seeThrough.getPixelAt (0, 0), juce::Colours::red);
}

TEST (QVPictureDecoder, ASmallerLimitAndAFileAreHonoured)
{
    juce::String failure;
    QVPictureLimits tight;
    tight.maxPixels = 100;

    // 11 x 10 makes 110 pixels, just over the limit of 100.
    EXPECT_FALSE (QVPictureDecoder::decode (qvtest::pngOf (qvtest::noisePicture (11, 10, false)), failure, tight).isValid());
    EXPECT_EQ (failure, "is 11 x 10 pixels, more than 100 pixels");

    // Puts the default limits back first, so that the byte limit alone can refuse the same
    // picture.
    tight = {};
    tight.maxBytes = 100;
    EXPECT_FALSE (QVPictureDecoder::decode (qvtest::pngOf (qvtest::noisePicture (11, 10, false)), failure, tight).isValid());
    EXPECT_TRUE (failure.startsWith ("is larger than")) << failure;

    // A file is read only when it is a regular one; a device never.
    EXPECT_FALSE (QVPictureDecoder::decodeFile (juce::File ("/dev/zero"), failure).isValid());
    EXPECT_TRUE (failure.startsWith ("could not be read: the file is a pipe, device or socket")) << failure;

    qvtest::TempFolder folder;
    const auto file = folder / "cover.png";
    const auto png = qvtest::pngOf (qvtest::noisePicture (3, 3, false));
    ASSERT_TRUE (file.replaceWithData (png.getData(), png.getSize()));
    // An invalid image has width 0, so the width also proves that the file was decoded.
    EXPECT_EQ (QVPictureDecoder::decodeFileThroughCache (file, failure).getWidth(), 3) << failure;
}

// Random damage to whole pictures of each kind: every result is a picture or a reason, and
// (under the sanitizers) no byte outside the data is ever read.
TEST (QVPictureDecoder, SurvivesRandomDamage)
{
    const std::vector<std::pair<const char*, juce::MemoryBlock>> originals {
        { "PNG", qvtest::pngOf (qvtest::noisePicture (24, 16, true)) },
        { "interlaced PNG", greyInterlacedPng (24, 16, 0x1111) },
        { "JPEG", qvtest::jpegOf (qvtest::noisePicture (24, 16, false)) },
        { "GIF", qvtest::smallGif() },
    };

    // A fixed seed gives the same damage on every run, so the round number in a failure message is
    // enough to find the case again. Plain % is used because the standard distributions may differ
    // between libraries.
    std::mt19937 random (20240212);

    for (const auto& [name, original] : originals)
    {
        SCOPED_TRACE (name);

        for (int round = 0; round < 1500; ++round)
        {
            // Every round starts from a copy of the whole picture, so damage does not pile up.
            auto damaged = original;
            auto* bytes = static_cast<juce::uint8*> (damaged.getData());
            const auto changes = 1 + (int) (random() % 8);

            // The first 8 bytes stay as they are, so the data is still recognised as its kind and
            // the damage reaches the decoder behind that check.
            for (int i = 0; i < changes; ++i)
                bytes[8 + random() % (damaged.getSize() - 8)] = (juce::uint8) random();

            // About a quarter of the rounds also lose their end, keeping at least 8 bytes. The
            // bytes pointer must not be used after this, since resizing may move the data.
            if (random() % 4 == 0)
                damaged.setSize (8 + random() % (damaged.getSize() - 8));

            juce::String failure;
            const auto picture = QVPictureDecoder::decode (damaged, failure);
            // Either outcome is allowed, as some damage leaves a readable picture. What fails is a
            // picture with a reason, or neither of them.
            ASSERT_NE (picture.isValid(), failure.isNotEmpty()) << "round " << round;
        }
    }
}

} // namespace qvpicturedecodertest
