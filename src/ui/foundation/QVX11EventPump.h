#pragma once

#include <juce_events/juce_events.h>

// Hands the windows the X events that Xlib has already read from the display connection but
// nobody has taken yet.
//
// The toolkit reads the connection when its socket becomes readable. Any other call that asks
// the X server something on the message thread (an open pop-up menu asks for the pointer 20
// times a second, painting reads window properties) may read waiting events along with its
// answer and leave them in Xlib's queue; the socket is then empty, so nothing looks at the queue
// until the next byte arrives. On a quiet desktop a click or a key then waits for the next mouse
// move, or for good: a menu keeps its item highlighted after the click, a Return never reaches
// it, a button's press arrives without its release. A short timer passes such events on.
//
// Message thread only. Without an X display it does nothing.
class QVX11EventPump : private juce::Timer
{
public:
    // Looks every `intervalMs` milliseconds; a waiting event is late by at most that much.
    explicit QVX11EventPump (int intervalMs = 20);
    ~QVX11EventPump() override;

    // Hands every event waiting in Xlib's queue to the windows; returns how many were waiting
    // (0 without an X display).
    static int passOnWaitingEvents();

private:
    void timerCallback() override;
};
