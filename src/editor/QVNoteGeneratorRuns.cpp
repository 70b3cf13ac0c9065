/*
 * Starts background renders of extra notes from the zones selected in a sample list, and turns the
 * files they write into new zones. A dialog's callback reaches a run method, which checks the
 * selection, copies the loaded audio, launches a worker and returns. The worker's outcome is
 * posted back to the message thread, where the matching finish method checks its run number and
 * whether it was cancelled before it touches the preset. The selection may change in between, so
 * the finish methods read the group and the selected zones afresh.
 */
#include "editor/QVNoteGeneratorRuns.h"

#include "editor/QVGroupIndex.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "editor/tools/QVZoneAudioOpening.h"
#include "editor/tools/QVZoneMapping.h"
#include "loading/QVFileManager.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVModalManager.h"

#include <algorithm>

namespace id = QVIdentifiers;

namespace
{
    constexpr auto saveFirstMessage = "Save the preset first - new samples go into its Samples folder.";
    constexpr auto groupChangedMessage = "Group selection changed - couldn't add generated samples.";

    // A zone without a rootNote counts as note 48, so two such zones clash as duplicates when
    // in-between notes are requested.
    int rootNoteOf (const juce::ValueTree& zone)
    {
        return (int) zone.getProperty (id::rootNote, 48);
    }

    // The file name of a path without its extension; backslashes count as separators.
    juce::String stemOf (const juce::String& path)
    {
        // A path without a slash comes back whole, so a bare file name works too. Just the last
        // extension goes: Kit\Snare.01.wav gives Snare.01.
        const auto name = path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
        return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    }

    template <typename Notes>
    void deleteFiles (const Notes& notes)
    {
        for (const auto& note : notes)
            juce::File (note.path).deleteFile();
    }

    // The dialog can be closed while a run is under way; the safe pointer is then null and the
    // message is dropped.
    template <typename Dialog>
    void report (const juce::Component::SafePointer<Dialog>& dialog, const juce::String& text)
    {
        if (auto* d = dialog.getComponent())
            d->finishWithMessage (text);
    }

    template <typename Dialog>
    void reportCounts (const juce::Component::SafePointer<Dialog>& dialog, int generated, int skipped)
    {
        if (auto* d = dialog.getComponent())
            d->finishWithCounts (generated, skipped);
    }

    // The worker's progress, posted to the dialog while it lives.
    template <typename Dialog>
    std::function<void (int, int)> postProgressTo (juce::Component::SafePointer<Dialog> dialog)
    {
        // The worker calls the outer function, which does no more than post. The dialog is looked
        // up inside the posted message, because it could be deleted on the message thread before
        // that message runs.
        return [dialog] (int done, int total)
        {
            juce::MessageManager::callAsync ([dialog, done, total]
            {
                if (auto* d = dialog.getComponent())
                    d->showProgress (done, total);
            });
        };
    }
}

QVNoteGeneratorRuns::QVNoteGeneratorRuns (QVSampleEditorSampleListBox& zoneList) : list (zoneList) {}

//==============================================================================
void QVNoteGeneratorRuns::showGenerateInBetweenNotesModal()
{
    if (list.getSelectedSamples().size() < 2)
        return;

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    // The manager shares ownership of the dialog, so the callback must not rely on the zone list
    // still being there. It captures a safe pointer and not this, since this object is reached
    // through the list.
    auto dialog = std::make_shared<QVGenerateInBetweenNotesModal> ([safeList] (const QVGenerateInBetweenNotesModal::Result& settings)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->generators.runGenerateInBetweenNotes (settings);
    });

    inBetweenModal = dialog.get();
    list.modalManager.showModal (dialog, 380, 260, true);
}

void QVNoteGeneratorRuns::showExtendRangeUpwardModal()
{
    if (list.getSelectedSamples().isEmpty())
        return;

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    auto dialog = std::make_shared<QVExtendRangeUpwardModal> ([safeList] (const QVExtendRangeUpwardModal::Result& settings)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->generators.runExtendRangeUpward (settings);
    });

    extendRangeModal = dialog.get();
    list.modalManager.showModal (dialog, 380, 260, true);
}

//==============================================================================
juce::File QVNoteGeneratorRuns::getOutputFolder() const
{
    const auto& url = list.fileManager.presetUrl;

    // A preset that was never saved has no folder of its own to put samples beside.
    if (! url.isLocalFile() || ! url.getLocalFile().existsAsFile())
        return {};

    const auto folder = list.fileManager.presetFolder.isDirectory() ? list.fileManager.presetFolder
                                                                     : url.getLocalFile().getParentDirectory();
    // Names the folder without creating it. A preset file in Keys, with no usable preset folder
    // set, gives Keys/Samples.
    return folder.getChildFile ("Samples");
}

