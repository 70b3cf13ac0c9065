/*
 * Turns menu options into work on the selected zones: some go to the region edit bar, the mapping
 * commands or the note generators, and the rest are done here. The tools done here begin a named
 * transaction, walk the zones with forEachLoadedZone and write through setProperty. That write is
 * undoable but does not notify the bar, which is why several tools refresh a bar field when they
 * finish. The tools that can lack data or fail on a file collect names during the walk and show a
 * single message after it.
 */
#include "editor/QVZoneToolCommands.h"

#include "editor/QVSampleEditorSampleListBox.h"
#include "editor/tools/QVFirstTransient.h"
#include "editor/tools/QVSampleFileRewrite.h"
#include "shared/QVNoteNames.h"
#include "shared/QVHelpers.h"
#include "shared/QVIdentifiers.h"
#include "ui/foundation/QVModalManager.h"

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // At most the first two channels of the zone's frames from `start` on.
    juce::AudioBuffer<float> readFrames (QVWaveCacheFile& file, int start, int frames)
    {
        // A mono file gives a buffer of one channel; a file with six channels is cut to two.
        const auto channels = juce::jmin (2, file.numChannels);
        juce::AudioBuffer<float> buffer (channels, frames);
        // A new AudioBuffer holds undefined data. Clearing it makes frames that the read does not
        // fill count as silence.
        buffer.clear();
        file.read (buffer, 0, frames, start, channels > 1);
        return buffer;
    }

}

QVZoneToolCommands::QVZoneToolCommands (QVSampleEditorSampleListBox& zoneList) : list (zoneList) {}

bool QVZoneToolCommands::perform (Option option)
{
    auto& bar = list.mapBox.regionEditBar;
    auto& mapping = list.mappingCommands;

    // The position is 0 for the root at the top of its range, 1 for the middle and 2 for the
    // bottom, as the three map cases below pass it.
    const auto mapNotes = [this] (int rootPosition)
    {
        list.undoManager.beginNewTransaction ("Map Notes");
        list.mapNoteRangesFromRootNotes (rootPosition);
    };

    // The editor's menus share one enumeration of options; this class takes the tools among
    // them and leaves the rest to the others.
    switch (static_cast<int> (option))
    {
        case Option::optionRootNoteFromAudio:           bar.runPitchDetection ({}); break;
        case Option::optionRootNoteFromFileName:        setRootNotesFromFileNames(); break;
        case Option::optionAutoLoopDetection:           bar.runLoopDetection ({}); break;
        case Option::optionRootNoteFromMetadata:        tell (bar.setRootNotesFromFileMetadata().describeLacking ("root note metadata")); break;
        case Option::optionReadLoopFromMetadata:        tell (bar.readLoopPointsFromFileMetadata().describeLacking ("loop metadata")); break;
        case Option::optionLoopStartToFileStart:        setLoopStartToFileStart(); break;
        case Option::optionLoopEndToFileEnd:            setLoopEndToFileEnd(); break;
        case Option::optionMapRootAtTop:                mapNotes (0); break;
        case Option::optionMapRootInMiddle:             mapNotes (1); break;
        case Option::optionMapRootAtBottom:             mapNotes (2); break;
        case Option::optionMapFromFilename:             mapping.showMapFromFilenameModal(); break;
        case Option::optionAutoMapZones:                mapping.showAutoMapZonesModal(); break;
        case Option::optionCloseGaps:
            list.undoManager.beginNewTransaction ("Map Notes");
            list.closeNoteRangeGaps (list.getSelectedZones());
            break;
        case Option::optionBalanceVolumes:              bar.balanceVolumes(); break;
        case Option::optionGenerateInBetweenNotes:      showGenerateInBetweenNotesModal(); break;
        case Option::optionWriteLoopPointsToFiles:      mapping.showWriteLoopPointsToAudioFilesConfirmation(); break;
        case Option::optionVelocityLayersFromLoudness:  bar.setVelocityLayersFromLoudness(); break;
        case Option::optionSnapLoopToZeroCrossing:      bar.snapLoopPointsToZeroCrossings(); break;
        case Option::optionSuggestCrossfadeLength:      bar.autoSuggestCrossfadeLength(); break;
        case Option::optionTrimSilence:                 trimSilence(); break;
        case Option::optionCreateTruncatedCopies:       mapping.showCreateTruncatedCopiesConfirmation(); break;
        case Option::optionApplyFadeInOut:              applyFadeInOut(); break;
        case Option::optionBurnCrossfade:               mapping.showBurnCrossfadeIntoSamplesConfirmation(); break;
        case Option::optionSetLoopFromPercentages:      mapping.showSetLoopFromPercentagesModal(); break;
        case Option::optionDistributeEvenly:            mapping.showDistributeSamplesModal(); break;
        case Option::optionStartToFirstTransient:       setStartToFirstTransient(); break;
        case Option::optionExtendRangeUpward:           showExtendRangeUpwardModal(); break;
        // False means that the option is not one of these tools. A handled option returns true
        // even if its tool found nothing to change.
        default:                                        return false;
    }

    return true;
}

