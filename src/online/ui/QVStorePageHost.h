#pragma once

#include <juce_core/juce_core.h>

// What the store page and a product's dialog ask of the library screen that shows them.
// The library screen sits above the store pages and creates them, so they reach it only
// through this; it implements it. Message thread only.
class QVStorePageHost
{
public:
    virtual ~QVStorePageHost() = default;

    // Refills the store tile showing the product, if the page shown has one.
    virtual void refreshStoreTile (const juce::String& productId) = 0;

    // Back to the player.
    virtual void showMainViewScreen() = 0;
};
