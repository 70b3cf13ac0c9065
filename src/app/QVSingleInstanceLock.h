#pragma once

#include <juce_core/juce_core.h>

// The user's own lock that lets one instance of the program run at a time: an advisory lock
// on a file in the user's runtime folder ($XDG_RUNTIME_DIR), or in the settings folder when
// there is none. Only this user's processes can hold it, so no other user's file stops a
// start. The lock goes with the object, or with the process however it ends.
class QVSingleInstanceLock
{
public:
    // Takes nothing yet.
    explicit QVSingleInstanceLock (juce::File lockFile = defaultLockFile());
    ~QVSingleInstanceLock();

    // True when this object now holds the lock, or holds it already; false only while
    // another process holds it. A lock file that cannot be opened stops nobody.
    bool tryAcquire();

    bool isHeld() const noexcept  { return fileDescriptor >= 0; }

    // "Quorvantelisk.lock" in $XDG_RUNTIME_DIR when that names a folder, else in the
    // settings folder (created when missing).
    static juce::File defaultLockFile();

private:
    juce::File file;
    int fileDescriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (QVSingleInstanceLock)
};
