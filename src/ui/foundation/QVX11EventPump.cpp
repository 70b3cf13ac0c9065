// JUCE declares its X window system (the display connection, Xlib's functions) only with this
// switch set before its headers. Xlib's macros (KeyPress, Status, None, ...) would rename names
// in the files after this one in a batch, so the unity build compiles this file alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/foundation/QVX11EventPump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

QVX11EventPump::QVX11EventPump (juce::Component& window)
    : refresh (&window, [] { passOnWaitingEvents(); })
{
}

int QVX11EventPump::passOnWaitingEvents()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return 0;

    auto* display = windowSystem->getDisplay();
    int waiting = 0, connection = -1;

    {
        // Looks only at what Xlib holds already: no request goes to the server.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        waiting = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    // The toolkit's own reader of the connection, as if its socket had woken it: it takes every
    // queued event and gives each to its window.
    if (waiting > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);

    return waiting;
   #else
    return 0;
   #endif
}
