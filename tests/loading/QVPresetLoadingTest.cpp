/*
 * Runs whole preset loads against a live processor and file manager and checks what they leave
 * behind: status, queued messages, logged lines, the preset tree, loaded sounds and rendered
 * audio. A typical test writes samples and a preset into the fixture's folder, calls open, then
 * waitForLoad, and only then reads results. The result of open says whether the load was accepted;
 * samples arrive later from a loading thread, and a failed one shows up as a queued line and in
 * the counters. The tests run on the message thread, so work posted to it proceeds only while a
 * test dispatches messages. Later tests cover file lookup, restored settings, voices, and how
 * zones and engine snapshots follow edits after a load.
 */
#include "loading/QVPresetLoadingTestHelpers.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLoggerTestHelpers.h"
#include "model/QVSamplerSound.h"

#include <algorithm>

using qvtest::PresetLoadingFixture;

namespace
{
    using LoadState = QVFileManager::LoadState;
}

// Adds nothing to the fixture; it gives the TEST_F cases below their suite name. GoogleTest builds
// a new fixture object for each test, so loaded presets and queued messages do not carry over
// through it.
class QVPresetLoadingTest : public PresetLoadingFixture
{
};

//==============================================================================
// Refusals: nothing loads, the reason is queued, and the program goes on.
struct RefusalCase
{
    // Becomes the last part of the test's name through the generator at the instantiation, so it
    // must be unique and hold only characters GoogleTest accepts there.
    const char* name;
    // The extension matters as much as the content: a valid preset in a .txt file is not even
    // tried as a preset.
    const char* fileName;
    const char* content;          // null: no file is written
    const char* expectedMessage;  // the start of the queued error line; null: none
    // One of the LoadState constants, kept as an int to compare with the loaded value of the
    // status.
    int expectedStatus;
};

// The same fixture with a RefusalCase attached, so each row of the table runs as a test of its
// own.
class QVPresetRefusalTest : public PresetLoadingFixture,
                            public ::testing::WithParamInterface<RefusalCase>
{
};

// Opens one bad file, checks that the refusal left no load half open, then loads a good preset
// with the same file manager.
TEST_P (QVPresetRefusalTest, RefusesWithAClearMessage)
{
    const auto& c = GetParam();
    const auto file = folder / c.fileName;

    // Null and empty are different cases: null skips the write, so the path does not exist, while
    // "" still goes through replaceWithText.
    if (c.content != nullptr)
        file.replaceWithText (c.content);

    const auto result = open (file);

    EXPECT_FALSE (result.loaded);
    // A refusal has to give back both the in-progress flag and the loading lock, or the good
    // preset at the end could not load.
    EXPECT_FALSE (fileManager.loadInProgress.load());
    EXPECT_FALSE (fileManager.isLoadingLockHeld());
    EXPECT_EQ (fileManager.loadState.status.load(), c.expectedStatus);

    // Read before the good preset is opened, because a new load starts with an emptied queue and
    // the refusal's line would be gone.
    const auto texts = messageTexts();

    if (c.expectedMessage == nullptr)
    {
        EXPECT_TRUE (texts.isEmpty()) << texts.joinIntoString ("\n");
    }
    else
    {
        // One refusal queues one line. The checks after this one look only at that line, so the
        // test stops here if the count differs.
        ASSERT_EQ (texts.size(), 1) << texts.joinIntoString ("\n");
        EXPECT_TRUE (texts[0].startsWith (c.expectedMessage)) << texts[0];
        EXPECT_TRUE (texts[0].endsWith (" [error]"));
    }

    // A good preset still loads afterwards.
    const auto good = writePreset ("good.qvpreset", "<Quorvantelisk/>");
    EXPECT_TRUE (open (good).loaded);
    EXPECT_TRUE (waitForLoad());
}

// The expected messages break off where a URL or path begins, since the rest depends on the folder
// of the test run. UnknownType is the odd one out: its status stays idle and nothing is queued,
// because the extension already rules the file out.
INSTANTIATE_TEST_SUITE_P (Cases, QVPresetRefusalTest, ::testing::Values (
    RefusalCase { "WrongRoot", "wrong.qvpreset", "<Instrument><groups/></Instrument>",
                  "The file file://", LoadState::refused },
    RefusalCase { "Truncated", "cut.qvpreset", "<Quorvantelisk><groups><group><sample path=\"a.wav\" lo",
                  "Unable to parse XML from Quorvantelisk preset file: ", LoadState::refused },
    RefusalCase { "Binary", "noise.qvpreset", "\x01\x02<<<>>>&&&;\x7f",
                  "Unable to parse XML from Quorvantelisk preset file: ", LoadState::refused },
    RefusalCase { "MissingFile", "absent.qvpreset", nullptr,
                  "Unable to open the Quorvantelisk preset file: /", LoadState::refused },
    RefusalCase { "EmptyFile", "empty.qvpreset", "",
                  "Unable to open the Quorvantelisk preset file: /", LoadState::refused },
    RefusalCase { "UnknownType", "notes.txt", "<Quorvantelisk/>", nullptr, LoadState::idle }),
    [] (const ::testing::TestParamInfo<RefusalCase>& testCase) { return std::string (testCase.param.name); });

