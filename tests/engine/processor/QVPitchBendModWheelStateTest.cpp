/*
 * Exercises the wheel state from both sides: MIDI blocks passed through processNextMidiBuffer, and
 * control calls that queue messages for the next block. The fixture registers a recording listener
 * around each test, so a test can check the stored value, the notifications and the queued bytes
 * separately. Queued messages stay readable until a block takes them, so tests that inspect the
 * queue do so before processing one.
 */
#include "engine/processor/QVPitchBendModWheelState.h"

#include <gtest/gtest.h>

namespace
{
    // The pitch bend callback carries no value, so the recorder reads it back from the state; this
    // works only if the state stores the new bend before it notifies.
    struct WheelStateListener : QVPitchBendModWheelState::Listener
    {
        void pitchBendChanged (QVPitchBendModWheelState& state, int channel) override
        {
            pitchBends.push_back ({ channel, state.getPitchBend() });
        }

        void modWheelChanged (QVPitchBendModWheelState&, int channel, float value) override
        {
            modWheels.push_back ({ channel, value });
        }

        std::vector<std::pair<int, float>> pitchBends, modWheels;
    };

    class QVPitchBendModWheelStateTest : public ::testing::Test
    {
    protected:
        void SetUp() override     { state.addListener (&listener); }
        // The listener is declared after the state and so is destroyed first; removing it here
        // keeps the state from holding a pointer to a dead listener.
        void TearDown() override  { state.removeListener (&listener); }

        void process (std::initializer_list<juce::MidiMessage> messages, int numSamples = 256)
        {
            juce::MidiBuffer buffer;

            for (const auto& message : messages)
                buffer.addEvent (message, 0);

            state.processNextMidiBuffer (buffer, numSamples);
        }

        QVPitchBendModWheelState state;
        WheelStateListener listener;
    };
}

TEST_F (QVPitchBendModWheelStateTest, MapsTheFourteenBitPitchWheelOntoMinusOneToOne)
{
    struct Case { int position; float expected; };

    // The mapping is position * 2 / 16383 - 1, so the wheel's usual centre, 8192, gives 1/16383
    // (about 0.000061) rather than exactly zero.
    for (const auto c : { Case { 0, -1.0f }, Case { 16383, 1.0f }, Case { 8192, 16384.0f / 16383.0f - 1.0f } })
    {
        process ({ juce::MidiMessage::pitchWheel (3, c.position) });
        EXPECT_EQ (state.getPitchBend(), c.expected) << c.position;
    }

    EXPECT_NEAR (state.getPitchBend(), 0.000061f, 1.0e-6f);
    ASSERT_EQ (listener.pitchBends.size(), 3u);
    EXPECT_EQ (listener.pitchBends[0].first, 3);
}

TEST_F (QVPitchBendModWheelStateTest, FollowsTheModWheelAndTellsListenersOnlyOfChanges)
{
    // One value serves all channels: 64 on channel 5 repeats what channel 2 just set and notifies
    // nobody, and controller 7 is not the mod wheel. That leaves two notifications from four
    // messages.
    process ({ juce::MidiMessage::controllerEvent (2, 1, 64),
               juce::MidiMessage::controllerEvent (5, 1, 64),
               juce::MidiMessage::controllerEvent (2, 7, 100),
               juce::MidiMessage::controllerEvent (2, 1, 127) });

    EXPECT_EQ (state.getModWheel(), 1.0f);
    ASSERT_EQ (listener.modWheels.size(), 2u);
    EXPECT_EQ (listener.modWheels[0], std::make_pair (2, 64.0f / 127.0f));
    EXPECT_EQ (listener.modWheels[1], std::make_pair (2, 1.0f));

    process ({ juce::MidiMessage::pitchWheel (1, 8192), juce::MidiMessage::pitchWheel (1, 8192) });
    EXPECT_EQ (listener.pitchBends.size(), 1u);
}

TEST_F (QVPitchBendModWheelStateTest, SpreadsQueuedMessagesOverTheNextBlockOnce)
{
    state.queueMessage (juce::MidiMessage::pitchWheel (1, 0), 10);
    state.queueMessage (juce::MidiMessage::controllerEvent (1, 1, 90), 20);

    juce::MidiBuffer buffer;
    state.processNextMidiBuffer (buffer, 256);

    std::vector<int> positions;

    for (const auto event : buffer)
        positions.push_back (event.samplePosition);

    // Queued times are stretched over the block: 10 to 20 spans 11 samples, so the scale is 256 /
    // 11, the first event lands on 0 and the second on 10 * 23.27, rounded to 233.
    EXPECT_EQ (positions, (std::vector<int> { 0, 233 }));

    EXPECT_EQ (state.getPitchBend(), -1.0f);
    EXPECT_EQ (state.getModWheel(), 90.0f / 127.0f);

    juce::MidiBuffer next;
    state.processNextMidiBuffer (next, 256);
    EXPECT_TRUE (next.isEmpty());
}

namespace
{
    std::vector<std::vector<juce::uint8>> queuedBytes (const QVPitchBendModWheelState& state)
    {
        std::vector<std::vector<juce::uint8>> messages;

        for (const auto metadata : state.getQueuedMessages())
            messages.emplace_back (metadata.data, metadata.data + metadata.numBytes);

        return messages;
    }

    using Bytes = std::vector<juce::uint8>;
}

TEST_F (QVPitchBendModWheelStateTest, ControlsQueueChannelOneMessagesOnlyForChangesWithinRange)
{
    state.sendPitchBend (1.0f);
    state.sendPitchBend (1.0f);       // unchanged
    state.sendPitchBend (1.5f);       // out of range
    state.sendPitchBend (-1.0f);
    state.sendModWheel (0.5f);
    state.sendModWheel (-0.1f);       // out of range
    state.releasePitchBend();
    state.releasePitchBend();         // already centred

    // Scaling to MIDI truncates: 0.5 * 127 = 63.5 becomes 63, and the centre, 8191.5, becomes
    // 8191, sent as 0x7f, 0x3f with the low seven bits first. The state itself still reports
    // exactly 0 and 0.5.
    EXPECT_EQ (queuedBytes (state), (std::vector<Bytes> { { 0xe0, 0x7f, 0x7f }, { 0xe0, 0x00, 0x00 }, { 0xb0, 0x01, 63 },
                                                          { 0xe0, 0x7f, 0x3f } }));
    EXPECT_EQ (state.getPitchBend(), 0.0f);
    EXPECT_EQ (state.getModWheel(), 0.5f);
    EXPECT_EQ (listener.pitchBends.size(), 3u);
    EXPECT_EQ (listener.modWheels, (std::vector<std::pair<int, float>> { { 1, 0.5f } }));

    // The audio side takes them into the next block and follows them there too.
    juce::MidiBuffer block;
    state.processNextMidiBuffer (block, 64);
    EXPECT_EQ (block.getNumEvents(), 4);
    EXPECT_TRUE (state.getQueuedMessages().isEmpty());
}

TEST_F (QVPitchBendModWheelStateTest, AQueueNobodyDrainsKeepsOnlyTheLastHalfSecond)
{
    state.sendModWheel (0.25f);
    // The extra 30 ms puts the first message clearly past the age limit, so only 0.75 remains, as
    // 95 (95.25 truncated).
    juce::Thread::sleep (QVPitchBendModWheelState::pruneAgeMs + 30);
    state.sendModWheel (0.75f);

    EXPECT_EQ (queuedBytes (state), (std::vector<Bytes> { { 0xb0, 0x01, 95 } }));
}
