#pragma once

#include <juce_graphics/juce_graphics.h>

// What the preset editor and the library screen ask of the window that shows them. The
// plug-in's window sits above the screens and creates them, so they reach it only through
// this; it implements it. Message thread only.
class QVScreenHost
{
public:
    virtual ~QVScreenHost() = default;

    // Back to the player.
    virtual void showMainViewScreen() = 0;

    // The file commands: open, save and save as.
    virtual void showOpenPresetDialog() = 0;
    virtual void savePreset() = 0;
    virtual void savePresetAs() = 0;

    // The current preset's XML in a viewer.
    virtual void showPresetXML() = 0;

    // Brings the window in line with the preset just loaded: its aspect ratio and the
    // user's window scale.
    virtual void updateForCurrentPreset() = 0;

    // Gives the window's content these bounds.
    virtual void setWindowBounds (juce::Rectangle<int> bounds) = 0;
};
