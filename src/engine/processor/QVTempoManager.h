#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The tempo and transport state that tempo-synced parts follow: the host's tempo while its
// play head reports a plausible one (above 0 and below 1000 BPM), else 120 BPM.
//
// The audio thread updates it at the start of every block and calls the listeners there,
// inside the block. Listeners may register and unregister on any other thread at any time
// (an effect built for a preset while notes play): the list is replaced whole, and once
// removeListener has returned the listener is never called again. A listener must not add
// or remove listeners from inside its callbacks.
class QVTempoManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // Audio thread, or the thread that prepares the processor.
        virtual void tempoChanged (float bpm, float samplesPerBeat) = 0;
        virtual void playingStateChanged (bool isPlaying) = 0;
    };

    // The 25 tempo-sync division names in ascending note length; a division code is an index
    // into this list ("1/64 triplet" is 0, "1" is 19, "5/1" is 24). Built on the first call
    // and shared by every caller, so it is safe to use from static initialisers and from the
    // audio thread (it returns a reference and never allocates after the first call).
    static const juce::StringArray& getSyncDivisionNames();

    QVTempoManager() = default;
    ~QVTempoManager();

    // Takes the tempo and the playing flag from the play head's position; without a play
    // head, a position or a plausible tempo, the tempo falls back to 120 BPM and the
    // playing flag stays as it was. Listeners hear of a change once.
    void updateFromPlayHead (juce::AudioPlayHead* playHead);

    // Recomputes the beat lengths in samples for a new rate and tells the listeners; a rate
    // equal to the current one changes nothing.
    void setSampleRate (double newSampleRate);

    // At most once per listener. Allocates: not on the audio thread while it plays.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // Any thread may read these.
    float getBpm() const noexcept                  { return bpm.load (std::memory_order_relaxed); }
    bool isPlaying() const noexcept                { return playing.load (std::memory_order_relaxed); }
    float getSecondsPerBeat() const noexcept       { return secondsPerBeat.load (std::memory_order_relaxed); }
    float getSampleRate() const noexcept           { return sampleRate.load (std::memory_order_relaxed); }
    float getSamplesPerBeat() const noexcept       { return samplesPerBeat.load (std::memory_order_relaxed); }
    float getDefaultSamplesPerBeat() const noexcept { return defaultSamplesPerBeat.load (std::memory_order_relaxed); }

    // The last position the play head reported; audio thread only.
    const juce::AudioPlayHead::PositionInfo& getLastPosition() const noexcept  { return lastPosition; }
    bool isLastPositionValid() const noexcept                                   { return lastPositionValid; }

private:
    void resetTo120Bpm();
    void setBpm (float newBpm);

    // Calls every listener of the list published last.
    template <typename Callback>
    void callListeners (Callback&& callback);

    // Publishes a new list and frees the one it replaces once no caller walks it any more.
    void replaceListeners (std::unique_ptr<const std::vector<Listener*>> list);

    // The listeners as the callers walk them: an immutable list that add and remove replace
    // whole. A caller counts itself in (in the count of the current phase) before it reads
    // the pointer and out when it is done, and never waits. A writer swaps the pointer,
    // turns the phase, and waits until the old phase's count is 0 before it frees the old
    // list: so a removed listener is never called afterwards, and callers arriving
    // meanwhile (counted in the new phase) cannot keep the writer waiting. The writer lock
    // keeps writers in turn; callers never take it.
    std::atomic<const std::vector<Listener*>*> listeners { nullptr };
    std::atomic<int> walkers[2] {};
    std::atomic<int> phase { 0 };
    std::mutex writerLock;

    juce::AudioPlayHead::PositionInfo lastPosition;
    bool lastPositionValid = false;

    std::atomic<float> bpm { 120.0f };
    std::atomic<bool> playing { false };
    std::atomic<float> secondsPerBeat { 0.5f };
    std::atomic<float> sampleRate { 44100.0f };
    std::atomic<float> samplesPerBeat { 22050.0f };
    std::atomic<float> defaultSamplesPerBeat { 22050.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVTempoManager)
};
