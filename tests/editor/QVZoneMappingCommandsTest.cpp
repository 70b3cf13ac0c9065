/*
 * Drives the mapping commands of a zone list from the menu to the result: an option is chosen, a
 * dialog or question opens on the modal manager, its controls are set and a button is clicked, and
 * the test then reads what was written into the zones' value trees. The fixture builds a group,
 * loads its audio, lists it alone and selects its rows, then empties the undo history, so that
 * later undo checks speak only of the command under test. Two tests skip the dialog and hand the
 * command object a result directly. Audio files go into a temporary folder, because several
 * commands read or rewrite them on disk.
 */
#include "editor/QVZoneListFixture.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "editor/QVGroupIndex.h"
#include "editor/tools/QVAutoMapZonesModal.h"
#include "editor/tools/QVDistributeSamplesModal.h"
#include "editor/tools/QVMapFromFilenameModal.h"
#include "editor/tools/QVSetLoopFromPercentagesModal.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVModalTestHelpers.h"
#include "ui/foundation/QVSimpleMessageModal.h"
#include "ui/foundation/QVYesNoModal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // The manager, zone list, processor and undo history come from the base fixture and live for
    // the whole test. A test that lists a second group therefore still has the first one in the
    // tree.
    struct MappingFixture : ZoneListFixture
    {
        MappingFixture()
        {
            // The largest dialogs checked here are 480 wide or 402 high, so this size leaves
            // backdrop around them for the clicks outside.
            manager.setBounds (0, 0, 1200, 900);
            showView (2);
        }

        ~MappingFixture() override
        {
            // Runs before the members and the base fixture are destroyed, so a dialog that a test
            // left open goes while the zone list that opened it still exists.
            manager.closeAllModals();
        }

        // Lists this group alone, with every row selected and a clean history; its zones
        // with files have their audio loaded first.
        juce::Array<juce::ValueTree> listAndSelect (const juce::ValueTree& group)
        {
            groups().appendChild (group, nullptr);

            // Applies each path to the model's sound by hand and runs the pending update at once,
            // so that a command needing the file's length or metadata finds it without waiting for
            // the message loop. getLast() is the group just added, which holds only as long as
            // this method appends at the end.
            for (auto* sound : processor.getInstrument().groups.getLast()->sampleZones)
            {
                sound->applyProperty (id::path, true);
                sound->handleUpdateNowIfNeeded();
            }

            // Groups are listed before rows are selected, because the row count used below is that
            // of the groups being shown.
            zoneList.setSelectedGroups ({ groups().getNumChildren() - 1 });
            zoneList.getTable().selectRangeOfRows (0, zoneList.getNumRows() - 1);
            // Cleared last: from here canUndo() is false until a command records something, and a
            // single undo() has to take back all that the command did.
            undo().clearUndoHistory();
            return zonesOf (group);
        }

        static juce::ValueTree groupOf (std::initializer_list<juce::ValueTree> zones, const juce::String& name = {})
        {
            // The zones become children as they are, not as copies: a ValueTree is a handle to a
            // shared node, so a test's own handle sees what a command writes later. A node has one
            // parent at most, so the zones must come in without one.
            juce::ValueTree group (id::group);

            if (name.isNotEmpty())
                group.setProperty (id::name, name, nullptr);

            for (const auto& z : zones)
                group.appendChild (z, nullptr);

            return group;
        }

        static juce::ValueTree zone (const juce::String& path, juce::NamedValueSet properties = {})
        {
            // Sets nothing beyond the path and the given properties. A root note or range that was
            // not given stays absent, which lets the tests tell an untouched zone from one where a
            // default such as 48 was written.
            juce::ValueTree tree (id::sample, { { id::path, path } });

            for (const auto& property : properties)
                tree.setProperty (property.name, property.value, nullptr);

            return tree;
        }

        juce::File wav (const juce::String& name, int frames, const juce::StringPairArray& metadata = {})
        {
            return qvtest::writeIndexWav (folder / name, frames, 1, 1000.0, metadata);
        }

        void choose (Option option)
        {
            // Calls the menu callback directly, so the command starts at once and no popup menu
            // has to be shown or clicked.
            zoneList.sampleEditorMenuOptionSelected (&zoneList.getMenuBar(), QVSampleEditorMenuBar::zoneList, option);
        }

        // Null when the top modal is of another type. Tests assert on the result before they use
        // the dialog's controls.
        template <typename Dialog>
        Dialog* top() const  { return dynamic_cast<Dialog*> (manager.getTopModal()); }

        juce::String topMessage() const
        {
            // The fallback text turns an absent message into a readable failed comparison instead
            // of a null access.
            auto* message = top<QVSimpleMessageModal>();
            return message != nullptr ? message->getMessageLabel().getText() : juce::String ("<no message>");
        }

        static juce::String property (const juce::Array<juce::ValueTree>& zones, const juce::Identifier& name)
        {
            // An absent property adds an empty string, so its place between the spaces is kept.
            // Two zones with 60 and nothing give "60 " with a trailing space, and six zones
            // without the property give five spaces. The blanks in the expected strings therefore
            // count.
            juce::StringArray values;

            for (const auto& z : zones)
                values.add (z[name].toString());

            return values.joinIntoString (" ");
        }

        qvtest::TempFolder folder;
    };
}

