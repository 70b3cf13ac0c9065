#pragma once

#include <juce_data_structures/juce_data_structures.h>

// One remembered file: the text the menus show, the file, and an opaque block the caller
// keeps with it (the list never reads it).
struct QVRecentFileEntry
{
    juce::String friendlyName;
    juce::URL url;
    juce::MemoryBlock bookmark;
};

// The recently opened and saved presets and libraries, newest first, at most ten and each
// file once. The list lives in the user settings file ("numRecentFiles" and, per entry,
// "recentFileNN" + "FriendlyName" / "Url" / "Bookmark"), written at every change.
// Message thread only; listeners are told synchronously.
class QVRecentFiles
{
public:
    static constexpr int maximumEntries = 10;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void recentFilesChanged() = 0;
    };

    // Reads the stored list; without a settings file the list starts empty and is kept in
    // memory only.
    explicit QVRecentFiles (juce::PropertiesFile* settings);

    // Puts the file first, dropping any earlier entry of the same URL and the eleventh.
    void addRecentFile (const juce::String& friendlyName, const juce::URL& url, const juce::MemoryBlock& bookmark);
    void clearRecentFiles();

    const juce::Array<QVRecentFileEntry>& getEntries() const noexcept  { return entries; }

    void addListener (Listener* listener)     { listeners.add (listener); }
    void removeListener (Listener* listener)  { listeners.remove (listener); }

private:
    void loadRecentFiles();
    void saveRecentFiles();
    void changed();

    static juce::String keyFor (int index, const char* field);

    juce::ListenerList<Listener> listeners;
    juce::Array<QVRecentFileEntry> entries;
    juce::PropertiesFile* settings = nullptr;

    JUCE_DECLARE_NON_COPYABLE (QVRecentFiles)
};
