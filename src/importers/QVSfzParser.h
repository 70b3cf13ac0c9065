#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <set>
#include <string>

// Reads an SFZ text instrument into a plain element tree that keeps, as text, the opcodes
// the import maps (isMappedSfzOpcode): the root "sfz" holds the `<global>` ones and the
// `<control>` default_path, one "group" child per group (with the ones of the master open
// when it started, then its own) holding its "region" children, and the "curve" children
// with their curve_index. Property names are the opcode names as written.
//
// Directives, unknown headers, stray tokens and curves are reported on the standard
// error, one line each (at most 100 per file, then a count of the rest); reading a text
// never fails.
class QVSfzParser
{
public:
    // Fills the tree from the file. A file that cannot be read leaves an empty "sfz" root.
    void parse (const juce::File& file);

    // The same; false, with why, when the file cannot be read: only a regular file of at
    // most 16 MB is.
    bool parse (const juce::File& file, juce::String& reason);

    // The same, from the text of an SFZ file.
    void parseText (const juce::String& text);

    juce::ValueTree root { "sfz" };

    // For each curve index, the names of the opcodes that name it ("..._curvecc..."),
    // each once, in the order first seen; the first maxCurveUsersListed of them.
    std::map<int, juce::StringArray> curveUsers;
    static constexpr int maxCurveUsersListed = 16;

    // The text without its comments, line breaks kept.
    static juce::String removeComments (const juce::String& text);

private:
    enum class Header
    {
        none,
        global,
        control,
        master,
        group,
        region,
        curve
    };

    void reset();
    void parseLine (const std::u32string& line);
    void openHeader (const juce::String& header);
    void flushOpcode();
    void startGroup();
    void reportCurves();

    juce::ValueTree openMaster, openGroup, openRegion, openCurve;
    Header openHeaderKind = Header::none;

    // Reports a problem on the standard error, up to the limit.
    void report (const juce::String& line);

    juce::String pendingName;
    std::u32string pendingValue;
    bool opcodePending = false;

    int reportsWritten = 0, reportsWithheld = 0;

    // Every name that names each curve, listed or not.
    std::map<int, std::set<juce::String>> curveUserNames;
};
