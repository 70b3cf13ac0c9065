/*
 * Finds shared file objects by a linear search over their path text and adds one on a miss; every
 * access to the list holds cacheLock.
 */
#include "loading/QVWaveCache.h"

QVWaveCache::QVWaveCache (QVAudioProcessor& ownerToUse)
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

    for (int i = files.size(); --i >= 0;)
        files.remove (i);
}

int QVWaveCache::getNumFiles() const
{
    const juce::ScopedLock sl (cacheLock);
    return files.size();
}

// Search and add share one lock, so two threads asking for the same new text get one object.
QVWaveCacheFile::Ptr QVWaveCache::getOrCreateFile (const juce::String& pathText)
{
    const juce::ScopedLock sl (cacheLock);

    for (auto* file : files)
        if (file->pathText == pathText)
            return file;

    return files.add (new QVWaveCacheFile (&owner, pathText));
}

void QVWaveCache::removeFile (QVWaveCacheFile* file)
{
    const juce::ScopedLock sl (cacheLock);

    // ReferenceCountedArray shrinks its storage when less than half of it is in use.
    files.removeObject (file);
}
