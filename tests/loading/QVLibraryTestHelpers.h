#pragma once

#include "loading/QVFileManagerHeadlessDelegate.h"

#include "QVTestEnvironment.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace qvtest
{
    // Writes a text file (and its folders).
    inline juce::File writeTextFile (const juce::File& file, const juce::String& text = "x")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // A minimal preset file.
    inline juce::File writePresetFile (const juce::File& file)
    {
        return writeTextFile (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Quorvantelisk/>");
    }

    // One archive entry: a path as stored and its text. A path ending in "/" is a folder.
    using ZipEntry = std::pair<juce::String, juce::String>;

    // Writes a zip file with the entries, in order, through JUCE's zip writer (which
    // stores any path it is given, "../" included). symbolicLinks adds, after the entries,
    // entries that are symbolic links: (stored path, link target).
    inline juce::File writeZip (const juce::File& zipFile, const std::vector<ZipEntry>& entries,
                                const std::vector<ZipEntry>& symbolicLinks = {})
    {
        juce::ZipFile::Builder builder;

        for (const auto& [path, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, path,
                              juce::Time::getCurrentTime());

        TempFolder linkFolder;

        for (const auto& [path, target] : symbolicLinks)
        {
            const auto link = linkFolder / juce::String (juce::Random::getSystemRandom().nextInt (1 << 30));
            juce::File::createSymbolicLink (link, target, true);
            builder.addFile (link, 0, path);
        }

        zipFile.getParentDirectory().createDirectory();
        zipFile.deleteFile();
        juce::FileOutputStream out (zipFile);
        builder.writeToStream (out, nullptr);
        return zipFile;
    }

    // Every entry below the folder, relative to it, "/"-separated, folders ending in "/",
    // sorted.
    inline juce::StringArray listTree (const juce::File& folder)
    {
        juce::StringArray paths;

        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*",
                                                        juce::File::FollowSymlinks::no))
            paths.add (entry.getRelativePathFrom (folder) + (entry.isDirectory() ? "/" : ""));

        paths.sort (false);
        return paths;
    }

    // A delegate with a user to ask, which records the preset choices it is asked for
    // (and logs the rest).
    class RecordingDelegate : public QVFileManagerHeadlessDelegate
    {
    public:
        void choosePreset (const juce::Array<juce::URL>& presets, const juce::URL& library) override
        {
            choices.push_back ({ presets, library });
        }

        bool hasUserInterface() override  { return true; }

        std::vector<std::pair<juce::Array<juce::URL>, juce::URL>> choices;
    };
}
