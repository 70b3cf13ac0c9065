#pragma once

#include "loading/QVWaveCacheFile.h"

class QVAudioProcessor;

// One shared file object per distinct path text. The cache holds one reference to each
// file; sounds, players and editor panels hold their own.
class QVWaveCache
{
public:
    explicit QVWaveCache (QVAudioProcessor& owner);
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
    QVAudioProcessor& owner;
    juce::ReferenceCountedArray<QVWaveCacheFile> files;
    mutable juce::CriticalSection cacheLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveCache)
};
