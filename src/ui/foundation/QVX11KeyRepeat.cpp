// JUCE declares its X window system (the display connection) only with this switch set before
// its headers. Xlib's macros (KeyPress, Status, None, ...) would rename names in the files
// after this one in a batch, so the unity build compiles this file alone.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "ui/foundation/QVX11KeyRepeat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <dlfcn.h>
#endif

namespace QVX11KeyRepeat
{
    bool reportHeldKeysAsHeld()
    {
       #if JUCE_LINUX || JUCE_BSD
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
            return false;

        auto* display = windowSystem->getDisplay();

        static ::Display* askedFor = nullptr;
        static bool granted = false;

        if (askedFor == display)
            return granted;

        // The toolkit loads Xlib at run time and knows no call for this; the library it loaded
        // has it.
        using SetDetectableAutoRepeat = int (*) (::Display*, int, int*);
        SetDetectableAutoRepeat setDetectable = nullptr;

        if (auto* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        {
            setDetectable = reinterpret_cast<SetDetectableAutoRepeat> (dlsym (library, "XkbSetDetectableAutoRepeat"));
            dlclose (library);
        }

        int supported = 0;

        if (setDetectable != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            setDetectable (display, 1, &supported);
        }

        askedFor = display;
        granted = supported != 0;
        return granted;
       #else
        return false;
       #endif
    }
}
