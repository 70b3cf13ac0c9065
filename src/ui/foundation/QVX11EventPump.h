#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Hands the windows the X events that Xlib has already read from the display connection but
// nobody has taken yet.
//
// The toolkit reads the connection when its socket becomes readable. Any other call that asks
// the X server something on the message thread (an open pop-up menu asks for the pointer 20
// times a second, painting reads window properties) may read waiting events along with its
// answer and leave them in Xlib's queue; the socket is then empty, so nothing looks at the queue
// until the next byte arrives. On a quiet desktop a click or a key then waits for the next mouse
// move, or for good: a menu keeps its item highlighted after the click, a Return never reaches
// it, a button's press arrives without its release. The pump passes such events on.
//
// It looks on every refresh of the given window, which the toolkit runs anyway to paint (the
// display's refresh rate, 100 times a second without one): a waiting event is late by at most
// one refresh, and an idle player is not woken once more for it. The same connection serves
// every window of the process, so one window's refresh covers its menus and dialogs too.
//
// Message thread only. Without an X display, or while the window is not on the screen, it does
// nothing.
class QVX11EventPump
{
public:
    explicit QVX11EventPump (juce::Component& window);

    // Hands every event waiting in Xlib's queue to the windows; returns how many were waiting
    // (0 without an X display).
    static int passOnWaitingEvents();

private:
    juce::VBlankAttachment refresh;
};
