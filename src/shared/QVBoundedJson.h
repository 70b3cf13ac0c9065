#pragma once

#include <juce_core/juce_core.h>

// Every JSON document from outside (the store's replies, the versions document, what the
// store once sent and the database kept) is read through here. JUCE's parser recurses once
// per level of nesting, so a document of a hundred thousand "[" ends the program on a
// stack overflow: the text is measured and its nesting counted before it is parsed.
namespace QVBoundedJson
{
    // Deeper than any document the program reads (a catalogue nests three levels).
    inline constexpr int maxDepth = 64;

    // Parses the text into result. False, with result void and the reason in failure,
    // when the text is longer than maxBytes in UTF-8 ("is larger than 1 MB"), nests arrays
    // and objects deeper than depthLimit ("nests deeper than 64 levels") or is not JSON
    // ("is not valid JSON: " and the parser's message). Any thread.
    bool parse (const juce::String& text, juce::int64 maxBytes, juce::var& result, juce::String& failure,
                int depthLimit = maxDepth);

    // The deepest nesting of arrays and objects in the text, counted outside strings; it
    // stops counting once past the limit and returns limit + 1.
    int measureDepth (const juce::String& text, int limit);
}
