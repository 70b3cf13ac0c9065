// Xlib's calls on the toolkit's own display connection need the toolkit's X declarations,
// which come only with this switch set before its headers. Xlib's macros keep this file out
// of unity batches.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

// Before Xlib, whose macros (None, Bool, ...) would rename Google Test's names.
#include <gtest/gtest.h>

#include "ui/foundation/QVX11EventPump.h"

#include "QVMessagePump.h"
#include "ui/foundation/QVDisplayTestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    // The toolkit's headers undefine Xlib's KeyPress for their own class of that name.
    constexpr int xKeyPress = 2, xKeyRelease = 3;

    struct ReturnCounter : juce::Component
    {
        bool keyPressed (const juce::KeyPress& key) override
        {
            if (key.getKeyCode() == juce::KeyPress::returnKey)
                ++returns;

            return true;
        }

        int returns = 0;
    };

    ::Display* toolkitDisplay()
    {
        return juce::XWindowSystem::getInstance()->getDisplay();
    }

    // A Return for the window that Xlib has read but nobody has taken, the socket empty behind
    // it: the key goes to the window, and a round trip to the server reads it in while waiting
    // for the answer, as an open menu's pointer query does. The toolkit's reader of the
    // connection is not woken for it.
    void leaveReturnInXlibsQueue (juce::Component& window)
    {
        auto* display = toolkitDisplay();
        const auto handle = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();

        XEvent event {};
        event.xkey.display = display;
        event.xkey.window = handle;
        event.xkey.root = DefaultRootWindow (display);
        event.xkey.time = CurrentTime;
        event.xkey.same_screen = True;
        event.xkey.keycode = XKeysymToKeycode (display, XK_Return);

        for (auto type : { xKeyPress, xKeyRelease })
        {
            event.xkey.type = type;
            XSendEvent (display, handle, False, type == xKeyPress ? KeyPressMask : KeyReleaseMask, &event);
        }

        XSync (display, False);
    }
}

TEST (QVX11EventPump, AKeyXlibReadAheadReachesTheWindow)
{
    qvtest::skipTestWithoutDisplay();

    ReturnCounter window;
    window.setWantsKeyboardFocus (true);
    window.setBounds (50, 50, 200, 100);
    window.addToDesktop (0);
    window.setVisible (true);
    window.grabKeyboardFocus();
    ASSERT_TRUE (qvtest::pumpUntil ([&window] { return window.isShowing(); }));

    // What the window's first showing brought is taken first.
    QVX11EventPump::passOnWaitingEvents();
    qvtest::dispatchPosted();

    // Taken at the next look, in the same call.
    leaveReturnInXlibsQueue (window);
    EXPECT_GT (XEventsQueued (toolkitDisplay(), QueuedAlready), 0);
    EXPECT_EQ (window.returns, 0);
    EXPECT_GE (QVX11EventPump::passOnWaitingEvents(), 2);
    EXPECT_EQ (window.returns, 1);
    EXPECT_EQ (XEventsQueued (toolkitDisplay(), QueuedAlready), 0);

    // A pump on the window takes one at the window's next refresh, with nothing else happening
    // on the display (without it, the key would wait for the next event from the server). It is
    // made while the window is off the screen, as the editor's is: it starts looking once the
    // window is shown.
    window.removeFromDesktop();
    {
        QVX11EventPump pump { window };
        window.addToDesktop (0);
        window.grabKeyboardFocus();
        ASSERT_TRUE (qvtest::pumpUntil ([&window] { return window.isShowing() && window.hasKeyboardFocus (false); }));
        QVX11EventPump::passOnWaitingEvents();
        qvtest::dispatchPosted();

        leaveReturnInXlibsQueue (window);
        EXPECT_TRUE (qvtest::pumpUntil ([&window] { return window.returns == 2; }));
    }

    window.removeFromDesktop();
}
