#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rows of the choose dialogs' lists: a dark bar, blue while selected, with one line of
// text from the indent to the row's end, shortened with an ellipsis when too long.
namespace QVChooseListArt
{
    constexpr juce::uint32 selectedRowColour = 0xff1a3366, rowColour = 0xff333333, menuRowColour = 0xff1f1f1f;

    // An entry: white text at 0.7 of the row height.
    void paintEntry (juce::Graphics& g, const juce::String& text, int indent, int width, int height, bool selected);

    // A menu heading: white at 0.7 opacity, bold at 0.65 of the row height, on the menu colour.
    void paintMenu (juce::Graphics& g, const juce::String& text, int indent, int width, int height);
}
