/*
 * Builds small library folders on disk and checks which files the orphan scan reports as
 * unreferenced. The first test mixes referenced, unreferenced and irrelevant files and expects
 * just the unreferenced media back. The second covers folders the scan turns down, where the
 * outcome is an error text and an empty candidate list.
 */
#include "loading/QVLibraryCleanupScan.h"

#include "QVTestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on without
    // the file.
    void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }
}

TEST (LibraryCleanupScan, ListsOnlyAudioAndImagesThatNoPresetNames)
{
    qvtest::TempFolder temp;
    const auto lib = temp / "Lib";
    // The reference "images/KNOB.png" has to match "Images/knob.png" on disk, so paths are
    // compared without regard to letter case.
    write (lib.getChildFile ("A.qvpreset"),
           "<Quorvantelisk><ui bgImage=\"Images/bg.png\"><image path=\"images/KNOB.png\"/></ui>"
           "<groups><group><sample path=\"Samples/a.wav\"/></group></groups>"
           "<effects><effect irFile=\"ir.aif\"/></effects></Quorvantelisk>");
    // Element names count in any letter case, as everywhere else presets are read.
    write (lib.getChildFile ("Sub/B.qvpreset"), "<Quorvantelisk><groups><group><sample path=\"../Samples/b.wav\"/>"
                                   "<Sample path=\"../Samples/Upper.wav\"/><anything file=\"c.jpeg\"/></group></groups>"
                                   "<EFFECTS><Effect irFile=\"../ir2.wav\"/></EFFECTS></Quorvantelisk>");
    write (lib.getChildFile ("Broken.qvpreset"), "not a preset at all");
    // No preset names this file either, but its type keeps it out of the candidates.
    write (lib.getChildFile ("sample.txt"), "not audio");

    // Eight of these ten are referenced. Those in Sub/B.qvpreset resolve against the preset's own
    // folder: "../Samples/b.wav" becomes "Samples/b.wav" and "c.jpeg" becomes "Sub/c.jpeg". That
    // leaves orphan.wav and unused.jpg.
    for (const auto* name : { "Images/bg.png", "Images/knob.png", "Samples/a.wav", "ir.aif", "Samples/b.wav", "Sub/c.jpeg",
                              "Samples/Upper.wav", "ir2.wav", "Samples/orphan.wav", "Old/unused.jpg" })
        write (lib.getChildFile (name), "x");

    const auto scan = scanLibraryForOrphanedFiles (lib);

    ASSERT_TRUE (scan.succeeded) << scan.errorMessage;
    EXPECT_EQ (scan.presetsScanned, 2);   // the broken one is passed over
    ASSERT_EQ (scan.candidates.size(), 2);
    EXPECT_EQ (scan.candidates[0].file, lib.getChildFile ("Samples/orphan.wav"));   // ".wav" files come before ".jpg"
    EXPECT_EQ (scan.candidates[0].size, 1);
    EXPECT_EQ (scan.candidates[1].file, lib.getChildFile ("Old/unused.jpg"));
}

TEST (LibraryCleanupScan, RefusesWhatItCannotSafelyJudge)
{
    struct Case
    {
        const char* file;
        const char* expected;
    };

    // Neither folder holds a preset, so the first case also shows that the product check takes
    // precedence over the "no presets" message. Its file lies in a subfolder, so the search has to
    // go deeper than the top level.
    for (const auto& c : { Case { "Deep/Product.qvproduct",
                                  "This directory contains 1 encrypted .qvproduct file(s). Their sample references can't be read, so this "
                                  "tool can't safely tell what's actually unused. Aborting - nothing was scanned or deleted." },
                           Case { "Samples/a.wav", "No .qvpreset files were found in this directory." } })
    {
        qvtest::TempFolder temp;
        write (temp / c.file, "x");
        // The extension only begins like a preset's, so this file must not count as one; otherwise
        // the second case would not report that none were found.
        write (temp / "Preset.qvpreset-not", "x");

        const auto scan = scanLibraryForOrphanedFiles (temp.get());
        EXPECT_FALSE (scan.succeeded);
        EXPECT_EQ (scan.errorMessage, c.expected);
        EXPECT_TRUE (scan.candidates.isEmpty());
    }

    qvtest::TempFolder temp;
    EXPECT_EQ (scanLibraryForOrphanedFiles (temp / "missing").errorMessage, "Not a valid directory.");
}