// Feeds 60 damaged copies of one preset through the loader. Being loaded and being refused are
// both fine; a load that never ends, or a failure without the refused status, is not.
TEST_F (QVPresetLoadingTest, FuzzedPresetsNeverCrashTheLoader)
{
    // The undamaged text already holds awkward values, a minValue above its maxValue and a value
    // that is no number, so copies that still parse exercise more than the XML parser.
    const juce::String good ("<?xml version=\"1.0\"?><Quorvantelisk><groups volume=\"-6dB\"><group>"
                             "<sample path=\"a.wav\" loNote=\"10\" hiNote=\"20\"/></group></groups>"
                             "<ui><tab><labeled-knob label=\"Cut\" minValue=\"5\" maxValue=\"-5\" value=\"x\"/>"
                             "</tab></ui></Quorvantelisk>");
    // A constant seed gives the same damaged texts on every run, so a failing round can be
    // repeated.
    juce::Random random (1234);

    for (int round = 0; round < 60; ++round)
    {
        // Each round starts from the undamaged text. Even rounds cut it and odd rounds change
        // characters, 30 of each. The cut length is at most one less than the full length, so at
        // least the last character goes.
        auto text = good;

        // Cut it short, or flip some of its characters.
        if (round % 2 == 0)
            text = text.substring (0, random.nextInt (text.length()));
        else
            for (int flips = 0; flips < 4; ++flips)
            {
                const auto at = random.nextInt (text.length());
                // 32 plus 0 to 94 gives 32 to 126, the printable ASCII range. One character goes
                // out and one comes in, so the length stays the same for the next flip.
                text = text.substring (0, at) + juce::String::charToString ((juce::juce_wchar) (32 + random.nextInt (95)))
                     + text.substring (at + 1);
            }

        const auto result = open (writePreset ("fuzz.qvpreset", text));

        // An accepted load must finish before the next round overwrites the same file, hence the
        // assertion that ends the test. The damaged text is printed in either branch.
        if (result.loaded)
            ASSERT_TRUE (waitForLoad()) << text;
        else
            EXPECT_EQ (fileManager.loadState.status.load(), LoadState::refused) << text;
    }
}

//==============================================================================
TEST_F (QVPresetLoadingTest, AcceptsTheRootInAnyCaseAndCompletesTheTopLevel)
{
    // Only midi and groups are given, under a root in capitals. The file name has two dots to show
    // how much of it the preset name keeps.
    const auto file = writePreset ("Grand.Bright.qvpreset", "<QUORVANTELISK><midi/><groups globalTuning=\"2\"/></QUORVANTELISK>");

    const auto result = open (file);
    ASSERT_TRUE (result.loaded);
    ASSERT_TRUE (waitForLoad());

    const auto& tree = processor->getPresetTree();
    juce::StringArray children;

    for (const auto& child : tree)
        children.add (child.getType().toString());

    // The two given children keep their places in front, and the load appends the seven that were
    // absent.
    EXPECT_EQ (children.joinIntoString (","), "midi,groups,ui,effects,tags,buses,modulators,noteSequences,arpeggiator");
    // The name ends at the first dot of Grand.Bright.qvpreset, so more than the extension is
    // dropped.
    EXPECT_EQ (fileManager.presetName.getValue().toString(), "Grand");
    EXPECT_EQ (fileManager.presetFolder, folder.get());
    EXPECT_EQ (fileManager.presetUrl, juce::URL (file));
    EXPECT_EQ (fileManager.canonicalUrl, juce::URL (file));
    // With no samples to load the progress must still end at 1.0.
    EXPECT_EQ (fileManager.loadState.progress.load(), 1.0);
    // The children added during the load must not be undo steps, or an undo right after opening
    // would take them out again.
    EXPECT_FALSE (processor->getUndoManager().canUndo());
    EXPECT_TRUE ((bool) fileManager.loadState.presetLoaded.getValue());
}

//==============================================================================
struct DecibelCase
{
    const char* name;
    // How many different wrongly written values the preset gets, from -1db up to -Ndb.
    int distinctValues;
    // The sixth listed entry, followed by the number of entries left out, if there are any.
    const char* expectedEnding;
};

class QVDecibelWarningTest : public PresetLoadingFixture,
                             public ::testing::WithParamInterface<DecibelCase>
{
};

