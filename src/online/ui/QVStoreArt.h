#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The store pages' own pictures, drawn in code once and shared: the tile badges, the
// picture a tile shows while its cover loads, and the icons of the store's buttons.
// Message thread only.
namespace QVStoreArt
{
    // 200 x 200 RGB: #EEEEEE with a 2-pixel #CCCCCC frame and "Loading..." in #999999.
    juce::Image getLoadingPlaceholder();

    // White on transparent: an arrow into a tray (100 x 100), two circling arrows
    // (256 x 256), a tick in a circle (100 x 100).
    juce::Image getDownloadBadge();
    juce::Image getUpdateBadge();
    juce::Image getInstalledBadge();

    // The catalogue's refresh icon, 60 x 60, grey.
    juce::Image getRefreshIcon();

    // Three dots in a row, 100 x 100, grey.
    juce::Image getOptionsIcon();

    // A left-pointing arrow made of dots, 46 x 36, dark.
    juce::Image getBackArrow();

    // An X made of dots, 400 x 400; drawn through its alpha in #555555.
    juce::Image getCloseIcon();

    // Gives an image button one image for all three states, scaled to fit with its
    // proportions kept and a transparent overlay.
    void setButtonImage (juce::ImageButton& button, const juce::Image& image, float normalOpacity = 1.0f,
                         float overOpacity = 1.0f, float downOpacity = 1.0f);
}
