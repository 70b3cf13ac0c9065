#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Painting components into images for checks of exact pixels. Every image is also written
// as a PNG into "ui-snapshots" beside the test binary, for a person to look at.
namespace qvtest
{
    juce::File snapshotFolder();

    // The component painted at scale 1 into an ARGB image (transparent where it paints
    // nothing), saved as <name>.png.
    juce::Image snapshot (juce::Component& component, const juce::String& name);

    // An ARGB image of the given size, transparent, painted by the function and saved.
    juce::Image paintImage (int width, int height, const juce::String& name, const std::function<void (juce::Graphics&)>& paint);

    void savePng (const juce::Image& image, const juce::String& name);

    // The smallest rectangle holding every pixel whose alpha is above the threshold; empty
    // when there is none.
    juce::Rectangle<int> paintedBounds (const juce::Image& image, juce::Rectangle<int> within = {}, int alphaThreshold = 0);

    // Whether some pixel in the area has exactly this colour.
    bool containsColour (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> within = {});

    // Whether some pixel in the area has this colour within the difference per channel.
    bool containsColourNear (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> within, int tolerance);

    // The pixel as 0xAARRGGBB (not premultiplied).
    juce::uint32 argbAt (const juce::Image& image, int x, int y);

    // Colours equal within the given difference per channel, alpha included (rounding when
    // JUCE stores a translucent colour premultiplied).
    bool nearlyEqual (juce::Colour a, juce::Colour b, int tolerance = 1);
}
