/*
 * Runs md4c over Markdown and builds an XML tree from its callbacks. The parse entry point puts a
 * builder on its stack and passes it to the parser as userdata. Enter callbacks open an element,
 * leave callbacks close it, and text callbacks add to a pending string that becomes a text node at
 * the next structural change. Opens and closes must stay balanced, or later content lands under
 * the wrong parent. Character references are decoded on the way, in running text as well as in
 * link and image addresses.
 */
#include "ui/foundation/BarelyMLMarkdownConverter.h"

#include <md4c.h>

#include <vector>

namespace
{
    // Collects md4c's callbacks into the markup tree. Text arrives in many small pieces;
    // it is gathered and added as one text node when the structure around it changes.
    struct MarkupBuilder
    {
        // The root sits at the bottom of the stack and pop() leaves it there, so open.back() is
        // valid throughout the parse.
        MarkupBuilder() : root (std::make_unique<juce::XmlElement> ("markup"))
        {
            open.push_back (root.get());
        }

        juce::XmlElement* push (const juce::String& tag)
        {
            // Flushed before the child is created, so that text read earlier stays ahead of it in
            // the parent.
            flushText();
            auto* element = open.back()->createNewChildElement (tag);
            open.push_back (element);
            return element;
        }

        void pop()
        {
            flushText();

            if (open.size() > 1)
                open.pop_back();
        }

        void addEmpty (const juce::String& tag)
        {
            flushText();
            open.back()->createNewChildElement (tag);
        }

        // Hands the gathered text to the innermost open element. Empty text adds no node, so
        // calling this repeatedly is harmless.
        void flushText()
        {
            if (pendingText.isNotEmpty())
                open.back()->addTextElement (pendingText);

            pendingText.clear();
        }

        std::unique_ptr<juce::XmlElement> root;
        // Borrowed pointers from the root down to the innermost open element; the tree under root
        // owns them.
        std::vector<juce::XmlElement*> open;
        juce::String pendingText;
    };

    // md4c's text is a slice of the input without a terminating null, so the size in bytes has to
    // go along.
    juce::String fromUtf8 (const MD_CHAR* text, MD_SIZE size)
    {
        return juce::String::fromUTF8 (text, (int) size);
    }

    // An attribute as md4c hands it over: runs of plain text, entities and null characters.
    juce::String attributeText (const MD_ATTRIBUTE& attribute)
    {
        juce::String result;

        if (attribute.text == nullptr || attribute.substr_offsets == nullptr)
            return result;

        // The offsets hold one entry more than there are pieces, the last equal to size, which
        // ends the loop and makes i + 1 readable. For "a&amp;b" size is 7 and the offsets are 0,
        // 1, 6, 7: the pieces "a", "&amp;" and "b" give "a&b".
        for (int i = 0; attribute.substr_offsets[i] < attribute.size; ++i)
        {
            const auto begin = attribute.substr_offsets[i];
            const auto end = attribute.substr_offsets[i + 1];
            const auto piece = fromUtf8 (attribute.text + begin, end - begin);

            switch (attribute.substr_types[i])
            {
                case MD_TEXT_ENTITY:   result << BarelyMLMarkdownConverter::decodeEntity (piece); break;
                case MD_TEXT_NULLCHAR: result << juce::String::charToString ((juce::juce_wchar) 0xfffd); break;
                case MD_TEXT_NORMAL:
                case MD_TEXT_BR:
                case MD_TEXT_SOFTBR:
                case MD_TEXT_CODE:
                case MD_TEXT_HTML:
                case MD_TEXT_LATEXMATH:
                default:               result << piece; break;
            }
        }

        return result;
    }

    MarkupBuilder& builderOf (void* userdata)  { return *static_cast<MarkupBuilder*> (userdata); }

