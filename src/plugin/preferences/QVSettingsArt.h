#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small white pictures of the preferences and per-instrument settings dialogs, drawn in
// code on transparent images so that no artwork file travels with the program.
namespace QVSettingsArt
{
    // A cross of round dots, 400 x 400, shown scaled down on the dialogs' close buttons.
    juce::Image createDottedCross();

    // Page icons, 100 x 100 each.
    juce::Image createClipboard();     // general preferences
    juce::Image createGears();         // engine
    juce::Image createMidiSocket();    // main MIDI settings
    juce::Image createVelocityBars();  // velocity
    juce::Image createPressureWave();  // MPE curves

    // The image as a drawable, for a page button.
    std::unique_ptr<juce::Drawable> asDrawable (const juce::Image& image);

    // Gives the close button the dotted cross in every state at full opacity, untinted.
    void makeCloseButton (juce::ImageButton& button);
}
