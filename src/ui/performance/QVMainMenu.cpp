/*
 * Builds the player's popup menu together with the table that turns a chosen id back into
 * something to do. addAction is the joint between them: it gives an item the next free id and
 * files the kind, argument and address under that same id, where getAction finds them. rebuild
 * empties both sides and runs the build helpers, which read ticks, names and login state from the
 * processor, the editor and the screen at that moment. MIDI mappings are kept in a separate array,
 * and their items carry just an index into it. addPresetMenuItems stands apart: it numbers items
 * by their place in the caller's list and leaves the table alone.
 */
#include "ui/performance/QVMainMenu.h"

#include "library/database/QVDatabase.h"
#include "shared/QVIdentifiers.h"
#include "online/QVOnlineManager.h"
#include "ui/performance/QVAudioProcessorEditor.h"
#include "ui/performance/QVMainViewScreen.h"
#include "engine/processor/QVTuningManager.h"
#include "model/QVInstrument.h"

#include <algorithm>
#include <cmath>

namespace
{
    // One shape for favorite libraries and favorite presets, so that both can be sorted by name in
    // a single list.
    struct FavoriteEntry
    {
        juce::String name;
        juce::URL url;
        juce::MemoryBlock bookmark;
    };

    bool namesLocalItemThatExists (const juce::URL& url)
    {
        // The order matters: a URL is turned into a file path only once it is known to name a
        // local file. A web address therefore never counts as existing.
        return url.isLocalFile() && url.getLocalFile().exists();
    }
}

QVMainMenu::QVMainMenu (QVScreenOwner& owner, QVAudioProcessorEditor& parent, QVMainViewScreen& player)
    : processor (owner), editor (parent), screen (player)
{
}

QVMainMenu::Action QVMainMenu::getAction (int id) const
{
    // Uses find because operator[] would add an empty entry for an unknown id. Id 0, which JUCE
    // returns for a menu closed without a choice, is never handed out and so gives kind none.
    if (const auto found = actions.find (id); found != actions.end())
        return found->second;

    return {};
}

void QVMainMenu::addAction (juce::PopupMenu& target, const juce::String& text, int kind, int argument, const juce::URL& url,
                            const juce::MemoryBlock& bookmark, const juce::String& shortcut, bool enabled, bool ticked)
{
    juce::PopupMenu::Item item (text);
    item.itemID = nextId;
    item.shortcutKeyDescription = shortcut;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    target.addItem (std::move (item));

    // The entry goes under the id the item has just received, and the counter moves on only after
    // both are done. The first item of a rebuild gets id 1 and actions[1], the next id 2 and
    // actions[2]. Disabled items get an entry as well.
    actions[nextId] = { kind, argument, url, bookmark };
    ++nextId;
}

bool QVMainMenu::isDeveloperAccount (QVScreenOwner& owner)
{
    const auto* settings = owner.getUserSettings();
    const auto configured = settings != nullptr ? settings->getValue (developerAccountKey).trim() : juce::String();
    auto& online = owner.getOnlineManager();

    // The test for an empty setting comes first, so that a missing or blank setting can't match an
    // account whose address is empty too. Letter case is ignored in the comparison, and spaces
    // around the configured value were trimmed above.
    return configured.isNotEmpty() && online.isLoggedIn() && online.getEmail().equalsIgnoreCase (configured);
}

double QVMainMenu::getCurrentWindowScale (const QVAudioProcessorEditor& window)
{
    const auto baseWidth = window.getBaseSize().x;

    // Guards the division below and covers a window that has not been laid out yet. Otherwise a
    // window 1000 wide over a base of 800 gives 1.25.
    if (window.getWidth() <= 0 || baseWidth <= 0)
        return 1.0;

    return (double) window.getWidth() / (double) baseWidth;
}

// buildMidiLearn, getLearnTargetName and the command that starts a learn share this one test, so a
// knob offered in the menu is also accepted when chosen.
bool QVMainMenu::isLearnableControl (const juce::ValueTree& element)
{
    using namespace QVIdentifiers;
    return element.hasType (labeledKnobHyphenated) || element.hasType (labeledKnob) || element.hasType (control);
}

