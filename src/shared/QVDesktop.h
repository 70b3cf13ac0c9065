#pragma once

#include <juce_core/juce_core.h>

// The few things the program asks of the Linux desktop: showing a folder in the desktop's
// file manager and moving files to the desktop's trash. Nothing here goes through a shell,
// so a folder named like a command stays a name. Message thread.
namespace QVDesktop
{
    // Starts "xdg-open" with the folder's full path as its one argument (looked up on PATH,
    // no shell). A folder that does not exist opens its nearest existing parent. Returns
    // whether the program could be started: false when no "xdg-open" is installed; what it
    // then does is the desktop's business.
    bool openFolder (const juce::File& folder);

    // What to tell the user when openFolder found nothing to open the folder with.
    juce::String describeMissingFolderOpener (const juce::File& folder);

    // The trash folder the desktop restores from: "Trash" in $XDG_DATA_HOME (by default
    // ~/.local/share), holding "files" and "info".
    juce::File getTrashFolder();

    // Moves the file or folder into the trash's "files" folder (made when missing) under a
    // name not used there yet, with a ".trashinfo" beside it in "info" that records the
    // original path and the time, so the desktop can put it back. The move is a rename:
    // an entry on another file system than the trash is not moved. Returns false, with
    // the entry left where it was and no trash info left behind, when it could not be moved.
    bool moveToTrash (const juce::File& file);

    // The ".trashinfo" text for an entry at that absolute path deleted at that time: the
    // path percent-encoded as a URI path, the time local and to the second.
    juce::String makeTrashInfo (const juce::File& original, juce::Time deletionTime);
}