// Checks that all wrong spellings end up in one warning, which lists the first six in document
// order and only counts the others.
TEST_P (QVDecibelWarningTest, ListsSixEntriesAndCountsTheRest)
{
    const auto& c = GetParam();
    juce::String groups;

    for (int i = 0; i < c.distinctValues; ++i)
        groups << "<group volume=\"-" << (i + 1) << "db\"/>";

    // The same attribute text on two elements of one tag is one entry; these are no findings.
    groups << "<group volume=\"-1db\"/><group volume=\"-6dB\"/><group volume=\"db\"/><group volume=\"-6 db\"/>";

    // With the Seven case the wrong values run from -1db to -7db. The repeated -1db adds no entry,
    // so six are listed and the text ends in "and 1 more"; counting the repeat would make it 2.
    ASSERT_TRUE (open (writePreset ("db.qvpreset", "<Quorvantelisk><groups>" + groups + "</groups></Quorvantelisk>")).loaded);
    ASSERT_TRUE (waitForLoad());

    const auto issues = fileManager.getPresetIssues();
    // However many values are wrong, they share one issue. The checks below index it, so the count
    // comes first.
    ASSERT_EQ (issues.size(), 1);
    EXPECT_EQ (issues[0].severity, 0);
    EXPECT_TRUE (issues[0].text.startsWith ("Decibel values must be written \"dB\", not \"db\". These are being read as "
                                            "plain multipliers instead, which will be louder or quieter than intended: "
                                            "group volume=\"-1db\", group volume=\"-2db\""));
    EXPECT_TRUE (issues[0].text.endsWith (c.expectedEnding)) << issues[0].text;

    // The warning is still in the loading dialog's queue after the old preset was unloaded.
    EXPECT_TRUE (messageTexts().contains (issues[0].text));
}

// Six is the last count that fits the list without a remainder; seven and eight show the remainder
// growing.
INSTANTIATE_TEST_SUITE_P (Counts, QVDecibelWarningTest, ::testing::Values (
    DecibelCase { "Six", 6, "group volume=\"-6db\"" },
    DecibelCase { "Seven", 7, "group volume=\"-6db\", and 1 more" },
    DecibelCase { "Eight", 8, "group volume=\"-6db\", and 2 more" }),
    [] (const ::testing::TestParamInfo<DecibelCase>& testCase) { return std::string (testCase.param.name); });

//==============================================================================
// Sample loading: one line per zone, in zone order; a zone that fails never stops the rest.
TEST_F (QVPresetLoadingTest, MissingAndUnreadableSamplesAreReportedAndTheRestLoad)
{
    juce::StringArray paths;

    for (int i = 0; i < 8; ++i)
        paths.add ("Samples/s" + juce::String (i) + ".wav");

    for (const auto& path : paths)
        qvtest::writeSineWav (folder / path, 220.0, 0.05);

    (folder / "Samples/folder.wav").createDirectory();
    (folder / "Samples/text.wav").replaceWithText ("this is not audio");
    // Added only after the writing loop, so no file is created for it. Index 3 puts it between s2
    // and s3, where a load that stopped at the first failure would lose five good samples.
    paths.insert (3, "Samples/missing.wav");
    paths.add ("Samples/folder.wav");
    paths.add ("Samples/text.wav");

    ASSERT_TRUE (open (writePreset ("p.qvpreset", qvtest::presetWithZones (paths))).loaded);
    ASSERT_TRUE (waitForLoad());

    juce::StringArray expected;

    for (const auto& path : paths)
    {
        // The leading slash only makes the text an absolute path, so that the file name can be
        // taken from it.
        const auto name = juce::File::createFileWithoutCheckingPath ("/" + path).getFileName();
        const auto reason = name == "missing.wav" ? "the file does not exist"
                          : name == "folder.wav"  ? "the file is a folder"
                          : name == "text.wav"    ? "the file is damaged, or is not the kind of audio file its name says"
                                                  : "";
        // An empty reason marks a good sample. The list gets "s0.wav: OK" for one of those and
        // "missing.wav: ERROR (the file does not exist) [error]" for a failure.
        expected.add (name + (*reason != 0 ? ": ERROR (" + juce::String (reason) + ") [error]" : juce::String (": OK")));
    }

    EXPECT_EQ (messageTexts().joinIntoString ("\n"), expected.joinIntoString ("\n"));
    // Failing zones count as work to do: 8 good and 3 bad make 11 to load and 8 loaded. Progress
    // reaches 1.0 all the same, so it measures zones dealt with, not zones loaded.
    EXPECT_EQ (fileManager.loadState.soundsToLoad.load(), 11);
    EXPECT_EQ (fileManager.loadState.soundsLoaded.load(), 8);
    EXPECT_EQ (fileManager.loadState.progress.load(), 1.0);
    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 8);

    // The instrument's sounds list is read under its lock. It keeps the zones without audio, here
    // the three failures.
    const juce::ScopedLock sl (processor->getInstrument().soundLock);
    EXPECT_EQ (processor->getInstrument().sounds.size(), 3);
}

// Checks that a load in which no sample exists still runs to its end, reports each zone and leaves
// the file manager ready for another preset.
TEST_F (QVPresetLoadingTest, ThousandsOfMissingSamplesStillComplete)
{
    juce::StringArray paths;

    for (int i = 0; i < 2000; ++i)
        paths.add ("gone/" + juce::String (i) + ".wav");

    ASSERT_TRUE (open (writePreset ("many.qvpreset", qvtest::presetWithZones (paths))).loaded);

    // The message thread is free while the loading thread works through them.
    EXPECT_TRUE (fileManager.loadInProgress.load() || fileManager.loadState.status == LoadState::loaded);
    // Two thousand failing zones get a time limit of their own instead of the default one.
    ASSERT_TRUE (waitForLoad (120000.0));

    const auto texts = messageTexts();
    EXPECT_EQ (texts.size(), 2000);
    // The last index names the last path, so the lines stay in zone order even at this length.
    EXPECT_EQ (texts[1999], "1999.wav: ERROR (the file does not exist) [error]");
    EXPECT_EQ (fileManager.loadState.soundsLoaded.load(), 0);
    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 0);

    // And the next preset loads normally.
    ASSERT_TRUE (open (writePreset ("empty.qvpreset", "<Quorvantelisk/>")).loaded);
    EXPECT_TRUE (waitForLoad());
    // None of the 2000 error lines may survive into the next load's queue.
    EXPECT_TRUE (messageTexts().isEmpty());
}

