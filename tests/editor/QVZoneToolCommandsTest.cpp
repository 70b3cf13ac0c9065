/*
 * Drives the zone tools through the zone list's menu callback and checks what they leave in the
 * zone properties, the undo history, the files on disk and the modal stack. A fixture test writes
 * short audio files to a temporary folder and gives them to loadZones, which builds a group, loads
 * its sounds, selects the rows and empties the undo history. Only then does choose run a menu
 * option, since the tools work on the selection. All test audio is written at 1000 Hz, so one
 * frame is one millisecond and expected positions can be read straight off the arguments of burst.
 */
#include "editor/QVZoneListFixture.h"

#include "QVTestEnvironment.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"
#include "ui/foundation/QVSimpleMessageModal.h"

#include <gtest/gtest.h>

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // Mono audio at 1000 Hz: `silenceBefore` frames of 0, `loud` frames of 0.5, then
    // `silenceAfter` frames of 0.
    juce::AudioBuffer<float> burst (int silenceBefore, int loud, int silenceAfter)
    {
        juce::AudioBuffer<float> audio (1, silenceBefore + loud + silenceAfter);
        // A new AudioBuffer has uninitialised samples, so the silent stretches are only silent
        // because of this call.
        audio.clear();

        for (int i = 0; i < loud; ++i)
            audio.setSample (0, silenceBefore + i, 0.5f);

        return audio;
    }

    // A zone list over one group of sample zones whose audio is loaded, all selected.
    struct ZoneToolsFixture : ZoneListFixture
    {
        juce::File wav (const juce::String& name, const juce::AudioBuffer<float>& audio)
        {
            return qvtest::writeAudioFile (juce::WavAudioFormat(), folder / name, audio, 1000.0, 32);
        }

        juce::File aiff (const juce::String& name, const juce::AudioBuffer<float>& audio)
        {
            return qvtest::writeAudioFile (juce::AiffAudioFormat(), folder / name, audio, 1000.0, 16);
        }

        // One zone per file (with the extra properties given), loaded and selected.
        juce::Array<juce::ValueTree> loadZones (std::initializer_list<std::pair<juce::File, juce::NamedValueSet>> files)
        {
            // The group is filled before it joins the instrument, so its sounds are built from
            // zones that already have their path and extra properties. The nullptr undo manager
            // keeps this setup out of the undo history.
            juce::ValueTree group (id::group);

            for (const auto& [file, properties] : files)
            {
                juce::ValueTree zone (id::sample, { { id::path, file.getFullPathName() } });

                for (const auto& property : properties)
                    zone.setProperty (property.name, property.value, nullptr);

                group.appendChild (zone, nullptr);
            }

            groups().appendChild (group, nullptr);

            // The loop relies on the new group being the last one, which holds because it was
            // appended at the end just above.
            for (auto* sound : processor.getInstrument().groups.getLast()->sampleZones)
            {
                sound->applyProperty (id::path, true);
                // Runs a pending update at once instead of leaving it to the message loop, so the
                // audio is in place before a tool looks for it.
                sound->handleUpdateNowIfNeeded();
            }

            zoneList.setSelectedGroups ({ groups().getNumChildren() - 1 });
            showView (2);
            zoneList.getTable().selectRangeOfRows (0, zoneList.getNumRows() - 1);
            // Drops whatever the setup recorded, so a single undo in a test takes back the tool's
            // step and nothing else.
            undo().clearUndoHistory();

            // ValueTree objects are handles to shared nodes, so the tests see the tools' changes
            // through the zones returned here without fetching them again.
            return zonesOf (group);
        }

        void choose (Option option)
        {
            // Calls the listener method directly with the menu bar and the zone list menu, so no
            // popup has to be opened or clicked.
            zoneList.sampleEditorMenuOptionSelected (&zoneList.getMenuBar(), QVSampleEditorMenuBar::zoneList, option);
        }

        qvtest::TempFolder folder;
    };

    juce::var prop (const juce::ValueTree& zone, const juce::Identifier& property)  { return zone.getProperty (property); }

    // The file a zone's path names; a loaded sound writes its path relative to the preset's folder.
    juce::File fileOf (const juce::ValueTree& zone)
    {
        // getChildFile returns an absolute path unchanged and resolves a relative one against the
        // working directory, so both forms compare equal to the file the test wrote.
        return juce::File::getCurrentWorkingDirectory().getChildFile (zone.getProperty (QVIdentifiers::path).toString());
    }
}

