#pragma once

#include <juce_graphics/juce_graphics.h>

// The widgets' own pictures, white on transparent, compiled into the program. Each call
// returns the same cached image.
namespace QVWidgetImages
{
    juce::Image logo();            // 60 x 57
    juce::Image leftChevron();     // 45 x 84
    juce::Image rightChevron();    // 45 x 84
    juce::Image filledStar();      // 100 x 100
    juce::Image outlinedStar();    // 100 x 100
}
