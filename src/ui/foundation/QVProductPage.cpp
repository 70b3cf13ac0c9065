#include "ui/foundation/QVProductPage.h"

namespace QVProductPage
{
    juce::URL getAddress()
    {
        return juce::URL ("https://www.quorvantelisk.com/download");
    }

    std::function<void (const juce::URL&)>& opener()
    {
        static std::function<void (const juce::URL&)> current = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
        return current;
    }

    void open()
    {
        if (auto& launch = opener())
            launch (getAddress());
    }
}
