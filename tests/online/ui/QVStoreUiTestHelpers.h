#pragma once

#include "online/QVOnlineTestHelpers.h"
#include "online/QVStoreProduct.h"
#include "ui/foundation/QVWebPageLauncher.h"

#include <memory>

namespace qvtest
{
    // A catalogue product with the fields the store pages show.
    inline std::shared_ptr<QVStoreProduct> storeProduct (const juce::String& id, const juce::String& title,
                                                         const juce::String& publisher = "Publisher", const juce::String& price = "$10.00")
    {
        auto product = std::make_shared<QVStoreProduct>();
        product->id = id;
        product->title = title;
        product->publisherName = publisher;
        product->price = price;
        product->version = QVVersion (1, 0, 0);
        return product;
    }

    // Marks the product installed at the version.
    inline void installAt (QVStoreProduct& product, QVVersion installed)
    {
        QVSampleLibraryRecord library;
        library.name = product.title;
        library.product_id = product.id;
        library.version = installed;
        product.installedLibraries = { library };
        product.downloadedVersion = installed;
    }

    // Records the addresses the program would open in the browser instead of opening them.
    class LaunchedPages
    {
    public:
        LaunchedPages()
        {
            saved = QVWebPageLauncher::launcher();
            QVWebPageLauncher::launcher() = [this] (const juce::URL& url) { pages.add (juce::URL::removeEscapeChars (url.toString (true))); };
        }

        ~LaunchedPages()  { QVWebPageLauncher::launcher() = saved; }

        juce::StringArray pages;

    private:
        std::function<void (const juce::URL&)> saved;
    };
}
