#include "shared/QVIdleWatch.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    struct CountingTimer : juce::Timer
    {
        void timerCallback() override  { ++looks; }
        int looks = 0;
    };
}

// While a window's refreshes come, they do the looking and the watch's own timer only checks
// once a second that they still come; when they stop, the watch looks on its own again.
TEST (QVIdleWatchTest, RefreshesLookInsteadOfTheOwnTimerWhileTheyCome)
{
    QVIdleWatch watch;
    CountingTimer follower;

    watch.refreshed();   // nothing handed over: nothing to look at, no timer
    EXPECT_FALSE (watch.isTicking());

    watch.watch (follower);
    EXPECT_EQ (watch.getIntervalMs(), QVIdleWatch::intervalMs);

    // The first refresh looks at once; the next ones only when a look is an interval old.
    watch.refreshed();
    EXPECT_EQ (follower.looks, 1);
    EXPECT_EQ (watch.getIntervalMs(), QVIdleWatch::refreshCheckMs);
    watch.refreshed();
    EXPECT_EQ (follower.looks, 1);

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (qvtest::pumpUntil ([&]
    {
        watch.refreshed();
        return follower.looks == 2;
    }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) QVIdleWatch::intervalMs - 1);

    // No more refreshes: within the check's second the watch looks on its own again.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return follower.looks >= 4; }, 5000));
    EXPECT_EQ (watch.getIntervalMs(), QVIdleWatch::intervalMs);

    watch.unwatch (follower);
    EXPECT_FALSE (watch.isTicking());
}
