/*
 * Runs the two note generators, one filling the gaps between samples and one extending upward from
 * them, on short generated tones. Zones are loaded and selected, a dialog is opened through the
 * zone list's menu handler, its choices are set by item id, and Apply starts a run that reports
 * through the message loop. The tests then compare the status text, the files in the preset's
 * Samples folder, the zones' roots and ranges, and the undo steps. Zones must be selected before a
 * dialog is opened, and the preset needs a saved location for a run to start.
 */
#include "editor/QVZoneListFixture.h"

#include "QVMessagePump.h"
#include "QVTestEnvironment.h"
#include "editor/QVNoteGeneratorRuns.h"
#include "editor/QVSampleLoaderPause.h"
#include "loading/QVAudioFileTestHelpers.h"
#include "loading/QVFileManager.h"
#include "model/QVGroup.h"
#include "model/QVInstrument.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // A zone list over one group of loaded sample zones, all selected, in a preset saved in
    // a folder of its own.
    struct NoteGenerators : ZoneListFixture
    {
        NoteGenerators()
        {
            // New samples go into a folder beside the preset, so a run needs a saved preset. The
            // URL is what marks it as saved: the "never saved" case clears only that.
            const auto presetFile = folder / "Song.qvpreset";
            presetFile.replaceWithText ("<Quorvantelisk/>");
            fileManager().presetUrl = juce::URL (presetFile);
            fileManager().presetFolder = folder.get();
        }

        // The dialogs are closed while the base fixture's zone list and processor still exist.
        ~NoteGenerators() override
        {
            manager.closeAllModals();
        }

        QVFileManager& fileManager()      { return processor.getFileManager(); }
        QVNoteGeneratorRuns& generators() { return zoneList.getNoteGenerators(); }
        // Only names the folder without creating it, so a test can check that a refused run did
        // not create it either.
        juce::File samplesFolder()        { return folder / "Samples"; }

        // A mono tone of `seconds` at 22.05 kHz.
        juce::File tone (const juce::String& name, double hz, double seconds = 0.25, double rate = 22050.0)
        {
            // The length is cut to whole samples: 0.25 s at 22050 Hz is 5512.5, so 5512.
            juce::AudioBuffer<float> audio (1, (int) (seconds * rate));

            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

            return qvtest::writeAudioFile (juce::WavAudioFormat(), folder / name, audio, rate, 24);
        }

        void loadSounds()
        {
            for (auto* group : processor.getInstrument().groups)
            {
                for (auto* sound : group->sampleZones)
                {
                    // Applies the path on this thread and runs any update left pending, so nothing
                    // has to be pumped before the zones are used.
                    sound->applyProperty (id::path, true);
                    sound->handleUpdateNowIfNeeded();
                }
            }
        }

        // One zone per file (with the properties given), loaded and selected.
        juce::Array<juce::ValueTree> loadZones (std::initializer_list<std::pair<juce::File, juce::NamedValueSet>> files)
        {
            // The group is filled before it joins the tree, so it arrives there with all its
            // zones.
            juce::ValueTree group (id::group);

            for (const auto& [file, properties] : files)
            {
                juce::ValueTree zone (id::sample, { { id::path, file.getFullPathName() } });

                for (const auto& property : properties)
                    zone.setProperty (property.name, property.value, nullptr);

                group.appendChild (zone, nullptr);
            }

            groups().appendChild (group, nullptr);
            loadSounds();
            // The group just added is the last one, whatever groups a test added before it.
            zoneList.setSelectedGroups ({ groups().getNumChildren() - 1 });
            showView (2);
            zoneList.getTable().selectRangeOfRows (0, zoneList.getNumRows() - 1);
            // The tests count undo steps, so the history must hold nothing but what the generators
            // do.
            undo().clearUndoHistory();
            return zonesOf (group);
        }

        // The ids go to the dialog's choice boxes from the top down, and boxes beyond the list
        // keep their defaults. These are item ids, not indices, and they are set without a change
        // notification.
        template <typename Dialog>
        void choose (Dialog& dialog, std::initializer_list<int> itemIds)
        {
            int row = 0;

            for (const auto itemId : itemIds)
                dialog.getChoiceBox (row++).setSelectedId (itemId, juce::dontSendNotification);
        }

        // Opens the dialog by the same handler as the menu entry, so the current selection is what
        // it works on. The reference is usable only while the dialog exists: a null pointer is
        // reported as a failure but still dereferenced.
        QVGenerateInBetweenNotesModal& openInBetween (std::initializer_list<int> itemIds)
        {
            zoneList.sampleEditorMenuOptionSelected (&zoneList.getMenuBar(), QVSampleEditorMenuBar::zoneList, Option::optionGenerateInBetweenNotes);
            auto* dialog = generators().getInBetweenModal();
            EXPECT_NE (dialog, nullptr);
            choose (*dialog, itemIds);
            return *dialog;
        }

        QVExtendRangeUpwardModal& openExtend (std::initializer_list<int> itemIds)
        {
            zoneList.sampleEditorMenuOptionSelected (&zoneList.getMenuBar(), QVSampleEditorMenuBar::zoneList, Option::optionExtendRangeUpward);
            auto* dialog = generators().getExtendRangeModal();
            EXPECT_NE (dialog, nullptr);
            choose (*dialog, itemIds);
            return *dialog;
        }

        // Applies and waits for the dialog's end state; the progress texts seen on the way.
        juce::StringArray applyAndWait (QVNoteGeneratorModal& dialog)
        {
            // Refused and cancelled runs also end in the finished state, so callers tell the
            // outcome by the status text. The texts returned are those seen between pumps and may
            // lack some that were shown.
            juce::StringArray progress;
            dialog.buttonClicked (&dialog.getApplyButton());

            const auto done = qvtest::pumpUntil ([&]
            {
                // Noted before the state is tested, so the final text is among those returned.
                progress.addIfNotAlreadyThere (dialog.getStatusLabel().getText());
                return dialog.getState() == QVNoteGeneratorModal::finished;
            }, 120000);

            EXPECT_TRUE (done);
            return progress;
        }

        juce::StringArray writtenFiles()
        {
            juce::StringArray names;

            for (const auto& file : samplesFolder().findChildFiles (juce::File::findFiles, false, "*"))
                names.add (file.getFileName());

            // Sorted by character, ignoring case, so "C#3" comes before "D#3" and "D#3" before
            // "D3", since # sorts below the digits. The expected lists depend on this order.
            names.sort (true);
            return names;
        }

        // The largest magnitude of the file's audio as it loads.
        static float peakOf (const juce::File& file)
        {
            // The reader takes over the released stream, and the flag has the stream deleted if no
            // reader can be made.
            std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));

            // A file that cannot be read gives 0, so callers must check for a positive peak before
            // taking its logarithm.
            if (reader == nullptr)
                return 0.0f;

            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
            return audio.getMagnitude (0, audio.getNumSamples());
        }

        // "lo-hi" per zone of the group, in order.
        static juce::StringArray ranges (const juce::ValueTree& group)
        {
            juce::StringArray texts;

            for (const auto& zone : zonesOf (group))
                texts.add (zone[id::loNote].toString() + "-" + zone[id::hiNote].toString());

            return texts;
        }

        qvtest::TempFolder folder;
    };
}

