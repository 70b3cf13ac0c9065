/*
 * Checks helpers that work on preset XML: they find the file paths in it, copy those files into a
 * bundle folder and write the new paths back, report decibel values with the wrong spelling, and
 * move library paths from other computers onto the local library folder. The tests that touch the
 * disk build small files in a temporary folder and judge by the returned path as well as by what
 * lies on disk. Copying depends on a list of paths already placed, which the caller passes from
 * call to call, so the calls within such a test build on each other and their order matters. The
 * decibel and remapping tests are tables or fixed strings and need no files.
 */
#include "model/QVPresetFileReferences.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
    // Uses a non-fatal check because gtest's ASSERT macros need a function returning void. A text
    // that fails to parse is therefore reported here, and the null pointer still goes back to the
    // caller.
    std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
    {
        auto xml = juce::XmlDocument::parse (text);
        EXPECT_NE (xml, nullptr) << text;
        return xml;
    }

    // Creates the parent folders first, since writing the text needs them, and hands the file back
    // so that a test can create and name it in one expression. Existing content is replaced.
    juce::File writeFile (const juce::File& file, const juce::String& content)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (content));
        return file;
    }

    //==============================================================================
    TEST (QVPresetFileReferences, CollectsReferencesByTheRules)
    {
        // Element names match in any case, attribute names only as spelled: "Sample" and "EFFECT"
        // count, while "Path" and "IRFILE" do not. Each element also has its own attributes, so
        // "path" on an effect or a label is passed over.
        const auto xml = parse ("<Quorvantelisk>"
                                "<groups><group><Sample path='a.wav' Path='ignored.wav'/><sample path='b.wav' file='b.txt'/></group></groups>"
                                "<effects><EFFECT irFile='hall.wav' path='not-an-ir.wav'/></effects>"
                                "<ui file='skin.xml' bgImage='bg.png'><image path='logo.png'/><label path='x' IRFILE='y'/></ui>"
                                "</Quorvantelisk>");

        juce::Array<QVPresetFileReference> references;
        collectPresetFileReferences (xml.get(), references);

        // Elements come in document order, but the attributes of one element come in the order of
        // the rules: the ui element writes file before bgImage, yet bgImage is expected first. The
        // known elements are recorded in lower case, whatever the document wrote.
        const std::vector<std::array<const char*, 3>> expected {
            { "sample", "path", "a.wav" },
            { "sample", "path", "b.wav" },
            { "sample", "file", "b.txt" },
            { "effect", "irFile", "hall.wav" },
            { "ui", "bgImage", "bg.png" },
            { "ui", "file", "skin.xml" },
            { "image", "path", "logo.png" },
        };

        // Fatal, so that the loop compares position by position only when both lists have the same
        // length.
        ASSERT_EQ ((size_t) references.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (references[(int) i].element, expected[i][0]) << i;
            EXPECT_EQ (references[(int) i].attribute, expected[i][1]) << i;
            EXPECT_EQ (references[(int) i].value, expected[i][2]) << i;
        }

        // The short form gives only the values, in the same order as the full references.
        juce::StringArray paths;
        collectReferencedPaths (xml.get(), paths);
        EXPECT_EQ (paths, juce::StringArray ({ "a.wav", "b.wav", "b.txt", "hall.wav", "bg.png", "skin.xml", "logo.png" }));

        // `file` is recorded under the element's own tag, as written.
        const auto other = parse ("<Tuning file='a.scl'/>");
        juce::Array<QVPresetFileReference> otherReferences;
        collectPresetFileReferences (other.get(), otherReferences);
        ASSERT_EQ (otherReferences.size(), 1);
        EXPECT_EQ (otherReferences[0].element, "Tuning");

        // A null element adds nothing and leaves the entries already in the array alone.
        collectPresetFileReferences (nullptr, otherReferences);
        EXPECT_EQ (otherReferences.size(), 1);
    }

    //==============================================================================
    TEST (QVPresetFileReferences, CopiesIntoTheBundleWithUniqueNames)
    {
        qvtest::TempFolder temp;
        const auto sourceFolder = temp / "source";
        const auto samples = temp / "bundle/Samples";

        // Three sources share the name kick.wav: the first and third have equal content, the
        // second differs. README has no extension, which tests where the number goes in such a
        // name.
        const auto kick = writeFile (sourceFolder.getChildFile ("kick.wav"), "kick");
        const auto otherKick = writeFile (sourceFolder.getChildFile ("other/kick.wav"), "another kick");
        const auto sameKick = writeFile (sourceFolder.getChildFile ("same/kick.wav"), "kick");
        const auto readme = writeFile (sourceFolder.getChildFile ("README"), "text");

        // Older files the bundle already had: not placed by this save.
        writeFile (samples.getChildFile ("kick.wav"), "old");
        writeFile (samples.getChildFile ("kick_1.wav"), "old 1");
        writeFile (samples.getChildFile ("README"), "old readme");

        // Holds the bundle-relative paths placed so far. It must be the same list in every call
        // below, because it is what tells a file of this save from an older one of the same name.
        juce::StringArray copied;

        // kick.wav and kick_1.wav are taken by older files, so the first free name is kick_2.wav.
        // The older files must keep their content.
        EXPECT_EQ (copyFileToBundleFolder (kick, samples, copied, "Samples"), "Samples/kick_2.wav");
        EXPECT_EQ (samples.getChildFile ("kick_2.wav").loadFileAsString(), "kick");
        EXPECT_EQ (samples.getChildFile ("kick.wav").loadFileAsString(), "old");

        // A second zone naming the same sample: same path, nothing copied again.
        samples.getChildFile ("kick_2.wav").setLastModificationTime (juce::Time (2000, 0, 1, 0, 0));
        EXPECT_EQ (copyFileToBundleFolder (kick, samples, copied, "Samples"), "Samples/kick_2.wav");
        EXPECT_EQ (samples.getChildFile ("kick_2.wav").getLastModificationTime().getYear(), 2000);

        // Another file of the same name must not be mistaken for it; one with the same
        // content may share it.
        EXPECT_EQ (copyFileToBundleFolder (otherKick, samples, copied, "Samples"), "Samples/kick_3.wav");
        EXPECT_EQ (samples.getChildFile ("kick_3.wav").loadFileAsString(), "another kick");
        EXPECT_EQ (copyFileToBundleFolder (sameKick, samples, copied, "Samples"), "Samples/kick_2.wav");

        // Without an extension the number goes at the very end of the name.
        EXPECT_EQ (copyFileToBundleFolder (readme, samples, copied, "Samples"), "Samples/README_1");

        // Five calls leave three entries: the repeated kick and the one with equal content reuse a
        // path and must not be listed again.
        EXPECT_EQ (copied, juce::StringArray ({ "Samples/kick_2.wav", "Samples/kick_3.wav", "Samples/README_1" }));

        // A folder of the name counts as taken too.
        samples.getChildFile ("snare.wav").createDirectory();
        const auto snare = writeFile (sourceFolder.getChildFile ("snare.wav"), "snare");
        EXPECT_EQ (copyFileToBundleFolder (snare, samples, copied, "Samples"), "Samples/snare_1.wav");
    }

    TEST (QVPresetFileReferences, CopiesIntoAMissingSubfolder)
    {
        qvtest::TempFolder temp;
        const auto source = writeFile (temp / "hall.wav", "ir");
        juce::StringArray copied;

        // Neither "bundle" nor "IR" exists yet, so the copy has to create both levels. The
        // returned path is built from the folder name in the last argument, not from the full
        // location on disk.
        EXPECT_EQ (copyFileToBundleFolder (source, temp / "bundle/IR", copied, "IR"), "IR/hall.wav");
        EXPECT_EQ ((temp / "bundle/IR/hall.wav").loadFileAsString(), "ir");
    }

    // An empty string is the sign of failure. One list goes through all four failing calls and is
    // checked at the end, since an entry there would stand for a file that was never placed.
    TEST (QVPresetFileReferences, MissingSourceOrFailedCopyRecordsNothing)
    {
        qvtest::TempFolder temp;
        juce::StringArray copied;

        EXPECT_EQ (copyFileToBundleFolder (temp / "missing.wav", temp / "Samples", copied, "Samples"), "");
        EXPECT_EQ (copyFileToBundleFolder (temp.get(), temp / "Samples", copied, "Samples"), "") << "a folder is no file";

        // The destination cannot be a folder: a file stands in its place.
        const auto source = writeFile (temp / "kick.wav", "kick");
        const auto blocked = writeFile (temp / "Blocked", "a file, not a folder");
        EXPECT_EQ (copyFileToBundleFolder (source, blocked, copied, "Samples"), "");

        // A copy that breaks off half-way leaves nothing behind under the name.
        const auto halfWay = [] (const juce::File&, const juce::File& target) { target.replaceWithText ("ha"); return false; };
        EXPECT_EQ (copyFileToBundleFolder (source, temp / "Samples", copied, "Samples", halfWay), "");
        EXPECT_FALSE ((temp / "Samples/kick.wav").exists());

        EXPECT_TRUE (copied.isEmpty());
    }

    TEST (QVPresetFileReferences, AFileAlreadyInTheBundleStaysWhereItIs)
    {
        // A bundle saved over itself: its own sample is neither copied nor renamed.
        qvtest::TempFolder temp;
        const auto samples = temp / "Piano.qvbundle/Samples";
        const auto own = writeFile (samples.getChildFile ("a.wav"), "own");
        juce::StringArray copied;

        // The name is taken here too, but by the source itself, so no number is added. The path is
        // still recorded, once, so that the second call finds it as already placed.
        EXPECT_EQ (copyFileToBundleFolder (own, samples, copied, "Samples"), "Samples/a.wav");
        EXPECT_EQ (copyFileToBundleFolder (own, samples, copied, "Samples"), "Samples/a.wav");
        EXPECT_EQ (copied, juce::StringArray ("Samples/a.wav"));
        // A count of one shows that no a_1.wav was made beside the original.
        EXPECT_EQ (samples.getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    TEST (QVPresetFileReferences, BundlesEveryElementsFiles)
    {
        qvtest::TempFolder temp;
        const auto presetFolder = temp / "Library/Piano";
        writeFile (presetFolder.getChildFile ("Samples/C3.wav"), "c3");
        writeFile (presetFolder.getChildFile ("Other/C3.wav"), "other c3");
        writeFile (presetFolder.getChildFile ("Images/bg.png"), "png");
        writeFile (presetFolder.getChildFile ("Images/knob.png"), "knob");
        // Lies outside the preset folder and is named by its absolute path, unlike the other
        // files, which are given relative to the preset.
        const auto ir = writeFile (temp / "elsewhere/hall.wav", "hall");

        // The first two samples name one file with different slashes, the third has the same file
        // name with other content, and the fourth does not exist. One binding value names an
        // image, the other is a plain number.
        const auto xml = parse ("<Quorvantelisk>"
                                "<groups><group>"
                                "<sample path='Samples/C3.wav'/><sample path='Samples\\C3.wav'/><sample path='Other/C3.wav'/>"
                                "<sample path='Samples/missing.wav'/>"
                                "</group></groups>"
                                "<effects><effect irFile='" + ir.getFullPathName() + "'/></effects>"
                                "<ui bgImage='Images/bg.png'><control><binding translationValue='Images/knob.png'/>"
                                "<binding translationValue='0.5'/></control></ui>"
                                "</Quorvantelisk>");

        const auto bundle = temp / "Piano.qvbundle";

        QVBundleContext context;
        context.presetFolder = presetFolder;
        context.samplesFolder = bundle.getChildFile ("Samples");
        context.irFolder = bundle.getChildFile ("IR");
        context.imagesFolder = bundle.getChildFile ("Images");
        // Re-enters the same function with the same context, so the lists of copied files are
        // shared by all visited elements. The lambda holds a reference to this very variable: a
        // copy of the context would still call back into the original, which must outlive it.
        context.visitElement = [&context] (juce::XmlElement* element) { bundleReferencedFiles (context, element); };

        // Rewrites the attributes in place, so the checks below read the same tree again.
        bundleReferencedFiles (context, xml.get());

        juce::StringArray paths;
        collectReferencedPaths (xml.get(), paths);
        // Both spellings of C3.wav end as one path, the other C3.wav becomes C3_1.wav, and the
        // path without a file keeps its text. The binding values are not part of this list and are
        // read separately below.
        EXPECT_EQ (paths, juce::StringArray ({ "Samples/C3.wav", "Samples/C3.wav", "Samples/C3_1.wav", "Samples/missing.wav",
                                               "IR/hall.wav", "Images/bg.png" }));

        auto* control = xml->getChildByName ("ui")->getChildByName ("control");
        // The text is the same before and after, so only the check for knob.png in the bundle,
        // further down, proves that the image was copied. The number 0.5 must stay as it is.
        EXPECT_EQ (control->getChildElement (0)->getStringAttribute ("translationValue"), "Images/knob.png");
        EXPECT_EQ (control->getChildElement (1)->getStringAttribute ("translationValue"), "0.5");

        EXPECT_EQ (bundle.getChildFile ("Samples/C3_1.wav").loadFileAsString(), "other c3");
        EXPECT_EQ (bundle.getChildFile ("IR/hall.wav").loadFileAsString(), "hall");
        EXPECT_EQ (bundle.getChildFile ("Images/knob.png").loadFileAsString(), "knob");
        // Two samples, C3.wav and C3_1.wav: the repeated path and the nonexistent file add
        // nothing. The two images are the background and the one from the binding.
        EXPECT_EQ (context.copiedSamples.size(), 2);
        EXPECT_EQ (context.copiedImages.size(), 2);
    }

    //==============================================================================
    TEST (QVPresetFileReferences, FindsMiswrittenDecibelValues)
    {
        struct Case
        {
            const char* value;
            bool isFinding;
        };

        // A finding is a number followed directly by "db" in any case but the correct "dB"; spaces
        // around the whole value do not matter. A space before the unit ("-6 db"), no digit at all
        // ("+-.db") or other text in front ("abcdb") makes it no finding.
        const Case cases[] = {
            { "-6db", true }, { "+3DB", true }, { "2.5Db", true }, { " -12db ", true }, { "0db", true },
            { "-6dB", false }, { "db", false }, { "6 dBFS", false }, { "abcdb", false }, { "-6 db", false },
            { "+-.db", false }, { "-6", false }, { "", false },
        };

        for (const auto& c : cases)
        {
            const auto xml = parse (juce::String ("<groups volume=\"") + c.value + "\"/>");
            juce::StringArray findings;
            findMiswrittenDecibelValues (xml.get(), findings);

            // A finding reads as tag, attribute and trimmed value: " -12db " is reported as groups
            // volume="-12db".
            if (c.isFinding)
                EXPECT_EQ (findings, juce::StringArray ({ "groups volume=\"" + juce::String (c.value).trim() + "\"" })) << c.value;
            else
                EXPECT_TRUE (findings.isEmpty()) << c.value;
        }
    }

    TEST (QVPresetFileReferences, DecibelFindingsAreListedOnceAndSummarised)
    {
        const auto xml = parse ("<Quorvantelisk volume='1db'>"
                                "<group volume='-6db'/><group volume='-6db' pan='0'/><sample volume='-6db' gain='+2DB'/>"
                                "</Quorvantelisk>");

        juce::StringArray findings;
        findMiswrittenDecibelValues (xml.get(), findings);

        // The two groups with volume -6db give one entry, while the sample with the same value
        // gets its own because the tag differs. The order is that of the document, parent first.
        EXPECT_EQ (findings, juce::StringArray ({ "Quorvantelisk volume=\"1db\"", "group volume=\"-6db\"",
                                                  "sample volume=\"-6db\"", "sample gain=\"+2DB\"" }));

        const juce::String lead ("Decibel values must be written \"dB\", not \"db\". These are being read as plain multipliers instead, "
                                 "which will be louder or quieter than intended: ");

        // With no findings the message is empty, without the lead sentence, so it can be tested
        // for emptiness.
        EXPECT_EQ (describeMiswrittenDecibelValues ({}), "");
        EXPECT_EQ (describeMiswrittenDecibelValues (findings), lead + findings.joinIntoString (", "));

        // Six findings are still listed in full. With nine, the first six are named and the rest
        // are counted: 9 - 6 gives "and 3 more".
        const juce::StringArray six { "a", "b", "c", "d", "e", "f" };
        EXPECT_EQ (describeMiswrittenDecibelValues (six), lead + "a, b, c, d, e, f");
        EXPECT_EQ (describeMiswrittenDecibelValues ({ "a", "b", "c", "d", "e", "f", "g", "h", "i" }),
                   lead + "a, b, c, d, e, f, and 3 more");
    }

    //==============================================================================
    TEST (QVPresetFileReferences, RemapsForeignSampleLibraryPaths)
    {
        const juce::File library ("/home/me/Music/Libraries");

        struct Case
        {
            const char* path;
            const char* expected;
        };

        // Everything up to and including "Sample Libraries" is replaced by the local folder, and
        // the rest is appended as written, so the first case keeps its backslash between Piano and
        // Piano.qvpreset. The Windows form matches in any case and with either slash, but only on
        // drive C: the same path on D: stays unchanged, as does a .config path that leads to
        // Presets.
        const Case cases[] = {
            { "C:\\Users\\user1\\AppData\\Roaming\\Ostravane\\Quorvantelisk\\Sample Libraries\\Piano\\Piano.qvpreset",
              "/home/me/Music/Libraries/Piano\\Piano.qvpreset" },
            { "c:\\users\\Ann Lee\\appdata\\roaming\\ostravane\\quorvantelisk\\sample libraries\\Piano",
              "/home/me/Music/Libraries/Piano" },
            { "/C:/Users/ann/AppData/Roaming/Ostravane/Quorvantelisk/Sample Libraries/Keys/Rhodes.qvpreset",
              "/home/me/Music/Libraries/Keys/Rhodes.qvpreset" },
            { "/Users/ann/Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/Strings",
              "/home/me/Music/Libraries/Strings" },
            { "~/Music/Audio Music Apps/Ostravane/Quorvantelisk/Sample Libraries/Strings/a.qvpreset",
              "/home/me/Music/Libraries/Strings/a.qvpreset" },
            { "/home/bob/.config/Quorvantelisk/Sample Libraries/Drums", "/home/me/Music/Libraries/Drums" },
            { "~/.config/Quorvantelisk/Sample Libraries/Drums/Kit.qvpreset", "/home/me/Music/Libraries/Drums/Kit.qvpreset" },
            // Not another computer's library folder: unchanged.
            { "/home/me/Music/Libraries/Piano/Piano.qvpreset", "/home/me/Music/Libraries/Piano/Piano.qvpreset" },
            { "/mnt/samples/Piano.qvpreset", "/mnt/samples/Piano.qvpreset" },
            { "D:\\Users\\x\\AppData\\Roaming\\Ostravane\\Quorvantelisk\\Sample Libraries\\Piano",
              "D:\\Users\\x\\AppData\\Roaming\\Ostravane\\Quorvantelisk\\Sample Libraries\\Piano" },
            { "/home/bob/.config/Quorvantelisk/Presets/Drums", "/home/bob/.config/Quorvantelisk/Presets/Drums" },
            { "", "" },
        };

        for (const auto& c : cases)
            EXPECT_EQ (remapForeignSampleLibraryPath (library, c.path), juce::String (c.expected)) << c.path;

        // A library folder given with a trailing slash gets no second one.
        EXPECT_EQ (remapForeignSampleLibraryPath (juce::File ("/srv/libs/"), "~/.config/Quorvantelisk/Sample Libraries/Drums"),
                   "/srv/libs/Drums");

        // No library folder set: every path comes back unchanged.
        EXPECT_EQ (remapForeignSampleLibraryPath (juce::File(), cases[0].path), juce::String (cases[0].path));
    }
}