TEST (QVZoneToolCommands, RootNotesComeFromTheLastNoteOrNumberInTheFileName)
{
    struct Case
    {
        const char* name;
        int note;
    };

    // Octaves are numbered so that C3 is 60: Eb3 is 60 + 3 = 63, A2 is 60 - 3 = 57 and c#1 is 60 -
    // 24 + 1 = 37. In "Lead_A2_130" the last part is above 127 and is passed over, so the note
    // before it counts. Spaces around a number are ignored, and -1 means that nothing usable was
    // found.
    const Case cases[] {
        { "Piano_C3_mf", 60 }, { "Kick_01", 1 }, { "Pad_long", -1 }, { "Lead_A2_130", 57 }, { "Bass_c#1_soft", 37 },
        { "Strings_Eb3", 63 }, { "Vox__", -1 }, { "127", 127 }, { "Hit_ 64 ", 64 }, { "", -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QVZoneToolCommands::rootNoteFromFileName (c.name), c.note) << c.name;
}

TEST_F (ZoneToolsFixture, RootNoteFromFileNameIsOneUndoStepOverTheLoadedZones)
{
    const auto audio = burst (0, 10, 0);
    // Missing_C4.wav is never written. Its name does hold a note, so the zone staying without a
    // root note shows that the audio must be loaded, not just the name readable.
    auto zones = loadZones ({ { wav ("Piano_C3_mf.wav", audio), {} }, { wav ("Kick_01.wav", audio), {} },
                              { wav ("Pad_long.wav", audio), {} }, { folder / "Missing_C4.wav", {} } });

    choose (Option::optionRootNoteFromFileName);
    EXPECT_EQ (undo().getUndoDescription(), "Set Root Note From Audio File Name");
    EXPECT_EQ (prop (zones[0], id::rootNote), juce::var (60));
    EXPECT_EQ (prop (zones[1], id::rootNote), juce::var (1));
    EXPECT_FALSE (zones[2].hasProperty (id::rootNote));
    EXPECT_FALSE (zones[3].hasProperty (id::rootNote));   // no audio loaded: skipped

    // The loaded file whose name has no note is named, and the user told its zone stayed.
    auto* message = dynamic_cast<QVSimpleMessageModal*> (manager.getTopModal());
    ASSERT_NE (message, nullptr);
    // The total is 3 although four zones are selected, because the zone without audio is not
    // counted.
    EXPECT_EQ (message->getMessageLabel().getText(),
               "No note name or number in 1 of 3 files; its zone was left as it was:\n\nPad_long.wav");
    manager.closeAllModals();

    // One undo has to clear both notes, which shows that the tool wrote them in a single
    // transaction.
    undo().undo();
    EXPECT_FALSE (zones[0].hasProperty (id::rootNote));
    EXPECT_FALSE (zones[1].hasProperty (id::rootNote));
}

TEST_F (ZoneToolsFixture, TrimSilenceKeepsTheAudibleFramesAndNeverCutsIntoALoop)
{
    // Of the 400 frames, 100 to 299 are loud, so a plain trim gives start 100 and end 299, the end
    // being the last audible frame itself.
    const auto audio = burst (100, 200, 100);
    const auto file = wav ("burst.wav", audio);
    const auto silent = wav ("silent.wav", burst (400, 0, 0));
    // This loop reaches 50 frames past the burst on both sides, so it has to hold the trim back.
    // The inner loop lies wholly within the burst and must make no difference, and the
    // switched-off loop has the wide points but must be ignored.
    const juce::NamedValueSet earlyLoop { { id::loopEnabled, true }, { id::loopStart, 50 }, { id::loopEnd, 350 } };
    const juce::NamedValueSet innerLoop { { id::loopEnabled, true }, { id::loopStart, 150 }, { id::loopEnd, 250 } };
    const juce::NamedValueSet loopOff { { id::loopEnabled, false }, { id::loopStart, 50 }, { id::loopEnd, 350 } };
    const juce::NamedValueSet within { { id::start, 150 }, { id::end, 390 } };

    auto zones = loadZones ({ { file, {} }, { file, earlyLoop }, { file, innerLoop }, { file, loopOff }, { file, within },
                              { silent, {} } });

    choose (Option::optionTrimSilence);
    EXPECT_EQ (undo().getUndoDescription(), "Trim Silence");

    // The last pair belongs to the zone that already plays 150 to 390: its start is inside the
    // burst and stays at 150 rather than moving back to 100, while its end comes in from 390 to
    // 299.
    const std::pair<int, int> expected[] { { 100, 299 }, { 50, 350 }, { 100, 299 }, { 100, 299 }, { 150, 299 } };

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (prop (zones[i], id::start), juce::var (expected[i].first)) << i;
        EXPECT_EQ (prop (zones[i], id::end), juce::var (expected[i].second)) << i;
    }

    // A file with no audible frame has nothing to trim to, so neither property is written.
    EXPECT_FALSE (zones[5].hasProperty (id::start));
    EXPECT_FALSE (zones[5].hasProperty (id::end));
}