juce::String QVMainMenu::getLearnTargetName (const juce::ValueTree& target, int index)
{
    using namespace QVIdentifiers;

    if (isLearnableControl (target))
    {
        // The index is the element's place among all children of the tab, not among the knobs
        // alone, and is shown counting from 1. A knob that follows one other element has index 1
        // and reads "Control #2".
        auto name = "Control #" + juce::String (index + 1);
        // A label that is present wins even when it is empty; the parameter name stands in only
        // where there is no label property. If the chosen text is empty, the name stays at the
        // bare number.
        const auto text = target.hasProperty (label) ? target[label].toString() : target[parameterName].toString();

        if (text.isNotEmpty())
            name << ": " << text;

        return name;
    }

    if (target.hasType (groups))
    {
        // For the groups element the index is no position but one of the learn type values, which
        // tells the two global targets apart, since both use the same tree.
        if (index == QVScreenOwner::learnGlobalTuning)
            return "Global Tuning";

        if (index == QVScreenOwner::learnMainVolume)
            return "Global Volume";
    }

    return {};
}

//==============================================================================
void QVMainMenu::rebuild()
{
    // The menu, the table and the counter are reset together. If one were left out, new items
    // would share ids with old entries.
    menu.clear();
    actions.clear();
    nextId = 1;

    // Sub-menus first: their ids come before the top level's, as the table has always had them.
    auto recent = buildRecentFiles();
    auto favorites = buildFavorites();
    auto midiLearn = buildMidiLearn();
    auto developerTools = buildDeveloperTools();

    addAction (menu, "Load...", command, loadCommand);
    addAction (menu, "Open .qvbundle Folder...", openBundleFolder);
    menu.addSubMenu ("Load Recent", recent);
    menu.addSubMenu ("Favorites", favorites);
    addAction (menu, "Reload", command, reloadCommand, {}, {}, "F5");
    addAction (menu, "Browse Presets...", browsePresets);
    addAction (menu, "Open Samples Directory...", openSamplesDirectory);
    addAction (menu, "Rescan Samples Folder", rescanSamplesFolder);
    menu.addSeparator();

    // The login state is read once here, so the items follow a login or logout only after the next
    // rebuild.
    if (processor.getOnlineManager().isLoggedIn())
    {
        addAction (menu, "My Account...", showMyAccount);
        addAction (menu, "Logout...", command, logoutCommand);
    }
    else
    {
        addAction (menu, "Login...", command, loginCommand);
    }

    menu.addSeparator();
    menu.addSubMenu ("MIDI Learn", midiLearn);
    addAction (menu, "MIDI Input Settings...", showMidiInputSettings);
    // Built in place, unlike the sub-menus above, so its ids follow that of the MIDI input item.
    // Lookup goes by id alone and does not depend on this order.
    menu.addSubMenu ("Tuning Settings", buildTuning());
    menu.addSubMenu ("Window Size", buildWindowSize());
    addAction (menu, "Preferences...", command, preferencesCommand);
    addAction (menu, "About...", showAbout);
    menu.addSeparator();
    menu.addSubMenu ("Developer Tools", developerTools);
}

juce::PopupMenu QVMainMenu::buildRecentFiles()
{
    juce::PopupMenu recent;

    for (const auto& entry : processor.getFileManager().getRecentFiles().getEntries())
        addAction (recent, entry.friendlyName, loadUrl, 0, entry.url, entry.bookmark);

    // A separator is never the first item.
    if (recent.getNumItems() > 0)
        recent.addSeparator();

    // Added even when there are no recent files, so the sub-menu is never without an item.
    addAction (recent, "Clear Menu", command, clearRecentFilesCommand);
    return recent;
}

juce::PopupMenu QVMainMenu::buildFavorites()
{
    auto& database = processor.getDatabase();
    std::vector<FavoriteEntry> entries;

    // Each query takes the database's lock by itself and reports its own failures.
    for (const auto& library : database.getFavoriteSampleLibraries())
        entries.push_back ({ library.name, library.file_url, library.apple_bookmark });

    // A preset without an address has nothing to load and is left out at once, so it does not
    // count as a favorite in the test for an empty list below.
    for (const auto& preset : database.getFavoritePresets())
        if (preset.file_url.toString (false).isNotEmpty())
            entries.push_back ({ preset.name, preset.file_url, preset.apple_bookmark });

    juce::PopupMenu favorites;

    // Tested before the check for existing files, so the hint means that no favorites are stored,
    // not that their files are out of reach.
    if (entries.empty())
    {
        for (const auto* line : { "There are no favorites yet. Press BROWSE,", "then go to the FILE BROWSER tab. From",
                                  "there you can mark some libraries as favorites." })
            favorites.addItem (juce::PopupMenu::Item (line).setEnabled (false));

        return favorites;
    }

    // The comparison is case-sensitive, so "Zither" comes before "alto". A stable sort keeps equal
    // names in the order they were added, libraries ahead of presets.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const FavoriteEntry& a, const FavoriteEntry& b) { return a.name.compare (b.name) < 0; });

    // Existence is checked at each rebuild, so a favorite on a disconnected drive drops out of the
    // menu and comes back with a later rebuild, while its database entry stays untouched.
    for (const auto& entry : entries)
        if (namesLocalItemThatExists (entry.url))
            addAction (favorites, entry.name, loadUrl, 0, entry.url, entry.bookmark);

    return favorites;
}