//==============================================================================
void QVZoneToolCommands::forEachLoadedZone (const ZoneAction& action)
{
    auto& bar = list.mapBox.regionEditBar;

    // Copies: an action may re-point a zone, which must not change the lists it walks.
    const auto zones = bar.getZones();
    // Parallel to zones by index, which is why the loop is bounded by the shorter of the two.
    const auto sounds = bar.getSounds();

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto sound = sounds[i];

        if (sound == nullptr)
            continue;

        auto file = sound->getWaveCacheFile();

        // Zones whose audio is not loaded are passed over without a message, so a tool may change
        // only part of the selection.
        if (file == nullptr || ! file->loaded.load())
            continue;

        auto zone = zones[i];
        action (zone, *sound, *file);
    }
}

// Records the change for undo but skips the bar as a listener, so a batch does not make it react
// zone by zone. A tool whose property the bar displays has to call refreshRangeField afterwards.
void QVZoneToolCommands::setProperty (juce::ValueTree& zone, const juce::Identifier& property, const juce::var& value)
{
    zone.setPropertyExcludingListener (&list.mapBox.regionEditBar, property, value, &list.undoManager);
}

// Searches from the last token to the first, so a note near the end of the name wins: in
// "Piano_60_C3" the token C3 is tried before 60. Returns -1 when no token gives a note.
int QVZoneToolCommands::rootNoteFromFileName (const juce::String& name)
{
    const auto tokens = juce::StringArray::fromTokens (name, "_", "");

    for (int i = tokens.size(); --i >= 0;)
    {
        const auto token = tokens[i].trim();
        // A note name must contain a letter from a to g and also parse as a note, while a number
        // must be digits only. A token such as "v2" passes neither test and is skipped.
        const auto isNoteName = token.containsAnyOf ("abcdefgABCDEFG") && noteNameToMidiNote (token) >= 0;
        const auto isNumber = token.isNotEmpty() && token.containsOnly ("0123456789");

        if (! isNoteName && ! isNumber)
            continue;

        // A value outside 0 to 127 does not end the search; the next token to the left is tried.
        if (const auto note = parseNoteValue (token); juce::isPositiveAndBelow (note, 128))
            return note;
    }

    return -1;
}

void QVZoneToolCommands::tell (const juce::String& message)
{
    // The describeLacking texts are passed in unconditionally, and an empty one opens no dialog.
    if (message.isNotEmpty())
        list.modalManager.showSizedMessage (message, 420, 240);
}

void QVZoneToolCommands::setRootNotesFromFileNames()
{
    list.undoManager.beginNewTransaction ("Set Root Note From Audio File Name");
    QVSampleEditorRegionEditBar::FileDataFound result;

    forEachLoadedZone ([this, &result] (juce::ValueTree& zone, QVSamplerSound&, QVWaveCacheFile& file)
    {
        // The extension is removed first, since the last token would otherwise read "C3.wav"
        // instead of "C3".
        if (const auto note = rootNoteFromFileName (file.getResolvedFile().getFileNameWithoutExtension()); note >= 0)
        {
            setProperty (zone, id::rootNote, note);
            ++result.found;
        }
        else
        {
            result.lacking.add (file.getResolvedFile().getFileName());
        }
    });

    list.mapBox.regionEditBar.refreshRangeField (id::rootNote);
    tell (result.describeLacking ("note name or number"));
}