TEST_F (MappingFixture, TheMenuOpensEachMappingDialogStackedAtItsSizeOnlyWhenTheSelectionIsEnough)
{
    listAndSelect (groupOf ({ zone ("Samples/Piano_C3_rr1_vel2_ff.wav"), zone ("Samples/Piano_D3_rr1_vel2_ff.wav"),
                              oscillatorZone ("saw") }));

    struct Case
    {
        // The dialogs have different types, so each case brings its own cast to check which one
        // opened.
        Option option;
        std::function<bool (QVModal*)> isTheDialog;
        int width, height;
    };

    const Case cases[] {
        { Option::optionAutoMapZones, [] (QVModal* m) { return dynamic_cast<QVAutoMapZonesModal*> (m) != nullptr; }, 460, 402 },
        { Option::optionMapFromFilename, [] (QVModal* m) { return dynamic_cast<QVMapFromFilenameModal*> (m) != nullptr; }, 480, 324 },
        { Option::optionDistributeEvenly, [] (QVModal* m) { return dynamic_cast<QVDistributeSamplesModal*> (m) != nullptr; }, 360, 220 },
        { Option::optionSetLoopFromPercentages, [] (QVModal* m) { return dynamic_cast<QVSetLoopFromPercentagesModal*> (m) != nullptr; }, 360, 220 },
    };

    for (const auto& c : cases)
    {
        // The dialogs are left open on purpose: the count must grow by one each time, and the
        // finished stack is used by the checks after the loop.
        const auto before = manager.getNumModals();
        choose (c.option);
        ASSERT_EQ (manager.getNumModals(), before + 1) << "stacked on the others";
        EXPECT_TRUE (c.isTheDialog (manager.getTopModal()));
        EXPECT_EQ (manager.getTopModal()->getWidth(), c.width);
        EXPECT_EQ (manager.getTopModal()->getHeight(), c.height);
        EXPECT_TRUE (manager.getTopModal()->closesOnOutsideClick());
    }

    // The file-name dialogs show the first selected sample's parts.
    auto* autoMap = dynamic_cast<QVAutoMapZonesModal*> (manager.getModal (0));
    // Modal 0 is the one opened first, which is the first entry of the case table.
    ASSERT_NE (autoMap, nullptr);
    // The first file name without its extension splits at the underscores into Piano, C3, rr1,
    // vel2 and ff, so row 1 is C3 and row 4 is ff.
    ASSERT_EQ (autoMap->getNumTokenRows(), 5);
    EXPECT_EQ (autoMap->getTokenLabel (1).getText(), "C3");
    EXPECT_EQ (autoMap->getTokenLabel (4).getText(), "ff");

    // A click outside closes them and nothing is applied.
    qvtest::clickBackdrop (manager);
    // One click is enough for the whole stack of four.
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_FALSE (undo().canUndo());

    // Only the oscillator: no samples for three of them, too few zones for the fourth.
    zoneList.getTable().selectRow (2);

    // An insufficient selection makes the option do nothing at all; no message is opened either,
    // as the count of modals shows.
    for (const auto& c : cases)
        choose (c.option);

    EXPECT_EQ (manager.getNumModals(), 0);

    // The oscillator counts as a zone to distribute.
    zoneList.getTable().selectRangeOfRows (1, 2);
    // Rows 1 and 2 are a sample and the oscillator, and two zones are enough to distribute.
    choose (Option::optionDistributeEvenly);
    EXPECT_NE (top<QVDistributeSamplesModal>(), nullptr);
    manager.closeAllModals();

    // A first sample whose file name holds no part opens neither file-name dialog.
    listAndSelect (groupOf ({ zone ("Samples/.wav"), zone ("Samples/Piano_C3.wav") }));
    choose (Option::optionAutoMapZones);
    choose (Option::optionMapFromFilename);
    EXPECT_EQ (manager.getNumModals(), 0);
    // The percentages come from the length of the audio and not from the name, so the same
    // selection still opens this dialog.
    choose (Option::optionSetLoopFromPercentages);
    EXPECT_NE (top<QVSetLoopFromPercentagesModal>(), nullptr);
}

