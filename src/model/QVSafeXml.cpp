#include "model/QVSafeXml.h"

#include "shared/QVRegularFile.h"

#include <cstring>
#include <limits>

namespace
{
    bool startsWith (const char* p, const char* end, const char* prefix) noexcept
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
    }

    // The first position of the text in [p, end), or end.
    const char* find (const char* p, const char* end, const char* text) noexcept
    {
        const auto length = std::strlen (text);

        for (; (size_t) (end - p) >= length; ++p)
            if (*p == text[0] && std::memcmp (p, text, length) == 0)
                return p;

        return end;
    }

    // The parser's description, without the names or characters of the document that two
    // of its descriptions quote.
    juce::String describeParseError (const juce::String& error)
    {
        if (error.startsWith ("expected '=' after attribute"))
            return "an attribute has no value";

        if (error.startsWith ("illegal character found in"))
            return "an element holds an illegal character";

        return error.isNotEmpty() ? error : juce::String ("it is not XML");
    }
}

QVSafeXml::Shape QVSafeXml::measure (const juce::String& text)
{
    // Only ASCII characters delimit markup, so the UTF-8 bytes can be scanned as they are.
    const auto* p = text.toRawUTF8();
    const auto* const end = p + text.getNumBytesAsUTF8();

    Shape shape;
    int depth = 0;

    while (p < end)
    {
        p = static_cast<const char*> (std::memchr (p, '<', (size_t) (end - p)));

        if (p == nullptr)
            break;

        if (startsWith (p, end, "<!--"))
        {
            p = find (p + 4, end, "-->") + 3;
        }
        else if (startsWith (p, end, "<![CDATA["))
        {
            p = find (p + 9, end, "]]>") + 3;
        }
        else if (startsWith (p, end, "<?"))
        {
            p = find (p + 2, end, "?>") + 2;
        }
        else if (startsWith (p, end, "<!"))
        {
            shape.declaresDocumentType = true;
            p = find (p + 2, end, ">") + 1;
        }
        else if (startsWith (p, end, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            p = find (p + 2, end, ">") + 1;
        }
        else
        {
            // A start tag: its end is the first ">" outside a quoted attribute value.
            const char* q = p + 1;
            char quote = 0;

            for (; q < end; ++q)
            {
                if (quote != 0)
                {
                    if (*q == quote)
                        quote = 0;
                }
                else if (*q == '"' || *q == '\'')
                {
                    quote = *q;
                }
                else if (*q == '>')
                {
                    break;
                }
            }

            const bool selfClosing = q < end && q[-1] == '/';

            ++shape.elements;
            shape.depth = juce::jmax (shape.depth, depth + 1);

            if (! selfClosing)
                ++depth;

            p = q + 1;
        }
    }

    return shape;
}

std::unique_ptr<juce::XmlElement> QVSafeXml::parse (const juce::String& untrustedText, juce::String& reason)
{
    reason = {};

    // A juce::String keeps whatever bytes it was made from, and walking one whose UTF-8 is
    // broken (a lead byte without its continuation bytes) runs past its end: every string
    // the parser cuts from such a text would carry the fault into the model.
    // (Its length is counted by bytes: counting characters would walk it.)
    const auto* raw = untrustedText.toRawUTF8();
    const auto text = decodeText (raw, std::strlen (raw));
    const auto shape = measure (text);

    if (shape.depth > maxDepth)
    {
        reason = "its elements are nested more than " + juce::String (maxDepth) + " deep";
        return {};
    }

    if (shape.elements > maxElements)
    {
        reason = "it has more than " + juce::String (maxElements) + " elements";
        return {};
    }

    if (shape.declaresDocumentType)
    {
        reason = "it declares a document type";
        return {};
    }

    // Parsed from the text alone: the parser has no file to resolve other files against.
    juce::XmlDocument document (text);
    auto root = document.getDocumentElement();

    if (root == nullptr)
        reason = describeParseError (document.getLastParseError());

    return root;
}

juce::String QVSafeXml::decodeText (const void* data, size_t size)
{
    if (data == nullptr || size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return {};

    // UTF-16 with its byte-order mark, valid UTF-8, and otherwise each byte as a character
    // of the Windows code page (text written by older editors): every result is valid.
    return juce::String::createStringFromData (data, (int) size);
}

std::unique_ptr<juce::XmlElement> QVSafeXml::parseFile (const juce::File& file, juce::int64 maxBytes, juce::String& reason)
{
    juce::String text;

    if (! QVRegularFile::readText (file, maxBytes, text, reason))
        return {};

    auto root = parse (text, reason);

    if (root == nullptr)
        reason = "is not a readable XML document: " + reason;

    return root;
}
