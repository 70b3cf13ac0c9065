#pragma once

#include "library/recent/QVRecentFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset editor's header menus: the FILE... menu's entries, and how a header menu is
// shown and its result brought back. The recent files are copied when a menu is built and
// travel with its result, so a recent-file entry always opens the file that was shown even
// when the list changed meanwhile. Message thread only.
class QVSampleEditorFileMenu
{
public:
    enum Command
    {
        newPreset = 1,
        loadPreset = 2,
        savePreset = 3,
        showPresetXml = 5,
        savePresetAs = 7,
        clearRecentFiles = 999,
        firstRecentFile = 1000
    };

    // New, Load..., Load Recent (the files, then Clear Menu), Save (enabled only with unsaved
    // changes), Save As..., Show Preset XML..., with their keys.
    static juce::PopupMenu createMenu (bool hasUnsavedChanges, const juce::Array<QVRecentFileEntry>& recentFiles);

    // Shows the menu dropping from the button; the chosen result goes to the handler with the
    // copied recent files, unless the owner is gone by then.
    static void show (juce::PopupMenu menu, juce::Component& button, juce::Component& owner,
                      const juce::Array<QVRecentFileEntry>& recentFiles,
                      std::function<void (int, const juce::Array<QVRecentFileEntry>&)> handler);

    // The result callback show() gives the menu; exposed so that a late result can be checked.
    static std::function<void (int)> makeResultCallback (juce::Component& owner, const juce::Array<QVRecentFileEntry>& recentFiles,
                                                          std::function<void (int, const juce::Array<QVRecentFileEntry>&)> handler);
};
