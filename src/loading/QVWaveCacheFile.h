#pragma once

#include <juce_core/juce_core.h>

class QVAudioProcessor;

// The audio of one sample file, shared by every sound whose path names it. Sounds that
// wait for the audio register as listeners and are told once when it has loaded.
class QVWaveCacheFile : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVWaveCacheFile>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveCacheFileLoaded (QVWaveCacheFile* file) = 0;
    };

    // Does not open the file: the path is only resolved against the preset's folder.
    QVWaveCacheFile (QVAudioProcessor* owner, const juce::String& pathText);
    ~QVWaveCacheFile() override;

    // The loaded notification is sent once.
    bool listenersNotified = false;

    // Sounds register from the loading thread and from the message thread, so the list
    // carries its own lock.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    QVAudioProcessor* owner = nullptr;

    // Guards the file's audio data.
    juce::CriticalSection fileLock;

    // The file was opened and holds audio.
    bool loaded = false;

    // The path text the file was created for: the cache's key.
    juce::String pathText;

    // The path resolved against the preset's folder; the file actually opened once it is.
    juce::File resolvedFile;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveCacheFile)
};