juce::ValueTree QVNoteGeneratorRuns::getFirstSelectedGroup() const
{
    // With several groups selected, the first takes the new zones. Callers test the result with
    // hasType, which is false for an invalid tree, so no selection and a row without a group end
    // in the same message.
    const auto& indices = list.getSelectedGroupIndices();
    return indices.isEmpty() ? juce::ValueTree() : findGroupByIndex (list.groups, indices.getFirst());
}

std::shared_ptr<juce::AudioBuffer<float>> QVNoteGeneratorRuns::copyLoadedAudio (const juce::ValueTree& zone, double& sampleRate) const
{
    const auto sound = list.instrument.findSoundForTree (zone);

    if (sound == nullptr)
        return {};

    const auto file = sound->getWaveCacheFile();

    // The atomic loaded flag is tested before the channel count and length are read. On null the
    // run methods leave the zone out and carry on with the others.
    if (file == nullptr || ! file->loaded.load() || file->numChannels < 1 || file->lengthInSamples <= 0)
        return {};

    const auto channels = file->numChannels == 1 ? 1 : 2;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, (int) file->lengthInSamples);
    // A new AudioBuffer holds undefined samples, so it is cleared first and whatever the read
    // leaves unfilled is silence.
    audio->clear();
    file->read (*audio, 0, (int) file->lengthInSamples, 0, channels > 1);
    sampleRate = file->sampleRate;
    return audio;
}

//==============================================================================
void QVNoteGeneratorRuns::runGenerateInBetweenNotes (const QVGenerateInBetweenNotesModal::Result& settings)
{
    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    const auto dialog = inBetweenModal;

    auto samples = list.getSelectedSamples();
    // Sorting puts equal roots next to each other, so the loop below finds duplicates by comparing
    // neighbours, and the sources are collected in rising order of root.
    std::stable_sort (samples.begin(), samples.end(), [] (const juce::ValueTree& a, const juce::ValueTree& b)
    {
        return rootNoteOf (a) < rootNoteOf (b);
    });

    for (int i = 0; i + 1 < samples.size(); ++i)
    {
        if (rootNoteOf (samples[i]) == rootNoteOf (samples[i + 1]))
        {
            report (dialog, "Selection includes multiple samples at the same root note (round robin / velocity layers) - not supported yet.");
            return;
        }
    }

    if (! getFirstSelectedGroup().hasType (id::group))
    {
        report (dialog, "No group selected.");
        return;
    }

    QVInBetweenNotes::Job job;
    juce::Array<int> roots;

    // The roots array grows in step with job.sources, so one index means the same zone in both. An
    // unloaded zone is missing from both: with 48, 52 and 60 selected and 52 not loaded, the
    // planning sees 48 and 60.
    for (const auto& zone : samples)
    {
        double sampleRate = 0.0;
        auto audio = copyLoadedAudio (zone, sampleRate);

        if (audio == nullptr)
            continue;

        QVInBetweenNotes::Source source;
        source.zone = zone;
        source.rootNote = rootNoteOf (zone);
        source.audio = std::move (audio);
        source.sampleRate = sampleRate;
        source.loopEnabled = (bool) zone.getProperty (id::loopEnabled, false);
        source.loopStart = (int) zone.getProperty (id::loopStart, 0);
        source.loopEnd = (int) zone.getProperty (id::loopEnd, 0);
        source.stem = stemOf (zone.getProperty (id::path).toString());
        job.sources.add (source);
        roots.add (source.rootNote);
    }

    if (job.sources.size() < 2)
    {
        report (dialog, "Need at least 2 loaded samples with valid root notes to generate in-between notes.");
        return;
    }

    auto plan = QVInBetweenNotes::planTargets (roots, settings.behavior, settings.spacing, settings.maxShiftDistance);

    if (plan.targets.isEmpty())
    {
        reportCounts (dialog, 0, plan.skipped);
        return;
    }

    job.outputFolder = getOutputFolder();

    if (job.outputFolder == juce::File())
    {
        report (dialog, saveFirstMessage);
        return;
    }

    // Raised after all the checks, so a request that is turned down does not supersede a run still
    // rendering. If run 4 starts while run 3 renders, run 3's outcome no longer matches the
    // counter and its files are deleted.
    job.runNumber = ++inBetweenRunCounter;
    job.cancelFlag = std::make_shared<std::atomic<bool>> (false);
    job.targets = std::move (plan.targets);
    job.skippedCount = plan.skipped;

    // Dialog and job share ownership of the flag, so cancelling still works after the job has
    // moved to the worker, whichever of the two goes first.
    if (auto* d = dialog.getComponent())
        d->onCancel = [flag = job.cancelFlag] { flag->store (true); };

    job.onProgress = postProgressTo (dialog);
    job.onNoteWritten = noteWrittenHook;
    // The outcome is captured by value, as it has to outlive the worker's call. The list is looked
    // up on the message thread, where it can't disappear halfway through.
    job.onFinished = [safeList] (QVInBetweenNotes::Outcome outcome)
    {
        juce::MessageManager::callAsync ([safeList, outcome]
        {
            if (auto* zoneList = safeList.getComponent())
                zoneList->generators.finishInBetweenNotes (outcome);
            else
                deleteFiles (outcome.generated);
        });
    };

    // The lambda holds its own copy of the job, and mutable lets it move that copy into the
    // renderer. This method returns without waiting.
    juce::Thread::launch ([job]() mutable { QVInBetweenNotes::renderInBetweenNotes (std::move (job)); });
}

