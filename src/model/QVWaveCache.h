#pragma once

#include "model/QVWaveCacheFile.h"

#include <cstdint>
#include <unordered_map>

class QVInstrumentOwner;

// One shared file object per distinct path text. The cache holds one reference to each
// file; sounds, players and editor panels hold their own.
class QVWaveCache
{
public:
    explicit QVWaveCache (QVInstrumentOwner& owner);
    ~QVWaveCache();

    // The file for exactly this text (case-sensitive), created when missing. The caller's
    // reference is taken under the cache's lock, so a file removed at the same moment by
    // another thread stays valid for it.
    QVWaveCacheFile::Ptr getOrCreateFile (const juce::String& pathText);

    // Drops the cache's reference to the file; the file lives on while others hold it.
    // Nothing happens when the file is not in the cache.
    void removeFile (QVWaveCacheFile* file);

    // Drops every file, the last first: the current preset is being unloaded.
    void clear();

    int getNumFiles() const;

private:
    // A large preset names thousands of files: lookups go by the path's hash, and each
    // entry keeps its arrival number so that clear() can still drop the newest first.
    struct Entry
    {
        QVWaveCacheFile::Ptr file;
        uint64_t arrival = 0;
    };

    QVInstrumentOwner& owner;
    std::unordered_map<juce::String, Entry> files;
    uint64_t nextArrival = 0;
    mutable juce::CriticalSection cacheLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveCache)
};