TEST_F (ZoneToolsFixture, TheStartMovesToTheFirstTransientButNeverPastTheLoopStart)
{
    const auto stepAfterSilence = wav ("step.wav", burst (300, 200, 0));   // 300 ms of silence then a step
    const auto silent = wav ("quiet.wav", burst (500, 0, 0));
    const juce::NamedValueSet loop { { id::loopEnabled, true }, { id::loopStart, 120 }, { id::loopEnd, 400 } };
    // The loop starts at 450, after the step at 300, so it does not limit the start. No loopEnd is
    // given here.
    const juce::NamedValueSet loopAfter { { id::loopEnabled, true }, { id::loopStart, 450 } };
    const juce::NamedValueSet loopOff { { id::loopEnabled, false }, { id::loopStart, 120 } };

    auto zones = loadZones ({ { stepAfterSilence, {} }, { stepAfterSilence, loop }, { stepAfterSilence, loopAfter },
                              { stepAfterSilence, loopOff }, { silent, {} } });

    choose (Option::optionStartToFirstTransient);
    EXPECT_EQ (undo().getUndoDescription(), "Set Start To First Transient");

    // The step is at frame 300. Only the second zone stops short of it, at its loop start of 120;
    // the fourth has the same loop start, but its loop is off.
    const int expected[] { 300, 120, 300, 300 };

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (prop (zones[i], id::start), juce::var (expected[i])) << i;

    // Silence has no transient, so the start is left unset instead of being written as 0.
    EXPECT_FALSE (zones[4].hasProperty (id::start));
}

TEST_F (ZoneToolsFixture, LoopPointsGoToThePlayableEnds)
{
    const auto file = wav ("loop.wav", burst (0, 400, 0));
    // The second zone has its own start and end, which shows that the loop points go to the
    // playable range and not to the ends of the whole file.
    auto zones = loadZones ({ { file, {} }, { file, { { id::start, 30 }, { id::end, 300 } } } });

    choose (Option::optionLoopStartToFileStart);
    EXPECT_EQ (undo().getUndoDescription(), "Set Loop Start To Audio File Start");
    choose (Option::optionLoopEndToFileEnd);
    EXPECT_EQ (undo().getUndoDescription(), "Set Loop End To Audio File End");

    EXPECT_EQ (prop (zones[0], id::loopStart), juce::var (0));
    // End positions are inclusive: the last of 400 frames is 399.
    EXPECT_EQ (prop (zones[0], id::loopEnd), juce::var (399));
    EXPECT_EQ (prop (zones[1], id::loopStart), juce::var (30));
    EXPECT_EQ (prop (zones[1], id::loopEnd), juce::var (300));
}