TEST_F (NoteGenerators, InBetweenNotesAreRenderedFromTheNearestSampleAndTileTheKeyboard)
{
    // Roots 60 and 66 leave five notes between them, 61 to 65. The tones have the pitches of their
    // root notes.
    loadZones ({ { tone ("low.wav", 261.6), { { id::rootNote, 60 } } }, { tone ("high.wav", 370.0), { { id::rootNote, 66 } } } });
    auto& dialog = openInBetween ({ 1, 1, 5 });
    EXPECT_EQ (dialog.getWidth(), 380);
    EXPECT_EQ (dialog.getHeight(), 260);

    const auto progress = applyAndWait (dialog);
    // The run reports each note as it is made; which of the counts a pump of the message loop
    // sees (if any: a fast run may end between two pumps) depends on the machine's speed, so
    // only the form of what was seen is checked.
    for (const auto& text : progress)
        if (text.startsWith ("Generating... ("))
        {
            EXPECT_TRUE (text.matchesWildcard ("Generating... (? / 5)", false)) << text;
        }

    EXPECT_EQ (dialog.getStatusLabel().getText(), "5 notes generated.");
    EXPECT_EQ (dialog.getCancelButton().getButtonText(), "Close");

    // With 60 named C3, 61 and 62 are nearer the low sample, 64 and 65 nearer the high one. 63
    // lies three semitones from both and goes to the low one.
    EXPECT_EQ (writtenFiles(), juce::StringArray ({ "high_pitched_E3.wav", "high_pitched_F3.wav", "low_pitched_C#3.wav",
                                                    "low_pitched_D#3.wav", "low_pitched_D3.wav" }));

    const auto group = groups().getChild (0);
    const auto zones = zonesOf (group);
    // The new zones are appended after the two sources, in rising order, so index 2 is note 61.
    ASSERT_EQ (zones.size(), 7);
    // The zone names the new file (the sound may write it relative to the preset's folder).
    EXPECT_EQ (folder.get().getChildFile (zones[2][id::path].toString()), samplesFolder().getChildFile ("low_pitched_C#3.wav"));
    EXPECT_EQ ((int) zones[2][id::rootNote], 61);
    EXPECT_FALSE (zones[2].hasProperty (id::loopEnabled));
    // The outer sources stretch to the ends of the keyboard, and each new zone covers its own
    // note, so no key is left out or covered twice.
    EXPECT_EQ (ranges (group), juce::StringArray ({ "0-60", "66-127", "61-61", "62-62", "63-63", "64-64", "65-65" }));

    // Only the new notes are selected afterwards.
    const auto selected = zoneList.getSelectedSamples();
    ASSERT_EQ (selected.size(), 5);
    for (const auto& zone : selected)
        EXPECT_GE (zones.indexOf (zone), 2);

    EXPECT_EQ (undo().getUndoDescription(), "Generate In-Between Notes");
    undo().undo();
    // One undo takes away all five zones and empties the history, so the whole run must be a
    // single step.
    EXPECT_EQ (zonesOf (group).size(), 2);
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (NoteGenerators, InBetweenNotesBeyondTheLimitAreCountedAsSkipped)
{
    loadZones ({ { tone ("a.wav", 130.8), { { id::rootNote, 48 } } }, { tone ("b.wav", 523.3), { { id::rootNote, 72 } } } });
    auto& dialog = openInBetween ({ 3, 1, 2 });
    applyAndWait (dialog);
    // Between 48 and 72 lie 23 notes, and each is either made or counted as skipped: 14 + 9.
    // Skipped notes leave neither a file nor a zone.
    EXPECT_EQ (dialog.getStatusLabel().getText(), "14 notes generated. 9 skipped (past the max shift distance with no eligible source).");
    EXPECT_EQ (writtenFiles().size(), 14);
    EXPECT_EQ (zonesOf (groups().getChild (0)).size(), 16);
}

TEST_F (NoteGenerators, InBetweenRunsThatCannotStartSayWhyAndWriteNothing)
{
    struct Case
    {
        const char* name;
        int secondRoot;
        bool secondLoaded, saved;
        const char* message;
    };

    // The first two cases differ only in the second zone, with the same root or with no audio. The
    // third has two good zones but no saved preset.
    const Case cases[] {
        { "same root", 60, true, true, "Selection includes multiple samples at the same root note (round robin / velocity layers) - not supported yet." },
        { "one loaded", 64, false, true, "Need at least 2 loaded samples with valid root notes to generate in-between notes." },
        { "never saved", 64, true, false, "Save the preset first - new samples go into its Samples folder." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        groups().removeAllChildren (nullptr);

        // The URL is not set again afterwards, so the unsaved case has to stay last.
        if (! c.saved)
            fileManager().presetUrl = juce::URL();

        // The missing file is never written, so its zone has a valid root note but no audio.
        const auto second = c.secondLoaded ? tone ("b.wav", 329.6) : folder / "missing.wav";
        loadZones ({ { tone ("a.wav", 261.6), { { id::rootNote, 60 } } }, { second, { { id::rootNote, c.secondRoot } } } });

        auto& dialog = openInBetween ({ 1, 1, 5 });
        dialog.buttonClicked (&dialog.getApplyButton());
        // Checked without pumping the message loop: a refusal has to come from the click itself,
        // not from a job.
        EXPECT_EQ (dialog.getState(), QVNoteGeneratorModal::finished);
        EXPECT_EQ (dialog.getStatusLabel().getText(), c.message);
        EXPECT_FALSE (dialog.getProgressBar().isVisible());
        // The counter belongs to the fixture's generators and is not reset between cases, so 0
        // here means that no case so far has begun a run.
        EXPECT_EQ (generators().getInBetweenRunCounter(), 0);
        EXPECT_FALSE (samplesFolder().exists());
        EXPECT_EQ (zonesOf (groups().getChild (0)).size(), 2);
        manager.closeAllModals();
    }
}

TEST_F (NoteGenerators, ACancelledOrSupersededRunLeavesNoFileAndNoZone)
{
    loadZones ({ { tone ("a.wav", 261.6), { { id::rootNote, 48 } } }, { tone ("b.wav", 523.3), { { id::rootNote, 72 } } } });

    auto& cancelled = openInBetween ({ 4, 1, 5 });
    cancelled.buttonClicked (&cancelled.getApplyButton());
    cancelled.buttonClicked (&cancelled.getCancelButton());
    // Both clicks come before the message loop runs again, so the end of the run cannot have
    // reached the dialog yet.
    EXPECT_EQ (cancelled.getState(), QVNoteGeneratorModal::running) << "Cancel only asks the run to stop";
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return cancelled.getState() == QVNoteGeneratorModal::finished; }, 120000));
    EXPECT_EQ (cancelled.getStatusLabel().getText(), "Cancelled.");
    // Notes finished before the cancellation took hold must have their files removed too.
    EXPECT_EQ (writtenFiles(), juce::StringArray());
    EXPECT_EQ (zonesOf (groups().getChild (0)).size(), 2);
    manager.closeAllModals();

    // A run started while another works makes the older one stale: its files go silently.
    auto& first = openInBetween ({ 1, 3, 5 });
    // This dialog stays open while the second run is started, so its state can still be read
    // below.
    first.buttonClicked (&first.getApplyButton());
    auto& second = openInBetween ({ 1, 2, 5 });
    const auto secondProgress = applyAndWait (second);
    // Every second semitone between 48 and 72 is 50, 52 and so on up to 70, which makes 11 notes.
    EXPECT_EQ (second.getStatusLabel().getText(), "11 notes generated.");
    qvtest::pumpFor (200);   // time for the stale run to end as it must not
    // A stale run reports nothing, not even its end, so its dialog stays in the running state.
    EXPECT_EQ (first.getState(), QVNoteGeneratorModal::running);
    // The stale run may still be removing its own files after the second has finished, so the
    // count is waited for rather than checked once.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return writtenFiles().size() == 11; }, 60000));
    EXPECT_EQ (zonesOf (groups().getChild (0)).size(), 13);
}

