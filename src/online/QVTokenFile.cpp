/*
 * Keeps one text in one file through POSIX calls on descriptors. read opens the file, checks what
 * the descriptor refers to and only then takes the content; a missing file gives an empty text but
 * a failure gives no value, so a caller can tell the two apart. write leaves its rename to the
 * very end, so a failure before it keeps the earlier content.
 */
#include "online/QVTokenFile.h"

#include "shared/QVLogger.h"
#include "shared/QVRegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // A login token is a few hundred bytes.
    constexpr off_t maxTokenFileBytes = 64 * 1024;

    void logFailure (const juce::String& what, const juce::File& file)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logWarning (what + " " + file.getFullPathName() + ": " + juce::String (std::strerror (errno)));
    }

    // write() may take fewer bytes than offered, so the rest is offered again: of 1000 bytes with
    // 600 taken, the pointer moves on by 600 and 400 remain. A call interrupted by a signal is
    // repeated.
    bool writeAll (int descriptor, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto written = ::write (descriptor, data, size);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                return false;
            }

            data += written;
            size -= (size_t) written;
        }

        return true;
    }
}

QVTokenFile::QVTokenFile (juce::File fileToUse)
    : file (std::move (fileToUse))
{
}

std::optional<juce::String> QVTokenFile::read()
{
    // Opened without waiting, so that a FIFO in the file's place cannot block start-up.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
    {
        if (errno == ENOENT)
            return juce::String();

        logFailure ("Unable to read the store login from", file);
        return std::nullopt;
    }

    // Only a regular file of a login's size: a device never ends.
    struct stat info {};

    // Asked of the open descriptor rather than of the path, so the answer is about the very file
    // read below. Mode and size mean something only once fstat has succeeded, hence the order.
    // Exactly 65536 bytes still pass.
    const auto why = ::fstat (descriptor, &info) != 0  ? juce::String ("cannot be read")
                   : ! S_ISREG (info.st_mode)          ? juce::String ("is a pipe, device or socket, not a regular file")
                   : info.st_size > maxTokenFileBytes  ? "is larger than " + QVRegularFile::describeSize (maxTokenFileBytes)
                                                       : juce::String();

    if (why.isNotEmpty())
    {
        ::close (descriptor);

        if (auto* logger = QVLogger::getInstance())
            logger->logWarning ("Unable to read the store login from " + file.getFullPathName() + ": the file " + why);

        return std::nullopt;
    }

    ::fcntl (descriptor, F_SETFL, ::fcntl (descriptor, F_GETFL) & ~O_NONBLOCK);

    juce::MemoryBlock content;
    char buffer[4096];
    bool failed = false;

    for (;;)
    {
        const auto got = ::read (descriptor, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            failed = true;

        // End of file (0) and an error (-1) both leave the loop; after an error the part already
        // read is dropped.
        if (got <= 0)
            break;

        content.append (buffer, (size_t) got);
    }

    ::close (descriptor);

    if (failed)
    {
        logFailure ("Unable to read the store login from", file);
        return std::nullopt;
    }

    // Trimming removes a line end after the token; a file of blanks alone therefore counts as no
    // stored token.
    return content.toString().trim();
}

bool QVTokenFile::write (const juce::String& token)
{
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;

    // It must lie in the same folder, because rename cannot move a file across file systems. The
    // fresh Uuid keeps two writers from sharing a temporary file.
    const auto temporary = folder.getChildFile (file.getFileName() + "." + juce::Uuid().toDashedString() + ".tmp");
    const auto temporaryPath = temporary.getFullPathName();

    // Created owner-only in the same call that makes it: the token is never readable by
    // anyone else, not even for a moment.
    const auto descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

    if (descriptor < 0)
    {
        logFailure ("Unable to store the store login in", temporary);
        return false;
    }

    const auto utf8 = token.toStdString();

    // A restrictive umask may have removed the owner's bits; put exactly those back.
    const auto ok = ::fchmod (descriptor, S_IRUSR | S_IWUSR) == 0
                     && writeAll (descriptor, utf8.data(), utf8.size())
                     && ::fsync (descriptor) == 0;

    // Closed whether or not the writing worked, so the descriptor is not leaked; a write error may
    // also be reported only here.
    const auto closed = ::close (descriptor) == 0;

    // The rename is tried only after writing, flushing and closing have all succeeded, so a
    // half-written token cannot replace the old one.
    if (! ok || ! closed || std::rename (temporaryPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
    {
        logFailure ("Unable to store the store login in", file);
        ::unlink (temporaryPath.toRawUTF8());
        return false;
    }

    return true;
}

bool QVTokenFile::remove()
{
    // A file that was not there counts as removed, since the caller only needs that no token
    // remains.
    if (::unlink (file.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT)
        return true;

    logFailure ("Unable to delete the store login", file);
    return false;
}
