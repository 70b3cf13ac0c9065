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

    // The file for exactly this text (case-sensitive), created when missing. The caller
    // takes its own reference.
    QVWaveCacheFile* getOrCreateFile (const juce::String& pathText);

    // Drops the cache's reference to the file; the file lives on while others hold it.
    // Nothing happens when the file is not in the cache.
    void removeFile (QVWaveCacheFile* file);

private:
    QVAudioProcessor& owner;
    juce::ReferenceCountedArray<QVWaveCacheFile> files;
    juce::CriticalSection cacheLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveCache)
};
