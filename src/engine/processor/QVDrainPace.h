#pragma once

#include "shared/QVIdleWatch.h"

#include <juce_events/juce_events.h>

// Paces a message-thread timer that drains what the audio thread hands over (binding writes,
// learned controllers, retired play states). While work keeps arriving the timer ticks at the
// fast interval, so a knob turned from MIDI follows at once; after a quiet second it stops and
// the process's one idle watch looks instead, so an idle player does not wake the message
// loop for every drain. The first work found there (or a wake) starts the fast timer again.
// The pace belongs to the drain whose timer it paces and must not outlive it.
// Message thread only.
class QVDrainPace
{
public:
    static constexpr int busyIntervalMs = 10;
    static constexpr int quietTicksBeforeIdle = 100;

    QVDrainPace() = default;
    ~QVDrainPace()  { release(); }

    // The drain starts following at the fast interval.
    void start (juce::Timer& timer)  { wake (timer); }

    // At the end of each tick of the drain's timer (its own or the watch's), with whether it
    // found work.
    void afterTick (bool foundWork, juce::Timer& timer)
    {
        if (foundWork)
        {
            wake (timer);
            return;
        }

        if (quietTicks < quietTicksBeforeIdle)
            ++quietTicks;

        if (quietTicks >= quietTicksBeforeIdle && watchedTimer == nullptr)
        {
            timer.stopTimer();
            watchedTimer = &timer;
            idleWatch->watch (timer);
        }
    }

    // Work is about to be handed over (an edit on the message thread): be fast again.
    void wake (juce::Timer& timer)
    {
        quietTicks = 0;
        release();

        if (timer.getTimerInterval() != busyIntervalMs)
            timer.startTimer (busyIntervalMs);
    }

    // The drain stops for good (it is going away).
    void stop (juce::Timer& timer)
    {
        release();
        timer.stopTimer();
    }

    // Whether the idle watch looks for the drain (its own timer is stopped).
    bool isIdle() const noexcept  { return watchedTimer != nullptr; }

private:
    void release()
    {
        if (watchedTimer != nullptr)
            idleWatch->unwatch (*watchedTimer);

        watchedTimer = nullptr;
    }

    int quietTicks = 0;
    juce::Timer* watchedTimer = nullptr;
    juce::SharedResourcePointer<QVIdleWatch> idleWatch;
};
