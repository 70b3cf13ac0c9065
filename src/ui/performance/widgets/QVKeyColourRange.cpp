/*
 * Keeps a parsed copy of one element's attributes, so that asking for a note or colour parses no
 * text. The constructor and the change callback both go through read, which gives an absent
 * attribute the same default in either case.
 */
#include "ui/performance/widgets/QVKeyColourRange.h"

#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"

QVKeyColourRange::QVKeyColourRange (juce::ValueTree colourElement)
    : element (std::move (colourElement))
{
    for (const auto& property : { QVIdentifiers::loNote, QVIdentifiers::hiNote, QVIdentifiers::color, QVIdentifiers::enabled })
        read (property);

    element.addListener (this);
}

QVKeyColourRange::~QVKeyColourRange()
{
    element.removeListener (this);
}

void QVKeyColourRange::read (const juce::Identifier& property)
{
    // An absent note reaches the parser as the text "-1".
    if (property == QVIdentifiers::loNote)
        lowestNote = parseNoteValue (element.getProperty (property, -1).toString());
    else if (property == QVIdentifiers::hiNote)
        highestNote = parseNoteValue (element.getProperty (property, -1).toString());
    else if (property == QVIdentifiers::color)
    {
        const auto text = element.getProperty (property, noColourText).toString();
        // The marker text and an absent colour both end as transparent white, without going
        // through the parser.
        colour = text == noColourText ? juce::Colour (0x00ffffffu) : juce::Colour (parseColourString (text));
    }
    else if (property == QVIdentifiers::enabled)
        enabled = (bool) element.getProperty (property, true);
}

void QVKeyColourRange::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes in child nodes are reported here too and are ignored.
    if (tree == element)
        read (property);
}
