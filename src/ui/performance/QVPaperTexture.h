#pragma once

#include <juce_graphics/juce_graphics.h>

// The window's background: a light grey paper texture, generated rather than stored. Soft
// blotches at three sizes, a fine grain and faint fibres over a warm light grey; the same
// seed always gives the same picture. Message thread.
namespace QVPaperTexture
{
    // The size the editor's picture is made at; it is scaled to fill the window.
    constexpr int defaultWidth = 1334;
    constexpr int defaultHeight = 750;

    // A new picture of that size.
    juce::Image generate (int width, int height, juce::uint32 seed);

    // The editor's picture (default size), made on first use and kept in JUCE's image cache.
    juce::Image get();
}