// Opens a second preset while the first may still have zones waiting, and expects only the second
// one's results.
TEST_F (QVPresetLoadingTest, ASecondLoadDropsTheFirstLoadsRemainingWork)
{
    juce::StringArray paths;

    for (int i = 0; i < 300; ++i)
        paths.add ("first/" + juce::String (i) + ".wav");

    // There is deliberately no waitForLoad here: the second open has to meet the first load's
    // unfinished work.
    ASSERT_TRUE (open (writePreset ("first.qvpreset", qvtest::presetWithZones (paths))).loaded);

    qvtest::writeSineWav (folder / "second/one.wav", 220.0, 0.05);
    ASSERT_TRUE (open (writePreset ("second.qvpreset", qvtest::presetWithZones ({ "second/one.wav" }))).loaded);
    ASSERT_TRUE (waitForLoad());

    // Give any stray completion of the first load the chance to run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // A late zone of the first preset would show up here as an additional error line.
    EXPECT_EQ (messageTexts().joinIntoString ("\n"), "one.wav: OK");
    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 1);
    EXPECT_EQ (fileManager.loadState.status.load(), LoadState::loaded);
}

//==============================================================================
// Referenced files.
class QVReferencedFileTest : public PresetLoadingFixture
{
protected:
    // Sets up three separate places to search: a as the preset's folder, b as a remembered sample
    // folder and c through the preset URL.
    void SetUp() override
    {
        // The base class goes first, because the lines below work with its folder and file
        // manager.
        PresetLoadingFixture::SetUp();
        fileManager.presetFolder = folder / "a";
        fileManager.rememberSampleFolder (folder / "b");
        // This URL names a folder, which is then searched itself. A URL that names a preset file
        // stands for the folder around it, as a later test shows.
        fileManager.presetUrl = juce::URL (folder / "c");
        (folder / "a").createDirectory();
        (folder / "b").createDirectory();
        (folder / "c").createDirectory();
    }
};

TEST_F (QVReferencedFileTest, ForgivesBackslashesAndLetterCaseAndTriesEveryFolder)
{
    // Each file exists in just one of the three folders, so the result tells which folder the
    // lookup reached.
    const auto inA = folder / "a/Samples/Piano C4.wav";
    const auto inB = folder / "b/IR/hall.wav";
    const auto inC = folder / "c/Images/knob.png";

    for (const auto& file : { inA, inB, inC })
    {
        file.getParentDirectory().createDirectory();
        // Any content will do: the lookup goes by path and does not decode the file.
        file.replaceWithText ("x");
    }

    struct Case { juce::String reference; juce::File expected; };

    // In order: a backslash as separator, other letter case in folder and file name, other case in
    // the second folder, an exact match in the third, and an absolute path.
    for (const auto& c : { Case { "Samples\\Piano C4.wav", inA },
                           Case { "samples/piano c4.WAV", inA },
                           Case { "ir/HALL.wav", inB },
                           Case { "Images/knob.png", inC },
                           Case { inB.getFullPathName(), inB } })
        EXPECT_EQ (fileManager.findReferencedFile (c.reference, "image"), c.expected) << c.reference;

    // An empty reference yields the null File, unlike a name that is not found, which yields a
    // path in the preset folder.
    EXPECT_EQ (fileManager.findReferencedFile ({}, "image"), juce::File());

    // The exact-case lookups of effects and images.
    EXPECT_EQ (fileManager.resolvePresetRelativeFile ("IR/hall.wav"), inB);
    // This lookup is strict about letter case: ir/hall.wav fails although findReferencedFile would
    // accept it for IR/hall.wav.
    EXPECT_EQ (fileManager.resolvePresetRelativeFile ("ir/hall.wav"), juce::File());
    // Backslashes are accepted by this lookup, and a name that is not found gives the null File
    // instead of a path to a file that does not exist.
    EXPECT_EQ (fileManager.resolveExistingReference ("Samples\\Piano C4.wav"), inA);
    EXPECT_EQ (fileManager.resolveExistingReference ("nowhere.wav"), juce::File());
}

