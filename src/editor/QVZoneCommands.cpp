/*
 * Carries out the zone commands of the menus, the keyboard and file drops on the value trees of
 * the sample list, which holds the shared state: groups, selection, clipboard and undo manager.
 * perform() and keyPressed() lead to the same delete, copy, paste and select-all methods.
 * Additions first ask for a target group, which may create one, then append the zone and have the
 * list rebuilt. A new zone gets its properties without the undo manager before it is appended with
 * it, so undo sees the finished zone arrive as one step.
 */
#include "editor/QVZoneCommands.h"

#include "editor/QVGroupIndex.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "shared/QVIdentifiers.h"
#include "model/QVInstrument.h"
#include "shared/QVLogger.h"
#include "ui/foundation/QVModalManager.h"
#include "ui/foundation/QVYesNoModal.h"

namespace id = QVIdentifiers;
using Option = QVSampleEditorMenuBar::QVSampleEditorMenuBarMenuOptions;

namespace
{
    // The letter must be given in lower case, as the key code is lowered before comparing. Shift
    // or Alt rules the key out, so keyPressed() leaves such combinations to others.
    bool isCommand (const juce::KeyPress& key, juce::juce_wchar letter)
    {
        const auto mods = key.getModifiers();
        return mods.isCommandDown() && ! mods.isShiftDown() && ! mods.isAltDown()
               && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode()) == letter;
    }

    bool isAudioFile (const juce::String& path)
    {
        // Judged by extension only, in either case; the file isn't opened.
        const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension();
        return extension.equalsIgnoreCase (".wav") || extension.equalsIgnoreCase (".aif") || extension.equalsIgnoreCase (".aiff");
    }
}

QVZoneCommands::QVZoneCommands (QVSampleEditorSampleListBox& zoneList) : list (zoneList) {}

juce::String QVZoneCommands::waveformForOption (int option)
{
    // The order must follow the menu options from optionAddSineOscillator on, since the index is
    // the distance from it: two further on is square. Other options give an empty string, which
    // perform() takes as not its own.
    static const char* const waveforms[] { "sine", "saw", "square", "triangle", "white_noise",
                                           "pluck1", "wavetable", "harmonic", "fm6op", "formant" };
    const auto index = option - Option::optionAddSineOscillator;
    return juce::isPositiveAndBelow (index, (int) std::size (waveforms)) ? juce::String (waveforms[index]) : juce::String();
}

bool QVZoneCommands::perform (Option option)
{
    // The editor's menus share one enumeration of options; this class takes the zone
    // commands among them and leaves the rest to the others.
    switch (static_cast<int> (option))
    {
        case Option::optionAddSample:       addSampleZone(); return true;
        case Option::optionDeleteZones:     deleteSelectedZones(); return true;
        case Option::optionCopyZones:       copySelectedZones(); return true;
        case Option::optionPasteZones:      pasteZones(); return true;
        case Option::optionSelectAllZones:  selectAllZones(); return true;
        default: break;
    }

    if (const auto waveform = waveformForOption (option); waveform.isNotEmpty())
    {
        addOscillatorZone (waveform);
        return true;
    }

    return false;
}

bool QVZoneCommands::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::backspaceKey || key == juce::KeyPress::deleteKey)
        deleteSelectedZones();
    else if (isCommand (key, 'c'))
        copySelectedZones();
    else if (isCommand (key, 'v'))
        pasteZones();
    else if (isCommand (key, 'a'))
        selectAllZones();
    else
        return false;

    // The key counts as handled even when nothing was selected.
    return true;
}

//==============================================================================
juce::ValueTree QVZoneCommands::getTargetGroupForNewZones()
{
    if (! list.selectedGroupIndices.isEmpty())
        if (auto group = findGroupByIndex (list.groups, list.selectedGroupIndices.getFirst()); group.hasType (id::group))
            return group;

    // Reached with no group selected or when the first selected index finds no group.
    juce::ValueTree group (id::group, { { id::name, "Untitled" } });
    list.groups.appendChild (group, &list.undoManager);

    // The group list counts its rows among the `group` children only; it learns of the new
    // group later, so it is told now, before its row is selected.
    auto& groupList = list.groupList;
    groupList.refreshGroups();
    groupList.getTable().selectRow (indexOfGroup (list.groups, group));
    return group;
}

