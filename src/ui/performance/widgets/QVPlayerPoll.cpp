/*
 * Samples registered clients on one tick and decides what drives the next one. add, wake and the
 * timer callback all end in schedule, which starts the poll's own timer or hands over to the idle
 * watch, so the two don't run together. tick moves between the two modes through lastActive and
 * watching, so schedule has to run after it.
 */
#include "ui/performance/widgets/QVPlayerPoll.h"

namespace
{
    // Clients due within this much of each other are sampled on one tick.
    constexpr int coalesceMs = 3;

    bool elapsed (juce::uint32 now, juce::uint32 since, int ms) noexcept
    {
        // Signed difference of the unsigned counter, so that a wrap does not matter.
        return (juce::int32) (now - since) >= ms;
    }
}

QVPlayerPoll::~QVPlayerPoll()
{
    idleWatch->unwatch (*this);
    stopTimer();
}

void QVPlayerPoll::add (int intervalMs, Sample sample)
{
    const auto now = juce::Time::getMillisecondCounter();
    // Dating the last sample one interval back makes a new client due on the first tick.
    clients.push_back ({ juce::jmax (1, intervalMs), std::move (sample), now - (juce::uint32) intervalMs });
    wake();
}

int QVPlayerPoll::getWatchIntervalMs() const noexcept
{
    int slowest = 1;

    for (const auto& client : clients)
        slowest = juce::jmax (slowest, client.intervalMs);

    return slowest;
}

void QVPlayerPoll::wake()
{
    const auto now = juce::Time::getMillisecondCounter();
    lastActive = now;
    watching = false;
    schedule (now);
}

bool QVPlayerPoll::tick (juce::uint32 now)
{
    auto active = false;

    for (auto& client : clients)
    {
        // While watching every client is sampled on each (slow) tick.
        if (watching || elapsed (now, client.lastSampled, client.intervalMs - coalesceMs))
        {
            client.lastSampled = now;
            // sample() stands first so that || can't skip it once another client was active.
            active = client.sample() || active;
        }
    }

    if (active)
        lastActive = now;

    // With lastActive at 5000, a tick at 6000 starts watching; an active tick gives a difference
    // of 0 and ends it.
    watching = elapsed (now, lastActive, quietMsBeforeWatching);
    return active;
}

void QVPlayerPoll::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();
    tick (now);
    schedule (now);
}

int QVPlayerPoll::getNextIntervalMs (juce::uint32 now) const noexcept
{
    auto interval = getWatchIntervalMs();

    // Following: wake for the client due first.
    if (! watching)
        for (const auto& client : clients)
            interval = juce::jmin (interval, juce::jmax (1, (int) (client.lastSampled + (juce::uint32) client.intervalMs - now)));

    return interval;
}

void QVPlayerPoll::schedule (juce::uint32 now)
{
    if (clients.empty() || watching)
    {
        stopTimer();

        if (watching)
            idleWatch->watch (*this);
        else
            idleWatch->unwatch (*this);

        return;
    }

    idleWatch->unwatch (*this);

    // Restarting a timer resets its countdown, so an unchanged interval is left running. A stopped
    // timer reports 0, which no interval here equals.
    if (const auto interval = getNextIntervalMs (now); interval != getTimerInterval())
        startTimer (interval);
}
