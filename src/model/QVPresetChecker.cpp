#include "model/QVPresetChecker.h"

#include "model/QVBindingParameterTable.h"
#include "shared/QVHelpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    // The code on each issue the byte scan reports; the tree walk uses a separate code for each
    // kind of problem.
    const juce::String invalidXmlCode ("INVALID_XML");

    // Text of a run of bytes. Well-formed UTF-8 sequences become their characters; any other
    // byte of 0x80 or above stands for itself (as in ISO-8859-1), so every input gives some
    // text and reading never goes past the run. NUL bytes are left out.
    juce::String decodeBytes (const juce::uint8* bytes, size_t numBytes)
    {
        std::vector<juce::juce_wchar> characters;
        // A byte yields at most one character, so this reserve covers the longest result plus the
        // terminator added at the end.
        characters.reserve (numBytes + 1);

        size_t i = 0;

        while (i < numBytes)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                // The string is built from a zero-terminated buffer, so a zero kept here would cut
                // off the text behind it.
                if (lead != 0)
                    characters.push_back ((juce::juce_wchar) lead);

                ++i;
                continue;
            }

            // A length of 0 after the tests below means the byte can't begin a sequence: it is a
            // continuation byte (0x80 to 0xbf) or 0xf8 and above.
            size_t length = 0;
            juce::uint32 codePoint = 0;

            // The mask keeps the lead byte's payload bits, and each continuation byte then adds
            // six more. For 0xc3 0xa9 the lead gives 3, and (3 << 6) | 0x29 is 0xe9, the letter é.
            if ((lead & 0xe0) == 0xc0)      { length = 2; codePoint = lead & 0x1fu; }
            else if ((lead & 0xf0) == 0xe0) { length = 3; codePoint = lead & 0x0fu; }
            else if ((lead & 0xf8) == 0xf0) { length = 4; codePoint = lead & 0x07u; }

            // Tested before the loop reads on, so a sequence cut short by the end of the run is
            // refused without touching bytes behind it.
            bool wellFormed = length > 0 && i + length <= numBytes;

            for (size_t k = 1; wellFormed && k < length; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    wellFormed = false;
                else
                    codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
            }

            // Zero is refused because it would end the string early, as with the bytes 0xc0 0x80.
            // Surrogates and values above 0x10ffff aren't Unicode characters.
            if (wellFormed && codePoint != 0 && codePoint <= 0x10ffff && (codePoint < 0xd800 || codePoint > 0xdfff))
            {
                characters.push_back ((juce::juce_wchar) codePoint);
                i += length;
            }
            else
            {
                // Moves on by one byte, not by the expected length, so the bytes that follow are
                // judged afresh. The bytes 0xe9 0x61 come out as "é" and then "a".
                characters.push_back ((juce::juce_wchar) lead);
                ++i;
            }
        }

        // The UTF-32 pointer finds its end by this zero. It also gives an empty run a valid, empty
        // string.
        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
    }

    bool isXmlWhiteSpace (juce::uint8 b) noexcept
    {
        return b == ' ' || b == '\t' || b == '\n' || b == '\r';
    }

    bool isAsciiLetter (juce::uint8 b) noexcept
    {
        return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
    }

    bool isAsciiDigit (juce::uint8 b) noexcept
    {
        return b >= '0' && b <= '9';
    }

    bool isHexDigit (juce::uint8 b) noexcept
    {
        return isAsciiDigit (b) || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    }

    bool isNameStart (juce::uint8 b) noexcept
    {
        // Bytes of 0x80 and above count as name bytes, which lets a multi-byte character pass
        // through readName whole without being decoded first.
        return isAsciiLetter (b) || b == '_' || b == ':' || b >= 0x80;
    }

    bool isNameCharacter (juce::uint8 b) noexcept
    {
        return isNameStart (b) || isAsciiDigit (b) || b == '-' || b == '.';
    }

    //==============================================================================
    // The strict scan of a preset file's bytes. Every read is checked against the end of
    // the bytes; the scan stops at its first problem.
    class QVPresetXmlScanner
    {
    public:
        // The bytes are borrowed, not copied, so they have to outlive the scanner.
        QVPresetXmlScanner (const juce::uint8* bytes, size_t numBytes) : data (bytes), size (numBytes) {}

        // Runs the scan from the first byte to the end or to the first issue. Call it once per
        // scanner: position, line and the element stack carry on from where they stand and are not
        // reset.
        void scan()
        {
            // A UTF-8 byte-order mark is stepped over, so a declaration right after it still
            // counts as the very first thing in the file.
            if (lookingAt ("\xef\xbb\xbf"))
                position = 3;

            // UTF-16 text is left to the XML reader; the checker cannot scan it byte by byte.
            if (lookingAt ("\xff\xfe") || lookingAt ("\xfe\xff"))
                return;

            // Either 0 or, after a byte-order mark, 3. scanProcessingInstruction accepts an XML
            // declaration at this offset and nowhere else.
            declarationPosition = position;

            // This looks ahead without moving the position. The loop below then meets the
            // declaration again and consumes it as a processing instruction.
            if (lookingAt ("<?xml") && ! readEncodingDeclaration())
                return;

            // Each round either moves the position forward or adds an issue, which is what makes
            // the loop end. A new scan method has to keep to that.
            while (position < size && issues.isEmpty())
            {
                if (data[position] == '<')
                    scanMarkup();
                else
                    scanText();
            }

            // Problems that show only at the end of the bytes. They are skipped after an earlier
            // issue, because the scan then stopped midway and its element stack says nothing about
            // the rest.
            if (issues.isEmpty())
            {
                if (! sawStartTag)
                    addXmlIssue ("the file has no root element");
                else if (! openElements.isEmpty())
                    addXmlIssue ("the element <" + openElements[openElements.size() - 1] + "> is never closed");
            }
        }

        juce::Array<QVPresetCheckIssue> issues;
        // One entry for each completed start tag, self-closing ones included, in document order.
        // QVPresetTreeChecker indexes it by the number of elements visited, so a missing or extra
        // entry would shift the line of all later issues.
        juce::Array<int> startTagLines;

    private:
        //==============================================================================
        // Reads the encoding that an XML declaration names. False after reporting an
        // encoding that the checker cannot rely on.
        bool readEncodingDeclaration()
        {
            // The search for the declaration's end covers at most 200 bytes and never goes past
            // the end of the data.
            const auto available = std::min<size_t> (200, size - position);
            const juce::uint8* start = data + position;
            size_t end = 0;

            while (end + 1 < available && ! (start[end] == '?' && start[end + 1] == '>'))
                ++end;

            // No "?>" within reach: UTF-8 checking stays on as by default. A declaration that is
            // really unclosed is reported later, when the main loop consumes it.
            if (end + 1 >= available)
                return true;

            // Lower case makes the comparisons below accept "UTF-8" and "utf-8" alike.
            const auto declaration = decodeBytes (start, end).toLowerCase();
            const int encodingIndex = declaration.indexOf ("encoding");

            if (encodingIndex < 0)
                return true;

            // Skips the 8 letters of "encoding", then the equals sign, white space and opening
            // quote, and cuts at the closing quote of either kind. From encoding="utf-8"
            // standalone="yes" this leaves utf-8.
            const auto encoding = declaration.substring (encodingIndex + 8)
                                      .trimCharactersAtStart (" \t\r\n=\"'")
                                      .upToFirstOccurrenceOf ("\"", false, false)
                                      .upToFirstOccurrenceOf ("'", false, false)
                                      .trim();

            if (encoding == "utf-8" || encoding == "utf8" || encoding == "us-ascii" || encoding == "ascii")
            {
                validateUtf8 = true;
                return true;
            }

            // Has to be off for single-byte text, where a lone 0xe9 is a complete character that
            // consumeCharacter would otherwise report as broken UTF-8.
            validateUtf8 = false;

            // Single-byte encodings: every byte is one character.
            if (encoding == "iso-8859-1" || encoding == "latin1" || encoding == "iso-8859-15"
                || encoding == "windows-1252" || encoding == "cp1252")
                return true;

            addXmlIssue ("the file says its text is encoded as \"" + encoding
                         + "\", which XML readers can't rely on (save it as UTF-8)");
            return false;
        }

        //==============================================================================
        void scanMarkup()
        {
            // The start tag comes last because it takes whatever the other prefixes leave. A stray
            // "<!ENTITY" ends up there and is reported, since "!" can't begin an element name.
            if (lookingAt ("<!--"))
                scanComment();
            else if (lookingAt ("<![CDATA["))
                scanCData();
            else if (lookingAt ("<!DOCTYPE"))
                scanDoctype();
            else if (lookingAt ("<?"))
                scanProcessingInstruction();
            else if (lookingAt ("</"))
                scanClosingTag();
            else
                scanStartTag();
        }

        void scanComment()
        {
            // Steps over the four characters of the opening marker, so its own hyphens can't be
            // taken for part of the closing one.
            position += 4;

            for (;;)
            {
                if (position >= size)
                {
                    addXmlIssue ("a comment is never closed with \"-->\"");
                    return;
                }

                // In XML a double hyphen may appear in a comment only as part of its end. Three
                // hyphens before the ">" are therefore an issue too: at the first of them the text
                // is "---", not "-->".
                if (lookingAt ("--"))
                {
                    if (lookingAt ("-->"))
                        position += 3;
                    else
                        addXmlIssue ("\"--\" isn't allowed inside a comment");

                    return;
                }

                if (! consumeCharacter())
                    return;
            }
        }

        void scanCData()
        {
            // CDATA is character data, so like other text it needs an open element around it.
            if (openElements.isEmpty())
            {
                addXmlIssue ("text isn't allowed outside the root element");
                return;
            }

            position += 9;
            skipPast ("]]>", "a CDATA section is never closed");
        }

        void scanDoctype()
        {
            position += 9;
            // Counts open square brackets, because a ">" inside the internal subset ends a
            // declaration there and not the DOCTYPE. In "<!DOCTYPE a [<!ELEMENT b ANY>]>" the
            // first ">" is met at depth 1 and passed over; the last, at depth 0, ends the scan.
            int depth = 0;

            for (;;)
            {
                if (position >= size)
                {
                    addXmlIssue ("the DOCTYPE is never closed");
                    return;
                }

                const auto b = data[position];

                if (b == '[')
                {
                    ++depth;
                }
                else if (b == ']')
                {
                    --depth;
                }
                else if (b == '>' && depth < 1)
                {
                    ++position;
                    return;
                }

                // Brackets are consumed here as well, so line counting and the character checks
                // cover the whole DOCTYPE.
                if (! consumeCharacter())
                    return;
            }
        }

        void scanProcessingInstruction()
        {
            // The caller has matched "<?", so this offset is at most the size and the subtraction
            // below can't wrap around.
            const auto targetStart = position + 2;
            const auto targetLength = std::min<size_t> (4, size - targetStart);
            const juce::uint8* target = data + targetStart;

            // Setting bit 0x20 folds ASCII capitals to lower case, so "XML" and "Xml" are caught
            // as well as "xml". Reading three bytes is covered by the length test in front.
            const bool namedXml = targetLength >= 3
                                  && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';

            // A fourth character other than white space or "?" makes it a different target:
            // "xml-stylesheet" is let through anywhere, while "xml " and "xml?" are the
            // declaration.
            const bool longerName = targetLength > 3
                                    && ! (isXmlWhiteSpace (target[3]) || target[3] == '?');

            if (position == declarationPosition || ! namedXml || longerName)
            {
                skipPast ("?>", "a processing instruction is never closed");
            }
            else
            {
                addXmlIssue ("the <?xml ...?> declaration has to be the very first thing in the file");
            }
        }

        void scanClosingTag()
        {
            position += 2;
            // An empty name needs no test of its own. Names on the stack are never empty, so "</>"
            // fails the comparison below, or is reported as unmatched when nothing is open.
            const auto name = readName();
            skipWhiteSpace();

            if (position >= size || data[position] != '>')
            {
                addXmlIssue ("the closing tag </" + name + "> isn't finished with \">\"");
                return;
            }

            ++position;

            if (openElements.isEmpty())
            {
                addXmlIssue ("the closing tag </" + name + "> has no matching opening tag");
                return;
            }

            // Elements must close in reverse order of opening, so just the innermost one can
            // match. For "<a><b></a>" the issue names "</a>" and "<b>". The comparison is
            // case-sensitive, as XML requires.
            const auto innermost = openElements[openElements.size() - 1];

            if (innermost != name)
            {
                addXmlIssue ("the closing tag </" + name + "> doesn't match the opening tag <" + innermost + ">");
                return;
            }

            openElements.remove (openElements.size() - 1);

            // The root has just closed. From here scanStartTag and scanText report further
            // elements and text, though white space and comments may still follow.
            if (openElements.isEmpty())
                rootClosed = true;
        }

        void scanStartTag()
        {
            if (rootClosed)
            {
                addXmlIssue ("there is more content after the end of the root element");
                return;
            }

            ++position;
            const auto elementName = readName();

            if (elementName.isEmpty())
            {
                addXmlIssue ("a \"<\" isn't followed by an element name (write a literal \"<\" as &lt;)");
                return;
            }

            juce::StringArray attributeNames;
            bool isEmptyTag = false;

            for (;;)
            {
                // Noted before skipWhiteSpace moves on, because it matters only if an attribute
                // follows: "<a b='1'c='2'>" is an issue, while "<a>" and "<a/>" need no space.
                const bool sawWhiteSpace = position < size && isXmlWhiteSpace (data[position]);
                skipWhiteSpace();

                if (position >= size)
                {
                    addXmlIssue ("the tag <" + elementName + "> is never closed with \">\"");
                    return;
                }

                if (data[position] == '>')
                {
                    ++position;
                    break;
                }

                if (lookingAt ("/>"))
                {
                    position += 2;
                    isEmptyTag = true;
                    break;
                }

                if (! sawWhiteSpace)
                {
                    addXmlIssue ("attributes on <" + elementName + "> need a space between them");
                    return;
                }

                const auto attributeName = readName();

                if (attributeName.isEmpty())
                {
                    addXmlIssue ("unexpected character in the tag <" + elementName + ">");
                    return;
                }

                // XML forbids the same attribute twice on one element. The comparison is
                // case-sensitive, so "loNote" and "lonote" count as two different attributes.
                if (attributeNames.contains (attributeName))
                {
                    addXmlIssue ("the attribute \"" + attributeName + "\" appears twice on the same <" + elementName + "> element");
                    return;
                }

                attributeNames.add (attributeName);
                skipWhiteSpace();

                if (position >= size || data[position] != '=')
                {
                    addXmlIssue ("the attribute \"" + attributeName + "\" on <" + elementName + "> has no value");
                    return;
                }

                ++position;
                skipWhiteSpace();

                if (position >= size || (data[position] != '"' && data[position] != '\''))
                {
                    addXmlIssue ("the value of \"" + attributeName + "\" on <" + elementName + "> must be in quotes");
                    return;
                }

                if (! scanAttributeValue (elementName, attributeName))
                    return;
            }

            startTagLines.add (line);
            sawStartTag = true;

            // A self-closing tag is never pushed, as no closing tag will come to pop it. With
            // nothing open it is itself the whole root, so the root counts as closed at once.
            if (! isEmptyTag)
                openElements.add (elementName);
            else if (openElements.isEmpty())
                rootClosed = true;
        }

        // With the position at the opening quotation mark: reads up to and past the closing
        // one. False after reporting an issue.
        bool scanAttributeValue (const juce::String& elementName, const juce::String& attributeName)
        {
            // Remembers which quotation mark opened the value. The other kind is then an ordinary
            // character, so an apostrophe may stand inside double quotes.
            const auto quote = data[position++];

            for (;;)
            {
                if (position >= size)
                {
                    addXmlIssue ("the value of \"" + attributeName + "\" on <" + elementName + "> is never closed");
                    return false;
                }

                const auto b = data[position];

                if (b == quote)
                {
                    ++position;
                    return true;
                }

                if (b == '<')
                {
                    addXmlIssue ("\"<\" isn't allowed inside the value of \"" + attributeName + "\" (write it as &lt;)");
                    return false;
                }

                // Both calls return false once they have reported an issue, and that result passes
                // up through scanStartTag to end the scan.
                if (! (b == '&' ? parseReference() : consumeCharacter()))
                    return false;
            }
        }

        // Handles a single character or reference and returns to the loop in scan, which checks
        // for "<" again before the next one.
        void scanText()
        {
            const auto b = data[position];

            // Outside the root XML allows white space between the markup but no text, so even an
            // "&" is reported here and not read as a reference.
            if (openElements.isEmpty() && ! isXmlWhiteSpace (b))
            {
                addXmlIssue (rootClosed ? "there is text after the end of the root element"
                                        : "there is text before the root element");
                return;
            }

            if (b == '&')
                parseReference();
            else if (lookingAt ("]]>"))
                addXmlIssue ("\"]]>\" isn't allowed in text");
            else
                consumeCharacter();
        }

        //==============================================================================
        bool lookingAt (const char* text) const noexcept
        {
            const auto length = std::strlen (text);

            // The position never passes the size, so the subtraction can't wrap. Text longer than
            // what remains simply doesn't match, which lets callers ask at the very end of the
            // bytes.
            if (length > size - position)
                return false;

            return std::memcmp (data + position, text, length) == 0;
        }

        // Returns an empty string and leaves the position alone when no name starts here; the
        // callers turn that into their own message. Otherwise the position ends up just behind the
        // name.
        juce::String readName()
        {
            if (position >= size || ! isNameStart (data[position]))
                return {};

            const auto start = position;

            while (position < size && isNameCharacter (data[position]))
                ++position;

            return decodeBytes (data + start, position - start);
        }

        void skipWhiteSpace()
        {
            while (position < size && isXmlWhiteSpace (data[position]))
            {
                // Lines are counted by line feeds alone, so a carriage return and line feed pair
                // counts once. Code that moves the position over a line feed has to count it, or
                // later issues show the wrong line.
                if (data[position] == '\n')
                    ++line;

                ++position;
            }
        }

        // Consumes one character at the position, which must be before the end.
        bool consumeCharacter()
        {
            const auto b = data[position];

            // XML 1.0 allows tab, line feed and carriage return below 0x20 and no other control
            // character. A zero byte is reported here with code 0.
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            {
                addXmlIssue ("the file contains an invalid control character (code " + juce::String ((int) b) + ")");
                return false;
            }

            // With checking off, a high byte falls through to the end of the method and counts as
            // one character.
            if (b >= 0x80 && validateUtf8)
            {
                size_t length = 0;

                if ((b & 0xe0) == 0xc0)      length = 2;
                else if ((b & 0xf0) == 0xe0) length = 3;
                else if ((b & 0xf8) == 0xf0) length = 4;

                // The length is compared with the bytes left before any continuation byte is read,
                // so a sequence cut off by the end of the file is reported and not read past.
                bool valid = length > 0 && length <= size - position;

                for (size_t k = 1; valid && k < length; ++k)
                    valid = (data[position + k] & 0xc0) == 0x80;

                if (! valid)
                {
                    addXmlIssue ("the file isn't valid UTF-8 text (save it as UTF-8)");
                    return false;
                }

                // The whole sequence is taken at once. Its continuation bytes would fail the
                // lead-byte tests if they were met on their own.
                position += length;
                return true;
            }

            if (b == '\n')
                ++line;

            ++position;
            return true;
        }

        // With the position at "&": consumes a character or entity reference.
        bool parseReference()
        {
            ++position;

            if (position < size && data[position] == '#')
            {
                ++position;
                // A lower-case "x" alone marks a hexadecimal reference, as in XML. "&#X41;" finds
                // no digits and is reported.
                const bool hexadecimal = position < size && data[position] == 'x';

                if (hexadecimal)
                    ++position;

                size_t numDigits = 0;

                while (position < size && (hexadecimal ? isHexDigit (data[position]) : isAsciiDigit (data[position])))
                {
                    ++position;
                    ++numDigits;
                }

                // At least one digit is needed, so "&#;" and "&#x;" are reported along with
                // references lacking the semicolon.
                if (numDigits > 0 && position < size && data[position] == ';')
                {
                    ++position;
                    return true;
                }

                addXmlIssue ("a \"&#\" character reference isn't finished with \";\"");
                return false;
            }

            const auto name = readName();

            // Separates two mistakes that need different advice: "&nbsp;" is a complete reference
            // with an unknown name, while "R&B " or "&amp" without its semicolon is treated as a
            // bare ampersand.
            if (name.isNotEmpty() && position < size && data[position] == ';')
            {
                ++position;

                if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot")
                    return true;

                addXmlIssue ("\"&" + name + ";\" isn't an entity XML knows (only &lt; &gt; &amp; &apos; &quot;)");
                return false;
            }

            addXmlIssue ("a bare \"&\" isn't allowed in XML (write it as &amp;)");
            return false;
        }

        // Consumes characters until the text is at the position, then the text too.
        void skipPast (const char* text, const char* messageAtEnd)
        {
            // The end text must not contain a line feed, since it is stepped over without counting
            // lines. What precedes it goes through consumeCharacter, so bad characters inside
            // CDATA are reported too.
            const auto length = std::strlen (text);

            for (;;)
            {
                if (position >= size)
                {
                    addXmlIssue (messageAtEnd);
                    return;
                }

                if (lookingAt (text))
                {
                    position += length;
                    return;
                }

                if (! consumeCharacter())
                    return;
            }
        }

        void addXmlIssue (const juce::String& message)
        {
            // Keeps the first issue and ignores later ones, which could merely follow from it. The
            // line is the one the scan has reached, so something never closed is reported at the
            // end of the file, not where it opened.
            if (issues.isEmpty())
                issues.add ({ 0, invalidXmlCode, line, message });
        }

        //==============================================================================
        const juce::uint8* data;
        size_t size;
        // Offset of the next byte to read. It never exceeds size, which the remaining-length
        // subtractions rely on.
        size_t position = 0;
        int line = 1;
        // On by default because XML without a declared encoding is UTF-8.
        bool validateUtf8 = true;
        // A stack of the names still open, innermost last: scanStartTag pushes and scanClosingTag
        // pops.
        juce::StringArray openElements;
        bool sawStartTag = false;
        bool rootClosed = false;
        size_t declarationPosition = 0;
    };

    //==============================================================================
    // Binding levels and types as the binding reader knows them, in the order of its
    // code tables (the suggestions prefer the earlier of two equally close names). The
    // lists never change, so they are made once.
    const juce::StringArray& bindingLevelNames()
    {
        static const juce::StringArray names { "bus", "ui", "instrument", "group", "midi", "sample", "oscillator", "tag" };
        return names;
    }

    const juce::StringArray& bindingTypeNames()
    {
        static const juce::StringArray names { "amp", "button_state_binding", "cc_binding", "effect", "general", "keyboard_color",
                                               "modulator", "note", "note_binding", "note_sequence", "arpeggiator", "labeled_knob",
                                               "control", "velocity_binding" };
        return names;
    }

    // Every binding parameter name, in ascending code-point order.
    const juce::StringArray& bindingParameterNames()
    {
        // findClosestName keeps the first of equally close names, so sorting gives the same
        // suggestion on each run, whatever order the table is iterated in.
        static const juce::StringArray names = []
        {
            std::vector<juce::String> sorted;

            for (const auto& entry : QVBindingParameterTable::getParameterTable())
                sorted.push_back (entry.first);

            std::sort (sorted.begin(), sorted.end(), [] (const juce::String& a, const juce::String& b) { return a.compare (b) < 0; });

            juce::StringArray result;

            for (const auto& name : sorted)
                result.add (name);

            return result;
        }();

        return names;
    }

    // The round-robin modes in the order parseSequenceMode knows them.
    const juce::StringArray& roundRobinModeNames()
    {
        static const juce::StringArray names { "always", "round_robin", "true_random", "random" };
        return names;
    }

    juce::StringPairArray makeAliases (std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        // The false makes the keys case-sensitive; the default would treat "pan" and "PAN" as one
        // key.
        juce::StringPairArray aliases (false);

        for (const auto& [alias, meant] : pairs)
            aliases.set (alias, meant);

        return aliases;
    }

    //==============================================================================
    // The walk over the parsed document.
    class QVPresetTreeChecker
    {
    public:
        explicit QVPresetTreeChecker (const juce::Array<int>* lines) : startTagLines (lines) {}

        // Visits an element before its children, which is the order in which start tags appear in
        // the text. The walk recurses once per nesting level.
        void checkElement (const juce::XmlElement& element, const juce::XmlElement* parent)
        {
            const int line = startTagLines != nullptr && elementsVisited < startTagLines->size()
                                 ? startTagLines->getUnchecked (elementsVisited)
                                 : 0;
            // Counts elements of every kind, also those with nothing to check. Skipping unknown
            // tags here would give the elements after them the wrong line.
            ++elementsVisited;

            const auto& tag = element.getTagName();

            if (tag == "groups" || tag == "group" || tag == "sample" || tag == "oscillator")
            {
                // Groups and samples alike may carry these attributes, so each level is checked
                // for itself; an attribute that is absent is not an issue.
                checkSequenceMode (element, line);

                for (auto* attribute : { "rootNote", "loNote", "hiNote" })
                    checkNoteAttribute (element, attribute, line, true, false);
            }
            else if (tag == "binding")
            {
                checkBinding (element, line);
            }
            else if (tag == "color" && parent != nullptr && parent->getTagName() == "keyboard")
            {
                checkNoteAttribute (element, "loNote", line, false, false);
                checkNoteAttribute (element, "hiNote", line, false, false);
            }
            else if (tag == "note")
            {
                // A range such as "36-48" is accepted only for a note directly inside a midi
                // element; elsewhere the value must be a single note.
                checkNoteAttribute (element, "note", line, false, parent != nullptr && parent->getTagName() == "midi");
            }

            // Text nodes are children in the tree but have no start tag, so visiting them would
            // put the count out of step with the noted lines.
            for (auto* child : element.getChildIterator())
                if (! child->isTextElement())
                    checkElement (*child, &element);
        }

        juce::Array<QVPresetCheckIssue> issues;

    private:
        void checkSequenceMode (const juce::XmlElement& element, int line)
        {
            if (! element.hasAttribute ("seqMode"))
                return;

            const auto value = element.getStringAttribute ("seqMode");

            // A negative result stands for a mode the parser doesn't know.
            if (parseSequenceMode (value) >= 0)
                return;

            addIssue (0, "UNKNOWN_SEQ_MODE", line,
                      "seqMode=" + quoteForMessage (value)
                          + " isn't a round-robin mode Quorvantelisk knows, so it plays every round-robin sample at once. Use "
                          + roundRobinModes.joinIntoString (", ") + "."
                          + makeDidYouMean (findClosestName (value, roundRobinModes, {}, false)));
        }

        void checkBinding (const juce::XmlElement& element, int line)
        {
            // The tests in this method are independent, so one binding can give several issues. An
            // attribute that is left out isn't reported by these first three.
            if (element.hasAttribute ("type"))
            {
                const auto value = element.getStringAttribute ("type");

                if (! bindingTypes.contains (value))
                    addIssue (0, "UNKNOWN_BINDING_TYPE", line,
                              "a binding has type=" + quoteForMessage (value)
                                  + ", which Quorvantelisk doesn't have, so the binding does nothing."
                                  + makeDidYouMean (findClosestName (value, bindingTypes, typeAliases, false)));
            }

            if (element.hasAttribute ("level"))
            {
                const auto value = element.getStringAttribute ("level");

                if (! bindingLevels.contains (value))
                    addIssue (0, "UNKNOWN_BINDING_LEVEL", line,
                              "a binding has level=" + quoteForMessage (value)
                                  + ", which Quorvantelisk doesn't have, so the binding does nothing."
                                  + makeDidYouMean (findClosestName (value, bindingLevels, levelAliases, false)));
            }

            if (element.hasAttribute ("parameter"))
            {
                const auto value = element.getStringAttribute ("parameter");

                // The table gives code 0 for a name it doesn't hold.
                if (QVBindingParameterTable::getParameterCode (value) == 0)
                    addIssue (0, "UNKNOWN_BINDING_PARAMETER", line,
                              "a binding controls " + quoteForMessage (value)
                                  + ", which isn't a parameter Quorvantelisk has, so the binding does nothing."
                                  + makeDidYouMean (findClosestName (value, bindingParameters, parameterAliases, true)));
            }

            // Needs every condition at once. The mere presence of groupIndex is enough to silence
            // it, whereas groupTags and tags must hold something other than white space.
            if (element.getStringAttribute ("level") == "group"
                && element.getStringAttribute ("type") == "effect"
                && element.getStringAttribute ("effectTags").trim().isNotEmpty()
                && ! element.hasAttribute ("groupIndex")
                && element.getStringAttribute ("groupTags").trim().isEmpty()
                && element.getStringAttribute ("tags").trim().isEmpty())
            {
                addIssue (0, "GROUP_BINDING_WITHOUT_GROUP", line,
                          "a binding at level=\"group\" picks effects by effectTags but doesn't say which groups to look in "
                          "(add groupIndex, groupTags or tags), so it does nothing.");
            }

            checkNoteAttribute (element, "seqTransposeWithRootNote", line, false, false);
        }

        void checkNoteAttribute (const juce::XmlElement& element, const juce::String& attributeName, int line, bool isZone, bool allowRange)
        {
            if (! element.hasAttribute (attributeName))
                return;

            const auto value = element.getStringAttribute (attributeName);

            // Every hyphen splits, so "-1" gives an empty first part.
            const int hyphen = value.indexOfChar ('-');
            bool readable;

            // "36-48" is split into "36" and "48", and both must be readable. In "36-48-50" the
            // second part stops at the next hyphen, so "50" isn't looked at. Without allowRange
            // the value is tested whole, hyphen included.
            if (allowRange && hyphen >= 0)
            {
                const auto first = value.substring (0, hyphen);
                const auto second = value.substring (hyphen + 1).upToFirstOccurrenceOf ("-", false, false);
                readable = isValidNoteValue (first) && isValidNoteValue (second);
            }
            else
            {
                readable = isValidNoteValue (value);
            }

            if (readable)
                return;

            juce::String ending (".");

            // Tells the user what goes wrong in a zone: rootNote affects pitch, while loNote and
            // hiNote affect the key range. Other elements keep the plain full stop.
            if (isZone)
                ending = attributeName == "rootNote" ? ", and the sample plays at the wrong pitch."
                                                     : ", and the sample isn't mapped to the keys you meant.";

            // An unreadable note in a zone is given severity 0, like the other issues here;
            // anywhere else it gets 1.
            addIssue (isZone ? 0 : 1, "UNREADABLE_NOTE", line,
                      attributeName + "=" + quoteForMessage (value)
                          + " isn't a note number or note name Quorvantelisk can read, so it's read as note 0" + ending);
        }

        void addIssue (int severity, const juce::String& code, int line, const juce::String& message)
        {
            issues.add ({ severity, code, line, message });
        }

        const juce::Array<int>* startTagLines;
        int elementsVisited = 0;

        // These references point at function-local statics, which outlive any checker, so creating
        // one doesn't copy the lists.
        const juce::StringArray& bindingLevels = bindingLevelNames();
        const juce::StringArray& bindingTypes = bindingTypeNames();
        const juce::StringArray& bindingParameters = bindingParameterNames();
        const juce::StringArray& roundRobinModes = roundRobinModeNames();

        // Aliases cover words that mean the same but are spelled too differently for edit distance
        // to find, such as "knob" for "control". Type and level keys must match in exact case.
        const juce::StringPairArray typeAliases = makeAliases ({ { "pan", "amp" }, { "volume", "amp" }, { "knob", "control" } });
        const juce::StringPairArray levelAliases = makeAliases ({ { "global", "instrument" } });
        // The keys have to be upper case, because checkBinding asks for upper-case matching:
        // "volume" becomes "VOLUME" and leads to "AMP_VOLUME".
        const juce::StringPairArray parameterAliases = makeAliases ({ { "GROUP_PAN", "PAN" },
                                                                      { "GLOBAL_PAN", "PAN" },
                                                                      { "POLYPHONY", "TAG_POLYPHONY" },
                                                                      { "LFO_FREQUENCY", "FREQUENCY" },
                                                                      { "LFO_RATE", "FREQUENCY" },
                                                                      { "GROUP_VOLUME", "AMP_VOLUME" },
                                                                      { "VOLUME", "AMP_VOLUME" } });
    };
}