TEST_F (NoteGenerators, ExtendingRendersEveryStepUpToTheChosenNote)
{
    // The item id of the upper note is the note plus one, so 73 means up to 72. The id of the
    // spacing is its number of semitones.
    struct Case { int upToId, spacingId; const char* files; const char* text; };

    // Up to 60 leaves no step above the root, and that counts as a completed run with 0 notes.
    // Every 2 up to 72 gives 62, 64, 66, 68, 70 and 72. Every 4 with id 72 stops at note 71, so 64
    // and 68 are made and 72 is just out of reach.
    const Case cases[] {
        { 61, 2, "", "0 notes generated." },
        { 73, 2, "tone_extended_A#3.wav tone_extended_C4.wav tone_extended_D3.wav tone_extended_E3.wav tone_extended_F#3.wav tone_extended_G#3.wav",
          "6 notes generated." },
        { 72, 4, "tone_extended_E3.wav tone_extended_G#3.wav", "2 notes generated." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        groups().removeAllChildren (nullptr);
        // The file names repeat between cases, so files left over from the previous one would be
        // counted again.
        samplesFolder().deleteRecursively();
        loadZones ({ { tone ("tone.wav", 261.6), { { id::rootNote, 60 } } } });

        auto& dialog = openExtend ({ c.upToId, c.spacingId, 3 });
        applyAndWait (dialog);
        EXPECT_EQ (dialog.getStatusLabel().getText(), c.text);
        EXPECT_EQ (writtenFiles().joinIntoString (" "), c.files);
        manager.closeAllModals();
    }

    // The last run: up to 72 (C4) every 4 semitones: 64 and 68. The levelling and the new
    // ranges are a second step.
    EXPECT_EQ (undo().getUndoDescription(), "Balance Volumes To -12dB");
    const auto zones = zonesOf (groups().getChild (0));
    ASSERT_EQ (zones.size(), 3);
    // Each zone reaches from just above the root below it up to its own root, and the last goes on
    // to 127: roots 60, 64 and 68 give 0-60, 61-64 and 65-127.
    EXPECT_EQ (ranges (groups().getChild (0)), juce::StringArray ({ "0-60", "61-64", "65-127" }));
    EXPECT_EQ (zoneList.getSelectedSamples().size(), 3);
    undo().undo();
    EXPECT_EQ (undo().getUndoDescription(), "Extend Range Upward");
    // The second undo removes the new zones, leaving the source alone.
    undo().undo();
    EXPECT_EQ (zonesOf (groups().getChild (0)).size(), 1);
}

TEST_F (NoteGenerators, ExtendingRoundRobinsKeepsTheirPositionsAndOneSharedRange)
{
    loadZones ({ { tone ("hit.wav", 261.6), { { id::rootNote, 60 }, { id::seqPosition, 1 }, { id::seqMode, "round_robin" } } },
                 { tone ("hit2.wav", 263.0), { { id::rootNote, 60 }, { id::seqPosition, 2 }, { id::seqMode, "round_robin" } } } });

    // One octave above 60 is 72, so there is a single step, rendered once for each of the two
    // round robins.
    auto& dialog = openExtend ({ 73, 12, 3 });
    // Item index 11 holds id 12, which shows that the spacing ids count semitones from 1.
    EXPECT_EQ (dialog.getChoiceBox (1).getItemText (11), "Every 12 Semitones (Octave)");
    applyAndWait (dialog);
    EXPECT_EQ (dialog.getStatusLabel().getText(), "2 notes generated.");
    // The rr suffix carries the source's position, which keeps files for the same note apart.
    // "hit2" sorts before "hit_" because digits come before the underscore.
    EXPECT_EQ (writtenFiles(), juce::StringArray ({ "hit2_extended_C4_rr2.wav", "hit_extended_C4_rr1.wav" }));

    const auto zones = zonesOf (groups().getChild (0));
    ASSERT_EQ (zones.size(), 4);

    for (int i = 2; i < 4; ++i)
    {
        EXPECT_EQ ((int) zones[i][id::rootNote], 72);
        // The new zones follow their sources' order, so index 2 has position 1 and index 3 has
        // position 2.
        EXPECT_EQ ((int) zones[i][id::seqPosition], i - 1);
        EXPECT_EQ (zones[i][id::seqMode].toString(), "round_robin");
        // The sources set no velocity range, and the copies must not gain one.
        EXPECT_FALSE (zones[i].hasProperty (id::loVel));
    }

    // Zones with the same root share one range instead of dividing it, so both round robins answer
    // the same keys.
    EXPECT_EQ (ranges (groups().getChild (0)), juce::StringArray ({ "0-60", "0-60", "61-127", "61-127" }));
}

TEST_F (NoteGenerators, ExtendingLevelsTheNewZonesEvenBeforeTheLoaderHasReadThem)
{
    loadZones ({ { tone ("tone.wav", 261.6), { { id::rootNote, 60 } } } });
    // Paused only after the source has been loaded, since a run needs its audio; the files made
    // from here on are the ones left unread.
    const QVSampleLoaderPause pause (fileManager());

    // Up to 66 every 3 semitones: 63 and 66.
    auto& dialog = openExtend ({ 67, 3, 3 });
    applyAndWait (dialog);
    ASSERT_EQ (dialog.getStatusLabel().getText(), "2 notes generated.");

    const auto group = groups().getChild (0);
    auto zones = zonesOf (group);
    ASSERT_EQ (zones.size(), 3);
    EXPECT_FALSE (zones[0].hasProperty (id::volume)) << "only the new zones are levelled";

    for (int i = 1; i < zones.size(); ++i)
    {
        // The path may be relative to the preset's folder. An absolute one passes through
        // getChildFile unchanged.
        const auto file = folder.get().getChildFile (zones[i][id::path].toString());
        const auto volume = zones[i][id::volume].toString();
        SCOPED_TRACE (file.getFileName() + " " + volume);

        const auto peak = peakOf (file);
        ASSERT_GT (peak, 0.0f);
        EXPECT_TRUE (volume.endsWith ("dB"));
        // The file's peak in dB plus the zone's volume must come to -12: a peak of 0.5, or -6.02
        // dB, would need -5.98 dB. The peak is taken from the written file, so the sum holds
        // whatever the rendering did to the level.
        EXPECT_NEAR (20.0 * std::log10 (peak) + volume.getDoubleValue(), -12.0, 0.001);
    }

    EXPECT_EQ (ranges (group), juce::StringArray ({ "0-60", "61-63", "64-127" }));

    // The levelling and the ranges are one step after the zones' own.
    EXPECT_EQ (undo().getUndoDescription(), "Balance Volumes To -12dB");
    undo().undo();
    EXPECT_EQ (undo().getUndoDescription(), "Extend Range Upward");
    zones = zonesOf (group);
    // The first undo takes back the volumes and ranges but leaves the new zones in place.
    ASSERT_EQ (zones.size(), 3);
    EXPECT_FALSE (zones[1].hasProperty (id::volume));
    EXPECT_FALSE (zones[2].hasProperty (id::volume));
}

TEST_F (NoteGenerators, ANoteWhoseMemoryRunsOutIsSkippedAndTheRunStillCompletes)
{
    struct Case
    {
        bool extend;
        int failingNote;
        const char* text;
        const char* lostFile;
        int zones;
    };

    // Each run has five notes to make and loses one, so four files and four new zones are left
    // beside the sources. The skip is counted under the text that each generator uses for its
    // other skipped notes.
    const Case cases[] {
        // 60 and 66, nearest, every semitone: 61 to 65.
        { false, 62, "4 notes generated. 1 skipped (past the max shift distance with no eligible source).", "low_pitched_D3.wav", 2 + 4 },
        // 60 up to 70 every 2 semitones: 62 to 70.
        { true, 66, "4 notes generated. 1 skipped (source too short to render).", "low_extended_F#3.wav", 1 + 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.lostFile);
        groups().removeAllChildren (nullptr);
        samplesFolder().deleteRecursively();

        if (c.extend)
            loadZones ({ { tone ("low.wav", 261.6), { { id::rootNote, 60 } } } });
        else
            loadZones ({ { tone ("low.wav", 261.6), { { id::rootNote, 60 } } }, { tone ("high.wav", 370.0), { { id::rootNote, 66 } } } });

        // Thrown once the note's file is written, so the file itself must go too.
        generators().setNoteWrittenHook ([failing = c.failingNote] (int note)
        {
            // Fails for a single note in the middle of the run, so the notes after it show that
            // the run goes on.
            if (note == failing)
                throw std::bad_alloc();
        });

        // The two dialogs are different types, so both are cast to their common base for the
        // conditional to have one type. Id 71 means up to note 70.
        QVNoteGeneratorModal& dialog = c.extend ? static_cast<QVNoteGeneratorModal&> (openExtend ({ 71, 2, 3 }))
                                                : static_cast<QVNoteGeneratorModal&> (openInBetween ({ 1, 1, 5 }));
        applyAndWait (dialog);
        EXPECT_EQ (dialog.getStatusLabel().getText(), c.text);

        const auto files = writtenFiles();
        EXPECT_EQ (files.size(), 4) << files.joinIntoString (" ");
        EXPECT_FALSE (files.contains (c.lostFile));

        const auto zones = zonesOf (groups().getChild (0));
        EXPECT_EQ (zones.size(), c.zones);

        // The lost note must not leave a zone pointing to the file that was removed.
        for (const auto& zone : zones)
            EXPECT_NE ((int) zone[id::rootNote], c.failingNote);

        // The same generators serve both cases, so the hook is taken out before the next one sets
        // up.
        generators().setNoteWrittenHook ({});
        manager.closeAllModals();
    }
}