TEST_F (MappingFixture, AutoMapZonesTakesRootsRoundRobinsAndRangesFromTheNamesInOneUndoStep)
{
    // Round robin numbers are out of order in the first pair, so a result taken from the zones'
    // order instead of their names would fail.
    const auto zones = listAndSelect (groupOf ({ zone ("Piano_C3_rr2.wav"), zone ("Piano_C3_rr1.wav"), zone ("Piano_E3_rr1.wav"),
                                                 zone ("Piano_E3_rr2.wav"), zone ("Piano_G3_rr1.wav"), zone ("Piano_G9_rr1.wav") }));
    choose (Option::optionAutoMapZones);
    auto* dialog = top<QVAutoMapZonesModal>();
    ASSERT_NE (dialog, nullptr);
    ASSERT_EQ (dialog->getNumTokenRows(), 3);

    dialog->getOptionBox (0).setSelectedId (3);   // root note from the file name
    dialog->getOptionBox (1).setSelectedId (2);   // round robin from the file name
    dialog->getOptionBox (3).setSelectedId (3);   // root in the middle of its range
    // The roles belong to the parts of the name: part 1 (C3) is the root note and part 2 (rr2) the
    // round robin. Part 0 (Piano) keeps the role it had.
    dialog->getTokenRoleBox (1).setSelectedId (2);
    dialog->getTokenRoleBox (2).setSelectedId (3);
    qvtest::clickAndDispatch (dialog->getApplyButton());
    EXPECT_EQ (manager.getNumModals(), 0);

    // G9 is no MIDI note: that zone keeps its root (48) and gets no round robin, but takes
    // the range of its root.
    EXPECT_EQ (property (zones, id::rootNote), "60 60 64 64 67 ");
    // The length is worked out for each root note. The two zones at 60 share a length of 2, as do
    // the two at 64, while the single zone at 67 gets 1.
    EXPECT_EQ (property (zones, id::seqPosition), "2 1 1 2 1 ");
    EXPECT_EQ (property (zones, id::seqLength), "2 2 2 2 1 ");
    // The roots in order are 48, 60, 64 and 67, and neighbours meet at the midpoint, rounded down:
    // (48 + 60) / 2 = 54, so 48 ends at 54 and 60 starts at 55. In the same way 64 covers 63 to
    // 65. The outermost ranges run on to 0 and 127.
    EXPECT_EQ (property (zones, id::loNote), "55 55 63 63 66 0");
    EXPECT_EQ (property (zones, id::hiNote), "62 62 65 65 127 54");
    // Velocities were not asked for and stay absent on all six zones.
    EXPECT_EQ (property (zones, id::loVel), "     ");

    EXPECT_EQ (undo().getUndoDescription(), "Auto Map Zones");
    // One undo has to remove roots, round robins and ranges together, and nothing may be left to
    // undo after it.
    undo().undo();
    EXPECT_EQ (property (zones, id::rootNote), "     ");
    EXPECT_EQ (property (zones, id::loNote), "     ");
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (MappingFixture, AutoMapZonesRecordsNothingWhenEveryChoiceLeavesThingsAndNamesAMetadataStepAfterIt)
{
    // The last argument of the metadata helper is the root note the command should find: 62 in one
    // file and 70 in the other.
    const auto zones = listAndSelect (groupOf ({ zone (wav ("Low.wav", 100, qvtest::wavLoopMetadata (10, 50, 62)).getFullPathName()),
                                                 zone (wav ("High.wav", 100, qvtest::wavLoopMetadata (10, 50, 70)).getFullPathName()) }));

    // A default result makes no choice. The command must then leave the history empty as well as
    // the zones.
    zoneList.getMappingCommands().applyAutoMapZones ({});
    EXPECT_FALSE (undo().canUndo());
    EXPECT_EQ (property (zones, id::rootNote), " ");

    QVAutoMapZonesModal::Result fromMetadata;
    // Root notes are read from the files' metadata, and each range ends at its own root.
    fromMetadata.rootNoteSource = 1;
    fromMetadata.noteRangeMode = 1;
    zoneList.getMappingCommands().applyAutoMapZones (fromMetadata);

    EXPECT_EQ (property (zones, id::rootNote), "62 70");
    // The ranges follow from the new roots: 62 covers 0 to 62, and 70 starts one above it at 63
    // and ends at 70. They would come out differently if they were computed before the roots were
    // written.
    EXPECT_EQ (property (zones, id::loNote), "0 63");
    EXPECT_EQ (property (zones, id::hiNote), "62 70");
    // The step carries the metadata name although it holds the ranges too, and one undo takes back
    // both.
    EXPECT_EQ (undo().getUndoDescription(), "Set Root Note From Audio File Metadata");
    undo().undo();
    EXPECT_EQ (property (zones, id::rootNote), " ");
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (MappingFixture, MapFromFilenameMovesZonesIntoTheirNamedGroupsAndMakesTheMissingOnes)
{
    groups().appendChild (groupOf ({}, "Brass"), nullptr);
    groups().appendChild (groupOf ({}, "Brass"), nullptr);
    // Two groups have the same name; the check below expects the later one to receive the zone.
    const auto laterBrass = groups().getChild (1);
    const auto zones = listAndSelect (groupOf ({ zone ("Brass_C3.wav"), zone ("Winds_D3.wav"), zone ("Keys_E3.wav"),
                                                 zone ("Winds_F3.wav"), zone ("F3.wav") }, "Keys"));
    // Index 2, because the two Brass groups were appended before this one was listed.
    const auto keys = groups().getChild (2);

    // No role and no group: nothing, not even a step.
    undo().beginNewTransaction ("before");
    // The transaction name is compared because canUndo() would not reveal an empty transaction
    // that the command had begun needlessly.
    zoneList.getMappingCommands().applyMapFromFilename ({ { 0, 0 }, -1 });
    EXPECT_EQ (undo().getCurrentTransactionName(), "before");

    // With this value the group name is the text before the underscore, such as Winds in
    // Winds_D3.wav. F3.wav has no underscore and so no such part.
    zoneList.getMappingCommands().applyMapFromFilename ({ {}, 1 });

    // Two zones name Winds, yet only one group is made for them: three groups become four.
    ASSERT_EQ (groups().getNumChildren(), 4);
    const auto winds = groups().getChild (3);
    EXPECT_EQ (winds[id::name].toString(), "Winds");
    EXPECT_EQ (zones[0].getParent(), laterBrass);
    EXPECT_EQ (zones[1].getParent(), winds);
    EXPECT_EQ (zones[2].getParent(), keys);
    EXPECT_EQ (zones[3].getParent(), winds);
    EXPECT_EQ (zones[4].getParent(), keys) << "a name without that part stays";
    // Zones that move to the same group keep the order they had.
    EXPECT_EQ (zonesOf (winds), juce::Array<juce::ValueTree> ({ zones[1], zones[3] }));

    EXPECT_EQ (undo().getUndoDescription(), "Map From Filename");
    undo().undo();
    // The undo removes the new group and also puts the zones back in their former order, since the
    // whole array is compared.
    EXPECT_EQ (groups().getNumChildren(), 3);
    EXPECT_EQ (zonesOf (keys), zones);
}

TEST_F (MappingFixture, MapFromFilenameSetsRootsWithRangesMeetingHalfwayAndLayersFromTheNames)
{
    const auto zones = listAndSelect (groupOf ({ zone ("Piano_C3_v2.wav"), zone ("Piano_C3_v1.wav"), zone ("Piano_G3_v1.wav"),
                                                 zone ("Piano_G3_ff.wav") }));
    choose (Option::optionMapFromFilename);
    auto* dialog = top<QVMapFromFilenameModal>();
    ASSERT_NE (dialog, nullptr);
    // Part 1 of the name gives the root note and part 2 the velocity layer.
    dialog->getTokenRoleBox (1).setSelectedId (2);
    dialog->getTokenRoleBox (2).setSelectedId (4);
    qvtest::clickAndDispatch (dialog->getApplyButton());

    // The last name's layer holds no digit: that zone keeps its root and velocities.
    EXPECT_EQ (property (zones, id::rootNote), "60 60 67 ");
    // Ranges are built from the roots 48, 60 and 67, where 48 is the default of the zone that was
    // left out. The halfway points, rounded down, are 54 and 63, so 60 covers 55 to 63 and 67
    // starts at 64.
    EXPECT_EQ (property (zones, id::loNote), "55 55 64 0");
    EXPECT_EQ (property (zones, id::hiNote), "63 63 127 54");
    // Layers split the velocities among the zones of one root, ordered by their number and not by
    // their place in the group. At 60, v1 gets 1 to 63 and v2 gets 64 to 127. At 67 there is a
    // single numbered layer, which takes 1 to 127.
    EXPECT_EQ (property (zones, id::loVel), "64 1 1 ");
    EXPECT_EQ (property (zones, id::hiVel), "127 63 127 ");
    EXPECT_EQ (undo().getUndoDescription(), "Map From Filename");
}

TEST_F (MappingFixture, DistributeSpreadsTheZonesOverTheDialogsNotesInEitherOrder)
{
    // The zones are not in root order, and the last has no root, so it sorts at the default 48: a
    // (40), b (48), c (70).
    const auto zones = listAndSelect (groupOf ({ zone ("c.wav", { { id::rootNote, 70 } }), zone ("a.wav", { { id::rootNote, 40 } }),
                                                 zone ("b.wav") }));
    choose (Option::optionDistributeEvenly);
    auto* dialog = top<QVDistributeSamplesModal>();
    ASSERT_NE (dialog, nullptr);
    // The low note is set above the high one to show that the two are put in order, giving 36 to
    // 59.
    dialog->getLowNoteInput().getSlider().setValue (59.0, juce::dontSendNotification);
    dialog->getHighNoteInput().getSlider().setValue (36.0, juce::dontSendNotification);
    qvtest::clickAndDispatch (dialog->getApplyButton());

    // Notes 36 to 59 are 24 keys, 8 for each of three zones. In root order a gets 36 to 43, b 44
    // to 51 and c 52 to 59, listed here as c, a, b.
    EXPECT_EQ (property (zones, id::loNote), "52 36 44");
    EXPECT_EQ (property (zones, id::hiNote), "59 43 51");
    // Each root is the middle of its range, rounded down: (52 + 59) / 2 = 55.
    EXPECT_EQ (property (zones, id::rootNote), "55 39 47");
    EXPECT_EQ (undo().getUndoDescription(), "Distribute Samples Evenly");

    // Cancel only closes.
    choose (Option::optionDistributeEvenly);
    qvtest::clickAndDispatch (top<QVDistributeSamplesModal>()->getCancelButton());
    EXPECT_EQ (manager.getNumModals(), 0);
    EXPECT_EQ (property (zones, id::rootNote), "55 39 47");
}

TEST_F (MappingFixture, LoopsFromPercentagesAreOfTheWholeFileOfEachLoadedSample)
{
    // The play range of 1000 to 2000 on the first zone must not matter, and the second zone's file
    // does not exist, so it has no length to take a percentage of.
    const auto zones = listAndSelect (groupOf ({ zone (wav ("Long.wav", 44101).getFullPathName(), { { id::start, 1000 }, { id::end, 2000 } }),
                                                 zone ((folder / "Missing.wav").getFullPathName(), { { id::loopStart, 5 } }),
                                                 zone (wav ("Short.wav", 1000).getFullPathName()) }));
    choose (Option::optionSetLoopFromPercentages);
    auto* dialog = top<QVSetLoopFromPercentagesModal>();
    ASSERT_NE (dialog, nullptr);
    dialog->getLoopStartInput().getSlider().setValue (10.0, juce::dontSendNotification);
    dialog->getLoopEndInput().getSlider().setValue (90.0, juce::dontSendNotification);
    qvtest::clickAndDispatch (dialog->getApplyButton());

    // Percentages are taken of the last frame's index and rounded. For 44101 frames, 10 percent of
    // 44100 is 4410; for 1000 frames, 10 percent of 999 is 99.9, which gives 100. The missing
    // file's zone keeps its 5.
    EXPECT_EQ (property (zones, id::loopStart), "4410 5 100");
    // 90 percent of 44100 is 39690 and of 999 is 899.1, giving 899. The double space is the
    // missing file's zone, which gets no loop end.
    EXPECT_EQ (property (zones, id::loopEnd), "39690  899");
    EXPECT_FALSE (zones[0].hasProperty (id::loopEnabled));
    EXPECT_EQ (undo().getUndoDescription(), "Set Loop From Percentages");
    undo().undo();
    EXPECT_EQ (property (zones, id::loopStart), " 5 ");
}

TEST_F (MappingFixture, TheTruncatedCopiesQuestionOffersTheTailOfLoopingSamplesAndKeepsTheAnswer)
{
    auto* settings = processor.getUserSettings();
    ASSERT_NE (settings, nullptr);
    // Set beforehand, because the question quotes the last answer and the expected text below
    // depends on it.
    settings->setValue ("createTruncatedCopiesKeepTail", false);

    const auto looping = zone (wav ("Loop.wav", 100).getFullPathName(),
                               { { id::start, 10 }, { id::loopEnabled, true }, { id::loopStart, 20 }, { id::loopEnd, 60 } });
    listAndSelect (groupOf ({ looping }));

    choose (Option::optionCreateTruncatedCopies);
    auto* question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getWidth(), 420);
    EXPECT_EQ (question->getHeight(), 220);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "This will write new, truncated copies of the selected sample to disk (next to the originals, which are never modified "
               "or deleted) and update this preset to reference the new files.\n\nFor any looping sample, keep the audio after its loop "
               "end point (not currently played, but may be useful later), or drop it to keep the file as small as possible? Last used: "
               "\"Loop End Only\".");
    EXPECT_EQ (question->getYesButton().getButtonText(), "Keep Tail Audio");
    EXPECT_EQ (question->getNoButton().getButtonText(), "Loop End Only");

    qvtest::clickAndDispatch (question->getYesButton());
    // Choosing to keep the tail is stored for the next time the question is asked.
    EXPECT_TRUE (settings->getBoolValue ("createTruncatedCopiesKeepTail", false));
    EXPECT_TRUE (looping[id::path].toString().endsWith ("Loop_trimmed.wav")) << looping[id::path].toString();
    // The copy begins at the old start of 10, so positions move down by that amount: loop end 60
    // becomes 50.
    EXPECT_EQ (looping[id::loopEnd], juce::var (50));

    // Without a looping sample: a plain question, and Cancel writes nothing.
    const auto plain = listAndSelect (groupOf ({ zone (wav ("A.wav", 100).getFullPathName(), { { id::start, 10 } }),
                                                 zone (wav ("B.wav", 100).getFullPathName(), { { id::start, 10 } }) }));
    // With no loop there is no tail to decide on. The dialog is smaller, counts the samples, and
    // its second button refuses instead of naming a kind of copy.
    choose (Option::optionCreateTruncatedCopies);
    question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getWidth(), 380);
    EXPECT_EQ (question->getHeight(), 170);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "This will write new, truncated copies of 2 selected samples to disk (next to the originals, which are never modified "
               "or deleted) and update this preset to reference the new files. Continue?");
    EXPECT_EQ (question->getYesButton().getButtonText(), "Continue");
    EXPECT_EQ (question->getNoButton().getButtonText(), "Cancel");

    qvtest::clickAndDispatch (question->getNoButton());
    EXPECT_EQ (manager.getNumModals(), 0);
    // The name of a copy, A_trimmed.wav, would not end in A.wav, so this shows that the zone still
    // uses the original.
    EXPECT_TRUE (plain[0][id::path].toString().endsWith ("A.wav"));

    choose (Option::optionCreateTruncatedCopies);
    qvtest::clickAndDispatch (top<QVYesNoModal>()->getYesButton());
    // The second zone is checked to show that the one answer covers the whole selection.
    EXPECT_TRUE (plain[1][id::path].toString().endsWith ("B_trimmed.wav"));
}

