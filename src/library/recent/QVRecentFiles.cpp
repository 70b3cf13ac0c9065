/*
 * Keeps a short list of opened files in memory and mirrors it to a settings file. The constructor
 * loads the list, and each later change saves it and then tells the listeners. Without a settings
 * file, loading and saving do nothing.
 */
#include "library/recent/QVRecentFiles.h"

QVRecentFiles::QVRecentFiles (juce::PropertiesFile* settingsFile)
    : settings (settingsFile)
{
    loadRecentFiles();
}

// Index 3 with "Url" gives "recentFile03Url".
juce::String QVRecentFiles::keyFor (int index, const char* field)
{
    return "recentFile" + juce::String (index).paddedLeft ('0', 2) + field;
}

void QVRecentFiles::loadRecentFiles()
{
    if (settings == nullptr)
        return;

    // A missing count reads as 0, leaving the list empty.
    const auto count = settings->getValue ("numRecentFiles", "0").getIntValue();

    for (int i = 0; i < count; ++i)
    {
        const auto urlText = settings->getValue (keyFor (i, "Url"));

        // An entry without a URL is skipped and the later ones move up.
        if (urlText.isEmpty())
            continue;

        QVRecentFileEntry entry;
        entry.friendlyName = settings->getValue (keyFor (i, "FriendlyName"));
        entry.url = juce::URL (urlText);

        // A block that does not decode is not worth a refusal: the file can still be opened.
        if (! entry.bookmark.fromBase64Encoding (settings->getValue (keyFor (i, "Bookmark"))))
            entry.bookmark.reset();

        entries.add (std::move (entry));
    }
}

void QVRecentFiles::saveRecentFiles()
{
    if (settings == nullptr)
        return;

    settings->setValue ("numRecentFiles", juce::String (entries.size()));

    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference (i);
        settings->setValue (keyFor (i, "FriendlyName"), entry.friendlyName);
        settings->setValue (keyFor (i, "Url"), entry.url.toString (false));
        settings->setValue (keyFor (i, "Bookmark"), entry.bookmark.toBase64Encoding());
    }

    // Writes the file now, whatever saving delay the settings were given.
    settings->save();
}

void QVRecentFiles::changed()
{
    // Saved first, so listeners find the settings already up to date.
    saveRecentFiles();
    listeners.call ([] (Listener& listener) { listener.recentFilesChanged(); });
}

void QVRecentFiles::addRecentFile (const juce::String& friendlyName, const juce::URL& url, const juce::MemoryBlock& bookmark)
{
    // Runs backwards because a removal shifts the later entries down.
    for (int i = entries.size(); --i >= 0;)
        if (entries.getReference (i).url == url)
            entries.remove (i);

    entries.insert (0, { friendlyName, url, bookmark });

    // With eleven entries this removes one, starting at index 10: the oldest.
    if (entries.size() > maximumEntries)
        entries.removeRange (maximumEntries, entries.size() - maximumEntries);

    changed();
}

void QVRecentFiles::clearRecentFiles()
{
    entries.clear();
    changed();
}