    // The detail pointer's real type depends on the block type, so each cast belongs to its own
    // case. Returning 0 lets the parse go on; any other value would abort it.
    int enterBlock (MD_BLOCKTYPE type, void* detail, void* userdata)
    {
        auto& builder = builderOf (userdata);

        switch (type)
        {
            // The root already stands for the document, so nothing is pushed.
            case MD_BLOCK_DOC:   break;
            case MD_BLOCK_QUOTE: builder.push ("quote"); break;
            case MD_BLOCK_UL:    builder.push ("ul"); break;
            case MD_BLOCK_OL:    builder.push ("ol")->setAttribute ("start", (int) static_cast<MD_BLOCK_OL_DETAIL*> (detail)->start); break;
            case MD_BLOCK_LI:    builder.push ("li"); break;
            case MD_BLOCK_HR:    builder.addEmpty ("hr"); break;
            case MD_BLOCK_H:     builder.push ("h")->setAttribute ("level", (int) static_cast<MD_BLOCK_H_DETAIL*> (detail)->level); break;
            case MD_BLOCK_CODE:  builder.push ("pre"); break;
            // Tables and raw HTML (which the parser is told not to take) read as paragraphs.
            case MD_BLOCK_HTML:
            case MD_BLOCK_P:
            case MD_BLOCK_TABLE:
            case MD_BLOCK_THEAD:
            case MD_BLOCK_TBODY:
            case MD_BLOCK_TR:
            case MD_BLOCK_TH:
            case MD_BLOCK_TD:
            default:             builder.push ("p"); break;
        }

        return 0;
    }

    int leaveBlock (MD_BLOCKTYPE type, void*, void* userdata)
    {
        // These two types pushed nothing on entry. Popping for a rule inside a quote would close
        // the quote, and the quote's next paragraph would land outside it.
        if (type != MD_BLOCK_DOC && type != MD_BLOCK_HR)
            builderOf (userdata).pop();

        return 0;
    }

    int enterSpan (MD_SPANTYPE type, void* detail, void* userdata)
    {
        auto& builder = builderOf (userdata);

        switch (type)
        {
            case MD_SPAN_EM:     builder.push ("i"); break;
            case MD_SPAN_STRONG: builder.push ("b"); break;
            case MD_SPAN_CODE:   builder.push ("c"); break;
            case MD_SPAN_A:      builder.push ("a")->setAttribute ("href", attributeText (static_cast<MD_SPAN_A_DETAIL*> (detail)->href)); break;
            case MD_SPAN_IMG:    builder.push ("img")->setAttribute ("src", attributeText (static_cast<MD_SPAN_IMG_DETAIL*> (detail)->src)); break;
            case MD_SPAN_DEL:
            case MD_SPAN_LATEXMATH:
            case MD_SPAN_LATEXMATH_DISPLAY:
            case MD_SPAN_WIKILINK:
            case MD_SPAN_U:
            // Spans without markup of their own still push an element, because leaveSpan pops
            // whatever the type.
            default:             builder.push ("span"); break;
        }

        return 0;
    }

    int leaveSpan (MD_SPANTYPE, void*, void* userdata)
    {
        builderOf (userdata).pop();
        return 0;
    }

    int addText (MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata)
    {
        auto& builder = builderOf (userdata);

        switch (type)
        {
            // addEmpty flushes first, which keeps the break between the text before and after it.
            case MD_TEXT_BR:       builder.addEmpty ("br"); break;
            // A line end inside a paragraph becomes a space, so "one" and "two" on successive
            // lines don't run together.
            case MD_TEXT_SOFTBR:   builder.pendingText << " "; break;
            case MD_TEXT_NULLCHAR: builder.pendingText << juce::String::charToString ((juce::juce_wchar) 0xfffd); break;
            case MD_TEXT_ENTITY:   builder.pendingText << BarelyMLMarkdownConverter::decodeEntity (fromUtf8 (text, size)); break;
            case MD_TEXT_NORMAL:
            case MD_TEXT_CODE:
            case MD_TEXT_HTML:
            case MD_TEXT_LATEXMATH:
            default:               builder.pendingText << fromUtf8 (text, size); break;
        }

        return 0;
    }