TEST_F (QVReferencedFileTest, AMissingReferenceNamesEveryFolderOnce)
{
    // A fresh log lets the test count lines from its own lookups alone.
    qvtest::FreshLogger logger (300);

    // A missing file comes back as the path it would have in the preset folder. The empty
    // reference below returns the null File and logs nothing.
    EXPECT_EQ (fileManager.findReferencedFile ("x.wav", "image"), folder / "a/x.wav");
    EXPECT_EQ (fileManager.findReferencedFile ({}, "image"), juce::File());

    // The folder of the preset URL is the preset folder itself: named once.
    fileManager.presetUrl = juce::URL (folder / "a/p.qvpreset");
    // The relative folder is not searched, and b no longer is either, so the second message names
    // a alone.
    fileManager.rememberSampleFolder (juce::File::createFileWithoutCheckingPath ("relative/folder"));
    // With no kind given, the message goes straight from "find" to the quoted name.
    fileManager.findReferencedFile ("y.wav", {});

    const auto lines = qvtest::loggedMessages (QVLogger::getInstance()->getLogFile());
    const auto a = (folder / "a").getFullPathName(), b = (folder / "b").getFullPathName(), c = (folder / "c").getFullPathName();

    // Three lookups, two lines: the empty reference adds none.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].endsWith ("Could not find image 'x.wav' in " + a + ", " + b + ", " + c)) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("Could not find 'y.wav' in " + a)) << lines[1];
}

TEST_F (QVPresetLoadingTest, SamplesWrittenWithBackslashesAndOtherCaseLoad)
{
    qvtest::writeSineWav (folder / "Lib/Samples/Piano C4.wav", 220.0, 0.05);

    // The preset lies in Lib, so its references start from there and not from the fixture's
    // folder.
    ASSERT_TRUE (open (writePreset ("Lib/p.qvpreset", qvtest::presetWithZones ({ "Samples\\Piano C4.wav",
                                                                                "samples/piano c4.WAV" }))).loaded);
    ASSERT_TRUE (waitForLoad());

    // The lines carry the name as it is on disk, not as the preset spells it: "piano c4.WAV" is
    // reported as "Piano C4.wav". Two zones on one file still give two lines.
    EXPECT_EQ (messageTexts().joinIntoString ("\n"), "Piano C4.wav: OK\nPiano C4.wav: OK");
}

//==============================================================================
// Opening by type.
TEST_F (QVPresetLoadingTest, AnEmptyUrlDoesNothingAndAnUnknownTypeIsOnlyLogged)
{
    qvtest::FreshLogger logger (300);

    // An empty URL returns at once, with a result that is not loaded and carries no requested URL.
    const auto nothing = fileManager.loadLibraryOrPresetFromUrl ({}, false, false, LoadState::userRequest);
    EXPECT_FALSE (nothing.loaded);
    EXPECT_TRUE (nothing.requestedUrl.isEmpty());

    // The content is a valid preset, so it is the .txt extension alone that stops it.
    const auto unknown = open (writePreset ("Piano.txt", "<Quorvantelisk/>"));
    EXPECT_FALSE (unknown.loaded);

    const auto lines = qvtest::loggedMessages (QVLogger::getInstance()->getLogFile());
    ASSERT_FALSE (lines.isEmpty());
    // Only the last line is compared, because other lines may have been logged before it.
    EXPECT_TRUE (lines[lines.size() - 1].endsWith ("Unable to determine file type for file: Piano.txt"));
}

TEST_F (QVPresetLoadingTest, AnSfzInstrumentOpensLikeAPreset)
{
    qvtest::writeSineWav (folder / "kit/samples/kick.wav", 110.0, 0.05);
    const auto sfz = folder / "kit/Kit.sfz";
    // The sample path is relative to the SFZ file's own folder, kit.
    sfz.replaceWithText ("<region> sample=samples/kick.wav lokey=30 hikey=40 pitch_keycenter=35\n");

    const auto result = open (sfz);
    ASSERT_TRUE (result.loaded);
    ASSERT_TRUE (waitForLoad());

    // After an import the flag tells the preset's origin; name and messages look the same as for a
    // preset file.
    EXPECT_TRUE (fileManager.importedFromSfz);
    EXPECT_EQ (fileManager.presetName.getValue().toString(), "Kit");
    EXPECT_EQ (messageTexts().joinIntoString ("\n"), "kick.wav: OK");
}

