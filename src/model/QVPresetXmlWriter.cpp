/*
 * Writes a ValueTree as XML text. The tree is first stored in its binary form in memory, then read
 * back once from front to back while elements are written recursively. Reading must follow the
 * order of that form exactly: tag, attribute count, attributes, child count, children. An
 * indentation of -1 stands for single-line output throughout.
 */
#include "model/QVPresetXmlWriter.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
    // The characters written as they are; every other one is written as a reference.
    bool isWrittenAsItIs (juce::juce_wchar c) noexcept
    {
        // The range test has to come before the cast: U+0120 cut down to a char would become 0x20,
        // a blank, and pass as a listed character.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || (c < 128 && std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find ((char) c) != std::string_view::npos);
    }

    // Works on whole code points, so "é" becomes one reference, "&#233;". A line break becomes
    // "&#10;", which keeps it from being turned into a blank when the attribute is parsed.
    void appendEscaped (std::string& out, const juce::String& text)
    {
        for (auto t = text.getCharPointer();;)
        {
            const auto c = t.getAndAdvance();

            if (c == 0)
                break;

            if (isWrittenAsItIs (c))
                out += (char) c;
            else if (c == '&')
                out += "&amp;";
            else if (c == '"')
                out += "&quot;";
            else if (c == '>')
                out += "&gt;";
            else if (c == '<')
                out += "&lt;";
            else
                out += "&#" + std::to_string ((int) c) + ";";
        }
    }

    // Adds UTF-8 without escaping, so it suits tag and attribute names, not values.
    void appendText (std::string& out, const juce::String& text)
    {
        out += text.toStdString();
    }

    // The tree's binary form is walked rather than the tree itself: it is the one way to
    // visit an element's attributes with their values without looking each up by name.
    class Writer
    {
    public:
        // The streams and options are held by reference and must outlive the writer. A null
        // newLineChars is replaced because a std::string cannot be built from a null pointer.
        Writer (juce::InputStream& treeData, juce::OutputStream& destination, const QVPresetXmlWriter::Options& optionsToUse)
            : in (treeData), out (destination), options (optionsToUse),
              newLine (options.format.newLineChars != nullptr ? options.format.newLineChars : "")
        {
        }

        void writeElement (int indentation, int depth)
        {
            auto tag = in.readString();

            // The stored tag is read even when it gets replaced, since the attribute count comes
            // right after it.
            if (depth == 0 && options.rootTagName.isNotEmpty())
                tag = options.rootTagName;

            std::string text;

            if (indentation >= 0)
                text.append ((size_t) indentation, ' ');

            text += '<';
            appendText (text, tag);

            writeAttributes (text, tag, indentation, depth);

            const auto children = in.readCompressedInt();

            if (children <= 0)
            {
                text += "/>";
                flush (text);
                return;
            }

            text += '>';
            // The start tag must leave the buffer before the children write to the stream
            // themselves; the emptied buffer then takes the end tag.
            flush (text);

            // In single-line output the -1 is passed down unchanged, so no level starts to indent.
            const auto childIndentation = indentation + (indentation >= 0 ? 2 : 0);

            for (int i = 0; i < children; ++i)
            {
                if (indentation >= 0)
                    out.write (newLine.data(), newLine.size());

                writeElement (childIndentation, depth + 1);
            }

            if (indentation >= 0)
            {
                text += newLine;
                text.append ((size_t) indentation, ' ');
            }

            text += "</";
            appendText (text, tag);
            text += '>';
            flush (text);
        }

    private:
        void writeAttributes (std::string& text, const juce::String& tag, int indentation, int depth)
        {
            const auto count = in.readCompressedInt();
            // A depth of 0 strips the root alone, 1 the root and its children; a negative setting
            // strips nothing.
            const bool strips = options.hostStateStripDepth >= 0 && depth <= options.hostStateStripDepth;

            // As an XML element holds them: a name given twice keeps its first place and
            // takes its last value.
            std::vector<std::pair<juce::String, juce::String>> attributes;
            std::unordered_map<juce::String, size_t> placeOf;
            // A negative count would turn into a huge size in the cast.
            attributes.reserve ((size_t) juce::jmax (0, count));

            for (int i = 0; i < count; ++i)
            {
                auto name = in.readString();
                const auto value = juce::var::readFromStream (in);
                juce::String valueText;

                if (const auto* binary = value.getBinaryData())
                {
                    // The prefix marks the value as binary for JUCE's XML reading. The text is
                    // MemoryBlock's own encoding, not standard Base64.
                    name = "base64:" + name;
                    valueText = binary->toBase64Encoding();
                }
                else
                {
                    valueText = value.toString();
                }

                // Skipped only after the value has been read; otherwise the next name would be
                // read from the middle of this value.
                if (strips && name.startsWithChar ('_'))
                    continue;

                // For a=1, b=2, a=3 the result is a=3, b=2.
                if (const auto [place, added] = placeOf.emplace (name, attributes.size()); ! added)
                    attributes[place->second].second = valueText;
                else
                    attributes.emplace_back (std::move (name), valueText);
            }

            // The width of the indentation plus "<" and the tag: 2 + 6 + 1 = 9 for "sample"
            // indented by two. Each attribute brings its own leading blank, so wrapped names line
            // up with the first.
            const auto wrapIndentation = (size_t) (indentation + tag.length() + 1);
            size_t lineLength = 0;

            for (const auto& [name, value] : attributes)
            {
                // Checked between attributes, so none is split and a line can run past the limit.
                // With a limit of 60, attributes of 40 and 30 bytes share a line and the third
                // starts a new one.
                if ((int) lineLength > options.format.lineWrapLength && indentation >= 0)
                {
                    text += newLine;
                    text.append (wrapIndentation, ' ');
                    lineLength = 0;
                }

                const auto before = text.size();
                text += ' ';
                appendText (text, name);
                text += "=\"";
                appendEscaped (text, value);
                text += '"';
                lineLength += text.size() - before;
            }
        }

        void flush (std::string& text)
        {
            out.write (text.data(), text.size());
            text.clear();
        }

        juce::InputStream& in;
        juce::OutputStream& out;
        const QVPresetXmlWriter::Options& options;
        const std::string newLine;
    };
}