TEST_F (ZoneToolsFixture, FadeWritesAFadedCopyOfWavZonesAndPointsTheZoneAtIt)
{
    // Both frames are far from zero, so the zeros read back below can only come from the fade.
    juce::AudioBuffer<float> twoFrames (1, 2);
    twoFrames.setSample (0, 0, 0.5f);
    twoFrames.setSample (0, 1, -0.5f);
    const auto source = wav ("Short.wav", twoFrames);
    const auto aiffSource = aiff ("Short.aiff", twoFrames);
    const auto longer = wav ("Long.wav", burst (0, 100, 0));

    // The loop start on the first zone must survive the switch to the new file. The start of 10 on
    // the third tells whether the copy is cut to the part that plays.
    auto zones = loadZones ({ { source, { { id::loopStart, 1 } } }, { aiffSource, {} }, { longer, { { id::start, 10 } } } });
    const auto faded = folder / "Short_faded.wav";

    choose (Option::optionApplyFadeInOut);
    EXPECT_EQ (undo().getUndoDescription(), "Apply Fade In/Out");
    ASSERT_TRUE (faded.existsAsFile());
    EXPECT_EQ (fileOf (zones[0]), faded);
    EXPECT_EQ (prop (zones[0], id::loopStart), juce::var (1));
    // The AIFF zone is in the same selection but keeps its file, and no faded copy of it is
    // written.
    EXPECT_EQ (fileOf (zones[1]), aiffSource);
    EXPECT_FALSE ((folder / "Short_faded.aiff").exists());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (faded));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 2);
    juce::AudioBuffer<float> written (1, 2);
    // The file is mono, so only the left channel is asked for.
    reader->read (&written, 0, 2, 0, true, false);
    EXPECT_EQ (written.getSample (0, 0), 0.0f);
    // With two frames the fades have no room for a middle: frame 0 is the start of the fade in and
    // frame 1 the end of the fade out, and both are 0.
    EXPECT_EQ (written.getSample (0, 1), 0.0f);

    // A longer zone keeps its middle, fades 5 ms at each end and loses its start offset.
    const auto longFaded = folder / "Long_faded.wav";
    ASSERT_TRUE (longFaded.existsAsFile());
    EXPECT_EQ (fileOf (zones[2]), longFaded);
    // The copy begins at what was frame 10, so a start that stayed on the zone would skip those
    // frames a second time.
    EXPECT_FALSE (zones[2].hasProperty (id::start));
    reader.reset (formats.createReaderFor (longFaded));
    ASSERT_NE (reader, nullptr);
    // 100 frames less the 10 before the start leave 90.
    EXPECT_EQ (reader->lengthInSamples, 90);
    juce::AudioBuffer<float> longWritten (1, 90);
    reader->read (&longWritten, 0, 90, 0, true, false);
    EXPECT_EQ (longWritten.getSample (0, 0), 0.0f);
    // At 1000 Hz, 5 ms is 5 frames and the gain rises by a fifth each frame, so frame 2 holds 0.5
    // * 2 / 5 = 0.2.
    EXPECT_FLOAT_EQ (longWritten.getSample (0, 2), 0.5f * 2.0f / 5.0f);
    EXPECT_FLOAT_EQ (longWritten.getSample (0, 45), 0.5f);
    EXPECT_EQ (longWritten.getSample (0, 89), 0.0f);

    // Undo points the zones back; the written files stay.
    undo().undo();
    EXPECT_EQ (fileOf (zones[0]), source);
    EXPECT_EQ (prop (zones[2], id::start), juce::var (10));
    EXPECT_TRUE (faded.existsAsFile());
}

