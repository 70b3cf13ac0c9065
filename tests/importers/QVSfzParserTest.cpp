/*
 * Runs SFZ text through the parser and the preset converter and checks what comes out of both
 * stages. The parser tests look at the raw tree, where opcode values are still text, and at the
 * messages sent to the console. The conversion tests go on to the preset, where regions have
 * become samples and opcodes have become attributes. The convert helper calls parse first, so a
 * fault in the parser can show up in both groups of tests. The last test starts from a file on
 * disk instead of a string.
 */
#include "importers/QVInstrumentImport.h"
#include "importers/QVPresetConverter.h"
#include "importers/QVSfzParser.h"
#include "shared/QVIdentifiers.h"

#include "QVTestEnvironment.h"
#include "importers/QVImporterTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Holds what a parse leaves behind. A ValueTree is a reference-counted handle, so root keeps
    // its nodes after the parser that built them is destroyed.
    struct Parsed
    {
        juce::ValueTree root;
        std::map<int, juce::StringArray> curveUsers;
        std::string errors;
    };

    Parsed parse (const juce::String& text)
    {
        QVSfzParser parser;
        qvtest::CapturedConsole console;
        parser.parseText (text);
        console.take();
        return { parser.root, parser.curveUsers, console.err };
    }

    // The converted preset's `groups` element.
    juce::ValueTree convert (const juce::String& text)
    {
        // A wrong root type is reported without ending the test. If groups is absent, the returned
        // tree is invalid and reading its properties gives void values.
        const auto parsed = parse (text);
        QVPresetConverter converter;
        converter.convertSfz (parsed.root);
        EXPECT_TRUE (converter.preset.hasType (QVIdentifiers::Quorvantelisk));
        return converter.preset.getChildWithName (QVIdentifiers::groups);
    }

    // getChild gives an invalid tree for an index out of range, so text without a region fails the
    // caller's checks instead of crashing.
    juce::ValueTree firstSample (const juce::ValueTree& groups)
    {
        return groups.getChild (0).getChild (0);
    }
}

