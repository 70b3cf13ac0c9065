/*
 * Builds the FILE menu as a tree of numbered items and turns the number picked into one handler
 * call. Showing returns at once, so the answer arrives later through a callback that carries its
 * own copy of the recent files and checks that the owner still exists. The numbers in the Command
 * enum are the only link between an item and its action.
 */
#include "editor/QVSampleEditorFileMenu.h"

namespace
{
    juce::String keyText (int keyCode, juce::ModifierKeys modifiers)
    {
        return juce::KeyPress (keyCode, modifiers, 0).getTextDescription();
    }
}

juce::PopupMenu QVSampleEditorFileMenu::createMenu (bool hasUnsavedChanges, const juce::Array<QVRecentFileEntry>& recentFiles)
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto commandShift = juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

    // The shortcut is only text drawn beside the entry; the key press itself has to be handled
    // elsewhere.
    const auto item = [] (juce::PopupMenu& menu, int id, const juce::String& text, const juce::String& shortcut, bool enabled)
    {
        juce::PopupMenu::Item entry (text);
        entry.itemID = id;
        entry.isEnabled = enabled;
        entry.shortcutKeyDescription = shortcut;
        menu.addItem (entry);
    };

    juce::PopupMenu recent;

    // The item number encodes the list position: the third file, i = 2, becomes 1002, and the
    // receiver subtracts 1000 to find it again.
    for (int i = 0; i < recentFiles.size(); ++i)
        recent.addItem (firstRecentFile + i, recentFiles.getReference (i).friendlyName);

    recent.addSeparator();
    recent.addItem (clearRecentFiles, "Clear Menu");

    juce::PopupMenu menu;
    item (menu, newPreset, "New", keyText ('N', command), true);
    item (menu, loadPreset, "Load...", keyText ('O', command), true);
    menu.addSubMenu ("Load Recent", recent);
    menu.addSeparator();
    item (menu, savePreset, "Save", keyText ('S', command), hasUnsavedChanges);
    item (menu, savePresetAs, "Save As...", keyText ('S', commandShift), true);
    menu.addSeparator();
    item (menu, showPresetXml, "Show Preset XML...", keyText (juce::KeyPress::F11Key, {}), true);
    return menu;
}

std::function<void (int)> QVSampleEditorFileMenu::makeResultCallback (juce::Component& owner, const juce::Array<QVRecentFileEntry>& recentFiles,
                                                                      std::function<void (int, const juce::Array<QVRecentFileEntry>&)> handler)
{
    return [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), recentFiles, handler = std::move (handler)] (int result)
    {
        // A menu closed without a choice reports 0, which is passed on too, so the handler must
        // accept it.
        if (safeOwner != nullptr && handler)
            handler (result, recentFiles);
    };
}

void QVSampleEditorFileMenu::show (juce::PopupMenu menu, juce::Component& button, juce::Component& owner,
                                   const juce::Array<QVRecentFileEntry>& recentFiles,
                                   std::function<void (int, const juce::Array<QVRecentFileEntry>&)> handler)
{
    // Must come before the menu is shown, as its window is built with the look set by then.
    menu.setLookAndFeel (&owner.getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&button),
                        makeResultCallback (owner, recentFiles, std::move (handler)));
}
