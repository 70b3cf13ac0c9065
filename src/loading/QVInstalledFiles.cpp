/*
 * Turns a folder into a text listing of its files, and later tells from such a listing whether a
 * file on disk still matches it. describe() writes the lines and the constructor parses them into
 * a map keyed by relative path, so the two must agree on the field order and on tabs as
 * separators. In doubt a file counts as changed: an unlisted path, a link, or a different size or
 * time gives false.
 */
#include "loading/QVInstalledFiles.h"

juce::String QVInstalledFiles::describe (const juce::File& folder)
{
    juce::StringArray lines;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto& file = entry.getFile();

        if (file.isSymbolicLink())
            continue;

        lines.add (juce::String (file.getSize()) + "\t" + juce::String (file.getLastModificationTime().toMilliseconds())
                   + "\t" + file.getRelativePathFrom (folder));
    }

    // The order of a directory walk depends on the file system; sorting makes the text the same
    // for the same files.
    lines.sort (false);
    return lines.joinIntoString ("\n");
}

QVInstalledFiles::QVInstalledFiles (const juce::String& listing)
{
    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        const auto size = line.upToFirstOccurrenceOf ("\t", false, false);
        const auto rest = line.fromFirstOccurrenceOf ("\t", false, false);
        const auto modified = rest.upToFirstOccurrenceOf ("\t", false, false);
        // The path is all that remains of the line, so a tab inside a file name survives.
        const auto path = rest.fromFirstOccurrenceOf ("\t", false, false);

        // A line that does not read cleanly names no file: what it might have meant is kept.
        if (path.isEmpty() || ! size.containsOnly ("0123456789") || ! modified.containsOnly ("-0123456789")
            || size.isEmpty() || modified.isEmpty())
            continue;

        entries[path] = { size.getLargeIntValue(), modified.getLargeIntValue() };
    }
}

bool QVInstalledFiles::isUnchangedInstalledFile (const juce::File& folder, const juce::File& file) const
{
    if (! file.isAChildOf (folder) || file.isSymbolicLink())
        return false;

    const auto found = entries.find (file.getRelativePathFrom (folder));

    return found != entries.end() && file.existsAsFile() && file.getSize() == found->second.size
           && file.getLastModificationTime().toMilliseconds() == found->second.modified;
}
