/*
 * Tests the validation of the current preset file on disk, the text report made from its result
 * and the dialog that shows the report. Most tests write a file, make it the current preset
 * through validate() and compare the entries found. Severity 0 is reported as an error and 1 as a
 * warning. Problems noted through addPresetIssue() are the one input that does not come from the
 * file, and they are added only once the file itself could be checked.
 */
#include "loading/QVLibraryTestHelpers.h"
#include "loading/QVPresetLoadingTestHelpers.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSnapshotTestHelpers.h"
#include "ui/foundation/QVValidatePresetModal.h"

namespace
{
    class QVPresetValidationTest : public qvtest::PresetLoadingFixture
    {
    protected:
        // Points the file manager at the file as the loaded preset, without loading it: the
        // validation reads the file on disk, never the model.
        QVPresetValidationResult validate (const juce::File& file)
        {
            // The setting outlasts the call, so a later validate() in the same test simply
            // replaces the file.
            fileManager.presetUrl = juce::URL (file);
            return fileManager.validateCurrentPresetOnDisk();
        }

        // Puts the severity in front of each message, as in "1 While loading: ...", so one list
        // comparison covers severity, wording and order.
        static juce::StringArray messages (const QVPresetValidationResult& result)
        {
            juce::StringArray texts;

            for (const auto& entry : result.entries)
                texts.add (juce::String (entry.severity) + " " + entry.message);

            return texts;
        }
    };
}

TEST_F (QVPresetValidationTest, WithoutALoadedPresetTheReportSaysSo)
{
    // No URL has been set in this test, and that alone counts as one error.
    const auto result = fileManager.validateCurrentPresetOnDisk();

    EXPECT_EQ (result.presetFile, juce::File());
    EXPECT_EQ (result.createReport(),
               "Preset file: (none)\nXML: INVALID\nErrors: 1\nWarnings: 0\n\n1. [ERROR] No local preset file is currently loaded.\n");
}

TEST_F (QVPresetValidationTest, TheFirstFailingStepEndsTheValidation)
{
    // Each file gets one step further than the one before: the first fails on existence, the
    // second on its extension, the third on parsing. Notes.xml holds valid XML, so nothing but its
    // name can be at fault.
    const auto notThere = folder / "Gone.qvpreset";
    const auto other = writePreset ("Notes.xml", "<Quorvantelisk/>");
    const auto broken = writePreset ("Broken.qvpreset", "<Quorvantelisk><groups></Quorvantelisk>");

    // Problems of the last load are not reported about a file that never got that far.
    fileManager.addPresetIssue ("Sample failed to load: a.wav", 1);

    struct Case { juce::File file; juce::String message; bool isPresetFile; };

    const Case cases[] = {
        { notThere, "0 The preset file does not exist on disk: " + notThere.getFullPathName(), false },
        { other, "0 The current file is not a .qvpreset file: Notes.xml", false },
        { broken, "0 Invalid XML: ", true },
    };

    for (const auto& c : cases)
    {
        const auto result = validate (c.file);
        // Exactly one entry also shows that the issue added above was left out.
        ASSERT_EQ (result.entries.size(), 1) << c.file.getFileName();
        EXPECT_TRUE (messages (result)[0].startsWith (c.message)) << messages (result)[0];
        EXPECT_EQ (result.isPresetFile, c.isPresetFile);
        EXPECT_FALSE (result.xmlParsed);
        EXPECT_TRUE (result.createReport().contains ("XML: INVALID\nErrors: 1\nWarnings: 0\n\n1. [ERROR] "));
    }

    // The parser's own explanation must follow the prefix; its wording is not fixed here.
    EXPECT_GT (validate (broken).entries[0].message.length(), juce::String ("Invalid XML: ").length());
}

