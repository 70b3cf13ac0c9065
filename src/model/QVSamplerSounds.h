#pragma once

#include "model/QVSamplerSound.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <limits>

class QVInstrumentOwner;
class QVInstrument;
class QVMPESampler;

// The sampler's sounds: the sample zones whose audio has loaded, in the order they finished
// loading, each prepared for the way the engine plays it (from memory or streamed); and what
// keeps the engine's snapshot of the preset current. Every change of the list, of a zone, of
// the groups' structure or of the engine's playback mode asks for a new snapshot; the
// message thread compiles it once per turn of its loop and hands it to the sampler.
//
// Threads: the loading thread adds sounds and prepares them; everything else is the message
// thread's. The audio thread never sees this list: it plays the snapshots.
class QVSamplerSounds : public QVSamplerSound::Listener,
                        private juce::AsyncUpdater,
                        private juce::Timer
{
public:
    QVSamplerSounds (QVInstrumentOwner& processor, QVInstrument& instrument, QVMPESampler& sampler);
    ~QVSamplerSounds() override;

    //==============================================================================
    // The list.

    int getNumSounds() const;
    QVSamplerSound::Ptr getSound (int index) const;

    // Appends a loaded, prepared sound and listens to it (the loading thread, or any thread
    // that plays the loader's part).
    void addSound (QVSamplerSound* sound);

    // Drops a sound from the list and stops its sounding players.
    void removeSound (QVSamplerSound* sound);

    // Empties the list; the round-robin positions start again with the next snapshot.
    void clearAllSounds();

    // Whether the sound is in the list (it listens to every sound it holds, and only to
    // those).
    bool isListed (const QVSamplerSound& sound) const  { return sound.hasListener (const_cast<QVSamplerSounds*> (this)); }

    //==============================================================================
    // Preparation.

    // Whether a sound plays from memory rather than streaming: granular and slice modes,
    // the memory playback mode, and the automatic one in RAM mode.
    bool playsFromMemory (const QVSamplerSound& sound) const noexcept;

    // Applies the engine's playback mode to one sound: its preload size, and the in-memory
    // copy of its file (made when it plays from memory, dropped when no zone on the file
    // does). Throws QVSamplerSound::LoadingError when memory runs out.
    void prepareSoundForPlayback (QVSamplerSound& sound);

    // Re-sizes the players' streaming buffers and prepares every sound of the instrument
    // again; clears the sampler's preloadBuffersNeedInit.
    void initPreloadBuffers();

    // The same on the message thread's next turn (after a load completes); any thread.
    void initPreloadBuffersSoon() noexcept;

    // A sound's audio arrived or its range changed: it is prepared again.
    void samplerSoundLoaded (QVSamplerSound* sound) override;

    //==============================================================================
    // The snapshot.

    // Any thread but the audio thread: a new snapshot is compiled on the message thread's
    // next turn (while a preset loads, once the load completes).
    void snapshotNeedsCompiling() noexcept;

    // Message thread: compiles a snapshot now and hands it to the sampler; while a load
    // holds the compiles, only marks one wanted.
    void compileSnapshot();

    // A load whose zones are all in and whose last message-thread step is still to come
    // holds the compiles until that step, which compiles the loaded preset once: what the
    // arrivals and timers of the load ask for in between would compile the same preset
    // again, at a cost that grows with its zones. Any thread.
    void holdCompilesForLoad (int load) noexcept;

    // Ends the hold of that load (not one a later load took since) and lets a wanted
    // compile run on the message thread's next turn. The message thread, or the loading
    // thread when the load has no message loop to finish on.
    void endCompileHold (int load);

    // How many snapshots this list compiled and handed to the sampler. Message thread.
    int getNumSnapshotsPublished() const noexcept  { return snapshotsPublished; }

    // Whether a change waits for its snapshot (an offline render lets the message thread
    // publish it before the first block).
    bool isCompilePending() const noexcept  { return compileWanted.load(); }

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void prepareSoundCatchingErrors (QVSamplerSound& sound);
    bool compilesHeld() const noexcept  { return compileHoldingLoad.load() != noLoadHolding; }

    static constexpr int noLoadHolding = std::numeric_limits<int>::min();

    QVInstrumentOwner& processor;
    QVInstrument& instrument;
    QVMPESampler& sampler;

    juce::ReferenceCountedArray<QVSamplerSound> sounds;
    juce::CriticalSection soundListLock;
    juce::uint32 soundListGeneration = 0;
    std::atomic<bool> compileWanted { false };
    std::atomic<bool> preloadInitWanted { false };
    std::atomic<int> compileHoldingLoad { noLoadHolding };
    int snapshotsPublished = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSamplerSounds)
};