void QVNoteGeneratorRuns::finishInBetweenNotes (const QVInBetweenNotes::Outcome& outcome)
{
    const auto dialog = inBetweenModal;

    // The dialog pointer may already belong to the newer run, so a superseded outcome reports
    // nothing.
    if (outcome.runNumber != inBetweenRunCounter)
    {
        deleteFiles (outcome.generated);
        return;
    }

    if (outcome.cancelled)
    {
        deleteFiles (outcome.generated);
        report (dialog, "Cancelled.");
        return;
    }

    if (outcome.generated.isEmpty())
    {
        reportCounts (dialog, 0, outcome.skipped);
        return;
    }

    // Looked up again because the selection can change during rendering; the zones go to the first
    // group selected now.
    auto group = getFirstSelectedGroup();

    if (! group.hasType (id::group))
    {
        deleteFiles (outcome.generated);
        report (dialog, groupChangedMessage);
        return;
    }

    list.undoManager.beginNewTransaction ("Generate In-Between Notes");
    auto zones = list.getSelectedSamples();
    juce::Array<juce::ValueTree> added;

    for (const auto& note : outcome.generated)
    {
        juce::ValueTree zone (id::sample, { { id::path, note.path }, { id::rootNote, note.note } });

        // No undo manager is needed here: the zone has no parent yet, and undoing the append below
        // removes it with all its properties.
        if (note.loopEnabled)
        {
            zone.setProperty (id::loopEnabled, true, nullptr);
            zone.setProperty (id::loopStart, note.loopStart, nullptr);
            zone.setProperty (id::loopEnd, note.loopEnd, nullptr);
        }

        group.appendChild (zone, &list.undoManager);
        zones.add (zone);
        added.add (zone);
    }

    QVZoneMapping::mapNoteRanges (zones, QVZoneMapping::rootAtTop, &list.undoManager);
    list.closeNoteRangeGaps (zones);

    // The user hears and edits what was just made next.
    list.selectZones (added);
    reportCounts (dialog, outcome.generated.size(), outcome.skipped);
}

