/*
 * Opens an X connection through the run-time loaded client library and closes it again at once; a
 * missing library or function counts as no reachable display.
 */
#include "app/QVDisplayProbe.h"

#include <dlfcn.h>

bool QVDisplayProbe::canConnect (const juce::String& displayName)
{
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    // The unversioned name is the second try, for systems without the versioned one.
    if (library == nullptr)
        library = ::dlopen ("libX11.so", RTLD_LAZY | RTLD_LOCAL);

    if (library == nullptr)
        return false;

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);

    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (library, "XOpenDisplay"));
    const auto close = reinterpret_cast<CloseDisplay> (::dlsym (library, "XCloseDisplay"));
    auto reachable = false;

    if (open != nullptr && close != nullptr)
    {
        // A null name makes Xlib read DISPLAY itself.
        if (auto* display = open (displayName.isEmpty() ? nullptr : displayName.toRawUTF8()))
        {
            reachable = true;
            close (display);
        }
    }

    // The library stays loaded: the windowing layer loads it next anyway.
    return reachable;
}
