#pragma once

#include "editor/QVEditorToolsCommands.h"
#include "editor/QVFieldUndoKeys.h"
#include "editor/QVSampleEditorFileMenu.h"
#include "editor/QVSampleEditorGroupListBox.h"
#include "editor/QVSampleEditorSampleListBox.h"
#include "ui/foundation/QVEditorBackArrowButton.h"
#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVEditorLooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

class QVScreenHost;
class QVScreenOwner;
class QVModalManager;

// The preset editor screen: a header (back arrow, FILE... and TOOLS..., undo and redo,
// VALIDATE, SAVE and the title with the preset's file name) over the group list and the
// zone list side by side. Built once with the plug-in editor and hidden while another
// screen shows.
//
// Every edit goes through the processor's one undo manager; a 500 ms timer starts a new
// unnamed transaction, so plain edits between two ticks undo as one step. The editor keeps
// the two editor looks (its own and the one lent to editor-styled dialogs while it shows)
// and follows the theme setting and, for "system", the desktop's dark mode.
//
// Message thread only.
class QVSampleEditor : public juce::Component,
                       public juce::Button::Listener,
                       public juce::DarkModeSettingListener,
                       public QVSampleEditorGroupListBox::Listener,
                       public QVSampleEditorSampleListBox::Listener,
                       public juce::Timer
{
public:
    QVSampleEditor (QVScreenOwner& processor, QVScreenHost& window, QVModalManager& modalManager);
    ~QVSampleEditor() override;

    // Leaves the preset editor: stops the loop preview, hides the editor and shows the player.
    void backToPlayer();

    // Refreshes the title, the unsaved-changes mark and the Undo, Redo and SAVE buttons.
    void updateHeader();

    // After a preset load or when the screen is shown: empties the map's zone selection,
    // re-reads the group list and selects its first group when there is one.
    void resetZoneSelection();

    // Applies the theme the setting "presetEditorTheme" names, when its darkness differs
    // from the theme shown.
    void applyThemeFromSettings();

    // Where "system" learns whether the desktop is dark; juce::Desktop unless replaced.
    QVEditorTheme::DarkModeQuery isDesktopDark = QVEditorTheme::desktopIsInDarkMode;

    // Shows a header menu dropping from its button; its result reaches handleMenuCommand
    // with the recent files as they were when the menu was built.
    void showHeaderMenu (juce::PopupMenu menu, juce::Button& button);

    // Runs one header-menu result: the FILE commands, Clear Menu (999) and recent file i
    // (1000 + i, when i is inside the copied list); the TOOLS commands go to their own
    // class. Anything else (0 included) does nothing.
    void handleMenuCommand (int result, const juce::Array<QVRecentFileEntry>& recentFiles);

    // The header's texts as painted: the file name ("Untitled" when none) with its mark.
    juce::String getHeaderName() const;

    void buttonClicked (juce::Button* button) override;
    void groupSelectionCleared() override;
    void groupSelectionChanged (int lastRowSelected) override;
    void darkModeSettingChanged() override;
    void timerCallback() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    QVEditorLookAndFeel& getEditorLookAndFeel() noexcept  { return looks.getMainLook(); }
    QVEditorLookAndFeel& getModalLookAndFeel() noexcept   { return looks.getDialogLook(); }
    QVSampleEditorGroupListBox& getGroupList() noexcept   { return groupList; }
    QVSampleEditorSampleListBox& getZoneList() noexcept   { return zoneList; }
    juce::Button& getBackButton() noexcept                { return backButton; }
    QVEditorButton& getFileButton() noexcept              { return fileButton; }
    QVEditorButton& getToolsButton() noexcept             { return toolsButton; }
    QVEditorButton& getUndoButton() noexcept              { return undoButton; }
    QVEditorButton& getRedoButton() noexcept              { return redoButton; }
    QVEditorButton& getValidateButton() noexcept          { return validateButton; }
    QVEditorButton& getSaveButton() noexcept              { return saveButton; }
    juce::Rectangle<int> getTitleArea() const noexcept    { return titleArea; }
    QVEditorToolsCommands& getToolsCommands() noexcept    { return toolsCommands; }

private:
    void undo();
    void redo();
    void saveIfChanged();
    void lendLookToDialogs (juce::LookAndFeel* look);

    QVScreenOwner& processor;
    QVScreenHost& processorEditor;
    QVModalManager& modalManager;

    QVEditorLooks looks;
    int lastStoredWidth = 0, lastStoredHeight = 0;

    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar { &layout, 1, true };

    QVEditorBackArrowButton backButton { "Back" };
    QVEditorButton fileButton { "FILE...", 4, 0 };
    QVEditorButton toolsButton { "TOOLS...", 4, 0 };
    QVEditorButton undoButton { {}, 4, 4 };
    QVEditorButton redoButton { {}, 4, 5 };
    QVEditorButton validateButton { "VALIDATE", 4, 0 };
    QVEditorButton saveButton { "SAVE", 5, 0 };

    juce::String headerFileName;
    bool headerModified = false;
    juce::Rectangle<int> titleArea;

    QVSampleEditorGroupListBox groupList;
    QVSampleEditorSampleListBox zoneList;
    QVEditorToolsCommands toolsCommands { processor, processorEditor, *this, modalManager };

    // Ctrl+Z in a field whose typed value was committed undoes the preset's last edit.
    QVFieldUndoKeys fieldUndoKeys { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVSampleEditor)
};
