/*
 * Paints single list rows for the choose dialogs. Both public functions only pick colours and a
 * font scaled to the row height, then leave the drawing to paintRow, which keeps no state between
 * calls.
 */
#include "library/browser/QVChooseListArt.h"

namespace
{
    void paintRow (juce::Graphics& g, const juce::String& text, int indent, int width, int height, juce::Colour background,
                   juce::Colour textColour, const juce::Font& font)
    {
        g.fillAll (background);
        g.setColour (textColour);
        g.setFont (font);
        // The indent is taken off the width so the text box ends at the row's edge: 300 wide with
        // indent 29 leaves 271.
        g.drawText (text, indent, 0, width - indent, height, juce::Justification::centredLeft, true);
    }
}

namespace QVChooseListArt
{
    void paintEntry (juce::Graphics& g, const juce::String& text, int indent, int width, int height, bool selected)
    {
        paintRow (g, text, indent, width, height, juce::Colour (selected ? selectedRowColour : rowColour), juce::Colours::white,
                  juce::Font ((float) height * 0.7f));
    }

    void paintMenu (juce::Graphics& g, const juce::String& text, int indent, int width, int height)
    {
        paintRow (g, text, indent, width, height, juce::Colour (menuRowColour), juce::Colours::white.withAlpha (0.7f),
                  juce::Font ((float) height * 0.65f, juce::Font::bold));
    }
}