//==============================================================================
juce::Array<QVPresetCheckIssue> runPresetChecks (const juce::MemoryBlock& fileBytes, const juce::XmlElement& documentElement)
{
    QVPresetXmlScanner scanner (static_cast<const juce::uint8*> (fileBytes.getData()), fileBytes.getSize());
    scanner.scan();

    // The scan's issue, if there is one, comes first in the result. The tree is still walked after
    // it, so the user sees the preset's other problems in the same run.
    juce::Array<QVPresetCheckIssue> result (scanner.issues);

    // Once the scan has stumbled, its start-tag lines need not match the reader's elements.
    QVPresetTreeChecker walk (result.isEmpty() ? &scanner.startTagLines : nullptr);
    walk.checkElement (documentElement, nullptr);

    result.addArray (walk.issues);
    return result;
}

juce::String quoteForMessage (const juce::String& text)
{
    return "\"" + text + "\"";
}

// The text begins with a space because it is appended straight after a finished sentence. With no
// suggestion it adds nothing, so callers needn't test for one.
juce::String makeDidYouMean (const juce::String& suggestion)
{
    if (suggestion.isEmpty())
        return {};

    return " Did you mean " + quoteForMessage (suggestion) + "?";
}

// Counts the fewest single-character insertions, deletions and substitutions that turn a into b.
// It keeps just two rows of the usual table, since a row depends on the one before it alone.
int levenshteinDistance (const juce::String& a, const juce::String& b)
{
    // Unpacked into code points so that a non-ASCII character costs one edit, and so that the
    // loops can index directly.
    std::vector<juce::juce_wchar> first, second;

    for (auto p = a.getCharPointer(); ! p.isEmpty();)
        first.push_back (p.getAndAdvance());

    for (auto p = b.getCharPointer(); ! p.isEmpty();)
        second.push_back (p.getAndAdvance());

    std::vector<int> previous (second.size() + 1), current (second.size() + 1);

    // The row for an empty first string: reaching j characters takes j insertions.
    for (size_t j = 0; j <= second.size(); ++j)
        previous[j] = (int) j;

    for (size_t i = 1; i <= first.size(); ++i)
    {
        current[0] = (int) i;

        for (size_t j = 1; j <= second.size(); ++j)
        {
            // Equal characters cost nothing on the diagonal. The other two choices are a deletion
            // from the row above and an insertion from the left, each costing 1. "tags" against
            // "tag" comes to 1, for the one deletion.
            const int substitution = previous[j - 1] + (first[i - 1] == second[j - 1] ? 0 : 1);
            current[j] = std::min ({ previous[j] + 1, current[j - 1] + 1, substitution });
        }

        std::swap (previous, current);
    }

    // The swap after each row leaves the finished one in previous. If a is empty no row is
    // computed, and the starting row correctly gives the length of b.
    return previous[second.size()];
}

