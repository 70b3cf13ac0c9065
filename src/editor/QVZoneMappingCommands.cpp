/*
 * Runs the zone list's mapping tools in two halves: a show method checks the selection and opens a
 * dialog, and an apply method makes the edit once the dialog answers. The callbacks come back
 * through getMappingCommands() on the list rather than capturing this object, so an answer that
 * arrives after the list is gone has no effect. The three tools that write sample files have no
 * apply method here; their callbacks call the region edit bar directly and show which files it
 * left alone. Zone edits are recorded in the list's undo manager after a named transaction has
 * begun, so that order must stay.
 */
#include "editor/QVZoneMappingCommands.h"

#include "editor/QVSampleEditorSampleListBox.h"
#include "editor/inspector/QVValueInheritance.h"
#include "editor/tools/QVDistributeSamplesModal.h"
#include "editor/tools/QVSetLoopFromPercentagesModal.h"
#include "editor/tools/QVZoneFilenameTokens.h"
#include "editor/tools/QVZoneMapping.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "model/QVSamplerSound.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVYesNoModal.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace id = QVIdentifiers;

namespace
{
    // User setting holding the last answer to the truncated-copies question. It is stored when the
    // user answers and read the next time the question is built.
    const char* const keepTailSettingKey = "createTruncatedCopiesKeepTail";

    // A rewrite touches each file once, however many zones play it.
    int countFiles (const juce::Array<juce::ValueTree>& samples, const std::function<bool (const juce::ValueTree&)>& counts)
    {
        // The set does the counting: zones playing a.wav, a.wav and b.wav give 2.
        std::set<juce::String> paths;

        // The path is read through inheritance because the zone need not hold it itself.
        // Backslashes become slashes so that "kit\a.wav" and "kit/a.wav" count as one file; letter
        // case still tells two paths apart.
        for (const auto& sample : samples)
            if (counts (sample))
                paths.insert (getInheritedValue (sample, id::path, {}).toString().replaceCharacter ('\\', '/'));

        return (int) paths.size();
    }

    // Keeps the questions grammatical: 1 gives "1 audio file", 3 gives "3 audio files".
    juce::String audioFiles (int count)
    {
        return count == 1 ? juce::String ("1 audio file") : juce::String (count) + " audio files";
    }

    // After a tool that writes files: the files it left alone and why, when there are any.
    void tellProblems (QVModalManager& modalManager, const juce::StringArray& problems)
    {
        // An empty list shows nothing, so callers can pass on the result of a rewrite without
        // testing it first.
        if (! problems.isEmpty())
            modalManager.showMessage ("Some files were left as they were:\n\n" + problems.joinIntoString ("\n"));
    }
}

bool QVZoneMappingCommands::loops (const juce::ValueTree& sample) const
{
    // The sound holds the engine's answer, whatever made the zone loop.
    const auto sound = list.instrument.findSoundForTree (sample);
    // A sample for which the instrument has no sound counts as not looping, so the confirmations
    // below leave it out of their counts.
    return sound != nullptr && sound->loopEnabled.load();
}

QVZoneMappingCommands::QVZoneMappingCommands (QVSampleEditorSampleListBox& zoneList) : list (zoneList) {}

// Both file name dialogs let the user assign roles using one example name, taken from the first
// selected sample. An empty array means there is nothing to assign, and the callers then open no
// dialog.
juce::StringArray QVZoneMappingCommands::getExampleTokens() const
{
    const auto samples = list.getSelectedSamples();

    if (samples.isEmpty())
        return {};

    return splitZoneFilenameTokens (samples.getFirst().getProperty (id::path).toString());
}

//==============================================================================
void QVZoneMappingCommands::showAutoMapZonesModal()
{
    const auto tokens = getExampleTokens();

    if (tokens.isEmpty())
        return;

    // The dialog can still be open when the list component is deleted. The SafePointer then turns
    // null, where a captured reference would dangle.
    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> dialog (new QVAutoMapZonesModal (tokens, [safeList] (const QVAutoMapZonesModal::Result& result)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->getMappingCommands().applyAutoMapZones (result);
    }));

    // The dialog grows by 30 pixels per token: a name with three tokens gives a height of 252 + 90
    // = 342.
    list.modalManager.showModal (dialog, 460, 252 + 30 * tokens.size(), true);
}

void QVZoneMappingCommands::showDistributeSamplesModal()
{
    // Counts zones of both kinds, not just samples, because applyDistributeEvenly works on the
    // same getSelectedZones() list. A range cannot be split among fewer than two.
    if (list.getSelectedZones().size() < 2)
        return;

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> dialog (new QVDistributeSamplesModal ([safeList] (int lowNote, int highNote)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->getMappingCommands().applyDistributeEvenly (lowNote, highNote);
    }));

    list.modalManager.showModal (dialog, 360, 220, true);
}

