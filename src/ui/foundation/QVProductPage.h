#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The program's product page, which every "Download" button opens in the web browser.
namespace QVProductPage
{
    juce::URL getAddress();

    // Opens the page through the current opener.
    void open();

    // What open() does with the address: the program's one web-page launcher
    // (QVWebPageLauncher). Message thread only.
    std::function<void (const juce::URL&)>& opener();
}
