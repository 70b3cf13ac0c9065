#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The one way the program turns bytes from outside into a picture: store thumbnails and
// product pictures, pictures inside a product's description, a preset's background, its
// control and frame images and a library's cover art. PNG, JPEG and GIF are read.
//
// Damaged data is expected, not exceptional: a picture cut short, a broken chunk or a file
// that only begins like a picture gives a null image and a sentence saying what is wrong,
// never a crash. PNG and JPEG go through libpng and libjpeg with their documented error
// recovery (the decoder's state is abandoned at the first error); GIF is read here. Before
// any pixel is decoded the picture's size is checked, so a small file announcing a huge
// picture is refused rather than allocated.
//
// Any thread; nothing is shared between calls.
struct QVPictureLimits
{
    juce::int64 maxBytes = 64 * 1024 * 1024;    // the encoded picture
    int maxSide = 32768;                        // width and height each
    juce::int64 maxPixels = 1 << 25;            // width times height (128 MB decoded)
};

class QVPictureDecoder
{
public:
    using Limits = QVPictureLimits;

    // The picture the bytes hold, or a null image with the reason in failure ("is not a
    // PNG, JPEG or GIF picture", "is damaged: ...", "is 40000 x 40000 pixels, more than ...").
    static juce::Image decode (const void* data, size_t size, juce::String& failure, const Limits& limits = {});
    static juce::Image decode (const juce::MemoryBlock& data, juce::String& failure, const Limits& limits = {});

    // The same for a file: only a regular file of at most limits.maxBytes is read (see
    // QVRegularFile); failure then says why ("could not be read: the file is larger than
    // 64 MB").
    static juce::Image decodeFile (const juce::File& file, juce::String& failure, const Limits& limits = {});

    // The file's picture through JUCE's shared image cache, keyed by the file's path (as
    // juce::ImageCache::getFromFile keys it), so several elements naming one file decode
    // it once. A picture that does not decode is not cached, and is tried again next time.
    static juce::Image decodeFileThroughCache (const juce::File& file, juce::String& failure, const Limits& limits = {});
};