void QVZoneMappingCommands::showMapFromFilenameModal()
{
    const auto tokens = getExampleTokens();

    if (tokens.isEmpty())
        return;

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> dialog (new QVMapFromFilenameModal (tokens, [safeList] (const QVMapFromFilenameModal::Result& result)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->getMappingCommands().applyMapFromFilename (result);
    }));

    // Same scheme as the auto map dialog with other sizes: four tokens give 164 + 128 = 292.
    list.modalManager.showModal (dialog, 480, 164 + 32 * tokens.size(), true);
}

void QVZoneMappingCommands::showSetLoopFromPercentagesModal()
{
    // This only decides whether the dialog opens. The zones that are changed are fetched from the
    // edit bar when the answer comes.
    if (list.getSelectedSamples().isEmpty())
        return;

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> dialog (new QVSetLoopFromPercentagesModal ([safeList] (double startPercent, double endPercent)
    {
        if (auto* zoneList = safeList.getComponent())
            zoneList->getMappingCommands().applySetLoopFromPercentages (startPercent, endPercent);
    }));

    list.modalManager.showModal (dialog, 360, 220, true);
}

//==============================================================================
void QVZoneMappingCommands::showCreateTruncatedCopiesConfirmation()
{
    const auto samples = list.getSelectedSamples();

    if (samples.isEmpty())
    {
        // Unlike the mapping dialogs, which just stay closed, the questions about writing files
        // tell the user why nothing happens.
        list.modalManager.showMessage ("Select the samples to copy first.");
        return;
    }

    // One sample reads "the selected sample", four read "4 selected samples". This counts samples
    // rather than distinct files, unlike the two confirmations that use countFiles.
    const auto subject = samples.size() == 1 ? juce::String ("the selected sample")
                                             : juce::String (samples.size()) + " selected samples";
    const auto intro = "This will write new, truncated copies of " + subject
                     + " to disk (next to the originals, which are never modified or deleted) and update this preset to reference the new files.";

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> question;

    // One looping sample in the selection is enough to ask about the tail. The answer then applies
    // to the whole run, as a single flag for createTruncatedCopies.
    if (std::any_of (samples.begin(), samples.end(), [this] (const juce::ValueTree& sample) { return loops (sample); }))
    {
        auto* settings = list.instrument.processor.getUserSettings();
        // Without a settings store, or before a first answer, keeping the tail counts as the last
        // choice. That is the option that drops no audio.
        const auto keepTail = settings == nullptr || settings->getBoolValue (keepTailSettingKey, true);
        const auto lastUsed = keepTail ? "Keep Tail Audio" : "Loop End Only";

        question.reset (new QVYesNoModal (intro + "\n\nFor any looping sample, keep the audio after its loop end point (not currently played, "
                                                  "but may be useful later), or drop it to keep the file as small as possible? Last used: \""
                                              + lastUsed + "\".",
                                          "Keep Tail Audio", "Loop End Only", [safeList] (bool keep)
        {
            // Here the bool is a choice between two kinds of copy, not consent: the copies are
            // made for true and for false. Treating false as a cancel would break "Loop End Only".
            if (auto* zoneList = safeList.getComponent())
            {
                // The settings are fetched again because the callback runs later than the code
                // that built the question. A null store only means the answer is not remembered.
                if (auto* store = zoneList->instrument.processor.getUserSettings())
                    store->setValue (keepTailSettingKey, keep);

                tellProblems (zoneList->modalManager, zoneList->mapBox.regionEditBar.createTruncatedCopies (keep));
            }
        }, false));

        list.modalManager.showModal (question, 420, 220, true);
        // Without this return the plain question below would be opened as well.
        return;
    }

    // Reached only when no selected sample loops, so there is no tail to ask about and the copies
    // are made with keepTail false. In this question the bool is consent, and false writes
    // nothing.
    question.reset (new QVYesNoModal (intro + " Continue?", "Continue", "Cancel", [safeList] (bool proceed)
    {
        if (auto* zoneList = safeList.getComponent(); zoneList != nullptr && proceed)
            tellProblems (zoneList->modalManager, zoneList->mapBox.regionEditBar.createTruncatedCopies (false));
    }, false));

    list.modalManager.showModal (question, 380, 170, true);
}