void QVZoneToolCommands::setLoopStartToFileStart()
{
    list.undoManager.beginNewTransaction ("Set Loop Start To Audio File Start");

    forEachLoadedZone ([this] (juce::ValueTree& zone, QVSamplerSound& sound, QVWaveCacheFile&)
    {
        // Takes the start that the sound reports for the zone rather than frame 0, so the loop
        // begins where the zone does.
        setProperty (zone, id::loopStart, sound.getEffectiveStart());
    });
}

void QVZoneToolCommands::setLoopEndToFileEnd()
{
    list.undoManager.beginNewTransaction ("Set Loop End To Audio File End");

    forEachLoadedZone ([this] (juce::ValueTree& zone, QVSamplerSound& sound, QVWaveCacheFile&)
    {
        // The effective end is the last frame included, so it can be used as the loop end without
        // subtracting one.
        setProperty (zone, id::loopEnd, sound.getEffectiveEnd());
    });
}

void QVZoneToolCommands::trimSilence()
{
    list.undoManager.beginNewTransaction ("Trim Silence");

    forEachLoadedZone ([this] (juce::ValueTree& zone, QVSamplerSound& sound, QVWaveCacheFile& file)
    {
        const auto start = sound.getEffectiveStart(), end = sound.getEffectiveEnd();
        // Both bounds are inclusive: frames 100 to 199 are 100 frames.
        const auto length = end - start + 1;

        if (file.numChannels < 1 || length <= 0)
            return;

        const auto audio = readFrames (file, start, length);
        int first = -1, last = -1;

        for (int i = 0; i < length; ++i)
        {
            // The loudest channel decides, so a sound present on one side only is not taken for
            // silence.
            float level = 0.0f;

            for (int c = 0; c < audio.getNumChannels(); ++c)
                level = juce::jmax (level, std::abs (audio.getSample (c, i)));

            // 0.01 of full scale is -40 dB. After the loop, first and last enclose every frame at
            // or above that level, so quiet stretches between them are kept.
            if (level >= 0.01f)
            {
                if (first < 0)
                    first = i;

                last = i;
            }
        }

        // With no frame loud enough, or only a single one, there is no range to trim to and the
        // zone stays as it is.
        if (first < 0 || first >= last)
            return;

        // The indices count from the zone's start, not the file's: start 1000, first 50 and last
        // 900 give 1050 to 1900.
        auto newStart = start + first, newEnd = start + last;

        // Trimming never cuts into a loop that plays, however the zone came to loop.
        if (sound.loopEnabled.load())
        {
            // With the range 1050 to 1900 and a loop from 1030 to 1950, the start moves back to
            // 1030 and the end out to 1950. If the zone has no loop point of its own on one side,
            // the old bound stands in for it and that side is not trimmed.
            newStart = juce::jmin (newStart, (int) zone.getProperty (id::loopStart, start));
            newEnd = juce::jmax (newEnd, (int) zone.getProperty (id::loopEnd, end));
        }

        setProperty (zone, id::start, newStart);
        setProperty (zone, id::end, newEnd);
    });

    list.mapBox.regionEditBar.refreshRangeField (id::start);
    list.mapBox.regionEditBar.refreshRangeField (id::end);
}

void QVZoneToolCommands::setStartToFirstTransient()
{
    list.undoManager.beginNewTransaction ("Set Start To First Transient");

    forEachLoadedZone ([this] (juce::ValueTree& zone, QVSamplerSound& sound, QVWaveCacheFile& file)
    {
        const auto start = sound.getEffectiveStart(), end = sound.getEffectiveEnd();
        const auto length = end - start + 1;

        // The negated comparison also rejects a sample rate that is not a number.
        if (file.numChannels < 1 || length <= 0 || ! (file.sampleRate > 0.0))
            return;

        // Five seconds are enough to find where a note begins.
        const auto frames = juce::jmin (length, (int) (5.0 * file.sampleRate));
        // The onset is relative to the frames read, so the zone's start is added to it below. A
        // negative result means that no transient was found, and the zone is left alone.
        const auto onset = findFirstTransient (readFrames (file, start, frames), file.sampleRate);

        if (onset < 0)
            return;

        // Keeps the new start at least one frame before the end: start 0, end 100 and an onset of
        // 100 give 99.
        auto newStart = juce::jmin (start + onset, end - 1);

        // The start must not move past the beginning of a playing loop. Without a loop start on
        // the zone, the default is newStart itself and nothing changes.
        if (sound.loopEnabled.load())
            newStart = juce::jmin (newStart, (int) zone.getProperty (id::loopStart, newStart));

        setProperty (zone, id::start, newStart);
    });

    list.mapBox.regionEditBar.refreshRangeField (id::start);
}

