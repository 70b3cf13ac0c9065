#pragma once

// The file manager's helpers, shared by it and the parts it owns: log levels, URLs of
// texts, the document text a preset is written as, atomic replacement of a file.

#include "loading/QVFileManager.h"
#include "shared/QVLogger.h"
#include "library/database/QVDatabase.h"

#include <cerrno>
#include <cstdio>
#include <regex>
#include <unordered_set>
#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace QVFileManagerSupport
{
    inline void logLine (int level, const juce::String& message)
    {
        if (auto* logger = QVLogger::getInstance())
            logger->log ((QVLogger::LogLevel) level, message);
    }

    inline constexpr int levelAlways = 50, levelDebug = 100, levelInfo = 200, levelWarning = 300, levelError = 400;

    inline juce::File localFileOf (const juce::URL& url)
    {
        return url.isLocalFile() ? url.getLocalFile() : juce::File();
    }

    inline bool isAbsoluteReference (const juce::String& path)
    {
        return path.startsWithChar ('/') || path.startsWithChar ('~');
    }

    // A URL made from a text that may be a URL or a plain path.
    inline juce::URL urlFromText (const juce::String& text)
    {
        if (text.isEmpty())
            return {};

        if (isAbsoluteReference (text))
            return juce::URL (juce::File (text));

        return juce::URL (text);
    }

    inline void removeTextElements (juce::XmlElement& element)
    {
        for (auto* child = element.getFirstChildElement(); child != nullptr;)
        {
            auto* next = child->getNextElement();

            if (child->isTextElement())
                element.removeChildElement (child, true);
            else
                removeTextElements (*child);

            child = next;
        }
    }

    inline juce::String documentText (const juce::XmlElement& root, int lineWrap)
    {
        juce::XmlElement::TextFormat format;
        format.lineWrapLength = lineWrap;
        format.newLineChars = "\r\n";
        return root.toString (format);
    }
    // The file's path relative to the sample-library folder, with "/" separators, when it
    // lies inside that folder ("." for the folder itself); empty otherwise.
    inline juce::String pathInsideLibrary (const juce::File& sampleLibraryFolder, const juce::File& file)
    {
        if (sampleLibraryFolder.getFullPathName().isEmpty() || file.getFullPathName().isEmpty())
            return {};

        const auto relative = file.getRelativePathFrom (sampleLibraryFolder).replaceCharacter ('\\', '/');

        if (relative.isEmpty() || relative.startsWith ("..") || juce::File::isAbsolutePath (relative))
            return {};

        return relative;
    }

    // A save writes ".<name>.<uuid>.tmp" beside its target: hidden, and named so that
    // nothing but a save of the program's own matches it.
    inline juce::File saveTemporaryFileFor (const juce::File& target)
    {
        return target.getSiblingFile ("." + target.getFileName() + "." + juce::Uuid().toDashedString() + ".tmp");
    }

    inline bool isSaveTemporaryFileName (const juce::String& name)
    {
        static const std::regex pattern ("\\..+\\.[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\.tmp",
                                         std::regex::ECMAScript);

        return std::regex_match (name.toStdString(), pattern);
    }

    // Writes the text to a temporary file beside the target and renames it over the target,
    // so the target is always either the old file or the whole new one. A short write (full
    // disk, size limit) is caught by checking the temporary file's size before the rename.
    // The temporary file is noted in the journal (the database's temporary-folder rows)
    // while it exists, so that a save killed part-way leaves nothing the next start does
    // not remove.
    inline bool replaceFileAtomically (const juce::File& target, const juce::String& text, QVDatabase* journal)
    {
        const auto parent = target.getParentDirectory();

        if (! parent.isDirectory() || target.isDirectory())
            return false;

        const auto temporary = saveTemporaryFileFor (target);
        const auto noted = journal != nullptr && journal->addTempDirectory (temporary.getFullPathName());

        const juce::ScopeGuard forget { [&]
        {
            if (! noted)
                return;

            if (const auto row = journal->getTempDirectoryByPath (temporary.getFullPathName()); row.temp_directory_id >= 0)
                journal->removeTempDirectory (row.temp_directory_id);
        } };

        const auto numBytes = (juce::int64) text.getNumBytesAsUTF8();
        bool written = false;

       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        // A file of its own (never one that is there already, nor a link), every byte even
        // when a write takes only part of them, and on disk before the rename makes it the
        // preset.
        if (const auto fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0)
        {
            const auto* bytes = text.toRawUTF8();
            auto remaining = (size_t) numBytes;
            written = true;

            while (remaining > 0)
            {
                const auto done = ::write (fd, bytes, remaining);

                if (done < 0 && errno == EINTR)
                    continue;

                if (done <= 0)
                {
                    written = false;
                    break;
                }

                bytes += done;
                remaining -= (size_t) done;
            }

            written = written && ::fsync (fd) == 0;
            written = ::close (fd) == 0 && written;
        }
       #else
        {
            juce::FileOutputStream out (temporary);

            if (out.openedOk())
            {
                written = out.write (text.toRawUTF8(), (size_t) numBytes);
                out.flush();
                written = written && out.getStatus().wasOk();
            }
        }
       #endif

        // A short write (full disk, size limit) that went unnoticed would show here.
        written = written && temporary.getSize() == numBytes;

        if (written)
            written = std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

        if (! written)
            temporary.deleteFile();

        return written;
    }

    // The child indices that lead from the root down to the node; empty when the node is
    // not below the root.
    inline juce::Array<int> pathFromRoot (const juce::ValueTree& root, juce::ValueTree node)
    {
        juce::Array<int> indices;

        while (node.isValid() && node != root)
        {
            auto parent = node.getParent();

            if (! parent.isValid())
                return {};

            indices.insert (0, parent.indexOf (node));
            node = parent;
        }

        return node == root ? indices : juce::Array<int>();
    }

    inline juce::ValueTree nodeAtPath (juce::ValueTree root, const juce::Array<int>& indices)
    {
        for (auto index : indices)
            root = root.getChild (index);

        return root;
    }
    inline constexpr const char* runningVersion = "1.38.0";

    // Temporary folders older than this are removed at start-up.
    inline constexpr juce::int64 temporaryFolderLifetimeMilliseconds = (juce::int64) 172800 * 1000;
}
