#include "importers/QVSfzParser.h"

#include "importers/QVPresetConverter.h"

#include "shared/QVRegularFile.h"

#include <algorithm>
#include <iostream>

// The text is handled as code points throughout: juce::String indexes and appends in time
// proportional to its length, which a long line of a damaged file would turn quadratic.
namespace
{
    void printError (const juce::String& text)
    {
        std::cerr << text.toStdString() << std::endl;
    }

    // A damaged or foreign file would give a line per word; after this many the rest are
    // only counted.
    constexpr int maxReportsPerFile = 100;

    std::u32string toCodePoints (const juce::String& text)
    {
        std::u32string result;
        result.reserve ((size_t) text.length());

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            result.push_back ((char32_t) p.getAndAdvance());

        return result;
    }

    juce::String toText (std::u32string::const_iterator begin, std::u32string::const_iterator end)
    {
        const std::u32string part (begin, end);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (part.c_str())));
    }

    juce::String toText (const std::u32string& text)
    {
        return toText (text.begin(), text.end());
    }

    bool isSpace (char32_t c)
    {
        return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c);
    }

    std::u32string trimmed (const std::u32string& text)
    {
        auto begin = text.begin();
        auto end = text.end();

        while (begin != end && isSpace (*begin))
            ++begin;

        while (end != begin && isSpace (*(end - 1)))
            --end;

        return { begin, end };
    }

    std::u32string removeCommentsFrom (const std::u32string& text)
    {
        std::u32string result;
        result.reserve (text.size());
        const auto length = text.size();
        size_t i = 0;

        while (i < length)
        {
            const auto c = text[i++];
            const auto next = i < length ? text[i] : U'\0';

            if (c == U'/' && next == U'/')
            {
                // The line comment ends before the line break, which stays.
                while (i < length && text[i] != U'\n' && text[i] != U'\r')
                    ++i;
            }
            else if (c == U'/' && next == U'*')
            {
                ++i;
                const auto sizeBefore = result.size();
                auto closed = false;

                // Line breaks inside the comment stay, so line numbers do not shift.
                while (i < length && ! closed)
                {
                    const auto inside = text[i++];

                    if (inside == U'*' && i < length && text[i] == U'/')
                    {
                        ++i;
                        closed = true;
                    }
                    else if (inside == U'\n' || inside == U'\r')
                    {
                        result.push_back (inside);
                    }
                }

                // A comment that never ends takes the rest of the text with it.
                if (! closed)
                    result.resize (sizeBefore);
            }
            else
            {
                result.push_back (c);
            }
        }

        return result;
    }
}

void QVSfzParser::reset()
{
    root = juce::ValueTree ("sfz");
    curveUsers.clear();
    curveUserNames.clear();
    openMaster = {};
    openGroup = {};
    openRegion = {};
    openCurve = {};
    openHeaderKind = Header::none;
    pendingName.clear();
    pendingValue.clear();
    opcodePending = false;
    reportsWritten = 0;
    reportsWithheld = 0;
}

void QVSfzParser::report (const juce::String& line)
{
    if (reportsWritten < maxReportsPerFile)
    {
        printError (line);
        ++reportsWritten;
    }
    else
    {
        ++reportsWithheld;
    }
}

void QVSfzParser::parse (const juce::File& file)
{
    juce::String reason;
    parse (file, reason);
}

bool QVSfzParser::parse (const juce::File& file, juce::String& reason)
{
    reset();
    juce::String text;

    if (! QVRegularFile::readText (file, QVRegularFile::maxInstrumentTextBytes, text, reason))
        return false;

    parseText (text);
    return true;
}

juce::String QVSfzParser::removeComments (const juce::String& text)
{
    return toText (removeCommentsFrom (toCodePoints (text)));
}

void QVSfzParser::parseText (const juce::String& text)
{
    reset();

    const auto withoutComments = removeCommentsFrom (toCodePoints (text));
    const auto length = withoutComments.size();
    size_t lineStart = 0;

    // Lines end at LF, CR LF or CR.
    for (size_t i = 0; i <= length; ++i)
    {
        const auto c = i < length ? withoutComments[i] : U'\0';

        if (i == length || c == U'\n' || c == U'\r')
        {
            parseLine (trimmed (withoutComments.substr (lineStart, i - lineStart)));

            if (c == U'\r' && i + 1 < length && withoutComments[i + 1] == U'\n')
                ++i;

            lineStart = i + 1;
        }
    }

    reportCurves();

    if (reportsWithheld > 0)
        printError ("SFZ2QV: " + juce::String (reportsWithheld) + " more problems like these were not shown");
}

