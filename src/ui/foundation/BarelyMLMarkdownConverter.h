#pragma once

#include <juce_core/juce_core.h>

// Turns Markdown (CommonMark, parsed by md4c) into the markup BarelyMLDisplay shows: an XML
// document whose root is "markup". Blocks: "p", "h" (attribute "level"), "ul", "ol"
// (attribute "start"), "li", "quote", "pre", "hr". Runs inside blocks: "b", "i", "c" (code),
// "a" (attribute "href"), "img" (attribute "src"; its text is the description) and "br".
// Raw HTML is never interpreted: md4c is told to read it as text, so it shows as written.
class BarelyMLMarkdownConverter
{
public:
    static juce::String convert (const juce::String& markdown);

    // The markup document itself, for callers that walk it.
    static std::unique_ptr<juce::XmlElement> convertToElement (const juce::String& markdown);

    // The character an HTML entity reference stands for ("&amp;", "&#233;", "&#x263A;"); the
    // reference unchanged when it is not one this converter knows.
    static juce::String decodeEntity (const juce::String& entity);
};
