// Window-manager atoms for tests that put components on the desktop of a bare X server, and
// whether there is a display at all (qvtest::hasDisplay).
//
// JUCE looks these atoms up only if they already exist, once, when it first talks to the
// display, and later sets window properties with them unchecked. A fresh Xvfb has no window
// manager, so none of them exist: JUCE's first window then fails with BadAtom and Xlib ends
// the process. Interning them before main, on a connection kept open for the whole run (so
// the server does not reset and forget them), gives every test a working desktop.
// Xlib is kept in this file alone: its macros clash with JUCE's names.

#include "ui/foundation/QVDisplayTestHelpers.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace
{
    struct WindowManagerAtoms
    {
        WindowManagerAtoms()
        {
            // A run asked to start again on a display of its own leaves the one it was given
            // alone (see qvtest::runAgainOnOwnDisplayWhenAsked).
            if (std::getenv ("DISPLAY") == nullptr || std::getenv ("QV_TEST_OWN_DISPLAY") != nullptr)
                return;

            display = XOpenDisplay (nullptr);

            if (display == nullptr)
                return;

            const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                    "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                    "_NET_WM_STATE_HIDDEN" };

            for (auto* name : names)
                XInternAtom (display, name, False);

            XSync (display, False);
        }

        Display* display = nullptr;
    };

    const WindowManagerAtoms atoms;
}

namespace qvtest
{
    bool hasDisplay()
    {
        return atoms.display != nullptr;
    }
}
