/*
 * Maps each path text to one shared file object and hands out counted references to it. Lookups,
 * insertions and removals all happen under cacheLock, and the arrival number stamped on a new
 * entry lets clear() release files in reverse order of creation.
 */
#include "model/QVWaveCache.h"

#include <algorithm>
#include <vector>

QVWaveCache::QVWaveCache (QVInstrumentOwner& ownerToUse)
    : owner (ownerToUse)
{
}

QVWaveCache::~QVWaveCache()
{
    clear();
}

void QVWaveCache::clear()
{
    const juce::ScopedLock sl (cacheLock);

    std::vector<Entry> newestFirst;
    newestFirst.reserve (files.size());

    for (auto& [path, entry] : files)
        newestFirst.push_back (std::move (entry));

    // The moved-from entries hold null pointers by now, so emptying the map destroys no file.
    files.clear();

    std::sort (newestFirst.begin(), newestFirst.end(),
               [] (const Entry& a, const Entry& b) { return a.arrival > b.arrival; });

    // Released one by one because a vector's own destruction order is not guaranteed: arrivals 0,
    // 1, 2 go as 2, 1, 0.
    for (auto& entry : newestFirst)
        entry.file = nullptr;
}

int QVWaveCache::getNumFiles() const
{
    const juce::ScopedLock sl (cacheLock);
    return (int) files.size();
}

QVWaveCacheFile::Ptr QVWaveCache::getOrCreateFile (const juce::String& pathText)
{
    const juce::ScopedLock sl (cacheLock);

    if (auto found = files.find (pathText); found != files.end())
        return found->second.file;

    // Still under the lock, so two threads asking for the same new path cannot each create a file.
    QVWaveCacheFile::Ptr file (new QVWaveCacheFile (&owner, pathText));
    files.emplace (pathText, Entry { file, nextArrival++ });
    return file;
}

// The key is read from the file itself, so the caller must keep it alive during the call.
void QVWaveCache::removeFile (QVWaveCacheFile* file)
{
    if (file == nullptr)
        return;

    const juce::ScopedLock sl (cacheLock);

    // Only the cache's own object for that path goes: a stale file whose path has since
    // been cached again leaves the newer one alone.
    if (auto found = files.find (file->pathText); found != files.end() && found->second.file.get() == file)
        files.erase (found);
}