void QVSfzParser::parseLine (const std::u32string& line)
{
    if (! line.empty() && line.front() == U'#')
    {
        report ("SFZ2QV: skipping directive '" + toText (line) + "'");
        return;
    }

    const auto begin = line.begin();
    const auto end = line.end();
    auto i = begin;

    // Where the last token ended: the white space from there to the next token belongs to
    // a value that goes on.
    auto valueEnd = begin;

    while (i != end)
    {
        if (isSpace (*i))
        {
            ++i;
            continue;
        }

        if (*i == U'<')
        {
            flushOpcode();
            const auto close = std::find (i, end, U'>');

            if (close == end)
                break;

            openHeader (toText (i, close + 1).trim().toLowerCase());
            i = close + 1;
            continue;
        }

        auto tokenEnd = i;

        while (tokenEnd != end && ! isSpace (*tokenEnd) && *tokenEnd != U'<')
            ++tokenEnd;

        if (const auto equals = std::find (i, tokenEnd, U'='); equals != tokenEnd && equals != i)
        {
            flushOpcode();
            pendingName = toText (i, equals);
            pendingValue.assign (equals + 1, tokenEnd);
            opcodePending = true;
        }
        else if (opcodePending)
        {
            // Values may hold spaces, as sample file names often do, and keep them as
            // written: a name with two spaces in a row names another file than with one.
            pendingValue.append (valueEnd, tokenEnd);
        }
        else
        {
            report ("SFZ2QV: ignoring '" + toText (i, tokenEnd) + "', which is not an opcode");
        }

        i = tokenEnd;
        valueEnd = tokenEnd;
    }

    // A value never continues on the next line.
    flushOpcode();
}

void QVSfzParser::openHeader (const juce::String& header)
{
    if (header == "<global>")
    {
        openHeaderKind = Header::global;
    }
    else if (header == "<control>")
    {
        openHeaderKind = Header::control;
    }
    else if (header == "<master>")
    {
        openHeaderKind = Header::master;
        openMaster = juce::ValueTree ("master");
        openGroup = {};
    }
    else if (header == "<group>")
    {
        openHeaderKind = Header::group;
        startGroup();
    }
    else if (header == "<region>")
    {
        openHeaderKind = Header::region;
        openRegion = juce::ValueTree ("region");

        if (! openGroup.isValid())
            startGroup();

        openGroup.appendChild (openRegion, nullptr);
    }
    else if (header == "<curve>")
    {
        openHeaderKind = Header::curve;
        openCurve = juce::ValueTree ("curve");
        root.appendChild (openCurve, nullptr);
    }
    else
    {
        openHeaderKind = Header::none;
        report ("The header '" + header + "' is unsupported by SFZ2QV!");
    }
}

void QVSfzParser::startGroup()
{
    openGroup = juce::ValueTree ("group");

    if (openMaster.isValid())
        openGroup.copyPropertiesFrom (openMaster, nullptr);

    root.appendChild (openGroup, nullptr);
}

void QVSfzParser::flushOpcode()
{
    if (! opcodePending)
        return;

    const auto name = pendingName;
    const auto value = toText (trimmed (pendingValue));
    pendingName.clear();
    pendingValue.clear();
    opcodePending = false;

    if (name.contains ("_curvecc"))
    {
        const auto index = value.getIntValue();

        if (curveUserNames[index].insert (name).second && curveUsers[index].size() < maxCurveUsersListed)
            curveUsers[index].add (name);
    }

    // Only what the import reads is kept: setting an attribute looks for it among those the
    // element already holds, so keeping every opcode of a header of tens of thousands, and
    // copying a master's into each group, would take the square of their number.
    const auto store = [&name, &value] (juce::ValueTree& element)
    {
        if (isMappedSfzOpcode (name))
            element.setProperty (juce::Identifier (name), value, nullptr);
    };

    switch (openHeaderKind)
    {
        case Header::global:  store (root); break;
        case Header::control: if (name == "default_path") root.setProperty ("default_path", value, nullptr); break;
        case Header::master:  store (openMaster); break;
        case Header::group:   store (openGroup); break;
        case Header::region:  store (openRegion); break;
        case Header::curve:   if (name == "curve_index") openCurve.setProperty ("curve_index", value, nullptr); break;
        case Header::none:    break;
    }
}

void QVSfzParser::reportCurves()
{
    for (int i = 0; i < root.getNumChildren(); ++i)
    {
        const auto curve = root.getChild (i);

        if (! curve.hasType ("curve"))
            continue;

        const auto index = curve.hasProperty ("curve_index") ? curve["curve_index"].toString().getIntValue() : -1;
        const auto users = curveUsers.find (index);

        if (users != curveUsers.end() && ! users->second.isEmpty())
        {
            const auto unlisted = (int) curveUserNames[index].size() - users->second.size();
            report ("SFZ2QV: <curve> " + juce::String (index) + " ignored: it shapes " + users->second.joinIntoString (", ")
                    + (unlisted > 0 ? " and " + juce::String (unlisted) + " more" : juce::String())
                    + ", and MIDI CC modulation is not imported");
        }
        else
            report ("SFZ2QV: <curve> " + juce::String (index) + " ignored: no opcode uses it");
    }
}
