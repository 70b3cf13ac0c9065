#include "app/QVSingleInstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

QVSingleInstanceLock::QVSingleInstanceLock (juce::File lockFile)
    : file (std::move (lockFile))
{
}

QVSingleInstanceLock::~QVSingleInstanceLock()
{
    if (fileDescriptor >= 0)
        ::close (fileDescriptor);
}

bool QVSingleInstanceLock::tryAcquire()
{
    if (fileDescriptor >= 0)
        return true;

    // Close-on-exec, so that a program this one starts does not keep the lock after it.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return true;

    if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const auto heldElsewhere = errno == EWOULDBLOCK;
        ::close (descriptor);
        return ! heldElsewhere;
    }

    fileDescriptor = descriptor;
    return true;
}

juce::File QVSingleInstanceLock::defaultLockFile()
{
    const auto runtimeFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});

    if (juce::File::isAbsolutePath (runtimeFolder) && juce::File (runtimeFolder).isDirectory())
        return juce::File (runtimeFolder).getChildFile ("Quorvantelisk.lock");

    // Not through the settings folder's own accessor: that tries a write, and a second start
    // must write nothing.
    const auto settingsFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Quorvantelisk");

    if (! settingsFolder.isDirectory())
        settingsFolder.createDirectory();

    return settingsFolder.getChildFile ("Quorvantelisk.lock");
}
