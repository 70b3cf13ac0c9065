#pragma once

#include "library/database/QVSampleLibraryRecord.h"
#include "model/QVVersion.h"

#include <juce_core/juce_core.h>

#include <functional>

class QVDatabase;

// Installs what a finished store download brought: archives are unpacked (archives inside
// them too, down to a depth limit) and every library folder found is moved into the library
// folder as "<name>.qvbundle" (the second library of one download "<name>_3.qvbundle", and
// so on), recorded in the database and handed to the product's list of installed
// libraries. Failures are thrown as QVDownloadHandlingError. Runs on the
// online manager's download handler; it reads nothing of the file manager but the library
// folder it was given.
//
// Unpacking uses the checked extraction (entries may not leave their folder; symbolic
// links are skipped) and copying never follows a symbolic link. A download that fails
// part-way keeps its archive and what was unpacked.
class QVDownloadInstaller
{
public:
    QVDownloadInstaller (const juce::File& sampleLibraryDirectory, QVDatabase* database);

    juce::String productName;
    juce::String productId;

    // The store catalogue's version of the product: the one recorded for every library
    // installed, whatever version the archive's own information file names.
    QVVersion version;

    // Where inside the library folder the product's libraries go (empty: its root). Used
    // only when it is a relative path without ".." inside the library folder; otherwise
    // the root is used and a warning logged.
    juce::String installSubfolder;

    // Libraries installed so far by this download.
    int installedCount = 0;

    // Told about each library recorded (the row as read back from the database).
    std::function<void (const QVSampleLibraryRecord&)> libraryInstalled;

    // The file copier (0 when copied, else the error number), replaceable so that tests
    // can make copies fail.
    std::function<int (const juce::File& source, const juce::File& target)> copyFile;

    // Told the share of the work done (0 to 1: unpacking the archive, then copying what it
    // held into place; a negative share, while an archive inside it is unpacked, only asks
    // whether to go on); false from it stops the work, which then fails as cancelled.
    std::function<bool (double fraction)> progress;

    // Unpacks a ".zip" or ".qvlibrary" archive (any case) into a free "tmpDir" folder
    // beside it and installs what it holds; the archive and that folder are deleted once
    // everything was installed. Nothing for another file or a depth of 0 or less.
    void unzipDownloadedArchive (const juce::File& archive, int depth);

    // A folder holding "QVLibraryInfo.xml" or preset files is installed as one library;
    // any other folder is searched: sub-folders as folders, files as archives, each with
    // one level less. Nothing at a depth of 0 or less.
    void installDownloadedFolder (const juce::File& folder, int depth);

private:
    juce::File getInstallationRoot() const;

    // An archive unpacked with its library at the top is named after the archive, not
    // after the folder it was unpacked into.
    void installFolder (const juce::File& folder, int depth, const juce::String& libraryName);

    bool tellProgress (double fraction) const  { return progress == nullptr || progress (fraction); }

    juce::File sampleLibraryDirectory;
    QVDatabase* database = nullptr;

    // For the progress: archives opened so far, and the bytes of the outermost one's
    // contents and of what was copied into place.
    int archivesOpened = 0;
    juce::int64 bytesToCopy = 0, bytesCopied = 0;
};
