/*
 * Tests the pitch bend and mod wheels against the state object they share with MIDI processing.
 * User moves are checked as raw bytes in the state's outgoing queue, while incoming MIDI reaches a
 * wheel through followState() and must not be queued again.
 */
#include "ui/performance/widgets/QVModWheelSlider.h"
#include "ui/performance/widgets/QVPitchBendSlider.h"

#include "ui/foundation/QVMouseTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Copies the queued messages first, then runs an empty block through the state to use them up,
    // so the next call sees only newer messages.
    std::vector<std::vector<juce::uint8>> drain (QVPitchBendModWheelState& state)
    {
        std::vector<std::vector<juce::uint8>> messages;

        for (const auto metadata : state.getQueuedMessages())
            messages.emplace_back (metadata.data, metadata.data + metadata.numBytes);

        juce::MidiBuffer block;
        state.processNextMidiBuffer (block, 64);
        return messages;
    }

    using Bytes = std::vector<juce::uint8>;

    // The rows painted in the bar's colour, in the middle column.
    std::vector<int> barRows (const juce::Image& image)
    {
        std::vector<int> rows;
        // Row height - 10 serves as the background sample, so the bar must not lie there: in a
        // 100-pixel wheel that is row 90, clear of the lowest bar at 96 and 97.
        const auto background = qvtest::argbAt (image, image.getWidth() / 2, image.getHeight() - 10);

        for (int y = 1; y < image.getHeight() - 1; ++y)
            if (qvtest::argbAt (image, image.getWidth() / 2, y) != background)
                rows.push_back (y);

        return rows;
    }
}

TEST (QVWheelsTest, PitchBendDraggedPastTheTopSendsTheTopAndSpringsBackOnce)
{
    QVPitchBendModWheelState state;
    QVPitchBendSlider wheel (state);
    wheel.setSize (20, 100);
    qvtest::MouseDriver mouse (wheel);

    // A click that leaves the bend at the centre sends nothing.
    mouse.click ({ 10, 50 });
    EXPECT_TRUE (drain (state).empty());

    mouse.drag ({ 10, 50 }, { 10, -40 });
    EXPECT_EQ (wheel.getPosition(), 0.0f);

    const auto sent = drain (state);
    ASSERT_GE (sent.size(), 2u);
    // Low seven bits come first: 0x7f + 0x7f * 128 = 16383, the top of the range. The spring back
    // then sends 0x7f + 0x3f * 128 = 8191 for position 0.
    EXPECT_EQ (sent[sent.size() - 2], (Bytes { 0xe0, 0x7f, 0x7f }));
    EXPECT_EQ (sent.back(), (Bytes { 0xe0, 0x7f, 0x3f }));
    EXPECT_EQ (std::count (sent.begin(), sent.end(), Bytes { 0xe0, 0x7f, 0x3f }), 1);
}

TEST (QVWheelsTest, PitchBendBarSitsWhereThePositionSays)
{
    // The bar is two rows thick and travels 47 rows either way from row 49, to 2 at the top and 96
    // at the bottom.
    struct Case { float position; int top; };

    for (const auto c : { Case { 0.0f, 49 }, Case { 1.0f, 2 }, Case { -1.0f, 96 } })
    {
        QVPitchBendModWheelState state;
        QVPitchBendSlider wheel (state);
        wheel.setSize (20, 100);
        state.sendPitchBend (c.position);
        wheel.followState();
        ASSERT_EQ (wheel.getPosition(), c.position);

        const auto image = qvtest::snapshot (wheel, "pitch-bend-" + juce::String (c.position));
        EXPECT_EQ (barRows (image), (std::vector<int> { c.top, c.top + 1 })) << c.position;
    }

    // Pointer rows outside the wheel are clamped to the ends of the range.
    EXPECT_EQ (QVPitchBendSlider::positionForY (-50, 100), 1.0f);
    EXPECT_EQ (QVPitchBendSlider::positionForY (500, 100), -1.0f);
}

TEST (QVWheelsTest, WheelsFollowIncomingMidiWithinATickWithoutSendingBack)
{
    QVPitchBendModWheelState state;
    QVModWheelSlider modWheel (state);
    QVPitchBendSlider pitchBend (state);

    juce::MidiBuffer incoming;
    incoming.addEvent (juce::MidiMessage::controllerEvent (3, 1, 127), 0);
    incoming.addEvent (juce::MidiMessage::pitchWheel (3, 0), 1);
    state.processNextMidiBuffer (incoming, 64);

    modWheel.followState();
    pitchBend.followState();
    // Gives callbacks that run later on the message loop time to finish, so a delayed echo would
    // still show up in the queue.
    qvtest::MouseDriver::pump (30);

    EXPECT_EQ (modWheel.getValue(), 1.0);
    EXPECT_EQ (pitchBend.getPosition(), -1.0f);
    EXPECT_TRUE (state.getQueuedMessages().isEmpty());

    // A move of the user's own is sent.
    modWheel.setValue (0.5);
    // 0.5 * 127 is 63.5 and goes out as 63, on channel 1 although the incoming events used channel
    // 3.
    EXPECT_EQ (drain (state), (std::vector<Bytes> { { 0xb0, 0x01, 63 } }));
}
