#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The program's product page, which every "Download" button opens in the web browser.
namespace QVProductPage
{
    juce::URL getAddress();

    // Opens the page through the current opener.
    void open();

    // What open() does with the address; by default the desktop's web browser. Tests put a
    // recorder here so that no browser starts. Message thread only.
    std::function<void (const juce::URL&)>& opener();
}
