#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Writes a value tree as XML text, byte for byte as JUCE writes the element tree the value
// tree makes (ValueTree::createXml, then XmlElement::writeTo with the same format), in time
// proportional to the tree's size. JUCE's road looks up every attribute it adds among the
// ones the element already holds, and removes one by searching from the first: a zone of
// 100,000 attributes took close to a minute to save, an element of 50,000 run-time
// attributes among 50,000 others minutes to strip. Any thread.
class QVPresetXmlWriter
{
public:
    struct Options
    {
        juce::XmlElement::TextFormat format;

        // The root element's tag; empty: the tree's own type.
        juce::String rootTagName;

        // Attributes whose names begin with "_" (run-time facts and host state) are left out
        // of the elements down to this depth (0: the root only); below 0, none is.
        int hostStateStripDepth = -1;
    };

    static void write (const juce::ValueTree& tree, juce::OutputStream& out, const Options& options);
    static juce::String toString (const juce::ValueTree& tree, const Options& options);
};
