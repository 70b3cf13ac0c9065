#pragma once

#include "ui/foundation/QVFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenOwner;
class QVScreenHost;
class QVModalManager;
class QVSampleEditor;

// The preset editor's TOOLS menu and its commands: validation, sample collection, library
// clean-up, Auto Map Zones on the zone list's selection, the sequence manager, the preset-menu editor, the standard set and user
// templates, saving and managing templates, the editor preferences and the window-size
// reset. Every dialog opens over the ones already open; sizes follow the preset editor's
// size at that moment. Files and folders are asked through QVFileChooser, so tests answer
// them without a window. Message thread only.
class QVEditorToolsCommands
{
public:
    enum CommandIds
    {
        resetWindowSize = 4,
        sequenceManager = 6,
        applyStandardSet = 8,
        validatePreset = 9,
        collectSamples = 10,
        cleanUpSampleLibrary = 11,
        saveAsTemplate = 12,
        manageTemplates = 13,
        editorPreferences = 14,
        managePresetMenu = 15,
        autoMapZones = 16,
        firstUserTemplate = 5000
    };

    QVEditorToolsCommands (QVScreenOwner& processor, QVScreenHost& processorEditor, QVSampleEditor& sampleEditor,
                           QVModalManager& modalManager);
    ~QVEditorToolsCommands();

    // The menu as it stands now; re-reads the user templates, whose entries are numbered
    // from firstUserTemplate in the order of getTemplateFiles().
    juce::PopupMenu buildMenu();

    // Drops the menu from the button; the chosen entry runs through perform.
    void showMenu (juce::Component& button);

    // Runs a menu entry's command; ids of no entry do nothing.
    void perform (int commandId);

    // The user templates' files as the menu was last built.
    const juce::StringArray& getTemplateFiles() const noexcept  { return templateFiles; }

    void validate();
    void askToCollectSamples();
    void runSampleCollection();
    void cleanUpLibrary();
    void askToApplyStandardSet();
    void applyUserTemplate (int index);
    void showSaveAsTemplate();
    void showManagePresetMenu();
    void showPreferences();
    void resetEditorWindowSize();

    // Moves the files the user confirmed to the desktop's trash and tells how many moved.
    void moveToTrash (const juce::Array<juce::File>& files);

private:
    // The synchronous chooser, starting in the current preset's folder. An empty File when
    // cancelled.
    juce::File askForLibraryFolder (const juce::String& title, const juce::String& filter, QVFileChooser::Selects selects) const;
    void applyStandardSetNow();
    void applyTemplateNow (const juce::File& templateFile);
    void openPresetMenuEditor (const juce::File& folder);

    QVScreenOwner& processor;
    QVScreenHost& processorEditor;
    QVSampleEditor& sampleEditor;
    QVModalManager& modalManager;
    juce::StringArray templateFiles;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVEditorToolsCommands)
    JUCE_DECLARE_NON_COPYABLE (QVEditorToolsCommands)
};
