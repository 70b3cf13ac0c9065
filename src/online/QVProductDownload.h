#pragma once

#include "online/QVArchiveTransfer.h"

#include <juce_core/juce_core.h>

#include <memory>

// One product download the online manager runs, from the arrival of its address until its
// completion has been handled. Message thread, except that the transfer's own thread
// compares task pointers (under the manager's download lock) to find its record.
struct QVProductDownload
{
    // The library folder joined with the address's file name; names the archive in the
    // empty-archive notice.
    juce::File libraryFile;

    juce::String productId;

    // Where the archive is written: inside workFolder, a private temporary folder of this
    // download that also receives what is unpacked, and that goes once the download is
    // handled.
    juce::File archiveFile;
    juce::File workFolder;

    // The running transfer; null when none could be started.
    std::unique_ptr<QVArchiveTransfer> task;

    // The download replaces an installed older version.
    bool isUpdate = false;
};
