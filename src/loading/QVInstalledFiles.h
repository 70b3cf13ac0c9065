#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The list of files an installation put into a library folder, each with the size and
// modification time it had then. An update deletes only the files of the older version
// that are still as they were installed; whatever the user added or changed there is
// theirs. The list is kept as text (one "size<TAB>time<TAB>relative path" line per file).
// Any thread; no shared state.
class QVInstalledFiles
{
public:
    // The list of every regular file below the folder, as it is now.
    static juce::String describe (const juce::File& folder);

    explicit QVInstalledFiles (const juce::String& listing);

    bool isEmpty() const noexcept  { return entries.empty(); }

    // Whether the file (inside folder) is in the list and still has the size and
    // modification time it had when it was installed.
    bool isUnchangedInstalledFile (const juce::File& folder, const juce::File& file) const;

private:
    struct Entry
    {
        juce::int64 size = 0, modified = 0;
    };

    std::map<juce::String, Entry> entries;
};
