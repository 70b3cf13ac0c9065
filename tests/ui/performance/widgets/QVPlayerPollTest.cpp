#include "ui/performance/widgets/QVPlayerPoll.h"

#include "QVMessagePump.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace
{
    // Runs the poll as its timer would, from the time `start` for `durationMs`; returns the
    // number of ticks.
    int runFor (QVPlayerPoll& poll, juce::uint32& now, int durationMs)
    {
        int ticks = 0;

        for (const auto end = now + (juce::uint32) durationMs; (juce::int32) (end - now) > 0; ++ticks)
        {
            now += (juce::uint32) poll.getNextIntervalMs (now);
            poll.tick (now);
        }

        return ticks;
    }
}

// While something moves, every client is sampled at its own rate (the wheels at 33 and
// 50 ms, the meter at 100 ms), with no extra ticks of the timer in between.
TEST (QVPlayerPoll, SamplesEachClientAtItsOwnRateWhileSomethingMoves)
{
    QVPlayerPoll poll;
    const std::array<int, 3> intervals { 33, 50, 100 };
    std::array<int, 3> samples {};

    for (size_t i = 0; i < intervals.size(); ++i)
        poll.add (intervals[i], [&samples, i] { ++samples[i]; return true; });

    auto now = juce::Time::getMillisecondCounter();
    const auto ticks = runFor (poll, now, 3000);

    for (size_t i = 0; i < intervals.size(); ++i)
        EXPECT_NEAR (samples[i], 3000 / intervals[i], 2) << "every " << intervals[i] << " ms";

    EXPECT_LE (ticks, 3000 / 33 + 3000 / 50 + 3000 / 100);
    EXPECT_FALSE (poll.isWatching());
}

// A quiet second (nothing to show) and the poll only watches, at the slowest client's rate,
// sampling every client on each watch; the first client with something to show brings back
// the fast rates at once.
TEST (QVPlayerPoll, OnlyWatchesAfterAQuietSecondAndFollowsAgainAtTheFirstMove)
{
    QVPlayerPoll poll;
    bool moving = false;
    int wheelSamples = 0;
    poll.add (33, [&] { ++wheelSamples; return moving; });
    poll.add (100, [] { return false; });

    auto now = juce::Time::getMillisecondCounter();
    runFor (poll, now, 1100);
    ASSERT_TRUE (poll.isWatching());
    EXPECT_EQ (poll.getNextIntervalMs (now), 100);

    wheelSamples = 0;
    EXPECT_LE (runFor (poll, now, 2000), 21);
    EXPECT_NEAR (wheelSamples, 20, 1);

    moving = true;
    runFor (poll, now, 100);
    EXPECT_FALSE (poll.isWatching());
    EXPECT_LE (poll.getNextIntervalMs (now), 33);

    // Still for less than a second: following goes on.
    moving = false;
    runFor (poll, now, 900);
    EXPECT_FALSE (poll.isWatching());
    runFor (poll, now, 200);
    EXPECT_TRUE (poll.isWatching());

    // A wake follows at once, without waiting for a watch tick.
    poll.wake();
    EXPECT_FALSE (poll.isWatching());
}

// Running on the message loop: after a quiet second the poll's own timer stops and the
// process's idle watch looks at it instead; the first client with something to show puts it
// back on its own timer at the clients' rates.
TEST (QVPlayerPoll, AQuietPollStopsItsTimerForTheIdleWatchAndTakesItBackWhenSomethingMoves)
{
    QVPlayerPoll poll;
    std::atomic<bool> moving { false };
    int samples = 0;
    poll.add (33, [&] { ++samples; return moving.load(); });

    ASSERT_TRUE (qvtest::pumpUntil ([&] { return poll.isWatching() && poll.getIntervalMs() == 0; }, 10000));
    EXPECT_TRUE (poll.isWatchedByIdleWatch());

    // The watch keeps sampling.
    const auto watched = samples;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return samples > watched + 1; }, 10000));

    moving = true;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return ! poll.isWatching() && poll.getIntervalMs() > 0; }, 10000));
    EXPECT_LE (poll.getIntervalMs(), 33);
    EXPECT_FALSE (poll.isWatchedByIdleWatch());
}
