/*
 * Lets the tests act as the person at the keyboard and as the eye on the screen: fakes key
 * presses, counts key releases as Xlib decodes them, reads a window's pixels and sets the server's
 * key repeat for a scope. Keys, pixels and repeat settings go over one private connection, opened
 * on first use. The release counter instead hooks the connection its caller hands in, and keeps
 * its state in file-level variables that the hook can reach. Without a display, each of these does
 * nothing, and those that return a bool return false.
 */
#include "ui/foundation/QVXServerTestHelpers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <X11/Xutil.h>

#include <cstdint>

namespace
{
    // A connection of the test's own, kept for the run: the keys it fakes go to whichever
    // window has the focus, the toolkit's included.
    Display* testDisplay()
    {
        // Initialised once, so a failed open is remembered as null and not tried again.
        static Display* const display = []
        {
            auto* opened = XOpenDisplay (nullptr);
            int eventBase = 0, errorBase = 0, major = 0, minor = 0;

            if (opened != nullptr && ! XTestQueryExtension (opened, &eventBase, &errorBase, &major, &minor))
            {
                XCloseDisplay (opened);
                return (Display*) nullptr;
            }

            return opened;
        }();

        return display;
    }

    bool fakeKey (char key, bool press)
    {
        auto* display = testDisplay();

        if (display == nullptr)
            return false;

        // Xlib looks keys up by name. A letter or digit is its own name ("a", "7"), but the
        // semicolon's name is a word, so it gets its symbol directly below.
        const char name[] = { key, 0 };
        auto symbol = XStringToKeysym (name);

        if (key == ';')
            symbol = XK_semicolon;

        const auto code = XKeysymToKeycode (display, symbol);

        // Zero means that no key of the current keyboard mapping carries the symbol.
        if (code == 0)
            return false;

        XTestFakeKeyEvent (display, code, press ? True : False, CurrentTime);
        // Waits until the server has handled the key, so a caller's next step comes after it.
        XSync (display, False);
        return true;
    }
}

namespace
{
    // The counter's state: Xlib calls the converter with no context of its own.
    using WireToEvent = Bool (*) (Display*, XEvent*, xEvent*);
    // Also marks that a counter is installed: it is non-null only while one lives.
    WireToEvent previousConverter = nullptr;
    unsigned watchedKeycode = 0;
    int releasesSeen = 0;

    Bool countingConverter (Display* display, XEvent* event, xEvent* wire)
    {
        // The original converter fills in the event, so the type and keycode can be read only
        // after it has succeeded.
        const auto result = previousConverter != nullptr ? previousConverter (display, event, wire) : False;

        if (result && event->type == KeyRelease && event->xkey.keycode == watchedKeycode)
            ++releasesSeen;

        return result;
    }
}

namespace qvtest
{
    ScopedKeyReleaseCounter::ScopedKeyReleaseCounter (void* displayToWatch, char key)
    {
        auto* watched = static_cast<Display*> (displayToWatch);

        // Leaves `display` null, so the destructor of a counter that was never installed does not
        // take out another one's hook.
        if (watched == nullptr || previousConverter != nullptr)
            return;

        const char name[] = { key, 0 };
        display = watched;
        releasesSeen = 0;

        XLockDisplay (watched);
        // Set before the hook goes in, so that the first release converted is already compared
        // with the right key.
        watchedKeycode = XKeysymToKeycode (watched, XStringToKeysym (name));
        previousConverter = XESetWireToEvent (watched, KeyRelease, countingConverter);
        XUnlockDisplay (watched);
    }

    ScopedKeyReleaseCounter::~ScopedKeyReleaseCounter()
    {
        if (display == nullptr)
            return;

        auto* watched = static_cast<Display*> (display);
        XLockDisplay (watched);
        XESetWireToEvent (watched, KeyRelease, previousConverter);
        XUnlockDisplay (watched);
        previousConverter = nullptr;
    }

    int ScopedKeyReleaseCounter::getCount() const
    {
        return releasesSeen;
    }

    bool grabWindowPixels (void* nativeWindowHandle, int width, int height, std::vector<std::uint32_t>& pixels)
    {
        auto* display = testDisplay();

        if (display == nullptr || nativeWindowHandle == nullptr || width <= 0 || height <= 0)
            return false;

        auto* image = XGetImage (display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindowHandle), 0, 0,
                                 (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return false;

        pixels.resize ((size_t) width * (size_t) height);

        // The low 24 bits are kept and the alpha is set to opaque: 0x00123456 becomes 0xff123456.
        // With a width of 200, the pixel at x = 3, y = 2 lands at index 403.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u | (std::uint32_t) (XGetPixel (image, x, y) & 0xffffffu);

        XDestroyImage (image);
        return true;
    }

    bool pressKey (char key)   { return fakeKey (key, true); }
    bool releaseKey (char key) { return fakeKey (key, false); }

    ScopedServerKeyRepeat::ScopedServerKeyRepeat (unsigned delayMs, unsigned intervalMs)
    {
        auto* display = testDisplay();

        if (display == nullptr)
            return;

        XKeyboardState state {};
        XGetKeyboardControl (display, &state);
        // Read before repeat is switched on below, or the old mode would be lost.
        wasOn = state.global_auto_repeat == AutoRepeatModeOn;

        changed = XkbGetAutoRepeatRate (display, XkbUseCoreKbd, &previousDelay, &previousInterval);
        XkbSetAutoRepeatRate (display, XkbUseCoreKbd, delayMs, intervalMs);
        XAutoRepeatOn (display);
        XSync (display, False);
    }

    ScopedServerKeyRepeat::~ScopedServerKeyRepeat()
    {
        auto* display = testDisplay();

        if (display == nullptr)
            return;

        // The rate is put back only if it could be read; otherwise the saved values are just their
        // initial zeros.
        if (changed)
            XkbSetAutoRepeatRate (display, XkbUseCoreKbd, previousDelay, previousInterval);

        if (! wasOn)
            XAutoRepeatOff (display);

        // Xlib buffers requests: without this, the restored settings could wait for the
        // connection's next use.
        XSync (display, False);
    }
}
