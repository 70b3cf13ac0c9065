#include "model/QVPresetChecker.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace
{
    // Takes the length from the string object, so zero bytes inside the text are kept and nothing
    // is added at the end.
    juce::MemoryBlock bytesOf (const std::string& text)
    {
        return juce::MemoryBlock (text.data(), text.size());
    }

    // The scan looks only at the bytes; the walk gets an element with nothing to check.
    juce::Array<QVPresetCheckIssue> scanOnly (const std::string& text)
    {
        const juce::XmlElement emptyRoot ("Quorvantelisk");
        return runPresetChecks (bytesOf (text), emptyRoot);
    }

    // Both passes over a document the XML reader can parse.
    juce::Array<QVPresetCheckIssue> checkDocument (const std::string& text)
    {
        // The scan's own checks of encoding and structure play no part here: a document reaches
        // this parser as UTF-8, whatever it declares.
        const auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));

        if (xml == nullptr)
        {
            // The ASSERT macros can't be used in a function that returns a value, so the failure
            // is recorded and an empty list returned. The caller carries on with no issues.
            ADD_FAILURE() << "fixture does not parse: " << text;
            return {};
        }

        // An XmlElement knows no line numbers, so the bytes and the element must come from the
        // same text for the reported lines to fit.
        return runPresetChecks (bytesOf (text), *xml);
    }

    std::string describe (const juce::Array<QVPresetCheckIssue>& issues)
    {
        std::string text;

        for (const auto& issue : issues)
            text += ("[" + juce::String (issue.severity) + " " + issue.code + " line " + juce::String (issue.line) + "] "
                     + issue.message + "\n").toStdString();

        return text;
    }

    //==============================================================================
    struct ScanCase
    {
        // Names the row in the failure trace, since the input alone is often hard to recognise.
        const char* what;
        // Built from a plain literal, so an input ends at its first zero byte. Inputs that contain
        // zero bytes need an explicit length and have their own test.
        std::string input;
        // Counted from 1.
        int line;
        const char* message;
    };

    const ScanCase scanCases[] = {
        { "unsupported encoding", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a/>", 1,
          "the file says its text is encoded as \"utf-16\", which XML readers can't rely on (save it as UTF-8)" },
        { "unfinished comment", "<a>\n<!-- open", 2, "a comment is never closed with \"-->\"" },
        { "double hyphen in comment", "<a><!-- a -- b --></a>", 1, "\"--\" isn't allowed inside a comment" },
        { "CDATA before the root", "<![CDATA[x]]><a/>", 1, "text isn't allowed outside the root element" },
        { "unfinished CDATA", "<a><![CDATA[x\n</a>", 2, "a CDATA section is never closed" },
        { "unfinished DOCTYPE", "<!DOCTYPE a [ <!ENTITY x \"y\"> ", 1, "the DOCTYPE is never closed" },
        { "unfinished processing instruction", "<a><?pi data</a>", 1, "a processing instruction is never closed" },
        { "declaration after a blank line", "\n<?xml version=\"1.0\"?><a/>", 2,
          "the <?xml ...?> declaration has to be the very first thing in the file" },
        { "declaration inside the root", "<a><?XML version=\"1.0\"?></a>", 1,
          "the <?xml ...?> declaration has to be the very first thing in the file" },
        { "unfinished closing tag", "<a></a", 1, "the closing tag </a> isn't finished with \">\"" },
        { "closing tag without opening tag", "</a>", 1, "the closing tag </a> has no matching opening tag" },
        { "crossed tags", "<a><b></a></b>", 1, "the closing tag </a> doesn't match the opening tag <b>" },
        { "closing tag in other case", "<a></A>", 1, "the closing tag </A> doesn't match the opening tag <a>" },
        { "second root", "<a/>\n<b/>", 2, "there is more content after the end of the root element" },
        { "bare less-than", "<a>1 < 2</a>", 1, "a \"<\" isn't followed by an element name (write a literal \"<\" as &lt;)" },
        { "unknown markup declaration", "<a><!ELEMENT x></a>", 1,
          "a \"<\" isn't followed by an element name (write a literal \"<\" as &lt;)" },
        { "unfinished start tag", "<a x=\"1\"\n", 2, "the tag <a> is never closed with \">\"" },
        { "attributes without space", "<a x=\"1\"y=\"2\"/>", 1, "attributes on <a> need a space between them" },
        { "stray character in tag", "<a x=\"1\" =/>", 1, "unexpected character in the tag <a>" },
        { "duplicate attribute", "<a x=\"1\" x='2'/>", 1, "the attribute \"x\" appears twice on the same <a> element" },
        { "attribute without value", "<a x/>", 1, "the attribute \"x\" on <a> has no value" },
        { "unquoted value", "<a x=1/>", 1, "the value of \"x\" on <a> must be in quotes" },
        { "unfinished value", "<a x=\"1/>\n", 2, "the value of \"x\" on <a> is never closed" },
        { "less-than in value", "<a x=\"1<2\"/>", 1, "\"<\" isn't allowed inside the value of \"x\" (write it as &lt;)" },
        { "text after the root", "<a/>\ntext", 2, "there is text after the end of the root element" },
        { "text before the root", "text<a/>", 1, "there is text before the root element" },
        { "CDATA end in text", "<a>]]></a>", 1, "\"]]>\" isn't allowed in text" },
        { "no root element", "<!-- only a comment -->\n", 2, "the file has no root element" },
        { "empty file", "", 1, "the file has no root element" },
        { "unclosed root", "<a>\n<b></b>\n", 3, "the element <a> is never closed" },
        { "control character", "<a>\x01</a>", 1, "the file contains an invalid control character (code 1)" },
        { "control character in value", "<a x=\"\x1f\"/>", 1, "the file contains an invalid control character (code 31)" },
        { "Latin-1 byte without declaration", "<a>caf\xe9</a>", 1, "the file isn't valid UTF-8 text (save it as UTF-8)" },
        { "Latin-1 byte with UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<a x=\"\xe9\"/>", 2,
          "the file isn't valid UTF-8 text (save it as UTF-8)" },
        { "UTF-8 sequence cut by the end", "<a>\xe2\x82", 1, "the file isn't valid UTF-8 text (save it as UTF-8)" },
        { "stray continuation byte", "<a>\x80</a>", 1, "the file isn't valid UTF-8 text (save it as UTF-8)" },
        { "capital X character reference", "<a>&#X41;</a>", 1, "a \"&#\" character reference isn't finished with \";\"" },
        { "empty character reference", "<a>&#;</a>", 1, "a \"&#\" character reference isn't finished with \";\"" },
        { "character reference without semicolon", "<a>&#65</a>", 1, "a \"&#\" character reference isn't finished with \";\"" },
        { "character reference at the end", "<a>&#", 1, "a \"&#\" character reference isn't finished with \";\"" },
        { "unknown entity", "<a>&nbsp;</a>", 1, "\"&nbsp;\" isn't an entity XML knows (only &lt; &gt; &amp; &apos; &quot;)" },
        { "entity in other case", "<a x=\"&AMP;\"/>", 1, "\"&AMP;\" isn't an entity XML knows (only &lt; &gt; &amp; &apos; &quot;)" },
        { "bare ampersand", "<a>AT&T</a>", 1, "a bare \"&\" isn't allowed in XML (write it as &amp;)" },
        { "bare ampersand in value", "<a x=\"R&B\"/>", 1, "a bare \"&\" isn't allowed in XML (write it as &amp;)" },
        { "ampersand at the end", "<a>&", 1, "a bare \"&\" isn't allowed in XML (write it as &amp;)" },
    };

    TEST (QVPresetCheckerScan, EachMalformedInputGivesItsOneMessage)
    {
        for (const auto& c : scanCases)
        {
            SCOPED_TRACE (c.what);
            const auto issues = scanOnly (c.input);

            // ASSERT and not EXPECT, because the lines below read issues[0]. A failure here ends
            // the test, so later rows are not run.
            ASSERT_EQ (issues.size(), 1) << describe (issues);
            // Severity 0 marks an error; the walk also uses 1 for warnings.
            EXPECT_EQ (issues[0].severity, 0);
            EXPECT_EQ (issues[0].code, "INVALID_XML");
            EXPECT_EQ (issues[0].line, c.line);
            EXPECT_EQ (issues[0].message, juce::String::fromUTF8 (c.message));
        }
    }

    TEST (QVPresetCheckerScan, WellFormedInputsPass)
    {
        // These are the legal neighbours of the malformed rows: a byte order mark before the
        // declaration, spaces and line breaks around "=" and before ">", hexadecimal digits in
        // either case, comments and processing instructions after the root, "]]" inside CDATA, and
        // the byte e9 where a single-byte encoding is declared. A check that is made stricter is
        // likely to fail here first.
        const std::string inputs[] = {
            "<a/>",
            "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a b='1' c=\"x&amp;y&lt;&gt;&apos;&quot;\"/>",
            "<a>&#x41;&#65;&#xaF;</a>",
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a x=\"caf\xe9\">\xe9</a>",
            "<?xml version=\"1.0\" encoding='windows-1252' ?><a/>",
            "<?xml version=\"1.0\" encoding\n=\n\"utf-8\"?><a/>",
            "<?xml version=\"1.0\"?><a>caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb9</a>",
            "<a/>\n<?xml-stylesheet href=\"x.css\"?>\n<!-- after -->\n",
            "<!DOCTYPE a [ <!ELEMENT a (#PCDATA)> ]>\n<a><![CDATA[ 1 < 2 & ]] ]]></a>",
            "<a\n  x = \"1\"\n  y='2'\n></a\n>",
            "<\xc3\xa9l\xc3\xa9ment attribut=\"1\"></\xc3\xa9l\xc3\xa9ment>",
            "<a>\r\n\t<b/>\r\n</a>\r\n",
        };

        // The second scan is only run to build the message when the expectation fails.
        for (const auto& input : inputs)
            EXPECT_TRUE (scanOnly (input).isEmpty()) << input << "\n" << describe (scanOnly (input));
    }

    TEST (QVPresetCheckerScan, StopsAtTheFirstProblem)
    {
        // Unknown entity first, then a second root and an unclosed element: one issue only.
        const auto issues = scanOnly ("<a>&nbsp;</a>\n<b>\n<c>");
        ASSERT_EQ (issues.size(), 1);
        // The entity stands on the first line, before the other two problems, so it is the one to
        // be kept.
        EXPECT_TRUE (issues[0].message.contains ("nbsp"));
    }

    TEST (QVPresetCheckerScan, UnsupportedEncodingEndsTheScan)
    {
        // The file is broken in other ways too; only the encoding is reported.
        const auto issues = scanOnly ("<?xml version='1.0' encoding='Shift_JIS'?><a>&bogus;");
        // An encoding that can't be relied on makes any later finding in the bytes doubtful, so
        // &bogus; and the unclosed element go unmentioned.
        ASSERT_EQ (issues.size(), 1);
        // The message gives the encoding in lower case, however the declaration spells it.
        EXPECT_EQ (issues[0].message,
                   "the file says its text is encoded as \"shift_jis\", which XML readers can't rely on (save it as UTF-8)");
    }

    TEST (QVPresetCheckerScan, OnlyLineFeedsCountLines)
    {
        EXPECT_EQ (scanOnly ("<a>\r\n<b>\r\n&x</b></a>")[0].line, 3);
        EXPECT_EQ (scanOnly ("<a>\r<b>\r&x</b></a>")[0].line, 1);
        // Line feeds inside an attribute value count as well; two of them come before the second
        // attribute.
        EXPECT_EQ (scanOnly ("<a x=\"1\n2\n3\" y=\"&x\"/>")[0].line, 3);
        EXPECT_EQ (scanOnly ("<a><!--\n\n--><b/>\n<c></a>")[0].line, 4);
    }

    TEST (QVPresetCheckerScan, Utf16FilesAreNotScanned)
    {
        // Nonsense after the byte order mark would give issues if it were scanned.
        EXPECT_TRUE (scanOnly (std::string ("\xff\xfe<\0a\0&", 7)).isEmpty());
        // A UTF-8 mark followed by a big-endian UTF-16 mark is left alone too. The explicit length
        // of 7 keeps the zero byte in the string, which would otherwise end there.
        EXPECT_TRUE (scanOnly (std::string ("\xef\xbb\xbf\xfe\xff\0<", 7)).isEmpty());
    }

    //==============================================================================
    TEST (QVPresetCheckerWalk, ReportsEachUnknownNameWithItsSuggestion)
    {
        struct WalkCase
        {
            const char* what;
            // Pasted into a single <binding>. Each row has exactly one thing wrong, so the test
            // can insist on one issue.
            const char* attributes;
            const char* code;
            const char* message;
        };

        // Suggestions come from an alias ("pan" gives "amp"), a difference in case or a small
        // misspelling, and the sentence is left off when nothing is close, as for "xy". The
        // message quotes the name as the preset spells it, even where the lookup used upper case.
        // In the group row, groupTags holds only spaces and counts as missing, while the padded
        // effectTags still counts as given.
        const WalkCase cases[] = {
            { "type differing in case", "type=\"Amp\"", "UNKNOWN_BINDING_TYPE",
              "a binding has type=\"Amp\", which Quorvantelisk doesn't have, so the binding does nothing. Did you mean \"amp\"?" },
            { "type alias", "type=\"pan\"", "UNKNOWN_BINDING_TYPE",
              "a binding has type=\"pan\", which Quorvantelisk doesn't have, so the binding does nothing. Did you mean \"amp\"?" },
            { "misspelt type", "type=\"efect\"", "UNKNOWN_BINDING_TYPE",
              "a binding has type=\"efect\", which Quorvantelisk doesn't have, so the binding does nothing. Did you mean \"effect\"?" },
            { "type with no close name", "type=\"xy\"", "UNKNOWN_BINDING_TYPE",
              "a binding has type=\"xy\", which Quorvantelisk doesn't have, so the binding does nothing." },
            { "level alias", "level=\"global\"", "UNKNOWN_BINDING_LEVEL",
              "a binding has level=\"global\", which Quorvantelisk doesn't have, so the binding does nothing. Did you mean \"instrument\"?" },
            { "parameter alias after upper-casing", "parameter=\"group_volume\"", "UNKNOWN_BINDING_PARAMETER",
              "a binding controls \"group_volume\", which isn't a parameter Quorvantelisk has, so the binding does nothing. Did you mean \"AMP_VOLUME\"?" },
            { "misspelt parameter", "parameter=\"AMP_VOLUMR\"", "UNKNOWN_BINDING_PARAMETER",
              "a binding controls \"AMP_VOLUMR\", which isn't a parameter Quorvantelisk has, so the binding does nothing. Did you mean \"AMP_VOLUME\"?" },
            { "group effect binding without groups", "level=\"group\" type=\"effect\" effectTags=\" reverb \" groupTags=\"  \"",
              "GROUP_BINDING_WITHOUT_GROUP",
              "a binding at level=\"group\" picks effects by effectTags but doesn't say which groups to look in "
              "(add groupIndex, groupTags or tags), so it does nothing." },
            { "unreadable transposition root", "seqTransposeWithRootNote=\"X\"", "UNREADABLE_NOTE",
              "seqTransposeWithRootNote=\"X\" isn't a note number or note name Quorvantelisk can read, so it's read as note 0." },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto issues = checkDocument (std::string ("<Quorvantelisk><ui><control><binding ") + c.attributes
                                               + "/></control></ui></Quorvantelisk>");

            ASSERT_EQ (issues.size(), 1) << describe (issues);
            EXPECT_EQ (issues[0].code, c.code);
            // An unreadable transposition note is still used, as note 0, so it is a warning. The
            // other codes mean that the binding does nothing.
            EXPECT_EQ (issues[0].severity, juce::String (c.code) == "UNREADABLE_NOTE" ? 1 : 0);
            EXPECT_EQ (issues[0].line, 1);
            EXPECT_EQ (issues[0].message, c.message);
        }
    }

    TEST (QVPresetCheckerWalk, KnownNamesAndCompleteBindingsPass)
    {
        // Parameter names are accepted in lower case. Each of groupIndex, groupTags and tags is
        // enough by itself to say which groups a group effect binding looks in, so there is one
        // binding for each.
        const auto issues = checkDocument (
            "<Quorvantelisk><ui><control>"
            "<binding level=\"instrument\" type=\"amp\" parameter=\"amp_volume\"/>"
            "<binding level=\"group\" type=\"effect\" effectTags=\"reverb\" groupIndex=\"0\" parameter=\"PAN\"/>"
            "<binding level=\"group\" type=\"effect\" effectTags=\"reverb\" groupTags=\"pads\"/>"
            "<binding level=\"group\" type=\"effect\" effectTags=\"reverb\" tags=\"pads\"/>"
            "<binding level=\"tag\" type=\"note_sequence\" seqTransposeWithRootNote=\"C3\"/>"
            "</control></ui></Quorvantelisk>");

        EXPECT_TRUE (issues.isEmpty()) << describe (issues);
    }

    TEST (QVPresetCheckerWalk, ZonesRoundRobinModesAndNotes)
    {
        // Valid values are mixed in and must stay silent: the mode on <groups>, the notes "C5" and
        // "c#1", and the range "60-72". The <color> inside <other> is silent too although its note
        // is unreadable, because colours are only checked inside a keyboard.
        const auto issues = checkDocument (
            "<Quorvantelisk>\n"                                                       // 1
            "<groups seqMode=\"random\">\n"                                           // 2
            "<group seqMode=\"roundrobin\">\n"                                        // 3
            "<sample rootNote=\"H4\" loNote=\"H4\" hiNote=\"C5\" path=\"a.wav\"/>\n"  // 4
            "</group>\n"
            "</groups>\n"
            "<ui><keyboard><color loNote=\"c#1\" hiNote=\"Q\"/></keyboard></ui>\n"   // 7
            "<midi><note note=\"60-72\"/><note note=\"-1\"/><note note=\"C3-H\"/></midi>\n"  // 8
            "<other><note note=\"X\"/><color loNote=\"Q\"/></other>\n"              // 9
            "</Quorvantelisk>\n");

        // One mode, two sample notes, one keyboard colour, two MIDI notes and one note elsewhere
        // make seven.
        ASSERT_EQ (issues.size(), 7) << describe (issues);

        // Issues come in document order, so the indices below follow the lines of the preset.
        EXPECT_EQ (issues[0].code, "UNKNOWN_SEQ_MODE");
        EXPECT_EQ (issues[0].line, 3);
        EXPECT_EQ (issues[0].message, "seqMode=\"roundrobin\" isn't a round-robin mode Quorvantelisk knows, so it plays every "
                                      "round-robin sample at once. Use always, round_robin, true_random, random. Did you mean \"round_robin\"?");

        // For a sample the message goes on to say what is lost, and this depends on the attribute:
        // the pitch for rootNote, the key mapping for loNote.
        EXPECT_EQ (issues[1].message, "rootNote=\"H4\" isn't a note number or note name Quorvantelisk can read, so it's read as note 0"
                                      ", and the sample plays at the wrong pitch.");
        EXPECT_EQ (issues[2].message, "loNote=\"H4\" isn't a note number or note name Quorvantelisk can read, so it's read as note 0"
                                      ", and the sample isn't mapped to the keys you meant.");

        for (int i : { 1, 2 })
        {
            EXPECT_EQ (issues[i].code, "UNREADABLE_NOTE");
            // On a sample an unreadable note is an error, unlike the same mistake in the other
            // places below.
            EXPECT_EQ (issues[i].severity, 0);
            EXPECT_EQ (issues[i].line, 4);
        }

        // Keyboard colour, then the two bad MIDI notes (an empty first part, an unreadable
        // second part), then a note outside `midi`: all warnings ending with ".".
        const juce::String expectedValues[] = { "hiNote=\"Q\"", "note=\"-1\"", "note=\"C3-H\"", "note=\"X\"" };
        const int expectedLines[] = { 7, 8, 8, 9 };

        for (int i = 0; i < 4; ++i)
        {
            // The first three issues are the mode and the two sample notes, so the warnings start
            // at index 3.
            const auto& issue = issues[3 + i];
            EXPECT_EQ (issue.code, "UNREADABLE_NOTE");
            EXPECT_EQ (issue.severity, 1);
            EXPECT_EQ (issue.line, expectedLines[i]);
            EXPECT_TRUE (issue.message.startsWith (expectedValues[i])) << issue.message;
            // The sentence ends here, without the consequence that is added for samples.
            EXPECT_TRUE (issue.message.endsWith ("so it's read as note 0.")) << issue.message;
        }
    }

    TEST (QVPresetCheckerWalk, MultiLineStartTagIsReportedOnTheLineOfItsEnd)
    {
        const auto issues = checkDocument ("<Quorvantelisk>\n"
                                           "<midi>\n"
                                           "<binding level=\"midi\"\n"
                                           "         type=\"notebinding\"\n"
                                           "         parameter=\"PAN\">\n"
                                           "</binding>\n"
                                           "</midi>\n"
                                           "</Quorvantelisk>\n");

        ASSERT_EQ (issues.size(), 1) << describe (issues);
        EXPECT_EQ (issues[0].line, 5);
        EXPECT_TRUE (issues[0].message.endsWith ("Did you mean \"note_binding\"?")) << issues[0].message;
    }

    TEST (QVPresetCheckerWalk, AfterAScanIssueTheWalkHasNoLineNumbers)
    {
        // A second root element: the XML reader takes the first and ignores the rest.
        const std::string text = "<Quorvantelisk>\n<midi>\n<binding type=\"knob\"/>\n</midi>\n</Quorvantelisk>\n<extra/>\n";
        // The document still parses, so the walk runs even though the scan has already objected to
        // it.
        const auto issues = checkDocument (text);

        ASSERT_EQ (issues.size(), 2) << describe (issues);
        EXPECT_EQ (issues[0].code, "INVALID_XML");
        // The scan's issue comes first and keeps its own line, that of <extra/>.
        EXPECT_EQ (issues[0].line, 6);
        EXPECT_EQ (issues[0].message, "there is more content after the end of the root element");
        EXPECT_EQ (issues[1].code, "UNKNOWN_BINDING_TYPE");
        EXPECT_EQ (issues[1].line, 0);
        EXPECT_TRUE (issues[1].message.endsWith ("Did you mean \"control\"?"));
    }

    //==============================================================================
    TEST (QVPresetCheckerNames, FindClosestName)
    {
        const juce::StringArray types { "amp", "button_state_binding", "cc_binding", "effect", "general", "keyboard_color", "modulator",
                                        "note", "note_binding", "note_sequence", "arpeggiator", "labeled_knob", "control", "velocity_binding" };
        // Passing false makes the keys case-sensitive; the default would ignore case, and "Pan"
        // would then find the alias meant for "pan".
        juce::StringPairArray typeAliases (false);
        typeAliases.set ("pan", "amp");
        typeAliases.set ("knob", "control");

        const juce::StringArray parameters { "AMP_VOLUME", "FREQUENCY", "PAN", "TAG_POLYPHONY" };
        juce::StringPairArray parameterAliases (false);
        // Alias keys for parameters are in upper case, to match a name that is upper-cased before
        // the lookup.
        parameterAliases.set ("GROUP_VOLUME", "AMP_VOLUME");

        const juce::StringArray modes { "always", "round_robin", "true_random", "random" };

        struct Case
        {
            const char* name;
            const juce::StringArray* candidates;
            const juce::StringPairArray* aliases;
            // Whether the name is upper-cased before it is compared: true for parameters, false
            // for types and modes.
            bool upperCase;
            // An empty string means that no suggestion is expected.
            const char* expected;
        };

        // Named objects and not temporaries, as the cases keep pointers to them.
        const juce::StringPairArray noAliases;
        const juce::StringArray noCandidates;

        // The longer the name, the more mistakes are tolerated. "efect" has 5 characters and is
        // one edit from "effect", which is enough; "genrl" also has 5 but is two edits from
        // "general", so it gets nothing. "nte_bindin" is two edits from "note_binding" as well,
        // the missing "o" and "g", and passes with its 10 characters. The short names that fail
        // pin down the lower limits.
        const Case cases[] = {
            { "pan", &types, &typeAliases, false, "amp" },               // alias
            { "Pan", &types, &typeAliases, false, "" },                  // aliases match exactly; "Pan" is 3 characters
            { "KNOB", &types, &typeAliases, false, "" },                 // not upper-cased for types
            { "Control", &types, &typeAliases, false, "control" },       // case only
            { "efect", &types, &typeAliases, false, "effect" },          // distance 1, length 5
            { "amq", &types, &typeAliases, false, "" },                  // distance 1 needs 4 characters
            { "modultor", &types, &typeAliases, false, "modulator" },    // distance 1
            { "nte_bindin", &types, &typeAliases, false, "note_binding" },  // distance 2, length 10
            { "genrl", &types, &typeAliases, false, "" },                // distance 2 needs 7 characters
            { "xy", &types, &typeAliases, false, "" },
            { "", &types, &typeAliases, false, "" },
            { "group_volume", &parameters, &parameterAliases, true, "AMP_VOLUME" },  // key upper-cased before the alias
            { "frequncy", &parameters, &parameterAliases, true, "FREQUENCY" },
            { "tag_polyphny", &parameters, &parameterAliases, true, "TAG_POLYPHONY" },
            { "roundrobin", &modes, &noAliases, false, "round_robin" },
            { "randm", &modes, &noAliases, false, "random" },
            { "anything", &noCandidates, &noAliases, false, "" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (findClosestName (c.name, *c.candidates, *c.aliases, c.upperCase), juce::String (c.expected)) << c.name;
    }

    TEST (QVPresetCheckerNames, LevenshteinCountsCodePoints)
    {
        EXPECT_EQ (levenshteinDistance ("", ""), 0);
        // Against an empty string the distance is the length of the other one.
        EXPECT_EQ (levenshteinDistance ("abc", ""), 3);
        // Two replacements, k to s and e to i, and a "g" added at the end.
        EXPECT_EQ (levenshteinDistance ("kitten", "sitting"), 3);
        // The accented letter takes two bytes but is one character, so this is one replacement.
        // Counting bytes would give 2.
        EXPECT_EQ (levenshteinDistance (juce::String::fromUTF8 ("caf\xc3\xa9"), "cafe"), 1);
        // Dropping the "f" and adding an "n" is cheaper than the four replacements a position by
        // position comparison would need.
        EXPECT_EQ (levenshteinDistance ("flaw", "lawn"), 2);
    }

    TEST (QVPresetCheckerNames, MessageHelpers)
    {
        EXPECT_EQ (quoteForMessage ("x"), "\"x\"");
        // Nothing in, nothing out, so a caller can append the result without testing whether there
        // is a suggestion.
        EXPECT_EQ (makeDidYouMean (""), "");
        // The leading space belongs to the result, as it is appended directly after the full stop
        // of a message.
        EXPECT_EQ (makeDidYouMean ("amp"), " Did you mean \"amp\"?");
    }

    //==============================================================================
    // Random mutations of small presets must never crash, hang or read outside the bytes
    // (the test binary runs under AddressSanitizer in CI and here).
    TEST (QVPresetCheckerFuzz, RandomMutationsOfPresetsAreScannedSafely)
    {
        // Between them the seeds hold a byte order mark, both kinds of line ending and quotes,
        // comments, CDATA, a DOCTYPE, character references and a byte that is only valid in the
        // declared single-byte encoding. Mutations thus start close to many different branches of
        // the scan.
        const std::string seeds[] = {
            "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Quorvantelisk limiterStyle=\"soft\">\r\n"
            "  <groups volume=\"-6dB\" seqMode=\"round_robin\">\r\n"
            "    <group name=\"Pads &amp; Strings\"><sample path=\"Samples/C3.wav\" rootNote=\"C3\" loNote=\"0\" hiNote=\"127\"/></group>\r\n"
            "  </groups>\r\n"
            "  <!-- performance view -->\r\n"
            "  <ui width=\"812\" height=\"375\"><tab><control label=\"Caf\xc3\xa9\"><binding level=\"instrument\" type=\"amp\" parameter=\"AMP_VOLUME\"/></control></tab></ui>\r\n"
            "</Quorvantelisk>\r\n",

            "<?xml version='1.0' encoding='ISO-8859-1'?>\n"
            "<!DOCTYPE Quorvantelisk [ <!ELEMENT x ANY> ]>\n"
            "<Quorvantelisk><midi><note note=\"60-72\">&#x41;&#65;</note><cc number='1'><![CDATA[ a ]] b ]]></cc></midi>"
            "<?xml-stylesheet href=\"s.css\"?><effects><effect type=\"convolution\" irFile=\"IR/hall\xe9.wav\"/></effects></Quorvantelisk>",

            "<Quorvantelisk><noteSequences><sequence><note note='C#4' velocity=\"0.5\"/></sequence></noteSequences>"
            "<keyboard><color loNote='C1' hiNote='B2'/></keyboard></Quorvantelisk>",
        };

        // Random bytes seldom form markup, so these pieces open or close a construct in one step.
        // Others are UTF-8 sequences cut short. The zero byte is built with a count, since the
        // literal "\0" would give an empty string.
        const std::string insertions[] = { "<", ">", "&", "&#", "&#x", ";", "\"", "'", "=", "/>", "</", "<!--", "-->", "--",
                                           "<![CDATA[", "]]>", "<!DOCTYPE", "<?", "?>", "<?xml", "\xef\xbb\xbf", "\xff\xfe",
                                           "\xc3", "\xe2\x82", "\xf0\x9f\x8e", "\x80", "\n", "\r", "\x01", std::string (1, '\0'),
                                           "encoding=\"utf-16\"", "[", "]" };

        const juce::XmlElement emptyRoot ("Quorvantelisk");
        // A fixed seed makes a failure repeatable. The raw output is reduced with %, because the
        // standard defines the numbers of this generator but not those of its distributions.
        std::mt19937 random (20240611);
        // Counts the runs that gave an issue. The check after the loop wants more than 1000 of the
        // 10000, so the test can't pass by scanning harmless input only.
        int withIssues = 0;

        for (int iteration = 0; iteration < 10000; ++iteration)
        {
            // Takes the seeds in turn: iterations 0, 1, 2 and 3 use seeds 0, 1, 2 and 0.
            std::string text = seeds[(size_t) iteration % std::size (seeds)];
            const int numMutations = 1 + (int) (random() % 6);

            for (int m = 0; m < numMutations; ++m)
            {
                // May equal the size, which is a valid place to insert, erase or cut.
                const auto at = text.empty() ? 0 : random() % (text.size() + 1);

                switch (random() % 5)
                {
                    // Overwriting needs an existing byte, so the position just past the end is
                    // skipped.
                    case 0:  if (at < text.size()) text[at] = (char) (random() % 256); break;
                    case 1:  text.insert (at, insertions[random() % std::size (insertions)]); break;
                    // Removes 0 to 7 bytes; erase stops at the end when fewer are left.
                    case 2:  text.erase (at, random() % 8); break;
                    case 3:  text.resize (at); break;   // cut anywhere, even inside a sequence
                    default: text.insert (at, 1, (char) (random() % 256)); break;
                }
            }

            // An exactly sized heap copy, so any read past the end is caught.
            const juce::MemoryBlock bytes (text.data(), text.size());
            const auto issues = runPresetChecks (bytes, emptyRoot);

            // The empty root gives the walk nothing to report, so more than one issue would mean
            // that the scan went on after its first problem.
            ASSERT_LE (issues.size(), 1) << text;

            for (const auto& issue : issues)
            {
                EXPECT_EQ (issue.code, "INVALID_XML");
                EXPECT_GE (issue.line, 1);
                // With three line feeds in the text, the highest line possible is 4. A larger
                // number would mean that the scan counted a line feed twice or counted something
                // else.
                EXPECT_LE (issue.line, 1 + (int) std::count (text.begin(), text.end(), '\n'));
                EXPECT_TRUE (issue.message.isNotEmpty());
            }

            withIssues += issues.isEmpty() ? 0 : 1;
        }

        // The mutations do reach the error paths.
        EXPECT_GT (withIssues, 1000);
    }
}
