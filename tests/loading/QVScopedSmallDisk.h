#pragma once

#include <juce_core/juce_core.h>

#include <sys/mount.h>

namespace qvtest
{
    // A tmpfs of the given options ("size=4m") mounted on a new folder, unmounted again at
    // the end. Mounting needs root; where it is not allowed isMounted() says so and the
    // test skips.
    class ScopedSmallDisk
    {
    public:
        ScopedSmallDisk (const juce::File& folderToUse, const juce::String& options)
            : folder (folderToUse)
        {
            folder.createDirectory();
            mounted = ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        }

        ~ScopedSmallDisk()
        {
            if (mounted)
                ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
        }

        bool isMounted() const noexcept  { return mounted; }

    private:
        juce::File folder;
        bool mounted = false;
    };
}
