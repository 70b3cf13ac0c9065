#pragma once

#include <juce_graphics/juce_graphics.h>

// The preset editor's text fonts: the font set's regular or bold cut at a pixel height
// (JUCE's default font when the set is unavailable).
juce::Font makeEditorTextFont (bool bold, float height);
