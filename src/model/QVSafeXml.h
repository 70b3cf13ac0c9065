#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Parsing XML that came from outside the program (presets, host states, library
// information files). JUCE's parser and everything that walks its result (value trees,
// the writer) recurse once per level of nesting, so a document nested tens of thousands
// deep would overflow the stack: the depth is measured first, without recursion, and a
// document deeper than any of ours could be is refused. Document type declarations are
// refused too: none of our documents has one, and the parser would expand the entities
// they declare (recursively, and from other files).
namespace QVSafeXml
{
    // Far deeper than any preset, state or library menu, far shallower than the stack.
    inline constexpr int maxDepth = 256;

    // Far more elements than a preset of thousands of zones has; each costs memory twice
    // over (the parsed element and the value tree made from it).
    inline constexpr int maxElements = 500000;

    // What a scan of the text finds without parsing (and without recursing): the deepest
    // nesting of elements (a self-closing element counts as a level), the number of
    // elements, and whether a document type is declared.
    struct Shape
    {
        int depth = 0;
        int elements = 0;
        bool declaresDocumentType = false;
    };

    Shape measure (const juce::String& text);

    // Text from outside as a string that is safe to walk: UTF-16 with a byte-order mark,
    // else UTF-8 when it is valid, else one character per byte (Windows code page).
    juce::String decodeText (const void* data, size_t size);

    // The document element, or null with the reason: "its elements are nested more than
    // 256 deep", "it has more than 500000 elements", "it declares a document type", or the
    // parser's own description of what is wrong.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& reason);

    // Reads the file (a regular file of at most maxBytes) and parses it. The reason says
    // what is wrong with the file or its text.
    std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, juce::int64 maxBytes, juce::String& reason);
}
