/*
 * Sends one fixed address through QVWebPageLauncher and exposes that launcher by reference, so
 * assigning to opener() changes it for other users too.
 */
#include "ui/foundation/QVProductPage.h"

#include "ui/foundation/QVWebPageLauncher.h"

namespace QVProductPage
{
    juce::URL getAddress()
    {
        return juce::URL ("https://www.quorvantelisk.com/download");
    }

    std::function<void (const juce::URL&)>& opener()
    {
        return QVWebPageLauncher::launcher();
    }

    void open()
    {
        QVWebPageLauncher::open (getAddress());
    }
}