void QVZoneToolCommands::applyFadeInOut()
{
    list.undoManager.beginNewTransaction ("Apply Fade In/Out");
    juce::StringArray problems;

    forEachLoadedZone ([this, &problems] (juce::ValueTree& zone, QVSamplerSound& sound, QVWaveCacheFile& file)
    {
        const auto source = file.getResolvedFile();
        const auto start = sound.getEffectiveStart();
        const auto length = sound.getEffectiveEnd() - start + 1;

        // Only wav files can be rewritten here. Other formats are passed over without being added
        // to the problems.
        if (! source.hasFileExtension ("wav") || length <= 0 || file.numChannels < 1)
            return;

        juce::String reason;
        const auto layout = QVWaveFileLayout::read (source, reason);

        // There are two ways to fail: the file could not be read as a wave file, where reason says
        // why, or its layout is known but its samples cannot be decoded. Both are reported by file
        // name.
        if (! layout.has_value() || ! layout->framesCanBeDecoded())
        {
            problems.add (source.getFileName() + ": " + (layout.has_value() ? "its sample format cannot be changed here" : reason));
            return;
        }

        // Only the faded frames are computed; the copy holds the others as the file does.
        const auto fade = juce::jmin (juce::jmax (1, (int) (0.005 * file.sampleRate)), length / 2);
        // The fade lasts 5 ms but at most half the zone: 220 frames at 44100 Hz, or 100 for a zone
        // of 200 frames. The limit keeps the head and the tail from overlapping.
        auto head = readWavFrames (source, *layout, start, fade);
        auto tail = readWavFrames (source, *layout, start + length - fade, fade);

        // A zone of one frame gives a fade of 0, and an empty block means there are no frames to
        // fade. No copy is written in either case.
        if (fade < 1 || head.empty() || tail.empty())
            return;

        for (size_t c = 0; c < head.size(); ++c)
        {
            for (int i = 0; i < fade; ++i)
            {
                // The gain rises from 0 and stays below 1: a fade of 4 uses 0, 0.25, 0.5 and 0.75.
                // The tail is indexed backwards with the same gains, so the last frame of the copy
                // is silent.
                const auto gain = (float) i / (float) fade;
                head[c][(size_t) i] *= gain;
                tail[c][(size_t) (fade - 1 - i)] *= gain;
            }
        }

        // Block positions count from the start of the copy, not of the source: with a length of
        // 1000 and a fade of 220 the tail goes to frame 780. Both blocks are moved from and must
        // not be used afterwards.
        const auto edit = writeWavCopy (source, "_faded", start, length, { { 0, std::move (head) }, { length - fade, std::move (tail) } });

        // The zone is pointed at the copy only once the copy has been written; after a failure it
        // goes on using its old file. The start is passed along because that frame of the source
        // is frame 0 of the copy.
        if (edit.done)
            list.mapBox.regionEditBar.useTruncatedCopy (zone, edit.file, start, sound.loopEnabled.load());
        else
            problems.add (source.getFileName() + ": " + edit.problem);
    });

    // Shown once after the walk, so a large selection does not open a message per file.
    if (! problems.isEmpty())
        list.modalManager.showMessage ("Some samples were left as they were:\n\n" + problems.joinIntoString ("\n"));
}

//==============================================================================
void QVZoneToolCommands::showGenerateInBetweenNotesModal()
{
    list.generators.showGenerateInBetweenNotesModal();
}

void QVZoneToolCommands::showExtendRangeUpwardModal()
{
    list.generators.showExtendRangeUpwardModal();
}

// The dialog is held by the list's generators, which also open it; the call is only passed on.
QVModal* QVZoneToolCommands::getGenerateInBetweenNotesDialog() const
{
    return list.generators.getInBetweenModal();
}

QVModal* QVZoneToolCommands::getExtendRangeUpwardDialog() const
{
    return list.generators.getExtendRangeModal();
}