bool QVZoneCommands::offersFirstDrop() const
{
    return list.instrument.isNewPreset && list.groups.getNumChildren() == 0;
}

void QVZoneCommands::selectNewZone (const juce::ValueTree& zone)
{
    // Rebuilt at once, because the row is looked up in the next step. A zone that isn't among the
    // listed ones has no row, and the selection stays as it is.
    list.rebuildZoneList();
    const auto row = list.zones.indexOf (zone);

    if (row < 0)
        return;

    // In view mode 2 the selection is made in the table, otherwise on the map; one row number
    // serves for both.
    if (list.viewMode == 2)
        list.table.selectRow (row);
    else
        list.mapBox.getStage().setSelectedZones ({ row }, true);
}

void QVZoneCommands::addSampleZone()
{
    auto group = getTargetGroupForNewZones();

    juce::ValueTree zone (id::sample);
    zone.setProperty (id::name, "New Sample", nullptr);
    group.appendChild (zone, &list.undoManager);
    selectNewZone (zone);
}

void QVZoneCommands::addOscillatorZone (const juce::String& waveform)
{
    auto group = getTargetGroupForNewZones();

    juce::ValueTree zone (id::oscillator);
    zone.setProperty (id::waveform, waveform, nullptr)
        .setProperty (id::volume, "-12dB", nullptr)
        .setProperty (id::glideMode, "off", nullptr)
        .setProperty (id::rootNote, 60, nullptr);

    // A new oscillator sounds like one at once: without an inherited release it would stop
    // dead, and the FM voices carry envelopes of their own.
    if (! group.hasProperty (id::release) && ! group.getParent().hasProperty (id::release))
    {
        if (waveform == "fm6op")
            zone.setProperty (id::ampEnvEnabled, false, nullptr);
        else
            zone.setProperty (id::release, 0.03, nullptr);
    }

    group.appendChild (zone, &list.undoManager);
    selectNewZone (zone);
}

//==============================================================================
juce::String QVZoneCommands::describeZoneKind (const juce::Array<juce::ValueTree>& zones, bool plural)
{
    int oscillators = 0;

    for (const auto& zone : zones)
        if (zone.hasType (id::oscillator))
            ++oscillators;

    // Two oscillators among three zones are called zones; an empty list would read as sample.
    const juce::String kind = oscillators == 0 ? "sample" : (oscillators == zones.size() ? "oscillator" : "zone");
    return plural ? kind + "s" : kind;
}

void QVZoneCommands::deleteSelectedZones()
{
    const auto selected = list.getSelectedZones();

    if (selected.isEmpty())
        return;

    const auto object = selected.size() == 1 ? "this " + describeZoneKind (selected, false)
                                             : "these " + juce::String (selected.size()) + " " + describeZoneKind (selected, true);

    // The list may be destroyed while the question is open, so the answer checks for it. The zones
    // are those selected now, whatever is selected by the time of the answer.
    juce::Component::SafePointer<QVSampleEditorSampleListBox> safeList (&list);

    auto question = std::make_shared<QVYesNoModal> ("Are you sure you want to remove " + object + "?", "Yes", "No",
                                                     [safeList, selected] (bool yes)
    {
        auto* zoneList = safeList.getComponent();

        if (! yes || zoneList == nullptr)
            return;

        // A zone already taken out of its group has no parent and is passed over.
        for (auto zone : selected)
            if (auto parent = zone.getParent(); parent.isValid())
                parent.removeChild (zone, &zoneList->undoManager);

        zoneList->table.deselectAllRows();
        zoneList->clearMapSelection();
    }, true);

    list.modalManager.showModal (question, 300, 110);
}

void QVZoneCommands::copySelectedZones()
{
    // These are the selected zones themselves; the copying happens in pasteZones(), so edits made
    // in between show up in what is pasted.
    list.zoneClipboard = list.getSelectedZones();
    list.menuBar.setClipboardCount (list.zoneClipboard.size());
}

int QVZoneCommands::firstSelectedRow() const
{
    // The table gives its lowest selected row, the map the first index in its selection order.
    if (list.viewMode == 2)
        return list.table.getNumSelectedRows() > 0 ? list.table.getSelectedRow (0) : -1;

    const auto& selected = list.mapBox.getStage().getSelectedZones();
    return selected.isEmpty() ? -1 : selected.getFirst();
}