void QVZoneMappingCommands::showBurnCrossfadeIntoSamplesConfirmation()
{
    // A sample counts when it loops and its own or inherited crossfade is above 0. Two such zones
    // playing one file add 1 to the count, and a looping zone with crossfade 0 adds nothing. The
    // number is used only for the wording and for the early exit.
    const auto count = countFiles (list.getSelectedSamples(), [this] (const juce::ValueTree& sample)
    {
        return loops (sample) && (double) getInheritedValue (sample, id::loopCrossfade, 0) > 0.0;
    });

    if (count == 0)
    {
        list.modalManager.showMessage ("None of the selected samples loops with a crossfade, so there is no crossfade to burn.");
        return;
    }

    // The blend goes into copies: the user's files are never changed.
    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> question (new QVYesNoModal ("This will write copies of " + audioFiles (count)
                                                             + " with the crossfade blended into the loop tail (next to the originals, which are "
                                                               "never modified), and update this preset to use them with their crossfade length "
                                                               "set to 0 (the blend is now baked into the audio).\n\nContinue?",
                                                         "Burn", "Cancel", [safeList] (bool burn)
    {
        if (auto* zoneList = safeList.getComponent(); zoneList != nullptr && burn)
            tellProblems (zoneList->modalManager, zoneList->mapBox.regionEditBar.burnCrossfadeIntoSamples());
    }, false));

    list.modalManager.showModal (question, 400, 190, true);
}

void QVZoneMappingCommands::showWriteLoopPointsToAudioFilesConfirmation()
{
    // Any looping sample counts here, with or without a crossfade. Two looping zones on one file
    // are announced as "1 audio file".
    const auto count = countFiles (list.getSelectedSamples(), [this] (const juce::ValueTree& sample) { return loops (sample); });

    if (count == 0)
    {
        list.modalManager.showMessage ("None of the selected samples loops, so there are no loop points to write.");
        return;
    }

    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);
    std::shared_ptr<QVModal> question (new QVYesNoModal ("This will overwrite the loop points in " + audioFiles (count)
                                                             + " on disk with the loop points currently set in this preset."
                                                               "\n\nThis cannot be undone with Cmd+Z. Continue?",
                                                         "Write", "Cancel", [safeList] (bool write)
    {
        // The files on disk are outside the undo manager, so nothing may be written until the user
        // has agreed.
        if (auto* zoneList = safeList.getComponent(); zoneList != nullptr && write)
            tellProblems (zoneList->modalManager, zoneList->mapBox.regionEditBar.writeLoopPointsToAudioFiles());
    }, false));

    list.modalManager.showModal (question, 360, 160, true);
}

//==============================================================================
void QVZoneMappingCommands::applyAutoMapZones (const QVAutoMapZonesModal::Result& result)
{
    // The transaction is opened once for all the parts below. Beginning another between them would
    // split the tool into several undo steps.
    auto* undo = &list.undoManager;
    undo->beginNewTransaction ("Auto Map Zones");

    // The bar names the step after itself before anything is recorded, and the roots it
    // reads are those the file names' records start from.
    if (result.rootNoteSource == 1)
        list.mapBox.regionEditBar.setRootNotesFromFileMetadata();

    // Source 1 has already written its roots above and 2 takes them from the names; any other
    // value leaves the root notes as they are.
    const auto rootsFromNames = result.rootNoteSource == 2;
    const auto roundRobins = result.roundRobinSource == 1;
    const auto velocityLayers = result.velocityLayerSource == 1;

    if (rootsFromNames || roundRobins || velocityLayers)
    {
        // The -1 means that no token names a group, since this tool never moves zones between
        // groups.
        const auto records = parseZoneFilenameTokens (list.getSelectedSamples(), result.tokenRoles, -1);

        // The records are const here while setProperty is not. A ValueTree is a handle to shared
        // data, so the temporary made from record.zone still changes the zone itself. Records that
        // are not valid keep their root note.
        if (rootsFromNames)
            for (const auto& record : records)
                if (record.valid)
                    juce::ValueTree (record.zone).setProperty (id::rootNote, record.rootNote, undo);

        // Each of the two assignments is told whether the other one runs too, so the flag passed
        // must match the condition that guards the other call.
        if (roundRobins)
            list.assignRoundRobinsFromTokens (records, velocityLayers);

        if (velocityLayers)
            list.assignVelocityLayersFromTokens (records, roundRobins);
    }

    // The dialog's modes 1 to 3 become the root positions 0 to 2: mode 2 passes 1, the root in the
    // middle. Any other mode leaves the key ranges alone. This step comes last because it derives
    // the ranges from the root notes written above.
    if (result.noteRangeMode >= 1 && result.noteRangeMode <= 3)
        list.mapNoteRangesFromRootNotes (result.noteRangeMode - 1);
}

void QVZoneMappingCommands::applyDistributeEvenly (int lowNote, int highNote)
{
    list.undoManager.beginNewTransaction ("Distribute Samples Evenly");
    QVZoneMapping::distributeEvenly (list.getSelectedZones(), lowNote, highNote, &list.undoManager);
}

