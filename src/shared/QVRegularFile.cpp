/*
 * Decides whether a path may be read, loads it into memory and turns failures into short
 * sentences. An empty reason stands for acceptance throughout, so the checks hand back strings
 * instead of flags. describeStat holds the acceptance rule, and read applies it twice: to the
 * path, then to the open descriptor, which stays on the same file even if the path is replaced.
 * The file form of readText builds on read, while the stream form has no file to examine and
 * bounds the bytes itself.
 */
#include "shared/QVRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Type is tested before size, because st_size is only meaningful as a content length for a
    // regular file.
    juce::String describeStat (const struct stat& info, juce::int64 maxBytes)
    {
        if (S_ISDIR (info.st_mode))
            return "is a folder";

        if (! S_ISREG (info.st_mode))
            return "is a pipe, device or socket, not a regular file";

        // A file of exactly maxBytes passes, and a negative maxBytes skips the test.
        if (maxBytes >= 0 && (juce::int64) info.st_size > maxBytes)
            return "is larger than " + QVRegularFile::describeSize (maxBytes);

        return {};
    }

    juce::String describeOpenError (int error)
    {
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist below it.
        if (error == ENOENT || error == ENOTDIR)
            return "does not exist";

        if (error == EACCES || error == EPERM)
            return "cannot be read (permission denied)";

        return "cannot be opened";
    }

    // Closes the descriptor on every way out.
    struct Descriptor
    {
        int fd = -1;
        ~Descriptor() { if (fd >= 0) ::close (fd); }
    };
}

// Whole gigabytes are named as such, other sizes from 1 MB up are rounded to the nearest megabyte:
// 2048 MB gives "2 GB", 1536 MB stays "1536 MB", and 1572864 bytes (1.5 MB) gives "2 MB".
juce::String QVRegularFile::describeSize (juce::int64 bytes)
{
    constexpr juce::int64 gigabyte = 1024 * megabyte;

    if (bytes >= gigabyte && bytes % gigabyte == 0)
        return juce::String (bytes / gigabyte) + " GB";

    if (bytes >= megabyte)
        return juce::String ((bytes + megabyte / 2) / megabyte) + " MB";

    return juce::String (bytes) + " bytes";
}

juce::String QVRegularFile::whyNotReadable (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return "does not exist";

    struct stat info {};

    // stat follows links, so the target is judged, and a dangling link reports "does not exist".
    if (::stat (path.toRawUTF8(), &info) != 0)
        return describeOpenError (errno);

    return describeStat (info, maxBytes);
}

bool QVRegularFile::isReadable (const juce::File& file, juce::int64 maxBytes)
{
    return whyNotReadable (file, maxBytes).isEmpty();
}

bool QVRegularFile::read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data, juce::String& reason)
{
    // Emptied first, so a refusal never leaves the caller with earlier content.
    data.reset();

    // The cheap check first, so that a FIFO or a device is never opened at all.
    reason = whyNotReadable (file, maxBytes);

    if (reason.isNotEmpty())
        return false;

    // Opened without waiting: should a FIFO have taken the file's place since the check,
    // the open returns at once and the descriptor's own check refuses it.
    Descriptor descriptor { ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };

    if (descriptor.fd < 0)
    {
        reason = describeOpenError (errno);
        return false;
    }

    struct stat info {};

    if (::fstat (descriptor.fd, &info) != 0)
    {
        reason = "cannot be read";
        return false;
    }

    reason = describeStat (info, maxBytes);

    if (reason.isNotEmpty())
        return false;

    // A regular file reads normally from here on.
    ::fcntl (descriptor.fd, F_SETFL, ::fcntl (descriptor.fd, F_GETFL) & ~O_NONBLOCK);

    const auto expected = (size_t) info.st_size;

    try
    {
        data.setSize (expected);
    }
    catch (const std::bad_alloc&)
    {
        reason = "is too large to read into memory";
        return false;
    }

    size_t done = 0;
    auto* destination = static_cast<char*> (data.getData());

    while (done < expected)
    {
        // One read may deliver fewer bytes than asked, hence the loop and the moving offset.
        const auto count = ::read (descriptor.fd, destination + done, expected - done);

        // A signal interrupted the call before any data arrived, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;

        if (count <= 0)
            break;

        done += (size_t) count;
    }

    // A file that shrank while being read ends early; one that grew is read no further
    // than its size at the check.
    if (done < expected)
        data.setSize (done);

    reason = {};
    return true;
}

bool QVRegularFile::readText (const juce::File& file, juce::int64 maxBytes, juce::String& text, juce::String& reason)
{
    text = {};
    juce::MemoryBlock data;

    if (! read (file, maxBytes, data, reason))
        return false;

    // The stream reads the block in place without copying, so data must outlive it.
    juce::MemoryInputStream stream (data, false);
    text = stream.readEntireStreamAsString();
    return true;
}

bool QVRegularFile::readText (juce::InputStream& stream, juce::int64 maxBytes, juce::String& text, juce::String& reason)
{
    text = {};
    reason = {};

    // JUCE reports an unknown length as -1, which passes this early test and leaves the decision
    // to the count below.
    const auto declared = stream.getTotalLength();

    if (maxBytes >= 0 && declared > maxBytes)
    {
        reason = "is larger than " + describeSize (maxBytes);
        return false;
    }

    juce::MemoryBlock data;
    // One byte beyond the limit is requested to reveal an excess: with maxBytes 10, receiving 11
    // bytes proves the stream is too long. A limit of -1 reads to the end.
    const auto limit = maxBytes >= 0 ? (ssize_t) maxBytes + 1 : (ssize_t) -1;
    stream.readIntoMemoryBlock (data, limit);

    if (maxBytes >= 0 && (juce::int64) data.getSize() > maxBytes)
    {
        reason = "is larger than " + describeSize (maxBytes);
        return false;
    }

    juce::MemoryInputStream memory (data, false);
    text = memory.readEntireStreamAsString();
    return true;
}