void QVZoneCommands::pasteZones()
{
    if (list.selectedGroupIndices.isEmpty())
        return;

    // Pasting goes to the last selected group, unlike new zones, which go to the first.
    const auto groupIndex = list.selectedGroupIndices.getLast();
    auto target = findGroupByIndex (list.groups, groupIndex);

    if (! target.isValid())
    {
        if (auto* logger = QVLogger::getInstance())
            logger->logError ("Unable to find group with index " + juce::String (groupIndex) + ". This should never happen.");

        return;
    }

    const auto anchor = firstSelectedRow();
    // The selected row serves as a position only when a single group is selected; otherwise the
    // copies go to the end of the last one.
    const auto intoAnchor = list.selectedGroupIndices.size() == 1 && anchor != -1;
    const auto copies = list.zoneClipboard;   // the clipboard stays as it is for the next paste

    for (int i = 0; i < copies.size(); ++i)
    {
        auto copy = copies.getReference (i).createCopy();

        if (! intoAnchor)
        {
            target.appendChild (copy, &list.undoManager);
            continue;
        }

        // The anchor counts zones; the group also holds other children (its effects), so
        // the copy goes before the zone at that position among the zones, counted anew.
        juce::Array<int> zoneChildren;

        for (int child = 0; child < target.getNumChildren(); ++child)
            if (isZone (target.getChild (child)))
                zoneChildren.add (child);

        // Adding i keeps the copies in order: with anchor 1 the first goes before the second zone,
        // and the next before that same zone, by then the third. The position stops at the last
        // zone; a group with no zones gives -1, which appends.
        const auto position = juce::jmin (anchor + i, zoneChildren.size() - 1);
        target.addChild (copy, position < 0 ? -1 : zoneChildren[position], &list.undoManager);
    }
}

void QVZoneCommands::selectAllZones()
{
    if (list.viewMode == 2)
    {
        list.table.selectRangeOfRows (0, list.table.getNumRows() - 1);
        return;
    }

    juce::Array<int> all;

    for (int i = 0; i < list.mapBox.getStage().getNumRegions(); ++i)
        all.add (i);

    list.mapBox.getStage().setSelectedZones (all, true);
}

//==============================================================================
bool QVZoneCommands::isInterestedInFileDrag (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (isAudioFile (path))
            return true;

    return false;
}

void QVZoneCommands::filesDropped (const juce::StringArray& paths)
{
    // Asked before the target group is made, because the offer needs an instrument with no groups.
    const auto offer = offersFirstDrop();
    juce::StringArray audioFiles;

    for (const auto& path : paths)
        if (isAudioFile (path))
            audioFiles.add (path);

    // Leaves before a group could be created, so a drop without audio adds nothing, and n is at
    // least 1 for the division below.
    if (audioFiles.isEmpty())
        return;

    auto group = getTargetGroupForNewZones();
    const auto n = audioFiles.size();

    // More files than keys cannot each have a key of their own: they are added as a single
    // file would be, to be mapped afterwards.
    const auto mapped = n > 1 && n <= 128;
    const auto step = 128 / n;
    juce::Array<juce::ValueTree> added;

    // The rows are listed once for the whole drop rather than once per file.
    {
        // The inner block ends the deferral before rebuildZoneList() is called below.
        const juce::ScopedValueSetter<bool> deferRows (list.deferRowRebuild, true);

        for (int i = 0; i < n; ++i)
        {
            juce::ValueTree zone (id::sample, { { id::path, juce::File (audioFiles[i]).getFullPathName() } });

            if (mapped)
            {
                zone.setProperty (id::loNote, i * step, nullptr);
                // The last file takes the remainder: three files have steps of 42 and get notes 0
                // to 41, 42 to 83 and 84 to 127.
                zone.setProperty (id::hiNote, i == n - 1 ? 127 : i * step + step - 1, nullptr);
            }

            group.appendChild (zone, &list.undoManager);
            added.add (zone);
        }
    }

    list.rebuildZoneList();

    if (offer)
        list.maybeShowFirstDropWizard (added);
}
