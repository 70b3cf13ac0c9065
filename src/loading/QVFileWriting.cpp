/*
 * Makes folders and copies files with plain POSIX calls, reporting a failure as an Outcome that
 * carries the error number and the file concerned. copyFile reads the source in blocks and feeds
 * them to a Writer, which owns the target's descriptor. A Writer is used in a fixed order: open,
 * then write as often as needed, then close. After a failed write the caller has to call discard,
 * because the destructor closes the descriptor but leaves the half-written file on disk.
 */
#include "loading/QVFileWriting.h"

#include "shared/QVRegularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Closes the descriptor on every way out.
    struct ReadDescriptor
    {
        int fd = -1;
        ~ReadDescriptor() { if (fd >= 0) ::close (fd); }
    };

    juce::String folderOf (const juce::File& file)
    {
        return file.isDirectory() ? file.getFullPathName() : file.getParentDirectory().getFullPathName();
    }
}

bool QVFileWriting::Outcome::diskFull() const noexcept
{
    // EDQUOT, a used-up disk quota, counts as a full disk too, so describe() gives both the same
    // message.
    return error == ENOSPC || error == EDQUOT;
}

juce::String QVFileWriting::Outcome::describe() const
{
    if (ok())
        return {};

    if (diskFull())
        return "the disk holding " + folderOf (file) + " is full";

    return file.getFullPathName() + " could not be written (" + juce::String (std::strerror (error)) + ")";
}

QVFileWriting::Outcome QVFileWriting::createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return {};

    const auto parent = folder.getParentDirectory();

    // The root folder is its own parent, which ends the recursion.
    if (parent != folder)
        if (const auto made = createFolder (parent); ! made.ok())
            return made;

    // EEXIST is fine when a folder stands there now, as when another thread made it after the
    // check above. A plain file of that name still fails.
    if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) != 0 && ! (errno == EEXIST && folder.isDirectory()))
        return Outcome::failed (errno != 0 ? errno : EIO, folder);

    return {};
}

QVFileWriting::Outcome QVFileWriting::copyFile (const juce::File& source, const juce::File& target)
{
    // Only a regular file is read: a FIFO among a library's files would block the copy.
    if (QVRegularFile::whyNotReadable (source, -1).isNotEmpty())
        return Outcome::failed (EINVAL, source);

    // O_NONBLOCK keeps the open from waiting should the path have become a FIFO since the check.
    ReadDescriptor in { ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) };

    if (in.fd < 0)
        return Outcome::failed (errno, source);

    Writer out;

    if (auto opened = out.open (target); ! opened.ok())
        return opened;

    juce::HeapBlock<char> buffer (65536);

    for (;;)
    {
        const auto count = ::read (in.fd, buffer.get(), 65536);

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
        {
            // Saved first, because the close and unlink in discard() may overwrite errno.
            const auto error = errno;
            out.discard();
            return Outcome::failed (error, source);
        }

        if (count == 0)
            break;

        if (auto written = out.write (buffer.get(), (size_t) count); ! written.ok())
        {
            out.discard();
            return written;
        }
    }

    return out.close();
}

//==============================================================================
QVFileWriting::Writer::~Writer()
{
    if (fd >= 0)
        ::close (fd);
}

QVFileWriting::Outcome QVFileWriting::Writer::open (const juce::File& fileToWrite)
{
    file = fileToWrite;
    const auto path = file.getFullPathName();

    // Whatever stands at the target (a file of an earlier attempt, a link) is replaced.
    ::unlink (path.toRawUTF8());

    // O_EXCL fails with EEXIST if anything, even a link, still stands at the path, so an unlink
    // that failed above shows up here.
    fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);

    if (fd < 0)
        return Outcome::failed (errno, file);

    return {};
}

QVFileWriting::Outcome QVFileWriting::Writer::write (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    // A write may take only part of the data: if 4096 of 65536 bytes are accepted, the next round
    // passes on the other 61440.
    while (size > 0)
    {
        const auto count = ::write (fd, bytes, size);

        if (count < 0 && errno == EINTR)
            continue;

        // A count of 0 sets no errno; it is reported as a full disk instead of being retried
        // forever.
        if (count <= 0)
            return Outcome::failed (count < 0 ? errno : ENOSPC, file);

        bytes += count;
        size -= (size_t) count;
    }

    return {};
}

QVFileWriting::Outcome QVFileWriting::Writer::close()
{
    if (fd < 0)
        return {};

    const auto result = ::close (fd);
    // Given up even when close failed: Linux has released the number by then, and a second close
    // could hit a file another thread has just opened.
    fd = -1;

    if (result != 0 && errno != EINTR)
    {
        const auto error = errno;
        ::unlink (file.getFullPathName().toRawUTF8());
        return Outcome::failed (error, file);
    }

    return {};
}

void QVFileWriting::Writer::discard()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }

    ::unlink (file.getFullPathName().toRawUTF8());
}
