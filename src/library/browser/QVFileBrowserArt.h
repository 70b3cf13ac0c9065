#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The file browser's small pictures, drawn once on first use: 100 x 100, dark on a
// transparent background. Message thread.
namespace QVFileBrowserArt
{
    juce::Image getStar (bool filled);   // black: filled, or only its outline
    juce::Image getMoreDots();           // three dots in a row
    juce::Image getNewFolder();          // a folder with a plus sign
    juce::Image getMenuBars();           // three horizontal bars

    // Gives an image button one picture for all states, at opacities 1.0, 0.8 (over) and
    // 0.3 (down), kept in proportion.
    void setButtonImage (juce::ImageButton& button, const juce::Image& image);
}
