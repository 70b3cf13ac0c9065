#pragma once

// Paces a message-thread timer that drains what the audio thread hands over (binding writes,
// learned controllers, retired play states). While work keeps arriving it ticks at the fast
// interval, so a knob turned from MIDI follows at once; after a quiet second it slows down, so
// an idle player does not wake the message loop a hundred times a second for nothing.
// Message thread only.
class QVDrainPace
{
public:
    static constexpr int busyIntervalMs = 10;
    static constexpr int idleIntervalMs = 50;
    static constexpr int quietTicksBeforeIdle = 100;

    // The interval the timer should run at after a tick that did or did not find work.
    int afterTick (bool foundWork) noexcept
    {
        quietTicks = foundWork ? 0 : (quietTicks < quietTicksBeforeIdle ? quietTicks + 1 : quietTicks);
        return getInterval();
    }

    // Work is about to be handed over (an edit on the message thread): be fast again.
    int wake() noexcept
    {
        quietTicks = 0;
        return getInterval();
    }

    int getInterval() const noexcept  { return quietTicks >= quietTicksBeforeIdle ? idleIntervalMs : busyIntervalMs; }

private:
    int quietTicks = 0;
};
