#include "shared/QVIdleWatch.h"

#include <algorithm>

QVIdleWatch::~QVIdleWatch()
{
    stopTimer();
}

void QVIdleWatch::watch (juce::Timer& timer)
{
    const std::lock_guard<std::mutex> guard (lock);

    if (std::find (watched.begin(), watched.end(), &timer) != watched.end())
        return;

    watched.push_back (&timer);

    if (! isTimerRunning())
        startTimer (intervalMs);
}

void QVIdleWatch::unwatch (juce::Timer& timer)
{
    const std::lock_guard<std::mutex> guard (lock);
    watched.erase (std::remove (watched.begin(), watched.end(), &timer), watched.end());

    if (watched.empty())
        stopTimer();
}

bool QVIdleWatch::isWatching (const juce::Timer& timer) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return std::find (watched.begin(), watched.end(), &timer) != watched.end();
}

int QVIdleWatch::getNumWatched() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) watched.size();
}

void QVIdleWatch::refreshed()
{
    const auto now = juce::Time::getMillisecondCounter();
    lastRefreshMs = now;
    refreshesSeen = true;

    // Nothing handed over: the watch's timer runs exactly while something is.
    if (! isTimerRunning())
        return;

    if (getTimerInterval() != refreshCheckMs)
        startTimer (refreshCheckMs);

    if (now - lastLookMs >= (juce::uint32) intervalMs)
        tick();
}

void QVIdleWatch::timerCallback()
{
    // Refreshes look while they come; when they stop (the window closed), the watch looks
    // on its own again.
    if (refreshesSeen && juce::Time::getMillisecondCounter() - lastRefreshMs < (juce::uint32) (2 * intervalMs))
        return;

    refreshesSeen = false;

    if (getTimerInterval() != intervalMs)
        startTimer (intervalMs);

    tick();
}

void QVIdleWatch::tick()
{
    lastLookMs = juce::Time::getMillisecondCounter();

    std::vector<juce::Timer*> toLook;

    {
        const std::lock_guard<std::mutex> guard (lock);
        toLook = watched;
    }

    // A callback may take itself (or, going away, another) off the list: each is called
    // only while it is still on it.
    for (auto* timer : toLook)
        if (isWatching (*timer))
            timer->timerCallback();
}