TEST_F (MappingFixture, TheRewriteQuestionsCountFilesAndRunOnlyOnTheirYes)
{
    // Two zones loop in the same file and a third does not loop, so the writing question below has
    // to count one file and not two or three.
    const auto file = wav ("Pad.wav", 200);
    const juce::NamedValueSet loop { { id::loopEnabled, true }, { id::loopStart, 120 }, { id::loopEnd, 180 } };
    listAndSelect (groupOf ({ zone (file.getFullPathName(), loop), zone (file.getFullPathName(), loop),
                              zone (wav ("Dry.wav", 200).getFullPathName()) }));

    // Nothing to burn without a crossfade: the user is told so.
    choose (Option::optionBurnCrossfade);
    EXPECT_EQ (topMessage(), "None of the selected samples loops with a crossfade, so there is no crossfade to burn.");
    manager.closeAllModals();

    const auto loopStartInFile = [&file]
    {
        // Opens the file anew on each call, so it sees what is on disk at that moment. The stream
        // is released to the reader, which then owns it; the last argument has it deleted if no
        // reader can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues.getValue ("Loop0Start", "none") : juce::String ("unreadable");
    };

    choose (Option::optionWriteLoopPointsToFiles);
    auto* question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "This will overwrite the loop points in 1 audio file on disk with the loop points currently set in this preset.\n\n"
               "This cannot be undone with Cmd+Z. Continue?");
    EXPECT_EQ (question->getWidth(), 360);
    EXPECT_EQ (question->getHeight(), 160);
    EXPECT_EQ (question->getYesButton().getButtonText(), "Write");

    // A click outside is no answer.
    qvtest::clickBackdrop (manager);
    EXPECT_EQ (manager.getNumModals(), 0);
    // The file is read again because the check concerns the disk, not the preset.
    EXPECT_EQ (loopStartInFile(), "none");

    choose (Option::optionWriteLoopPointsToFiles);
    qvtest::clickAndDispatch (top<QVYesNoModal>()->getYesButton());
    EXPECT_EQ (loopStartInFile(), "120");

    // Burning, on files of their own: two files, one of them played by two zones.
    const juce::NamedValueSet fade { { id::loopEnabled, true }, { id::loopStart, 120 }, { id::loopEnd, 180 }, { id::loopCrossfade, 10 } };
    const auto shared = wav ("Strings.wav", 200);
    // Three zones but two files: the question counts files, while the crossfade length is changed
    // on each zone.
    const auto fading = listAndSelect (groupOf ({ zone (shared.getFullPathName(), fade), zone (shared.getFullPathName(), fade),
                                                  zone (wav ("Choir.wav", 200).getFullPathName(), fade) }));

    choose (Option::optionBurnCrossfade);
    question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_EQ (question->getMessageLabel().getText(),
               "This will write copies of 2 audio files with the crossfade blended into the loop tail (next to the originals, which are "
               "never modified), and update this preset to use them with their crossfade length set to 0 (the blend is now baked into "
               "the audio).\n\nContinue?");
    EXPECT_EQ (question->getWidth(), 400);
    EXPECT_EQ (question->getHeight(), 190);
    EXPECT_EQ (question->getYesButton().getButtonText(), "Burn");

    qvtest::clickAndDispatch (question->getNoButton());
    // Declining leaves the zones as they were.
    EXPECT_EQ (property (fading, id::loopCrossfade), "10 10 10");

    choose (Option::optionBurnCrossfade);
    qvtest::clickAndDispatch (top<QVYesNoModal>()->getYesButton());
    // The blend is in the new audio now, so a length other than 0 would apply it a second time.
    EXPECT_EQ (property (fading, id::loopCrossfade), "0 0 0");
    EXPECT_TRUE (fading[0][id::path].toString().endsWith ("Strings_crossfaded.wav"));
}

