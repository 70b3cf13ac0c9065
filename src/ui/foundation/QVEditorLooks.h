#pragma once

#include "ui/foundation/QVEditorLookAndFeel.h"

#include <juce_data_structures/juce_data_structures.h>

class QVModalManager;

// The preset editor's two looks: the main one, set on the editor, and the one its dialogs
// use, which carries the dialog variant of the same theme. Both start dark. Message thread only.
class QVEditorLooks
{
public:
    QVEditorLooks();

    QVEditorLookAndFeel& getMainLook() noexcept    { return mainLook; }
    QVEditorLookAndFeel& getDialogLook() noexcept  { return dialogLook; }

    // Applies the theme that a value of the setting "presetEditorTheme" names. When the named
    // theme is as dark as the applied one, nothing changes and false is returned. Otherwise
    // both looks take it, the editor gets a look-and-feel change, and so do the open dialogs
    // of the manager that use the editor look. Either pointer may be null.
    bool applyThemeSetting (const juce::String& settingValue, juce::Component* editor, QVModalManager* manager,
                            const QVEditorTheme::DarkModeQuery& isDarkModeActive = QVEditorTheme::desktopIsInDarkMode);

    // The same with the value the user settings hold (dark when they hold none).
    bool applyThemeFromSettings (const juce::PropertySet* userSettings, juce::Component* editor, QVModalManager* manager,
                                 const QVEditorTheme::DarkModeQuery& isDarkModeActive = QVEditorTheme::desktopIsInDarkMode);

    // The user setting that names the editor's theme: "dark", "light" or "system".
    static constexpr const char* themeSettingKey = "presetEditorTheme";

private:
    QVEditorLookAndFeel mainLook, dialogLook;

    JUCE_DECLARE_NON_COPYABLE (QVEditorLooks)
};