TEST_F (QVPresetValidationTest, FileReferencesMustExistWithTheirExactSpelling)
{
    // Four bytes are no playable audio, but the references are only checked for existence and
    // spelling, so that is enough.
    qvtest::writeTextFile (folder / "Samples/kick.wav", "RIFF");
    qvtest::writeTextFile (folder / "Samples/Snare.wav", "RIFF");

    // Of the four paths, the first differs from the disk in the case of both folder and file name.
    // The second is correct apart from its backslash, the blank one is passed over, and hat.wav is
    // missing. On a disk that ignores case the first file would open, so a plain existence check
    // would not catch it.
    const auto preset = writePreset ("Kit.qvpreset",
                                     "<Quorvantelisk><groups><group>"
                                     "<sample path=\"samples/Kick.WAV\"/>"
                                     "<sample path=\"Samples\\Snare.wav\"/>"
                                     "<sample path=\"  \"/>"
                                     "<sample path=\"Samples/hat.wav\"/>"
                                     "</group></groups></Quorvantelisk>");

    fileManager.addPresetIssue ("Sample failed to load: hat.wav", 1);
    // Added with severity 0, yet expected below as a warning: problems of the last load never
    // count as errors of the file.
    fileManager.addPresetIssue ("Unknown attribute foo", 0);

    const auto result = validate (preset);
    EXPECT_TRUE (result.isPresetFile && result.xmlParsed);

    // Findings about the file come first, in document order, followed by the load problems in the
    // order they were added.
    EXPECT_EQ (messages (result),
               juce::StringArray ({ "0 Incorrect path capitalization: <sample> @path=\"samples/Kick.WAV\" (disk path: \"Samples/kick.wav\")",
                                    "0 Missing file reference: <sample> @path=\"Samples/hat.wav\"",
                                    "1 While loading: Sample failed to load: hat.wav",
                                    "1 While loading: Unknown attribute foo" }));

    const auto report = result.createReport();
    EXPECT_TRUE (report.startsWith ("Preset file: " + preset.getFullPathName() + "\nXML: VALID\nErrors: 2\nWarnings: 2\n\n"));
    // Numbering runs on across the severities, so the two warnings after two errors are 3 and 4.
    EXPECT_TRUE (report.endsWith ("3. [WARNING] While loading: Sample failed to load: hat.wav\n"
                                  "4. [WARNING] While loading: Unknown attribute foo\n"));
}

TEST_F (QVPresetValidationTest, CheckerFindingsCarryTheirLineAndACleanPresetPasses)
{
    const auto strayRoot = writePreset ("Stray.qvpreset", "<Quorvantelisk>\n</Quorvantelisk>\n<Second/>\n");
    const auto first = validate (strayRoot);

    ASSERT_FALSE (first.entries.isEmpty());
    EXPECT_TRUE (first.xmlParsed);
    EXPECT_TRUE (first.entries[0].message.startsWith ("Line ")) << first.entries[0].message;

    const auto clean = writePreset ("Clean.qvpreset", "<Quorvantelisk/>");
    // The bytes are wrapped in CharPointer_UTF8 because a juce::String built from a plain char
    // pointer expects ASCII.
    EXPECT_EQ (validate (clean).createReport(),
               "Preset file: " + clean.getFullPathName() + "\nXML: VALID\nErrors: 0\nWarnings: 0\n\n"
                   + juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x85 Validation passed. No issues were found.")));
}

TEST_F (QVPresetValidationTest, TheDialogShowsTheReportUnderItsTitle)
{
    QVModalManager manager;
    manager.setBounds (0, 0, 812, 375);

    // Shared ownership lets the test go on asking the dialog after the manager has let go of it.
    auto dialog = std::make_shared<QVValidatePresetModal> (fileManager.validateCurrentPresetOnDisk());
    manager.showModal (dialog, 772, 335, false);

    EXPECT_EQ (dialog->getTitleLabel().getText(), "PRESET VALIDATION");
    EXPECT_EQ (dialog->getTitleLabel().getName(), "presetValidationTitle");
    EXPECT_EQ (dialog->getReport().getName(), "presetValidationReport");
    EXPECT_TRUE (dialog->getReport().getText().endsWith ("1. [ERROR] No local preset file is currently loaded.\n"));
    EXPECT_TRUE (dialog->getReport().isReadOnly());
    // The numbers belong to a dialog of 772 by 335. The report leaves 10 at each side (772 - 20 =
    // 752) and at the bottom (335 - 46 - 10 = 279). The title is centred: 61 + 650 / 2 = 386, half
    // of 772.
    EXPECT_EQ (dialog->getCloseButton().getBounds(), juce::Rectangle<int> (10, 10, 46, 36));
    EXPECT_EQ (dialog->getTitleLabel().getBounds(), juce::Rectangle<int> (61, 10, 650, 36));
    EXPECT_EQ (dialog->getReport().getBounds(), juce::Rectangle<int> (10, 46, 752, 279));

    const auto image = qvtest::snapshot (*dialog, "preset-validation");
    // This point lies at mid-width above the title, which starts at y = 10, so it shows plain
    // background.
    EXPECT_TRUE (qvtest::nearlyEqual (image.getPixelAt (386, 5), juce::Colour (0xf2ffffff), 3));

    qvtest::clickAndDispatch (dialog->getCloseButton());
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_TRUE (dialog->isClosed());
}
