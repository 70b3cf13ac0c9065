#pragma once

#include <juce_core/juce_core.h>

// Whether an X display can be reached, asked before any window is made: without one the
// windowing layer cannot start, and the user should read why rather than see a crash.
// The X client library is loaded at run time, as the windowing layer itself does.
struct QVDisplayProbe
{
    // True when a connection to the display that DISPLAY names (or the given one) opens.
    static bool canConnect (const juce::String& displayName = {});
};
