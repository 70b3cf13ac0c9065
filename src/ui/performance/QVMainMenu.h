#pragma once

#include "ui/foundation/QVScreenOwner.h"
#include "loading/QVPresetMenuNode.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>

class QVAudioProcessorEditor;
class QVMainViewScreen;

// The menu behind the player's "FILE..." button and the table from each item's id to what
// the item does. It is rebuilt whole whenever something it shows may have changed (nothing
// it shows is cached between rebuilds), and ids are handed out from 1 at every rebuild, so
// an id is only meaningful until the next one. Message thread only.
class QVMainMenu
{
public:
    // What an item does; the numbers are the ones the table stores.
    enum ActionKind
    {
        none = 0,
        loadUrl = 1,
        command = 2,
        beginMidiLearn = 4,
        cancelMidiLearn = 5,
        removeMidiMapping = 6,
        showPresetEditor = 8,
        showMidiInputSettings = 9,
        importInstrument = 11,
        showAbout = 17,
        openSamplesDirectory = 19,
        toggleSelectSamplesByTuning = 20,
        revertToDefaultTuning = 21,
        remapA4 = 22,
        loadKeyboardMapping = 23,
        loadScale = 24,
        browsePresets = 26,
        toggleBoundingBoxes = 27,
        showMyAccount = 28,
        saveScreenshot = 29,
        saveScreenshotWithoutBackground = 30,
        saveAsSfz = 31,
        showPresetXml = 32,
        saveAsBundle = 33,
        toggleMtsEspClient = 34,
        validatePreset = 35,
        openBundleFolder = 37,
        toggleVoiceCount = 38,
        toggleGlobalEffects = 39,
        toggleVoiceLevelEffects = 40,
        setWindowSize = 41,
        makeCurrentSizeDefault = 42,
        rescanSamplesFolder = 43,
        showEngineStatus = 44
    };

    // The arguments of kind `command`.
    enum Command
    {
        loadCommand = -3,
        savePresetCommand = -4,
        reloadCommand = -5,
        randomNotesTestCommand = -6,
        preferencesCommand = -9,
        loginCommand = -10,
        logoutCommand = -12,
        clearRecentFilesCommand = -14,
        logConsoleCommand = -15
    };

    struct Action
    {
        int kind = none;
        int argument = 0;   // command, learn target, mapping index or window percentage
        juce::URL url;
        juce::MemoryBlock bookmark;
    };

    // The settings key holding the one account address for which the extra save commands
    // exist; empty or missing, they exist for nobody.
    static constexpr const char* developerAccountKey = "developerAccountEmail";

    QVMainMenu (QVScreenOwner& processor, QVAudioProcessorEditor& editor, QVMainViewScreen& screen);

    void rebuild();

    const juce::PopupMenu& getMenu() const noexcept  { return menu; }

    // The action of an id of the last rebuild; kind `none` for an unknown id.
    Action getAction (int id) const;

    const juce::Array<QVScreenOwner::MidiLearnAssignment>& getMidiAssignments() const noexcept  { return midiAssignments; }

    // Whether the logged-in account is the one configured in developerAccountKey.
    static bool isDeveloperAccount (QVScreenOwner& processor);

    // The editor's width over its base width; 1 while it has no width.
    static double getCurrentWindowScale (const QVAudioProcessorEditor& editor);

    // Fills a menu from a library's preset tree: ids are 1 + the preset's position in
    // libraryPresets, the current preset ticked and disabled, presets not in the list left
    // out, and menus without items dropped.
    static void addPresetMenuItems (juce::PopupMenu& target, const QVPresetMenuNode& node,
                                    const juce::Array<juce::URL>& libraryPresets, const juce::URL& currentPreset);

    // The label of a learn target in the menus: "Control #n[: label]", "Global Tuning" or
    // "Global Volume"; empty for anything else.
    static juce::String getLearnTargetName (const juce::ValueTree& target, int index);

    // Whether an element of the preset's interface can be learned (a knob).
    static bool isLearnableControl (const juce::ValueTree& element);

private:
    void addAction (juce::PopupMenu& target, const juce::String& text, int kind, int argument = 0,
                    const juce::URL& url = {}, const juce::MemoryBlock& bookmark = {},
                    const juce::String& shortcut = {}, bool enabled = true, bool ticked = false);

    juce::PopupMenu buildRecentFiles();
    juce::PopupMenu buildFavorites();
    juce::PopupMenu buildMidiLearn();
    juce::PopupMenu buildDeveloperTools();
    juce::PopupMenu buildTuning();
    juce::PopupMenu buildWindowSize();
    void addMidiLearnItem (juce::PopupMenu& target, const juce::ValueTree& learnTarget, int index);

    QVScreenOwner& processor;
    QVAudioProcessorEditor& editor;
    QVMainViewScreen& screen;

    juce::PopupMenu menu;
    std::unordered_map<int, Action> actions;
    juce::Array<QVScreenOwner::MidiLearnAssignment> midiAssignments;
    int nextId = 1;

    JUCE_DECLARE_NON_COPYABLE (QVMainMenu)
};