TEST_F (MappingFixture, ZonesLoopingByTheirLoopPointsAreWrittenAndNothingToWriteIsSaid)
{
    const auto pad = wav ("Pad.wav", 1000);
    // The zone starts without loop properties, so both the refusal and the later loop come from
    // what the commands find or write.
    const auto zones = listAndSelect (groupOf ({ zone (pad.getFullPathName()) }));

    // No loop yet: the user hears why nothing happens.
    choose (Option::optionWriteLoopPointsToFiles);
    EXPECT_EQ (topMessage(), "None of the selected samples loops, so there are no loop points to write.");
    manager.closeAllModals();

    // Loop points from percentages make the zone loop without its flag; the engine and the
    // loop tools agree.
    choose (Option::optionSetLoopFromPercentages);
    auto* dialog = top<QVSetLoopFromPercentagesModal>();
    ASSERT_NE (dialog, nullptr);
    dialog->getLoopStartInput().getSlider().setValue (10.0, juce::dontSendNotification);
    dialog->getLoopEndInput().getSlider().setValue (90.0, juce::dontSendNotification);
    qvtest::clickAndDispatch (dialog->getApplyButton());
    ASSERT_FALSE (zones[0].hasProperty (id::loopEnabled));
    // The flag is absent from the tree while the model's sound reports a loop, so a command that
    // looked only at the property would pass over this zone.
    EXPECT_TRUE (processor.getInstrument().findSoundForTree (zones[0])->loopEnabled.load());

    choose (Option::optionWriteLoopPointsToFiles);
    auto* question = top<QVYesNoModal>();
    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (question->getMessageLabel().getText().startsWith ("This will overwrite the loop points in 1 audio file on disk"));
    qvtest::clickAndDispatch (question->getYesButton());

    std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (pad.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    // The file has 1000 frames: 10 and 90 percent of 999, rounded, are 100 and 899.
    EXPECT_EQ (reader->metadataValues["Loop0Start"], "100");
    EXPECT_EQ (reader->metadataValues["Loop0End"], "899");
    // Closes the stream on the file before its permissions are changed and it is written again.
    reader.reset();

    // A file that cannot be written is named, with why.
    ::chmod (pad.getFullPathName().toRawUTF8(), 0444);
    // The question still comes first; the failure is reported only once the answer has set off the
    // writing.
    choose (Option::optionWriteLoopPointsToFiles);
    qvtest::clickAndDispatch (top<QVYesNoModal>()->getYesButton());
    EXPECT_EQ (topMessage(), "Some files were left as they were:\n\nPad.wav: it is read-only");
}
