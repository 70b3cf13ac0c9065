#include <gtest/gtest.h>

#include "engine/processor/QVDrainPace.h"

#include <memory>

namespace
{
    // A drain as the instrument, the sampler and the parameter queue are: a timer whose tick
    // drains and reports whether it found work. Ticks are called by hand; the timer's own
    // running state and interval say how the pace left it.
    struct Drain : juce::Timer
    {
        Drain()           { pace.start (*this); }
        ~Drain() override { pace.stop (*this); }

        void timerCallback() override
        {
            ++ticks;
            pace.afterTick (work, *this);
        }

        void quietFor (int count)
        {
            for (int i = 0; i < count; ++i)
                timerCallback();
        }

        QVDrainPace pace;
        bool work = false;
        int ticks = 0;
    };
}

// The drain stays on its fast timer while MIDI keeps arriving and for a quiet second after;
// then its timer stops and the shared watch ticks it; the first work found on a watch tick
// puts it back on its fast timer and takes it off the watch.
TEST (QVDrainPaceTest, HandsAQuietDrainToTheWatchAndTakesItBackAtTheFirstWork)
{
    juce::SharedResourcePointer<QVIdleWatch> watch;
    Drain drain;
    ASSERT_TRUE (drain.isTimerRunning());
    EXPECT_EQ (drain.getTimerInterval(), QVDrainPace::busyIntervalMs);

    drain.quietFor (QVDrainPace::quietTicksBeforeIdle - 1);
    EXPECT_TRUE (drain.isTimerRunning());
    EXPECT_FALSE (watch->isWatching (drain));

    drain.quietFor (1);
    EXPECT_FALSE (drain.isTimerRunning());
    EXPECT_TRUE (watch->isWatching (drain));
    EXPECT_TRUE (watch->isTicking());
    EXPECT_EQ (watch->getIntervalMs(), QVIdleWatch::intervalMs);

    // Quiet looks leave it with the watch.
    const auto before = drain.ticks;
    watch->tick();
    watch->tick();
    EXPECT_EQ (drain.ticks, before + 2);
    EXPECT_FALSE (drain.isTimerRunning());

    drain.work = true;
    watch->tick();
    EXPECT_TRUE (drain.isTimerRunning());
    EXPECT_EQ (drain.getTimerInterval(), QVDrainPace::busyIntervalMs);
    EXPECT_FALSE (watch->isWatching (drain));
    EXPECT_FALSE (watch->isTicking());

    // A quiet tick right after the work counts the second again from the start.
    drain.work = false;
    drain.quietFor (QVDrainPace::quietTicksBeforeIdle - 1);
    EXPECT_TRUE (drain.isTimerRunning());
    drain.quietFor (1);
    EXPECT_TRUE (watch->isWatching (drain));

    // A wake (an edit about to hand work over) is fast at once.
    drain.pace.wake (drain);
    EXPECT_TRUE (drain.isTimerRunning());
    EXPECT_FALSE (watch->isWatching (drain));
}

// Several quiet drains cost the watch's one timer; one going away while watched is never
// ticked again, and the watch's timer stops with the last.
TEST (QVDrainPaceTest, QuietDrainsShareOneWatchThatStopsWithTheLast)
{
    juce::SharedResourcePointer<QVIdleWatch> watch;
    auto first = std::make_unique<Drain>();
    Drain second;

    first->quietFor (QVDrainPace::quietTicksBeforeIdle);
    second.quietFor (QVDrainPace::quietTicksBeforeIdle);
    EXPECT_EQ (watch->getNumWatched(), 2);
    EXPECT_FALSE (first->isTimerRunning());
    EXPECT_FALSE (second.isTimerRunning());

    const auto secondTicks = second.ticks;
    first.reset();
    EXPECT_EQ (watch->getNumWatched(), 1);
    watch->tick();
    EXPECT_EQ (second.ticks, secondTicks + 1);
    EXPECT_TRUE (watch->isTicking());

    second.work = true;
    watch->tick();
    EXPECT_EQ (watch->getNumWatched(), 0);
    EXPECT_FALSE (watch->isTicking());
}
