#pragma once

#include <juce_core/juce_core.h>

// Reading files that anyone may have handed the program. Only regular files are read: a
// FIFO would block the opening thread forever, and a device such as /dev/zero never ends.
// A file larger than its kind can sensibly be is refused before a byte is read. Every
// refusal comes with a reason that names what is wrong and never any of the content.
namespace QVRegularFile
{
    // Largest sizes, by what the file is meant to be.
    inline constexpr juce::int64 megabyte = 1024 * 1024;
    inline constexpr juce::int64 maxPresetBytes = 64 * megabyte;      // presets, states, library information
    inline constexpr juce::int64 maxInstrumentTextBytes = 16 * megabyte;   // SFZ
    inline constexpr juce::int64 maxExsBytes = 64 * megabyte;
    inline constexpr juce::int64 maxSoundFontBytes = 2048 * megabyte;
    inline constexpr juce::int64 maxScalaBytes = megabyte;

    // Empty when the file is a regular file (a link to one counts) of at most maxBytes;
    // otherwise why not: "does not exist", "is a folder", "is a pipe, device or socket, not
    // a regular file", "is larger than N MB". Never opens the file. maxBytes below 0 means
    // no limit.
    juce::String whyNotReadable (const juce::File& file, juce::int64 maxBytes);

    // True when whyNotReadable has nothing to say.
    bool isReadable (const juce::File& file, juce::int64 maxBytes);

    // Reads the whole file into data. The file is opened without waiting (so a FIFO that
    // appears after a check still cannot block) and checked again through its open
    // descriptor. False, with the reason, when it is not a readable regular file, grows
    // past maxBytes while being read, or cannot be read.
    bool read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data, juce::String& reason);

    // The same, decoded as text the way JUCE reads text files (UTF-8, or UTF-16 with a
    // byte-order mark).
    bool readText (const juce::File& file, juce::int64 maxBytes, juce::String& text, juce::String& reason);

    // Reads at most maxBytes from a stream (a URL, a memory block); false with the reason
    // when there is more. A stream that cannot tell its length is read until it ends or
    // passes the limit, whichever comes first.
    bool readText (juce::InputStream& stream, juce::int64 maxBytes, juce::String& text, juce::String& reason);

    // "12 MB", "2 GB": a size for messages.
    juce::String describeSize (juce::int64 bytes);
}
