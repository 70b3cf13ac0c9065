#include "engine/processor/QVKeyboardStateBridge.h"

#include "QVMessagePump.h"

#include <gtest/gtest.h>

// After a quiet second the bridge stops its own timer and the idle watch looks for it; a note
// that a block plays (MIDI input) still reaches the keys from there, and puts the bridge back
// on its own timer; so does a note played on the keys.
TEST (QVKeyboardStateBridgeTest, AQuietBridgeIsWatchedAndStillShowsTheNextNoteOfTheBlocks)
{
    QVKeyboardStateBridge bridge;
    auto& state = bridge.getState();

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return bridge.isWatched(); }, 10000));

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 0);
    bridge.processNextMidiBuffer (block, 256);

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return state.isNoteOn (1, 60); }, 10000));
    EXPECT_FALSE (bridge.isWatched());

    // Shown notes are not sent back to the blocks.
    juce::MidiBuffer next;
    bridge.processNextMidiBuffer (next, 256);
    EXPECT_TRUE (next.isEmpty());

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return bridge.isWatched(); }, 10000));

    state.noteOff (1, 60, 0.0f);
    EXPECT_FALSE (bridge.isWatched());

    juce::MidiBuffer played;
    bridge.processNextMidiBuffer (played, 256);
    ASSERT_EQ (played.getNumEvents(), 1);
    EXPECT_TRUE ((*played.begin()).getMessage().isNoteOff());
}