//==============================================================================
void QVNoteGeneratorRuns::runExtendRangeUpward (const QVExtendRangeUpwardModal::Result& settings)
{
    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    const auto dialog = extendRangeModal;
    const auto samples = list.getSelectedSamples();

    if (samples.isEmpty())
    {
        reportCounts (dialog, 0, 0);
        return;
    }

    int top = 0;

    for (const auto& zone : samples)
        top = juce::jmax (top, rootNoteOf (zone));

    // The extension starts from the highest selected root. If that already reaches the requested
    // note, say 72 against 70, there is nothing to render and the dialog gets zero counts.
    if (top >= settings.upToNote)
    {
        reportCounts (dialog, 0, 0);
        return;
    }

    if (! getFirstSelectedGroup().hasType (id::group))
    {
        report (dialog, "No group selected.");
        return;
    }

    QVExtendedNotes::Job job;

    for (const auto& zone : samples)
    {
        // Several zones may share the top root, and each becomes a source of its own; lower zones
        // are ignored.
        if (rootNoteOf (zone) != top)
            continue;

        double sampleRate = 0.0;
        auto audio = copyLoadedAudio (zone, sampleRate);

        // Written as a negated comparison so that a NaN rate is rejected along with zero and
        // negative ones.
        if (audio == nullptr || ! (sampleRate > 0.0))
            continue;

        QVExtendedNotes::Source source;
        source.zone = zone;
        source.sampleRate = sampleRate;
        source.stem = stemOf (zone.getProperty (id::path).toString());
        // Presence is recorded apart from the value, because 0 alone could not tell a zone without
        // a seqPosition from one set to 0.
        source.hasSeqPosition = zone.hasProperty (id::seqPosition);
        source.seqPosition = (int) zone.getProperty (id::seqPosition, 0);
        source.hasSeqMode = zone.hasProperty (id::seqMode);
        source.seqMode = zone.getProperty (id::seqMode).toString();
        // A sampleType of 1 forces percussive and 0 lets the attack decide; with other values the
        // source is not percussive.
        source.percussive = settings.sampleType == 1 || (settings.sampleType == 0 && QVExtendedNotes::hasEarlyAttack (*audio, sampleRate));
        source.loopEnabled = (bool) zone.getProperty (id::loopEnabled, false);
        // Moved last, because the attack test above still reads the buffer.
        source.audio = std::move (audio);
        job.sources.add (source);
    }

    if (job.sources.isEmpty())
    {
        report (dialog, "Need at least 1 loaded sample at the highest selected root note.");
        return;
    }

    // A spacing of 0 would keep the loop below from ending.
    const auto spacing = juce::jmax (1, settings.spacing);

    // Each step adds one target per source. Top 60, spacing 3 and a limit of 67 give notes 63 and
    // 66, shifted by 3 and 6; two sources make that four targets. A spacing of 5 with a limit of
    // 63 gives none.
    for (int note = top + spacing; note <= settings.upToNote; note += spacing)
        for (int i = 0; i < job.sources.size(); ++i)
            job.targets.add ({ note, i, (double) (note - top) });

    if (job.targets.isEmpty())
    {
        reportCounts (dialog, 0, 0);
        return;
    }

    job.outputFolder = getOutputFolder();

    if (job.outputFolder == juce::File())
    {
        report (dialog, saveFirstMessage);
        return;
    }

    job.runNumber = ++extendRangeRunCounter;
    job.cancelFlag = std::make_shared<std::atomic<bool>> (false);

    if (auto* d = dialog.getComponent())
        d->onCancel = [flag = job.cancelFlag] { flag->store (true); };

    job.onProgress = postProgressTo (dialog);
    job.onNoteWritten = noteWrittenHook;
    job.onFinished = [safeList] (QVExtendedNotes::Outcome outcome)
    {
        juce::MessageManager::callAsync ([safeList, outcome]
        {
            if (auto* zoneList = safeList.getComponent())
                zoneList->generators.finishExtendRangeUpward (outcome);
            else
                deleteFiles (outcome.notes);
        });
    };

    juce::Thread::launch ([job]() mutable { QVExtendedNotes::renderExtendedNotes (std::move (job)); });
}

void QVNoteGeneratorRuns::finishExtendRangeUpward (const QVExtendedNotes::Outcome& outcome)
{
    const auto dialog = extendRangeModal;

    if (outcome.runNumber != extendRangeRunCounter)
    {
        deleteFiles (outcome.notes);
        return;
    }

    if (outcome.cancelled)
    {
        deleteFiles (outcome.notes);
        report (dialog, "Cancelled.");
        return;
    }

    if (outcome.notes.isEmpty())
    {
        reportCounts (dialog, 0, outcome.failed);
        return;
    }

    auto group = getFirstSelectedGroup();

    if (! group.hasType (id::group))
    {
        deleteFiles (outcome.notes);
        report (dialog, groupChangedMessage);
        return;
    }

    list.undoManager.beginNewTransaction ("Extend Range Upward");
    // Taken before the selection is changed below, so that the zones selected now can be mapped
    // together with the new ones.
    auto all = list.getSelectedSamples();
    juce::Array<juce::ValueTree> added;

    for (const auto& note : outcome.notes)
    {
        juce::ValueTree zone (id::sample, { { id::path, note.path }, { id::rootNote, note.note } });

        if (note.hasSeqPosition)
            zone.setProperty (id::seqPosition, note.seqPosition, nullptr);

        if (note.hasSeqMode)
            zone.setProperty (id::seqMode, note.seqMode, nullptr);

        if (note.loopFound)
        {
            zone.setProperty (id::loopEnabled, true, nullptr);
            zone.setProperty (id::loopStart, note.loopStart, nullptr);
            zone.setProperty (id::loopEnd, note.loopEnd, nullptr);
        }

        group.appendChild (zone, &list.undoManager);
        all.add (zone);
        added.add (zone);
    }

    // The levelling reads the new zones' audio, which the loading thread has not reached
    // yet. It opens its own step; the new ranges join it.
    openZoneAudioNow (list.instrument, added);
    // The balancing call takes no zones and goes by the selection, so just the new zones are
    // selected for it.
    list.selectZones (added);
    list.mapBox.regionEditBar.balanceVolumes();

    // Old and new zones are selected together for the range mapping, which takes no zone list
    // either. They stay selected, whereas an in-between run leaves just its new zones selected.
    list.selectZones (all);
    list.mapNoteRangesFromRootNotes (QVZoneMapping::rootAtTop);
    list.closeNoteRangeGaps (all);
    reportCounts (dialog, outcome.notes.size(), outcome.failed);
}
