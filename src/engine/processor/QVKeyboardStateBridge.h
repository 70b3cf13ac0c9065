#pragma once

#include "shared/QVIdleWatch.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>

// The on-screen keyboard's note state and the audio thread's share of it. The keyboard
// state (a juce::MidiKeyboardState) belongs to the message thread: the keyboard component
// plays into it and draws it. Two lock-free queues join it to the blocks: the notes played
// on the keys travel to the next block, which adds them spread over its length; the note
// messages of the blocks travel back and show on the keys a moment later. So the audio
// thread never takes the keyboard state's lock, which the message thread holds while it
// allocates and calls the keyboard's listeners.
class QVKeyboardStateBridge : private juce::MidiKeyboardState::Listener,
                              private juce::Timer
{
public:
    // Note messages either way between two visits of the other thread, at most; more are
    // dropped.
    static constexpr int queueSize = 1024;

    // Played notes older than this when a block takes them are dropped (no audio device).
    static constexpr juce::uint32 staleAfterMs = 500;

    QVKeyboardStateBridge();
    ~QVKeyboardStateBridge() override;

    // Message thread.
    juce::MidiKeyboardState& getState() noexcept  { return state; }

    // Audio thread: queues the block's note-on, note-off and all-notes-off messages for the
    // keys, then adds the notes played on the keys since the last block, spread over
    // numSamples as they were spread in time (at sample 0 when numSamples is 0).
    void processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept;

    // Message thread: the keys show the notes the blocks played so far (its timer does it).
    // Returns how many note messages it showed.
    int showPlayedNotes();

    // The timer follows the blocks every 25 ms; after a quiet second it stops and the
    // process's idle watch looks (every 100 ms) until a note comes again.
    static constexpr int followIntervalMs = 25;
    static constexpr int quietTicksBeforeWatching = 40;

    // Whether the idle watch looks for the bridge (its own timer is stopped).
    bool isWatched() const  { return idleWatch->isWatching (*this); }

private:
    struct Message
    {
        juce::uint8 bytes[3] {};
        juce::uint32 time = 0;
    };

    void handleNoteOn (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int channel, int note, float velocity) override;
    void timerCallback() override;

    void queueForBlocks (const juce::MidiMessage& message);
    void follow();

    juce::MidiKeyboardState state;

    juce::AbstractFifo toBlocks { queueSize };
    std::array<Message, queueSize> toBlocksMessages;
    juce::AbstractFifo toKeys { queueSize };
    std::array<Message, queueSize> toKeysMessages;

    // Message thread: set while the keys follow the blocks, whose notes are not played again.
    bool showingBlocks = false;
    int quietTicks = 0;
    juce::SharedResourcePointer<QVIdleWatch> idleWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVKeyboardStateBridge)
};