void QVMainMenu::addMidiLearnItem (juce::PopupMenu& target, const juce::ValueTree& learnTarget, int index)
{
    auto name = getLearnTargetName (learnTarget, index);

    if (name.isEmpty())
        return;

    // Value trees compare equal when they refer to the same node, not when their contents match,
    // so a second knob with identical properties is not marked.
    if (processor.getMidiLearnTarget() == learnTarget)
        name << " (learn in progress)";

    // An index from 0 up is a knob's position in the tab. A negative one is itself the number of a
    // learn type, so the cast turns it back into that type.
    const auto type = index >= 0 ? QVScreenOwner::learnControl : (QVScreenOwner::MidiLearnType) index;
    const auto assignments = processor.getMidiLearnAssignments (type, learnTarget);

    if (assignments.isEmpty())
    {
        addAction (target, name, beginMidiLearn, index);
        return;
    }

    juce::PopupMenu mappings;
    addAction (mappings, "Begin MIDI Learn", beginMidiLearn, index);

    for (const auto& assignment : assignments)
    {
        // Stored before its item is made, so that size() - 1 is the place it has just taken: with
        // two mappings already kept, the third sits at 2 and its item carries argument 2. The
        // array must stay as it is until the next rebuild, or items would point at the wrong
        // mapping.
        midiAssignments.add (assignment);
        addAction (mappings, "Remove MIDI Mapping: CC# " + juce::String (assignment.controllerNumber), removeMidiMapping,
                   midiAssignments.size() - 1);
    }

    target.addSubMenu (name, mappings);
}

juce::PopupMenu QVMainMenu::buildMidiLearn()
{
    // Cleared before the first target is added, because addMidiLearnItem appends to this array for
    // each target in turn.
    midiAssignments.clear();

    auto& instrument = processor.getInstrument();
    juce::PopupMenu learn;

    addMidiLearnItem (learn, instrument.groupsTree, QVScreenOwner::learnMainVolume);
    addMidiLearnItem (learn, instrument.groupsTree, QVScreenOwner::learnGlobalTuning);

    // Takes the first tab. Without one the result is an invalid tree with no children, and the
    // loop below does not run.
    const auto tab = instrument.uiTree.getChildWithName (QVIdentifiers::tab);

    for (int i = 0; i < tab.getNumChildren(); ++i)
    {
        const auto child = tab.getChild (i);

        // Other elements are skipped, but i still counts them, because beginMidiLearn finds the
        // knob again by the same child position.
        if (isLearnableControl (child))
            addMidiLearnItem (learn, child, i);
    }

    if (processor.isMidiLearnArmed())
    {
        learn.addSeparator();
        addAction (learn, "Cancel MIDI Learn", cancelMidiLearn);
    }

    return learn;
}

