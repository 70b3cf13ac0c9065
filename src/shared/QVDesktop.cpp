#include "shared/QVDesktop.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace
{
    // Started programs whose exit has not been seen yet. Asking whether one still runs
    // collects its exit status, so none is left behind as a zombie.
    juce::OwnedArray<juce::ChildProcess>& startedPrograms()
    {
        static juce::OwnedArray<juce::ChildProcess> programs;
        return programs;
    }

    void forgetFinishedPrograms()
    {
        auto& programs = startedPrograms();

        for (int i = programs.size(); --i >= 0;)
            if (! programs.getUnchecked (i)->isRunning())
                programs.remove (i);
    }

    // The executable file of that name in the first folder of PATH that has one. A child
    // process whose program cannot be run still starts (and ends at once), so whether an
    // opener exists is looked up before.
    juce::File findProgramOnPath (const juce::String& name)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (name);

            if (candidate.existsAsFile() && candidate.hasReadAccess() && access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate;
        }

        return {};
    }

    // Unreserved characters and "/" stay; every other byte of the UTF-8 text is %XX.
    juce::String percentEncodePath (const juce::String& path)
    {
        juce::String encoded;
        const auto utf8 = path.toRawUTF8();

        for (auto p = utf8; *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                encoded << (char) c;
            else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                encoded << (char) c;
            else
                encoded << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return encoded;
    }

    // A name in the trash's "files" folder that neither it nor its trash info uses yet.
    juce::String findFreeTrashName (const juce::File& files, const juce::File& info, const juce::File& original)
    {
        const auto stem = original.getFileNameWithoutExtension();
        const auto extension = original.getFileExtension();

        for (int n = 1;; ++n)
        {
            const auto name = n == 1 ? original.getFileName() : stem + " " + juce::String (n) + extension;

            if (! files.getChildFile (name).exists() && ! info.getChildFile (name + ".trashinfo").exists())
                return name;
        }
    }
}

namespace QVDesktop
{
    bool openFolder (const juce::File& folder)
    {
        auto target = folder;

        while (target != juce::File() && ! target.isDirectory() && target.getParentDirectory() != target)
            target = target.getParentDirectory();

        if (! target.isDirectory())
            return false;

        forgetFinishedPrograms();

        const auto opener = findProgramOnPath ("xdg-open");

        if (opener == juce::File())
            return false;

        auto program = std::make_unique<juce::ChildProcess>();

        // No output is wanted: the program's output goes nowhere rather than into a pipe
        // nobody reads.
        if (! program->start (juce::StringArray { opener.getFullPathName(), target.getFullPathName() }, 0))
            return false;

        startedPrograms().add (program.release());
        return true;
    }

    juce::String describeMissingFolderOpener (const juce::File& folder)
    {
        return "No program to open folders with is installed (xdg-open, from the package xdg-utils), so the folder "
               "cannot be shown. It is:\n" + folder.getFullPathName();
    }

    juce::File getTrashFolder()
    {
        const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

        // The variable counts only as an absolute path.
        if (dataHome.startsWithChar ('/'))
            return juce::File (dataHome).getChildFile ("Trash");

        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
    }

    juce::String makeTrashInfo (const juce::File& original, juce::Time deletionTime)
    {
        return "[Trash Info]\nPath=" + percentEncodePath (original.getFullPathName()) + "\nDeletionDate="
               + deletionTime.formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
    }

    bool moveToTrash (const juce::File& file)
    {
        if (file == juce::File() || ! file.exists())
            return false;

        const auto trash = getTrashFolder();
        const auto files = trash.getChildFile ("files");
        const auto info = trash.getChildFile ("info");

        if (! files.createDirectory() || ! info.createDirectory())
            return false;

        // The trash itself, or a folder holding it, cannot go into the trash.
        if (trash == file || trash.isAChildOf (file))
            return false;

        const auto name = findFreeTrashName (files, info, file);
        const auto infoFile = info.getChildFile (name + ".trashinfo");

        // The info comes first, so an entry in "files" always has one.
        if (! infoFile.replaceWithText (makeTrashInfo (file, juce::Time::getCurrentTime()), false, false, "\n"))
            return false;

        const auto destination = files.getChildFile (name);

        if (std::rename (file.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        {
            infoFile.deleteFile();
            return false;
        }

        return true;
    }
}