void QVZoneMappingCommands::applyMapFromFilename (const QVMapFromFilenameModal::Result& result)
{
    // The roles are stored as ints, hence the casts. Each test asks whether at least one token was
    // given that role.
    const auto hasRoot = result.tokenRoles.contains ((int) QVFilenameTokenRole::RootNote);
    const auto hasRoundRobin = result.tokenRoles.contains ((int) QVFilenameTokenRole::RoundRobin);
    const auto hasVelocity = result.tokenRoles.contains ((int) QVFilenameTokenRole::VelocityLayer);

    // Leaves before a transaction is begun when no token has a use. groupNameToken is an index, so
    // 0, the first token, is a valid choice and only a negative value means none.
    if (! hasRoot && ! hasRoundRobin && ! hasVelocity && result.groupNameToken < 0)
        return;

    // Parsed once before any edit, so every step below works from the same zones and names even
    // after zones have moved.
    const auto records = parseZoneFilenameTokens (list.getSelectedSamples(), result.tokenRoles, result.groupNameToken);
    auto* undo = &list.undoManager;
    undo->beginNewTransaction ("Map From Filename");

    if (hasRoot)
    {
        // A name that gave no valid record leaves its zone's root note untouched.
        for (const auto& record : records)
            if (record.valid)
                juce::ValueTree (record.zone).setProperty (id::rootNote, record.rootNote, undo);

        // Must follow the loop, since the ranges are computed from the roots it wrote. Without a
        // root note token the key ranges stay as they are.
        list.mapNoteRangesFromRootNotes (QVZoneMapping::rootInMiddle);
    }

    if (hasRoundRobin)
        list.assignRoundRobinsFromTokens (records, hasVelocity);

    if (hasVelocity)
        list.assignVelocityLayersFromTokens (records, hasRoundRobin);

    // Named groups, the later of two that share a name; a name no group has gets a new one,
    // which the zones after it of the same name then join. Invalid records move as well.
    auto groups = list.instrument.groupsTree;
    // Names are matched exactly: "Piano" and "piano" are two groups.
    std::map<juce::String, juce::ValueTree> groupsByName;

    for (const auto& child : groups)
        if (child.hasType (id::group))
            groupsByName[child.getProperty (id::name).toString()] = child;

    for (const auto& record : records)
    {
        if (record.groupName.isEmpty())
            continue;

        // For an unknown name, operator[] inserts an invalid tree. Because target is a reference
        // into the map, the group assigned to it below is also what later records of that name
        // find.
        auto& target = groupsByName[record.groupName];

        if (! target.isValid())
        {
            target = juce::ValueTree (id::group, { { id::name, record.groupName } });
            groups.appendChild (target, undo);
        }

        auto zone = record.zone;
        auto parent = zone.getParent();

        // A zone already in its group is left in place; removing and appending it would push it to
        // the end of the group.
        if (parent == target)
            continue;

        // A tree has one parent, and JUCE expects a child to be detached before it is added
        // elsewhere. Passing the undo manager to both calls lets undo return the zone to its old
        // position.
        if (parent.isValid())
            parent.removeChild (parent.indexOf (zone), undo);

        target.appendChild (zone, undo);
    }
}

void QVZoneMappingCommands::applySetLoopFromPercentages (double startPercent, double endPercent)
{
    auto& bar = list.mapBox.regionEditBar;
    list.undoManager.beginNewTransaction ("Set Loop From Percentages");

    // The two arrays run in parallel: sounds[i] belongs to zones[i]. The loop stops at the shorter
    // one.
    const auto zones = bar.getZones();
    const auto sounds = bar.getSounds();

    for (int i = 0; i < juce::jmin (zones.size(), sounds.size()); ++i)
    {
        auto* sound = sounds.getObjectPointer (i);
        const auto file = sound != nullptr ? sound->getWaveCacheFile() : nullptr;

        // The file's length is used only once its loaded flag is set, so a zone with no sound or
        // no loaded audio is passed over.
        if (file == nullptr || ! file->loaded.load())
            continue;

        // The percentages are of the whole file, not of the zone's start to end. When no loop
        // comes back, the zone keeps both of its points.
        if (const auto loop = QVZoneMapping::loopFromPercentages (file->lengthInSamples, startPercent, endPercent))
        {
            auto zone = zones[i];
            // The bar is left out of the notification so that it does not react to every zone in
            // the batch.
            zone.setPropertyExcludingListener (&bar, id::loopStart, loop->first, &list.undoManager);
            zone.setPropertyExcludingListener (&bar, id::loopEnd, loop->second, &list.undoManager);
        }
    }

    // The bar was not told about the writes above, so its two loop fields are brought up to date
    // once, after the loop.
    bar.refreshRangeField (id::loopStart);
    bar.refreshRangeField (id::loopEnd);
}
