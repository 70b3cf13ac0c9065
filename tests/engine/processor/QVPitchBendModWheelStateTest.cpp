#include "engine/processor/QVPitchBendModWheelState.h"

#include <gtest/gtest.h>

namespace
{
    struct RecordingListener : QVPitchBendModWheelState::Listener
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
        void TearDown() override  { state.removeListener (&listener); }

        void process (std::initializer_list<juce::MidiMessage> messages, int numSamples = 256)
        {
            juce::MidiBuffer buffer;

            for (const auto& message : messages)
                buffer.addEvent (message, 0);

            state.processNextMidiBuffer (buffer, numSamples);
        }

        QVPitchBendModWheelState state;
        RecordingListener listener;
    };
}

TEST_F (QVPitchBendModWheelStateTest, MapsTheFourteenBitPitchWheelOntoMinusOneToOne)
{
    struct Case { int position; float expected; };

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

    EXPECT_EQ (positions, (std::vector<int> { 0, 233 }));

    EXPECT_EQ (state.getPitchBend(), -1.0f);
    EXPECT_EQ (state.getModWheel(), 90.0f / 127.0f);

    juce::MidiBuffer next;
    state.processNextMidiBuffer (next, 256);
    EXPECT_TRUE (next.isEmpty());
}