void QVPresetXmlWriter::write (const juce::ValueTree& tree, juce::OutputStream& out, const Options& options)
{
    if (! tree.isValid())
        return;

    juce::MemoryOutputStream treeData;
    tree.writeToStream (treeData);
    // The stream reads treeData's memory without copying it, so treeData must stay alive and
    // unchanged until writing ends.
    juce::MemoryInputStream in (treeData.getData(), treeData.getDataSize(), false);

    const auto& format = options.format;
    const bool singleLine = format.newLineChars == nullptr;

    // A custom header replaces the default one, even when addDefaultHeader is set.
    if (format.customHeader.isNotEmpty())
    {
        out << format.customHeader;

        if (singleLine)
            out.writeByte (' ');
        else
            out << format.newLineChars << format.newLineChars;
    }
    else if (format.addDefaultHeader)
    {
        // The encoding's name affects this declaration only; the text after it is written the same
        // way whatever the name.
        out << "<?xml version=\"1.0\" encoding=\"" << (format.customEncoding.isNotEmpty() ? format.customEncoding : juce::String ("UTF-8"))
            << "\"?>";

        if (singleLine)
            out.writeByte (' ');
        else
            out << format.newLineChars << format.newLineChars;
    }

    if (format.dtd.isNotEmpty())
    {
        out << format.dtd;

        if (singleLine)
            out.writeByte (' ');
        else
            out << format.newLineChars;
    }

    Writer (in, out, options).writeElement (singleLine ? -1 : 0, 0);

    if (! singleLine)
        out << format.newLineChars;
}

juce::String QVPresetXmlWriter::toString (const juce::ValueTree& tree, const Options& options)
{
    juce::MemoryOutputStream text (2048);
    write (tree, text, options);
    // Decodes the collected bytes as UTF-8; an invalid tree gives an empty string.
    return text.toUTF8();
}