//==============================================================================
// Host-state extras a document carries.
TEST_F (QVPresetLoadingTest, RestoresUserVolumeTuningAndCurvesFromTheDocument)
{
    // Loads one document under three scenarios. Only the startup restore keeps the user's stored
    // volume; the other two set it back to 1.0.
    struct Case
    {
        LoadState::LoadRequestScenario scenario;
        double expectedUserVolume;
    };

    for (const auto& c : { Case { LoadState::startupRestore, 0.25 }, Case { LoadState::userRequest, 1.0 },
                           Case { LoadState::externalOpen, 1.0 } })
    {
        // Set again for each scenario, since an earlier round may have changed it to 1.0. Each
        // expectation then starts from 0.25.
        processor->getUserSettingsTree().setProperty (QVIdentifiers::_userVolume, 0.25, nullptr);

        // Apart from the tuning frequency, the numbers lie outside their ranges on purpose: the
        // load pulls 200 down to 127, 100 to 64, -150 up to -100 and 3 down to 1.
        auto root = juce::parseXML ("<Quorvantelisk tuningSclFile=\"Scales/missing.scl\" _tuningA69Frequency=\"432\""
                                    " _velocityPreprocessorOutHigh=\"200\" _velocityPreprocessorRandom=\"100\""
                                    " _mpeTimbreSensitivity=\"-150\" _mpePressureMax=\"3\"/>");
        qvtest::FreshLogger logger (300);

        // Hands over a parsed document directly, with no preset file to open; the fixture's folder
        // serves as its preset folder.
        ASSERT_TRUE (fileManager.loadStateFromXML (root, {}, {}, {}, "state", folder.get(), c.scenario));
        ASSERT_TRUE (waitForLoad());

        EXPECT_DOUBLE_EQ ((double) processor->getUserSettingsTree()[QVIdentifiers::_userVolume], c.expectedUserVolume);
        EXPECT_EQ (processor->getVelocityPreprocessor().outHigh, 127);
        EXPECT_EQ (processor->getVelocityPreprocessor().random, 64);
        EXPECT_EQ (processor->getMpeCurveSettings().timbreSensitivity, -100.0f);
        EXPECT_EQ (processor->getMpeCurveSettings().pressureMax, 1.0f);
        EXPECT_EQ (processor->getTuningManager().a4Frequency, 432.0f);
        // A scale file that cannot be found leaves the tuning without one, and the load still
        // succeeds. The missing file is named in the first logged line.
        EXPECT_TRUE (processor->getTuningManager().scaleFile.isEmpty());

        const auto lines = qvtest::loggedMessages (QVLogger::getInstance()->getLogFile());
        ASSERT_FALSE (lines.isEmpty());
        EXPECT_TRUE (lines[0].startsWith ("Could not find tuning file 'Scales/missing.scl' in ")) << lines[0];
    }
}

// Unloading takes every voice off at once, note record and players included, so that
// nothing of the old preset sounds in the next block.
TEST_F (QVPresetLoadingTest, UnloadingWhileANoteSoundsSilencesItAtOnce)
{
    // The tone lasts far longer than the few 256-sample blocks rendered here, so silence can only
    // come from the unload and not from the sample's end.
    const auto wav = qvtest::writeSineWav (folder / "tone.wav", 440.0, 2.0);
    ASSERT_TRUE (open (writePreset ("tone.qvpreset", qvtest::presetWithZones ({ wav.getFullPathName() }))).loaded);
    ASSERT_TRUE (waitForLoad());
    processor->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    // Renders one block and returns its peak over both channels. Clearing the events afterwards
    // makes the note-on reach only the first block.
    const auto play = [&]
    {
        processor->processBlock (block, midi);
        midi.clear();
        return block.getMagnitude (0, 256);
    };

    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
    // The first block starts the note and its level is ignored; the second shows that the note is
    // sounding.
    play();
    ASSERT_GT (play(), 0.01f);
    auto& statistics = processor->getStatistics();
    ASSERT_GT (statistics.wavePlayersInUse.load(), 0);

    // The two checks after this read player and note counts before another block is rendered, so
    // the unload itself must have brought them to zero.
    fileManager.unloadCurrentPreset (true, true);

    auto& sampler = processor->getSampler();
    EXPECT_EQ (statistics.wavePlayersInUse.load(), 0);
    EXPECT_EQ (sampler.getMPEInstrument().getNumPlayingNotes(), 0);
    EXPECT_LT (play(), 1.0e-6f);

    // A voice lets go of its stopped players in its next block.
    for (int i = 0; i < sampler.getNumVoices(); ++i)
        EXPECT_FALSE (sampler.getVoice (i)->isActive()) << i;
}

// The velocity and MPE-curve values a preset carries are what the next note plays with:
// the voice starts on the audio thread and reads the values the load stored.
TEST_F (QVPresetLoadingTest, ANoteAfterALoadPlaysTheDocumentsVelocityAndCurves)
{
    // One preset and the note played on it: the velocity sent, the velocity the voice should hold,
    // and the pressure after the curve.
    struct Case
    {
        const char* attributes;
        int velocityIn, velocityOut;
        int curvedPressure;   // of a note that starts without pressure
    };

    // Velocities run from 0 to 127 and pressure from 0 to 16383. Equal output limits of 100 turn
    // 30 into 100, and half of the pressure range rounds to 8192. Limits of 127 and 0 mirror the
    // velocity, 127 - 27 = 100, and a minimum of 1 lifts the pressure to 16383. With no attributes
    // 64 stays 64.
    const Case cases[] {
        // A fixed output velocity, and a pressure curve pinned to its middle.
        { "_velocityPreprocessorOutLow='100' _velocityPreprocessorOutHigh='100' _mpePressureMin='0.5' _mpePressureMax='0.5'",
          30, 100, 8192 },
        // An inverted mapping, and a pressure curve raised to its top.
        { "_velocityPreprocessorOutLow='127' _velocityPreprocessorOutHigh='0' _mpePressureMin='1'", 27, 100, 16383 },
        // Nothing in the document: the mapping is the identity and the curve starts at 0.
        { "", 64, 64, 0 },
    };

    const auto wav = qvtest::writeSineWav (folder / "tone.wav", 440.0, 0.5);

    for (const auto& c : cases)
    {
        const auto preset = writePreset ("curves.qvpreset",
                                         juce::String ("<Quorvantelisk ") + c.attributes + "><groups><group><sample path='"
                                             + wav.getFullPathName() + "' loNote='0' hiNote='127' rootNote='69'/>"
                                             + "</group></groups></Quorvantelisk>");
        ASSERT_TRUE (open (preset).loaded) << c.attributes;
        ASSERT_TRUE (waitForLoad()) << c.attributes;
        processor->prepareToPlay (48000.0, 256);

        juce::AudioBuffer<float> block (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) c.velocityIn), 0);

        {
            // Renders under the processor's callback lock, as JUCE's own processor player does.
            const juce::ScopedLock sl (processor->getCallbackLock());
            processor->processBlock (block, midi);
        }

        auto& sampler = processor->getSampler();
        const QVMPESamplerVoice* playing = nullptr;

        // Looks for the voice that took the note. The block has just been rendered, so the voice
        // has started and still holds what it read at its start.
        for (int i = 0; i < sampler.getNumVoices(); ++i)
            if (auto* voice = dynamic_cast<QVMPESamplerVoice*> (sampler.getVoice (i)); voice != nullptr && voice->isActive())
                playing = voice;

        ASSERT_NE (playing, nullptr) << c.attributes;
        // The voice stores a converted velocity, so the expected 7-bit value goes through the same
        // conversion.
        EXPECT_DOUBLE_EQ (playing->velocity, QVMPESamplerVoice::velocityFrom7Bit (c.velocityOut)) << c.attributes;
        EXPECT_EQ (playing->curvedPressure, c.curvedPressure) << c.attributes;

        // Stops without a tail-off, so that the next case cannot pick up a voice left from this
        // one.
        sampler.turnOffAllVoices (false);
    }
}

