#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "snapshot/QVSampleSource.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class QVInstrumentOwner;

// The audio of one sample file, shared by every sound whose path names it: its readers,
// the facts read from it (length, rate, loop, root note, cue points) and, for playback
// from memory, a copy of its first 100 seconds. Sounds that wait for the audio register
// as listeners and are told once when it has loaded.
//
// WAV and AIFF files are memory-mapped; FLAC and Ogg Vorbis are decoded from a stream.
// A file that is damaged (chunks running past its end, a truncated data chunk, a format
// the reader cannot decode) is refused as unrecognizable, never read out of bounds.
class QVWaveCacheFile : public QVSampleSource
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<QVWaveCacheFile>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void waveCacheFileLoaded (QVWaveCacheFile* file) = 0;
    };

    // Playback from memory keeps at most this much of a file, followed by a few silent
    // frames so that interpolation may look one step past the last frame.
    static constexpr double maxSecondsInMemory = 100.0;
    static constexpr int inMemoryGuardFrames = 4;

    // Does not open the file: the path is only resolved against the owner's preset folder
    // (the working directory without an owner).
    QVWaveCacheFile (QVInstrumentOwner* owner, const juce::String& pathText);
    ~QVWaveCacheFile() override;

    // Opens the audio and reads its facts; true once the file has loaded (at most one
    // open succeeds; later calls answer true at once). A missing file returns false
    // silently; a file of another kind or a damaged one prints
    // "File <path> is an unrecognizable format." to standard output and returns false, and
    // anything but a regular file (a FIFO, a device) "File <path> is not a regular file."
    // without being opened.
    // The listeners are told on the calling thread.
    bool open (const juce::File& file);

    // Why the last open failed, for the user: "the file does not exist", "the file is a
    // folder", "the file is not a WAV, AIFF, FLAC or Ogg Vorbis file", ... Empty when
    // nothing was tried or the file has loaded. A refusal of one candidate is kept over a
    // later candidate that does not exist.
    juce::String getFailureReason() const;

    // Reads numSamples frames from startFrame into the destination from index 0.
    void readSpan (juce::AudioBuffer<float>& destination, int numSamples, juce::int64 startFrame, bool useRightChannel);

    // Reads numSamples frames from startFrame into the destination from destinationOffset,
    // under the file's lock. Frames outside the file read as silence; the count is
    // limited to the destination. Without a reader the region is cleared. Samples that are
    // not finite (a damaged floating-point file) read as 0.
    void read (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
               juce::int64 startFrame, bool useRightChannel);

    // The engine's read: read() with the right channel used.
    void readFrames (juce::AudioBuffer<float>& destination, int destinationOffset, int numSamples,
                     juce::int64 startFrame) override;

    // The file actually opened (the resolved path until then).
    juce::File getResolvedFile() const;

    // How many frames playback from memory holds: the file's length, at most 100 seconds.
    // 0 while the file has not loaded.
    int getFramesKeptInMemory() const noexcept;

    // Reads the frames kept in memory (at most two channels) into a new buffer, installs
    // it and marks the file fully in memory. False when the file has not loaded or the
    // memory cannot be had. Nothing happens when the file is already in memory.
    bool loadIntoMemory();

    // Drops the in-memory copy; holders of the buffer keep theirs until they let go.
    void releaseMemory();

    // The in-memory copy, or null. Safe on the audio thread (no lock, no allocation).
    std::shared_ptr<const juce::AudioBuffer<float>> getInMemoryAudio() const noexcept;

    // The reader in use, or null. Use it only while holding fileLock.
    juce::AudioFormatReader* getReader() const noexcept;

    //==============================================================================
    // The loaded notification is sent once.
    bool listenersNotified = false;

    // Sounds register from the loading thread and from the message thread, so the list
    // carries its own lock.
    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    QVInstrumentOwner* owner = nullptr;

    // Guards the readers; every read of audio data takes it.
    juce::CriticalSection fileLock;

    // The file was opened and has a positive sample rate. The facts below are written
    // before it is set and do not change afterwards.
    std::atomic<bool> loaded { false };

    int numChannels = 0;
    double sampleRate = 0.0;
    std::int32_t lengthInSamples = 0;
    std::int32_t loopStart = 0;                 // the file's own loop, 0 and 0 without one
    std::int32_t rootNote = -1;                 // -1 when the file names none
    std::vector<std::int32_t> cuePoints;        // ascending; the file's slice points
    std::int32_t loopEnd = 0;

    // inMemoryAudio holds the file's audio.
    std::atomic<bool> fullyInMemory { false };

    // The path text the file was created for: the cache's key.
    const juce::String pathText;

    // The path resolved against the preset's folder; the file actually opened once it is.
    // Guarded by fileLock.
    juce::File resolvedFile;

    bool usesMemoryMappedReader = false;

private:
    std::unique_ptr<juce::AudioFormatReader> streamReader;
    std::unique_ptr<juce::MemoryMappedAudioFormatReader> memoryMappedReader;

    std::atomic<std::shared_ptr<const juce::AudioBuffer<float>>> inMemoryAudio;

    // Serialises opening and loading into memory, which may be asked for by the loading
    // thread and the message thread at once. Guards failureReason too.
    mutable juce::CriticalSection openLock;
    juce::String failureReason;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVWaveCacheFile)
};
