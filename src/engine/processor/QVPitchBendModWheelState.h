#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

// The last pitch-bend and mod-wheel positions seen in the processed MIDI, and the wheel
// messages that the performance view's wheel controls queue for the next block.
class QVPitchBendModWheelState
{
public:
    // Called on the audio thread, with the state's lock held: an implementation only
    // stores the value and signals the message thread (an atomic and an async update, say);
    // it never touches a component or a ValueTree from here.
    class Listener
    {
    public:
        virtual ~Listener() = default;

        // channel: 1 to 16, 0 for a message without one. The value is getPitchBend().
        virtual void pitchBendChanged (QVPitchBendModWheelState& state, int channel) = 0;
        virtual void modWheelChanged (QVPitchBendModWheelState& state, int channel, float value) = 0;
    };

    // Room for the queued wheel messages of one block, reserved up front.
    static constexpr int queueCapacityBytes = 4096;

    QVPitchBendModWheelState();

    // Audio thread, once per block, under the lock: follows the block's pitch-wheel and
    // controller-1 messages, telling the listeners of each change, then adds the queued
    // messages spread over the block's numSamples (following them as well) and empties
    // the queue.
    void processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples);

    // Message thread: queues a pitch-wheel or controller-1 message for the next block, at
    // a time relative to the other queued messages.
    void queueMessage (const juce::MidiMessage& message, int sampleTime);

    // The wheel controls' side, message thread. Each move is queued on channel 1, stamped
    // with the millisecond counter, and messages older than pruneAgeMs are dropped then, so
    // that a queue nobody drains (no audio device) stays small. A position outside its
    // range, or equal to the stored one, queues nothing.
    static constexpr int pruneAgeMs = 500;

    // -1 to 1, sent as 0 to 16383 (0 gives 8191, the value a release sends too).
    void sendPitchBend (float position);
    // Back to the centre: queues the centre message only when the bend is away from it.
    void releasePitchBend();
    // 0 to 1, sent as controller 1 with 0 to 127.
    void sendModWheel (float position);

    // A copy of the messages queued for the next block (tests, diagnostics).
    juce::MidiBuffer getQueuedMessages() const;

    // -1 to 1 and 0 to 1; any thread may read them.
    float getPitchBend() const noexcept  { return pitchBend.load (std::memory_order_relaxed); }
    float getModWheel() const noexcept   { return modWheel.load (std::memory_order_relaxed); }

    // Listeners change on the message thread; the lock keeps them from changing during a
    // block's update.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    juce::CriticalSection& getLock() noexcept  { return lock; }

private:
    // Stores a pitch-wheel or mod-wheel position that differs from the stored one and tells
    // the listeners.
    void follow (const juce::MidiMessage& message);

    // With the lock held: queues a control's message at the millisecond counter and drops
    // what is older than pruneAgeMs.
    void queueStamped (const juce::MidiMessage& message);

    juce::CriticalSection lock;
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> modWheel { 0.0f };
    juce::MidiBuffer queuedMessages;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPitchBendModWheelState)
};
