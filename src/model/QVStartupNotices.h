#pragma once

#include <juce_core/juce_core.h>

// Problems met while the program starts, before it has a window to say them in (a settings
// file that could not be read, a library database held by another program): kept here
// until the window shows them, once. Any thread.
namespace QVStartupNotices
{
    void add (const juce::String& text);

    // The notices kept so far, oldest first; they are forgotten.
    juce::StringArray take();
}
