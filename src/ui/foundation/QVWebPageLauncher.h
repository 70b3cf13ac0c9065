#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The one way the program opens a web page in the desktop's browser. Tests put a recorder
// in its place so that no browser starts and they can see the address. Message thread only.
namespace QVWebPageLauncher
{
    // Opens the address through the current launcher; an empty address opens nothing.
    void open (const juce::URL& address);

    // What open() does; by default the desktop's web browser.
    std::function<void (const juce::URL&)>& launcher();
}