juce::String findClosestName (const juce::String& name,
                              const juce::StringArray& candidates,
                              const juce::StringPairArray& aliases,
                              bool upperCase)
{
    // Tries three things in order: a listed alias, a name differing only in case, and then the
    // smallest edit distance. The result is empty when nothing is close enough, and makeDidYouMean
    // then stays silent.
    const auto key = upperCase ? name.toUpperCase() : name;

    const int aliasIndex = aliases.getAllKeys().indexOf (key, false);

    if (aliasIndex >= 0)
        return aliases.getAllValues()[aliasIndex];

    // Edit distance counts each wrong-case letter as a change, so "GROUP" would be 5 away from
    // "group" and get no suggestion. This step catches it first.
    for (const auto& candidate : candidates)
        if (candidate.equalsIgnoreCase (name) && candidate != name)
            return candidate;

    int bestIndex = -1;
    int bestDistance = 0;

    for (int i = 0; i < candidates.size(); ++i)
    {
        const int distance = levenshteinDistance (key, upperCase ? candidates[i].toUpperCase() : candidates[i]);

        // The strict comparison keeps the earlier of two equally close candidates, so the order of
        // the list decides ties.
        if (bestIndex < 0 || distance < bestDistance)
        {
            bestIndex = i;
            bestDistance = distance;
        }
    }

    if (bestIndex < 0)
        return {};

    // The minimum of 1 keeps the limit below meaningful for an empty name.
    const int keyLength = std::max (1, key.length());

    // The edits must stay under a third of the typed length: one needs at least 4 characters and
    // two need at least 7. "grop" gives "group" (1 * 3 < 4), but "sampel" is 2 away from "sample"
    // and 6 < 6 fails, so nothing is suggested.
    if (bestDistance <= 2 && bestDistance * 3 < keyLength)
        return candidates[bestIndex];

    return {};
}