juce::PopupMenu QVMainMenu::buildDeveloperTools()
{
    auto& sampler = processor.getSampler();
    juce::PopupMenu tools;

    addAction (tools, "Save Preset...", command, savePresetCommand);

    // For other accounts these items are absent, not disabled, so their kinds have no entry in the
    // table either.
    if (isDeveloperAccount (processor))
    {
        addAction (tools, "Save as .qvbundle...", saveAsBundle);
        addAction (tools, "Save as SFZ...", saveAsSfz);
    }

    addAction (tools, "Import EXS, SFZ, or SF2 File...", importInstrument);
    tools.addSeparator();
    addAction (tools, "Preset Editor...", showPresetEditor, 0, {}, {}, "F12");
    addAction (tools, "Show Preset XML...", showPresetXml, 0, {}, {}, "F11");
    addAction (tools, "Validate Preset...", validatePreset);
    tools.addSeparator();
    // This tick and the ones below show the state at the time of the rebuild, which is why the
    // commands that flip these switches rebuild the menu afterwards.
    addAction (tools, "Show Voice Count", toggleVoiceCount, 0, {}, {}, {}, true, screen.getVoiceCountOverlay().isVisible());
    addAction (tools, "Show Bounding Boxes", toggleBoundingBoxes, 0, {}, {}, {}, true, screen.getPerformanceView().showBoundingBoxes);
    addAction (tools, "Disable Global Effects", toggleGlobalEffects, 0, {}, {}, {}, true, sampler.disableGlobalEffects.load());
    addAction (tools, "Disable Voice-Level Effects", toggleVoiceLevelEffects, 0, {}, {}, {}, true,
               sampler.disableVoiceLevelEffects.load());
    addAction (tools, "Save Screenshot...", saveScreenshot);
    addAction (tools, "Save Screenshot without BG...", saveScreenshotWithoutBackground);
    addAction (tools, "Log Console...", command, logConsoleCommand);
    addAction (tools, "Engine Status...", showEngineStatus);
    addAction (tools, "Random Notes Test...", command, randomNotesTestCommand);
    return tools;
}

juce::PopupMenu QVMainMenu::buildTuning()
{
    juce::PopupMenu tuning;
    addAction (tuning, "Revert to Default Tuning", revertToDefaultTuning);
    addAction (tuning, "Remap A4 (Midi Note 69) to frequency...", remapA4);
    addAction (tuning, "Load .kbm Keyboard Mapping...", loadKeyboardMapping);
    addAction (tuning, "Load .scl Scale...", loadScale);
    addAction (tuning, "Select samples based on scale tuning", toggleSelectSamplesByTuning, 0, {}, {}, {}, true,
               processor.selectSamplesBasedOnAdjustedTuning);
    tuning.addSeparator();
    addAction (tuning, "Act as MTS-ESP Client", toggleMtsEspClient, 0, {}, {}, {}, true,
               processor.getTuningManager().mtsClientEnabled.load());
    return tuning;
}

juce::PopupMenu QVMainMenu::buildWindowSize()
{
    const auto percentNow = 100.0 * getCurrentWindowScale (editor);
    juce::PopupMenu sizes;

    // The tolerance allows for window widths being whole pixels. With a base of 800, a width of
    // 1008 is 126 percent and still ticks 125, while 1020 is 127.5 percent and ticks nothing.
    for (const auto percent : { 100, 125, 150, 200 })
        addAction (sizes, juce::String (percent) + "%", setWindowSize, percent, {}, {}, {}, true,
                   std::abs (percentNow - percent) < 1.5);

    sizes.addSeparator();
    addAction (sizes, "Make Current Size the Default", makeCurrentSizeDefault);

    // Halves go to the even neighbour, as the scale itself was rounded when it was stored.
    const auto defaultPercent = (int) std::nearbyint (100.0 * (double) editor.getDefaultWindowScale());
    // A line to read, not to choose: it is disabled and has kind none.
    addAction (sizes, "New windows open at " + juce::String (defaultPercent) + "%", none, 0, {}, {}, {}, false);
    return sizes;
}

//==============================================================================
void QVMainMenu::addPresetMenuItems (juce::PopupMenu& target, const QVPresetMenuNode& node,
                                     const juce::Array<juce::URL>& libraryPresets, const juce::URL& currentPreset)
{
    for (const auto& child : node.children)
    {
        if (child.isPreset())
        {
            const juce::URL url (juce::File (child.file));
            // The list is searched for an equal URL, so the caller's list has to hold file URLs
            // made from the same paths as the tree's.
            const auto position = libraryPresets.indexOf (url);

            if (position >= 0)
            {
                const auto current = url == currentPreset;
                // Ids start at 1 because JUCE keeps 0 for a menu closed without a choice. The
                // preset at position 0 gets id 1, so the caller subtracts 1 to find it again.
                target.addItem (position + 1, child.name, ! current, current);
            }

            continue;
        }

        juce::PopupMenu sub;
        addPresetMenuItems (sub, child, libraryPresets, currentPreset);

        bool hasItems = false;

        // Looking at one level is enough: the recursive call has already dropped empty menus
        // further down, so a nested sub-menu found here does hold something to choose. Separators
        // alone don't count.
        for (juce::PopupMenu::MenuItemIterator items (sub); items.next();)
            hasItems = hasItems || ! items.getItem().isSeparator;

        if (hasItems)
            target.addSubMenu (child.name, sub);
    }
}