// In a preset of hundreds of zones the loaded sounds leave the instrument's list of
// unloaded sounds in batches: after the load it holds exactly the zones that failed, in
// preset order, and a zone added later loads alone rather than with every loaded one.
TEST_F (QVPresetLoadingTest, EveryZoneHearsItsAudioArriveAndSoDoesOneAddedLater)
{
    // More zones than one batch of arrivals holds, and not a whole number of batches.
    qvtest::writeSineWav (folder / "Samples/a.wav", 220.0, 0.05);
    // The two files differ in length, 0.05 against 0.08, so a zone that received the other file's
    // facts would fail the length check.
    qvtest::writeSineWav (folder / "Samples/b.wav", 330.0, 0.08);

    juce::StringArray paths;

    for (int i = 0; i < 150; ++i)
        paths.add (i % 2 == 0 ? "Samples/a.wav" : "Samples/b.wav");

    ASSERT_TRUE (open (writePreset ("arrivals.qvpreset", qvtest::presetWithZones (paths))).loaded);
    ASSERT_TRUE (waitForLoad());

    // Walks the groups anew on each call, so a zone added later is seen and no list of pointers is
    // kept across the edit.
    const auto zones = [this]
    {
        juce::Array<QVSamplerSound*> result;

        for (auto* group : processor->getInstrument().groups)
            for (auto* sound : group->sampleZones)
                result.add (sound);

        return result;
    };

    // The arrival step writes the file's facts into the zone and makes it playable.
    const auto heard = [] (const QVSamplerSound& sound)
    {
        // A zone passes when it is flagged as loaded, has its wave file, and carries a length
        // property equal to that file's length.
        const auto file = sound.getWaveCacheFile();
        return sound.audioLoaded.load() && file != nullptr && sound.sampleTree.hasProperty (QVIdentifiers::_fileLength)
            && (juce::int64) (int) sound.sampleTree[QVIdentifiers::_fileLength] == (juce::int64) file->lengthInSamples;
    };

    // Checked first, because the loop below would pass on an empty list.
    ASSERT_EQ (zones().size(), 150);

    for (auto* sound : zones())
        EXPECT_TRUE (heard (*sound)) << sound->sampleTree[QVIdentifiers::path].toString();

    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 150);

    // A zone added to the loaded preset is no batch to wait for.
    auto group = processor->getPresetTree().getChildWithName (QVIdentifiers::groups).getChild (0);
    // Only the tree is changed; no load is requested. The edit by itself has to create the zone
    // and fetch its audio.
    group.appendChild (juce::ValueTree (QVIdentifiers::sample).setProperty (QVIdentifiers::path, "Samples/b.wav", nullptr), nullptr);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    // Dispatches in short slices until the zone is ready or 30 seconds are over. The size test has
    // to come first: until the new zone exists, getLast returns an older, already loaded one,
    // which would end the wait too early.
    while ((zones().size() < 151 || ! heard (*zones().getLast())) && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    ASSERT_EQ (zones().size(), 151);
    EXPECT_TRUE (heard (*zones().getLast()));
}

