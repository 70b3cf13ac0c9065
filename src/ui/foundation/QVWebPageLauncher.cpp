/*
 * Sends non-empty web addresses through one replaceable function, kept for the whole run; open()
 * also does nothing if that function is empty.
 */
#include "ui/foundation/QVWebPageLauncher.h"

namespace QVWebPageLauncher
{
    std::function<void (const juce::URL&)>& launcher()
    {
        static std::function<void (const juce::URL&)> current = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
        return current;
    }

    void open (const juce::URL& address)
    {
        if (address.isEmpty())
            return;

        if (auto& launch = launcher())
            launch (address);
    }
}
