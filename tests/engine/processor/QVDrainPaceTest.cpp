#include <gtest/gtest.h>

#include "engine/processor/QVDrainPace.h"

// The drains must stay fast while MIDI keeps arriving and only slow down after a quiet second;
// any work or a wake brings the fast interval back on the very next tick.
TEST (QVDrainPaceTest, SlowsAfterAQuietSecondAndSpeedsUpAtTheFirstWork)
{
    QVDrainPace pace;
    EXPECT_EQ (pace.getInterval(), QVDrainPace::busyIntervalMs);

    for (int tick = 1; tick < QVDrainPace::quietTicksBeforeIdle; ++tick)
        ASSERT_EQ (pace.afterTick (false), QVDrainPace::busyIntervalMs) << "tick " << tick;

    EXPECT_EQ (pace.afterTick (false), QVDrainPace::idleIntervalMs);
    EXPECT_EQ (pace.afterTick (false), QVDrainPace::idleIntervalMs);

    EXPECT_EQ (pace.afterTick (true), QVDrainPace::busyIntervalMs);

    for (int tick = 0; tick < QVDrainPace::quietTicksBeforeIdle; ++tick)
        pace.afterTick (false);

    EXPECT_EQ (pace.getInterval(), QVDrainPace::idleIntervalMs);
    EXPECT_EQ (pace.wake(), QVDrainPace::busyIntervalMs);

    // A quiet tick right after the wake counts the second again from the start.
    EXPECT_EQ (pace.afterTick (false), QVDrainPace::busyIntervalMs);
}