TEST_F (ZoneToolsFixture, TheOtherToolsAreHandedOnAndTheirDialogsOpenAtTheirSizesWhenTheSelectionIsEnough)
{
    const auto audio = burst (0, 10, 0);
    const auto zones = loadZones ({ { wav ("Piano_C3_mf.wav", audio), {} }, { wav ("Piano_D3_mf.wav", audio), {} } });

    // Handed to the region edit bar, whose own tests check what each of these does; here the
    // menu reaches it with the selection and nothing breaks.
    const std::pair<Option, const char*> barTools[] {
        { Option::optionRootNoteFromAudio, "runPitchDetection" }, { Option::optionAutoLoopDetection, "runLoopDetection" },
        { Option::optionRootNoteFromMetadata, "setRootNotesFromFileMetadata" },
        { Option::optionReadLoopFromMetadata, "readLoopPointsFromFileMetadata" }, { Option::optionBalanceVolumes, "balanceVolumes" },
        { Option::optionVelocityLayersFromLoudness, "setVelocityLayersFromLoudness" },
        { Option::optionSnapLoopToZeroCrossing, "snapLoopPointsToZeroCrossings" },
        { Option::optionSuggestCrossfadeLength, "autoSuggestCrossfadeLength" },
    };

    for (const auto& [option, call] : barTools)
    {
        SCOPED_TRACE (call);
        choose (option);
        // The bar holding both zones shows that the selection was passed to it.
        EXPECT_EQ (zoneList.getMapBox().regionEditBar.getZones().size(), 2);
    }

    // The bar's tools made steps of their own; the names below are read from a clean history.
    undo().clearUndoHistory();

    // The note mapping commands are one "Map Notes" step each over the selection; the
    // mapping tools' own tests check what they do.
    for (const auto option : { Option::optionMapRootAtTop, Option::optionMapRootInMiddle, Option::optionMapRootAtBottom,
                               Option::optionCloseGaps })
    {
        // Opens a transaction under another name first; otherwise the "Map Notes" left by the
        // previous option would satisfy the check even if this one did nothing.
        undo().beginNewTransaction ("before");
        choose (option);
        EXPECT_EQ (undo().getCurrentTransactionName(), "Map Notes");
    }

    // Closing the gaps last leaves the two ranges covering the keyboard.
    EXPECT_EQ (juce::jmin ((int) zones[0][id::loNote], (int) zones[1][id::loNote]), 0);
    EXPECT_EQ (juce::jmax ((int) zones[0][id::hiNote], (int) zones[1][id::hiNote]), 127);

    // Asks the manager on each call, because the top modal changes as the second dialog opens over
    // the first.
    const auto top = [this] { return manager.getTopModal(); };

    choose (Option::optionGenerateInBetweenNotes);
    ASSERT_NE (zoneList.getToolCommands().getGenerateInBetweenNotesDialog(), nullptr);
    EXPECT_EQ (top()->getBounds().getWidth(), 380);
    EXPECT_EQ (top()->getBounds().getHeight(), 260);

    choose (Option::optionExtendRangeUpward);
    ASSERT_NE (zoneList.getToolCommands().getExtendRangeUpwardDialog(), nullptr);
    EXPECT_EQ (top()->getBounds().getWidth(), 380);
    manager.closeAllModals();
    // The getter gives null once the dialog has been closed, so it can be used to tell whether the
    // dialog is open.
    EXPECT_EQ (zoneList.getToolCommands().getExtendRangeUpwardDialog(), nullptr);

    // Not enough selected: no dialog.
    zoneList.getTable().selectRow (0);
    // Counts modals of every kind, so a message box in place of the dialog would fail the checks
    // too.
    const auto open = manager.getNumModals();

    // One zone has no neighbour to fill the notes towards, so a single selected row is not enough.
    choose (Option::optionGenerateInBetweenNotes);
    EXPECT_EQ (manager.getNumModals(), open);

    zoneList.getTable().deselectAllRows();
    // Runs with no row selected at all, and must also leave the modal count as it was.
    choose (Option::optionExtendRangeUpward);

    EXPECT_EQ (manager.getNumModals(), open);
}