TEST (QVSfzParser, RemovesComments)
{
    // A line comment ends before its line break, and a block comment leaves the breaks it covered:
    // the second case loses x, y and z but keeps \n\r\n. An unclosed block swallows the rest,
    // breaks included. A lone slash is ordinary text, which paths such as a/b need.
    const std::vector<std::pair<const char*, const char*>> cases {
        { "a//b\nc", "a\nc" },
        { "a/*x\ny\r\nz*/b", "a\n\r\nb" },
        { "a/*never closed\nb", "a" },
        { "a/", "a/" },
        { "a/b/*c*/d", "a/bd" },
        { "x//y.wav", "x" },
        { "a/**/b", "ab" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (QVSfzParser::removeComments (text), juce::String (expected)) << text;
}

TEST (QVSfzParser, ReadsOpcodesWithSpacesInTheirValues)
{
    // A value runs over spaces until the next opcode, header or line end, so the first sample
    // keeps its whole name and stops before lokey. The b.wav on its own line does not join a.wav
    // and is reported instead. In the last line <region> ends the value 2 without a space between
    // them.
    const auto parsed = parse ("<region> sample=Grand Piano C4.wav lokey=c4\n"
                               "<region>sample=a.wav\n"
                               "b.wav\n"
                               "<region> sample=x//y.wav\n"
                               "<region>   lokey=1   hikey=2<region>key=3");

    // The text has no <group> header, so the parser opens one group itself and puts the five
    // regions in it.
    const auto group = parsed.root.getChild (0);
    ASSERT_EQ (group.getNumChildren(), 5);
    EXPECT_EQ (group.getChild (0)["sample"].toString(), "Grand Piano C4.wav");
    EXPECT_EQ (group.getChild (0)["lokey"].toString(), "c4");
    EXPECT_EQ (group.getChild (1)["sample"].toString(), "a.wav");
    EXPECT_EQ (group.getChild (2)["sample"].toString(), "x");
    EXPECT_EQ (group.getChild (3)["hikey"].toString(), "2");
    EXPECT_EQ (group.getChild (4)["key"].toString(), "3");
    EXPECT_EQ (qvtest::countOf (parsed.errors, "SFZ2QV: ignoring 'b.wav', which is not an opcode\n"), 1) << parsed.errors;
}

TEST (QVSfzParser, SplitsLinesAtEveryKindOfLineBreak)
{
    for (const auto* lineBreak : { "\n", "\r\n", "\r" })
    {
        const auto parsed = parse (juce::String ("<region> sample=a.wav") + lineBreak + "lokey=10" + lineBreak + "<region> sample=b.wav");
        const auto group = parsed.root.getChild (0);
        ASSERT_EQ (group.getNumChildren(), 2);
        EXPECT_EQ (group.getChild (0)["sample"].toString(), "a.wav");
        EXPECT_EQ (group.getChild (0)["lokey"].toString(), "10");
    }
}

TEST (QVSfzParser, OpensHeaders)
{
    // The region right after <master> gets a group made for it, and the later groups take tune=10
    // from the master too. Header names ignore case, so <Region> works, but < region > with inner
    // spaces does not, and the opcode after it is dropped rather than given to a.wav.
    const auto parsed = parse ("volume=1 lokey=5\n"                        // before any header: dropped
                               "<control> default_path=samples\\ set_cc1=3\n"
                               "<global> volume=-3\n"
                               "<master> tune=10 lokey=1\n"
                               "<region> sample=m.wav\n"                    // a new group with the master's opcodes
                               "<group> lokey=2 group_label=Two\n"
                               "<Region> sample=a.wav\n"
                               "< region > sample=dropped.wav\n"
                               "<region> sample=b.wav\n"
                               "<curve> curve_index=4\n"
                               "<effect> type=reverb\n"
                               "<group> hikey=9\n"
                               "<region> sample=c.wav <unclosed sample=lost.wav\n");

    const auto& root = parsed.root;
    EXPECT_EQ (root["default_path"].toString(), "samples\\");
    EXPECT_EQ (root["volume"].toString(), "-3");
    // default_path reaches the root but set_cc1 does not. Neither lokey counts as global: one
    // comes before any header, the other belongs to the master.
    EXPECT_FALSE (root.hasProperty ("set_cc1"));
    EXPECT_FALSE (root.hasProperty ("lokey"));

    // Three groups and one curve. The curve keeps its place between the groups, which puts the
    // last group at index 3, and <effect> adds no child.
    ASSERT_EQ (root.getNumChildren(), 4);

    const auto masterGroup = root.getChild (0);
    EXPECT_EQ (masterGroup.getType().toString(), "group");
    EXPECT_EQ (masterGroup["tune"].toString(), "10");
    EXPECT_EQ (masterGroup.getChild (0)["sample"].toString(), "m.wav");

    const auto second = root.getChild (1);
    EXPECT_EQ (second["tune"].toString(), "10");
    EXPECT_EQ (second["lokey"].toString(), "2");   // its own value replaces the master's
    EXPECT_EQ (second["group_label"].toString(), "Two");
    ASSERT_EQ (second.getNumChildren(), 2);
    EXPECT_EQ (second.getChild (0)["sample"].toString(), "a.wav");
    EXPECT_EQ (second.getChild (1)["sample"].toString(), "b.wav");

    EXPECT_EQ (root.getChild (2).getType().toString(), "curve");
    EXPECT_EQ (root.getChild (2)["curve_index"].toString(), "4");

    const auto third = root.getChild (3);
    EXPECT_EQ (third["tune"].toString(), "10");
    ASSERT_EQ (third.getNumChildren(), 1);
    EXPECT_EQ (third.getChild (0)["sample"].toString(), "c.wav");

    EXPECT_EQ (qvtest::countOf (parsed.errors, "The header '< region >' is unsupported by SFZ2QV!\n"), 1) << parsed.errors;
    EXPECT_EQ (qvtest::countOf (parsed.errors, "The header '<effect>' is unsupported by SFZ2QV!\n"), 1);
}

TEST (QVSfzParser, ReportsDirectivesAndCurves)
{
    const auto parsed = parse ("#define $KEY 60\n"
                               "<region> key=$KEY amp_velcurve_curvecc1=2 pan_curvecc3=2 amp_velcurve_curvecc1=2\n"
                               "<curve> curve_index=2 v000=0\n"
                               "<curve> curve_index=7\n"
                               "<curve> v127=1\n");

    EXPECT_EQ (qvtest::countOf (parsed.errors, "SFZ2QV: skipping directive '#define $KEY 60'\n"), 1) << parsed.errors;
    // amp_velcurve_curvecc1 appears twice in the region but is named once in the message.
    EXPECT_EQ (qvtest::countOf (parsed.errors, "SFZ2QV: <curve> 2 ignored: it shapes amp_velcurve_curvecc1, pan_curvecc3, "
                                               "and MIDI CC modulation is not imported\n"), 1) << parsed.errors;
    EXPECT_EQ (qvtest::countOf (parsed.errors, "SFZ2QV: <curve> 7 ignored: no opcode uses it\n"), 1);
    // A curve without a curve_index is reported under -1.
    EXPECT_EQ (qvtest::countOf (parsed.errors, "SFZ2QV: <curve> -1 ignored: no opcode uses it\n"), 1);

    // The define was not applied: the key stays the name.
    const auto groups = convert ("#define $KEY 60\n<region> key=$KEY");
    // $KEY is neither a number nor a note name, so the converter passes the text on unchanged.
    EXPECT_EQ (firstSample (groups)[QVIdentifiers::rootNote].toString(), "$KEY");
}

TEST (QVSfzParser, SurvivesDamagedText)
{
    std::mt19937 random (5);

    for (int round = 0; round < 50; ++round)
    {
        auto bytes = qvtest::randomBytes (random, 1 + random() % 4000);

        // Sprinkle in what the parser reacts to.
        for (auto& b : bytes)
            if (random() % 8 == 0)
                b = (std::uint8_t) "<>=/*\n\r# "[random() % 9];

        const auto text = juce::String::createStringFromData (bytes.data(), (int) bytes.size());
        const auto groups = convert (text);
        EXPECT_TRUE (groups.isValid());
    }

    // One long line of tokens is read in linear time.
    std::string line ("<region> sample=a");

    // These tokens have no equals sign, so each one extends the sample value. Copying the growing
    // value for each token would take quadratic time.
    for (int i = 0; i < 200000; ++i)
        line += " x";

    const juce::String longLine (line);

    // The counter is an unsigned 32-bit value, so the difference below stays right even if it
    // wraps between the two readings.
    const auto start = juce::Time::getMillisecondCounter();
    const auto groups = convert (longLine);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 20000u);
    // One a, then a space and an x 200000 times: 400001 characters, with no space lost.
    EXPECT_EQ (firstSample (groups)[QVIdentifiers::path].toString().length(), 1 + 2 * 200000);
}

//==============================================================================
TEST (QVSfzConvert, MapsTheOpcodeTable)
{
    struct Case
    {
        const char* opcode;
        const char* attribute;
        // The type matters as well as the value: a string means that the opcode's text is passed
        // on, a number that it was converted.
        juce::var value;
    };

    // An opcode listed with two attributes sets both, as seq_length also sets seqMode. Percent and
    // cents are divided by 100; tune=7.9 loses its fraction first, so 7 / 100 gives 0.07. Text
    // that is no number counts as 0. The key opcode feeds rootNote, loNote and hiNote. Both group
    // and off_by build the same voice-group- tag, which is how one can silence the other.
    const std::vector<Case> cases {
        { "amp_veltrack=100", "ampVelTrack", 1.0 },
        { "amp_veltrack=abc", "ampVelTrack", 0.0 },
        { "ampeg_attack=0.5", "attack", "0.5" },
        { "ampeg_decay=1", "decay", "1" },
        { "ampeg_sustain=80", "sustain", "80" },
        { "ampeg_release=2.5", "release", "2.5" },
        { "end=4410", "end", "4410" },
        { "group=3", "tags", "voice-group-3" },
        { "off_by=3", "silencedByTags", "voice-group-3" },
        { "off_mode=fast", "silencingMode", "fast" },
        { "hikey=c#4", "hiNote", 61 },
        { "hivel=90", "hiVel", "90" },
        { "lokey=db4", "loNote", 61 },
        { "lovel=10", "loVel", "10" },
        { "loop_end=900", "loopEnd", "900" },
        { "loop_start=100", "loopStart", "100" },
        { "loop_mode=loop_continuous", "loopEnabled", "true" },
        { "loop_mode=Loop_Sustain", "loopEnabled", "true" },
        { "loop_mode=one_shot", "loopEnabled", "false" },
        { "offset=20", "start", "20" },
        { "pitch_keycenter=e#4", "rootNote", 65 },
        { "sample=a.wav", "path", "a.wav" },
        { "seq_length=4", "seqLength", "4" },
        { "seq_length=4", "seqMode", "round_robin" },
        { "seq_position=2", "seqPosition", "2" },
        { "seq_position=2", "seqMode", "round_robin" },
        { "sw_previous=c4", "previousNote", 60 },
        { "trigger=release", "trigger", "release" },
        { "tune=-50", "tuning", -0.5 },
        { "tune=7.9", "tuning", 0.07 },
        { "volume=-6", "volume", "-6dB" },
        { "key=60", "rootNote", "60" },
        { "key=a9", "loNote", 127 },
        { "key=cb-1", "hiNote", 0 },
    };

    for (const auto& c : cases)
    {
        const auto sample = firstSample (convert (juce::String ("<region> ") + c.opcode));
        const juce::Identifier attribute (c.attribute);
        ASSERT_TRUE (sample.hasProperty (attribute)) << c.opcode << " -> " << c.attribute;

        // The var comparison takes the number 61 and the text 61 as equal, so isString is what
        // tells them apart. Doubles are compared with a tolerance of a few units in the last
        // place.
        if (c.value.isDouble())
            EXPECT_DOUBLE_EQ ((double) sample[attribute], (double) c.value) << c.opcode;
        else
            EXPECT_TRUE (sample[attribute] == c.value && sample[attribute].isString() == c.value.isString())
                << c.opcode << " gave " << sample[attribute].toString();
    }

    // Opcodes outside the table, and the random-set values, do not reach the preset.
    const auto sample = firstSample (convert ("<region> sample=a.wav pan=30 Volume=3 lorand=0.5 hirand=1"));
    // Volume with a capital is ignored, so opcode names are case-sensitive, unlike header names.
    // The set's three are seqMode, seqPosition and seqLength.
    EXPECT_EQ (sample.getNumProperties(), 4) << sample.toXmlString();   // path and the random set's three
}

TEST (QVSfzConvert, ReadsNoteNames)
{
    // The number is (octave + 1) * 12 plus the semitone, so c4 is 60 and bb3 is 59 - 1 = 58. It is
    // then limited to 0..127: a9 would be 129 and g-2 would be -5. Text that is not a full note
    // name comes back unchanged as a string, so a plain -5 is not limited.
    const std::vector<std::pair<const char*, juce::var>> cases {
        { "c4", 60 }, { "C4", 60 }, { "c#4", 61 }, { "db4", 61 }, { "cb-1", 0 }, { "e#4", 65 }, { "a9", 127 },
        { "b3", 59 }, { "bb3", 58 }, { "c-1", 0 }, { "g-2", 0 },
        { "60", "60" }, { "-5", "-5" }, { "h4", "h4" }, { "c", "c" }, { "c-", "c-" }, { "c4x", "c4x" }, { "", "" },
    };

    for (const auto& [text, expected] : cases)
    {
        const auto value = sfzNoteValue (text);
        EXPECT_TRUE (value == expected && value.isString() == expected.isString()) << text << " gave " << value.toString();
    }
}

TEST (QVSfzConvert, PutsEachLevelOnItsElement)
{
    // Global opcodes land on groups, group opcodes on the group and region opcodes on the sample.
    // The label is given at all three levels but becomes a name only on the group.
    const auto groups = convert ("<global> ampeg_release=1 group_label=G\n"
                                 "<group> group_label=Pads ampeg_attack=2\n"
                                 "<region> sample=a.wav group_label=R\n"
                                 "<group>\n");

    EXPECT_EQ (groups[QVIdentifiers::release].toString(), "1");
    EXPECT_FALSE (groups.hasProperty (QVIdentifiers::name));

    ASSERT_EQ (groups.getNumChildren(), 2);   // the empty group is kept
    EXPECT_EQ (groups.getChild (0)[QVIdentifiers::name].toString(), "Pads");
    EXPECT_EQ (groups.getChild (0)[QVIdentifiers::attack].toString(), "2");
    EXPECT_FALSE (firstSample (groups).hasProperty (QVIdentifiers::name));
    EXPECT_EQ (groups.getChild (1).getNumChildren(), 0);
}

TEST (QVSfzConvert, BuildsSamplePathsWithForwardSlashes)
{
    // A slash is added after default_path only where it lacks one, and backslashes in folder or
    // file become slashes. Paths starting with / or ~ get no prefix.
    const std::vector<std::tuple<const char*, const char*>> cases {
        { "<control> default_path=samples\\\n<region> sample=piano\\c4.wav", "samples/piano/c4.wav" },
        { "<control> default_path=samples/\n<region> sample=c4.wav", "samples/c4.wav" },
        { "<control> default_path=samples\n<region> sample=c4.wav", "samples/c4.wav" },
        { "<region> sample=piano\\c4.wav", "piano/c4.wav" },
        { "<control> default_path=samples\n<region> sample=/abs/c4.wav", "/abs/c4.wav" },
        { "<control> default_path=samples\n<region> sample=~/c4.wav", "~/c4.wav" },
        { "<control> default_path=samples\n<group> sample=g.wav\n<region> lokey=1", "samples/g.wav" },
    };

    for (const auto& [text, expected] : cases)
    {
        const auto groups = convert (text);
        const auto sample = firstSample (groups);
        // In the last case the sample is set on the group, so the path is found on the group
        // element and not on the region's sample.
        const auto path = sample.hasProperty (QVIdentifiers::path) ? sample[QVIdentifiers::path]
                                                                    : groups.getChild (0)[QVIdentifiers::path];
        EXPECT_EQ (path.toString(), juce::String (expected)) << text;
    }
}

TEST (QVSfzConvert, FormsRandomRoundRobinSets)
{
    // Regions 1 to 4 agree in key and velocity, so they form one set. Positions follow rising
    // lorand, not the order in the text: 4.wav has none, counts as 0 and comes first, while 1.wav
    // at 0.75 comes last. A different key (5.wav) or lovel (7.wav) makes a set of one, and 6.wav
    // has no random range and joins none.
    const auto groups = convert ("<group>\n"
                                 "<region> sample=1.wav key=60 lorand=0.75 hirand=1\n"
                                 "<region> sample=2.wav key=60 lorand=0.5 hirand=0.75\n"
                                 "<region> sample=3.wav key=60 lorand=0.25 hirand=0.5\n"
                                 "<region> sample=4.wav key=60 hirand=0.25\n"
                                 "<region> sample=5.wav key=62 lorand=0.5\n"
                                 "<region> sample=6.wav key=60\n"
                                 "<region> sample=7.wav key=60 lovel=64 lorand=0.5\n");

    const auto group = groups.getChild (0);
    ASSERT_EQ (group.getNumChildren(), 7);

    // The empty mode and the zeros of 6.wav stand for absent properties, since a void var reads as
    // an empty string and as 0.
    const std::vector<std::tuple<const char*, const char*, int, int>> expected {
        { "1.wav", "random", 4, 4 }, { "2.wav", "random", 3, 4 }, { "3.wav", "random", 2, 4 }, { "4.wav", "random", 1, 4 },
        { "5.wav", "random", 1, 1 }, { "6.wav", "", 0, 0 }, { "7.wav", "random", 1, 1 } };

    for (int i = 0; i < group.getNumChildren(); ++i)
    {
        const auto sample = group.getChild (i);
        const auto& [path, mode, position, length] = expected[(size_t) i];
        EXPECT_EQ (sample[QVIdentifiers::path].toString(), path);
        EXPECT_EQ (sample[QVIdentifiers::seqMode].toString(), mode) << path;
        EXPECT_EQ ((int) sample[QVIdentifiers::seqPosition], position) << path;
        EXPECT_EQ ((int) sample[QVIdentifiers::seqLength], length) << path;
        EXPECT_FALSE (sample.hasProperty ("_lorand") || sample.hasProperty ("_hirand")) << path;
    }

    // Values on a group stay there and form no set.
    const auto onGroup = convert ("<group> lorand=0.5\n<region> sample=a.wav");
    EXPECT_TRUE (onGroup.getChild (0).hasProperty ("_lorand"));
    EXPECT_FALSE (firstSample (onGroup).hasProperty (QVIdentifiers::seqMode));
}

TEST (QVSfzConvert, ImportsAFile)
{
    qvtest::TempFolder folder;
    const auto file = folder / "Keys.sfz";
    // The backslash and the note name show below that a file goes through the same conversion as a
    // string.
    file.replaceWithText ("<group> group_label=Keys\n<region> sample=Samples\\c4.wav key=c4\n");

    qvtest::CapturedConsole console;
    const auto imported = importSfzFile (file);
    const auto missing = importSfzFile (folder / "absent.sfz");
    console.take();

    ASSERT_NE (imported.xml, nullptr);
    EXPECT_TRUE (imported.xml->hasTagName ("Quorvantelisk"));
    const auto* sample = imported.xml->getChildByName ("groups")->getChildByName ("group")->getChildByName ("sample");
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->getStringAttribute ("path"), "Samples/c4.wav");   // left relative for the loader
    EXPECT_EQ (sample->getIntAttribute ("rootNote"), 60);

    // An imported instrument comes with the standard performance controls and effects.
    ASSERT_NE (imported.xml->getChildByName ("ui"), nullptr);
    EXPECT_NE (imported.xml->getChildByName ("ui")->getChildByName ("tab"), nullptr);
    ASSERT_NE (imported.xml->getChildByName ("effects"), nullptr);
    EXPECT_EQ (imported.xml->getChildByName ("effects")->getNumChildElements(), 3);

    // A file that cannot be read gives no preset, and says why.
    EXPECT_EQ (missing.xml, nullptr);
    EXPECT_EQ (missing.failureMessage, "Unable to open the SFZ file " + (folder / "absent.sfz").getFullPathName()
                                           + " (the file does not exist)");
}