// Checks which zones remain in the list of unloaded sounds after a large load, and how much work a
// single added zone causes.
TEST_F (QVPresetLoadingTest, OnlyTheFailedZonesOfALargePresetStayUnloaded)
{
    qvtest::writeSineWav (folder / "Samples/s.wav", 220.0, 0.05);

    juce::StringArray paths;

    // Three of the 600 paths have no file: one near the start, one near the middle and the very
    // last. That leaves 597 to load.
    for (int i = 0; i < 600; ++i)
        paths.add (i == 10 || i == 299 || i == 599 ? "Samples/gone" + juce::String (i) + ".wav" : juce::String ("Samples/s.wav"));

    ASSERT_TRUE (open (writePreset ("large.qvpreset", qvtest::presetWithZones (paths))).loaded);
    ASSERT_TRUE (waitForLoad());

    EXPECT_EQ (fileManager.loadState.soundsLoaded.load(), 597);
    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 597);

    // Copies the paths as strings while holding the lock, so the result stays usable after the
    // lock is released.
    const auto unloadedPaths = [this]
    {
        juce::StringArray result;
        const juce::ScopedLock sl (processor->getInstrument().soundLock);

        for (auto* sound : processor->getInstrument().sounds)
            result.add (sound->sampleTree[QVIdentifiers::path].toString());

        return result;
    };

    EXPECT_EQ (unloadedPaths().joinIntoString (" "), "Samples/gone10.wav Samples/gone299.wav Samples/gone599.wav");

    auto group = processor->getPresetTree().getChildWithName (QVIdentifiers::groups).getChild (0);
    group.appendChild (juce::ValueTree (QVIdentifiers::sample).setProperty (QVIdentifiers::path, "Samples/s.wav", nullptr), nullptr);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    // Waits for both signs: the new sound has joined the loaded ones, and the unloaded list is
    // back to the three failures.
    while ((processor->getSamplerSounds().getNumSounds() < 598 || unloadedPaths().size() > 3)
           && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    EXPECT_EQ (processor->getSamplerSounds().getNumSounds(), 598);
    // The added zone is loaded together with what was still unloaded, 3 failures plus 1 new zone,
    // and not with all 601 zones.
    EXPECT_EQ (fileManager.loadState.soundsToLoad.load(), 4);
    EXPECT_EQ (unloadedPaths().size(), 3);
}

// The engine gets the loaded preset once, when the load's last step runs on the message
// thread: the arrival and compile messages the loading thread left behind it find the load
// still holding the compiles. Left queued until the loading thread is done, they used to
// compile the same preset again before that step. An edit after the load still reaches
// the engine.
TEST_F (QVPresetLoadingTest, ALoadPublishesOneSnapshotAndAnEditAfterItAnother)
{
    qvtest::writeSineWav (folder / "Samples/a.wav", 220.0, 0.05);
    qvtest::writeSineWav (folder / "Samples/b.wav", 330.0, 0.05);

    juce::StringArray paths;

    for (int i = 0; i < 150; ++i)
        paths.add (i % 2 == 0 ? "Samples/a.wav" : "Samples/b.wav");

    auto& sounds = processor->getSamplerSounds();
    // Snapshots may have been published before this preset, so the test compares differences and
    // not absolute counts.
    const auto publishedBefore = sounds.getNumSnapshotsPublished();

    ASSERT_TRUE (open (writePreset ("once.qvpreset", qvtest::presetWithZones (paths))).loaded);

    // Nothing is dispatched until the loading thread has done its part, so the messages
    // it posted are all waiting when the message thread turns to them.
    const auto loadingDeadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    while (fileManager.loadInProgress.load() && juce::Time::getMillisecondCounterHiRes() < loadingDeadline)
        juce::Thread::yield();

    ASSERT_FALSE (fileManager.loadInProgress.load());
    // From here on messages are dispatched: the ones posted by the loading thread and the load's
    // last step.
    ASSERT_TRUE (waitForLoad());

    EXPECT_EQ (sounds.getNumSnapshotsPublished() - publishedBefore, 1);

    auto snapshot = processor->getSampler().getSnapshot();
    ASSERT_NE (snapshot, nullptr);
    // The one published snapshot already holds all 150 zones, so it was not taken from a partly
    // loaded preset.
    EXPECT_EQ (snapshot->zones.size(), 150u);

    // An edit of a zone after the load: a new snapshot with it.
    auto zone = processor->getPresetTree().getChildWithName (QVIdentifiers::groups).getChild (0).getChild (0);
    // An index that does not exist gives an invalid tree in JUCE, and setting a property on that
    // would change nothing. The type check makes sure a real zone is edited.
    ASSERT_TRUE (zone.hasType (QVIdentifiers::sample));
    zone.setProperty (QVIdentifiers::hiNote, 60, nullptr);

    const auto editDeadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    while (sounds.getNumSnapshotsPublished() - publishedBefore < 2 && juce::Time::getMillisecondCounterHiRes() < editDeadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

    // One snapshot for the load and one for the edit: a third would mean that a single property
    // change was compiled twice.
    EXPECT_EQ (sounds.getNumSnapshotsPublished() - publishedBefore, 2);

    // Fetched again, because the snapshot held so far describes the preset before the edit.
    snapshot = processor->getSampler().getSnapshot();
    ASSERT_NE (snapshot, nullptr);
    // Exactly one of the zones may have the new upper note, so the edit reached its own zone and
    // no other.
    EXPECT_EQ (std::count_if (snapshot->zones.begin(), snapshot->zones.end(), [] (const QVZoneSnapshot& z) { return z.hiNote == 60; }), 1);
}