    struct NamedEntity
    {
        const char* name;
        juce::juce_wchar character;
    };

    // The named references that store descriptions use; any other one stays as written.
    constexpr NamedEntity namedEntities[] = {
        { "amp", '&' },      { "lt", '<' },        { "gt", '>' },         { "quot", '"' },
        { "apos", '\'' },    { "nbsp", 0xa0 },     { "copy", 0xa9 },      { "reg", 0xae },
        { "trade", 0x2122 }, { "hellip", 0x2026 }, { "mdash", 0x2014 },   { "ndash", 0x2013 },
        { "lsquo", 0x2018 }, { "rsquo", 0x2019 },  { "ldquo", 0x201c },   { "rdquo", 0x201d },
        { "bull", 0x2022 },  { "middot", 0xb7 },   { "deg", 0xb0 },       { "times", 0xd7 },
        { "euro", 0x20ac },  { "pound", 0xa3 },    { "yen", 0xa5 },       { "sect", 0xa7 },
        { "laquo", 0xab },   { "raquo", 0xbb },    { "frac12", 0xbd },    { "plusmn", 0xb1 }
    };
}

juce::String BarelyMLMarkdownConverter::decodeEntity (const juce::String& entity)
{
    // The shortest form accepted has one character between the ampersand and the semicolon; "&;"
    // is returned as it is.
    if (! entity.startsWithChar ('&') || ! entity.endsWithChar (';') || entity.length() < 3)
        return entity;

    const auto body = entity.substring (1, entity.length() - 1);

    if (body.startsWithChar ('#'))
    {
        const auto isHex = body.startsWithIgnoreCase ("#x");
        const auto digits = body.substring (isHex ? 2 : 1);

        // Eight digits, decimal or hex, fit easily in 64 bits, so the range check below sees the
        // true number. "&#x263A;" leaves the digits "263A", which is 9786; a reference with nine
        // digits stays as written.
        if (digits.isEmpty() || digits.length() > 8
            || ! digits.containsOnly (isHex ? "0123456789abcdefABCDEF" : "0123456789"))
            return entity;

        const auto code = isHex ? (juce::int64) digits.getHexValue64() : digits.getLargeIntValue();

        // Null, surrogates and numbers beyond Unicode become the replacement character.
        if (code <= 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return juce::String::charToString ((juce::juce_wchar) 0xfffd);

        return juce::String::charToString ((juce::juce_wchar) code);
    }

    // The comparison is case-sensitive: "&amp;" is decoded, "&AMP;" is not.
    for (const auto& named : namedEntities)
        if (body == named.name)
            return juce::String::charToString (named.character);

    return entity;
}

std::unique_ptr<juce::XmlElement> BarelyMLMarkdownConverter::convertToElement (const juce::String& markdown)
{
    MarkupBuilder builder;

    // Value-initialised, so the callbacks not set below are null, which md4c takes as absent.
    MD_PARSER parser {};
    parser.abi_version = 0;
    parser.flags = MD_FLAG_NOHTML;
    parser.enter_block = enterBlock;
    parser.leave_block = leaveBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = addText;

    // Must outlive md_parse, which reads this buffer in place; the callbacks copy what they keep
    // into juce::Strings.
    const auto utf8 = markdown.toStdString();
    md_parse (utf8.data(), (MD_SIZE) utf8.size(), &parser, &builder);
    // Text still pending when the parse returns would otherwise be lost.
    builder.flushText();

    // A member is not moved implicitly on return, hence the std::move. The borrowed pointers in
    // the stack go away with the builder.
    return std::move (builder.root);
}

juce::String BarelyMLMarkdownConverter::convert (const juce::String& markdown)
{
    // The builder makes its root before parsing, so the element is not null even for empty
    // Markdown. The string starts directly at the root tag, with no XML header.
    return convertToElement (markdown)->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}
