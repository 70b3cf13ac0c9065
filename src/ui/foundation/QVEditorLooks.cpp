/*
 * Keeps the editor's look and its dialogs' look on the same theme. A setting value becomes a
 * theme, and only if that differs from the applied one do both looks take it, before the
 * components are told.
 */
#include "ui/foundation/QVEditorLooks.h"

#include "ui/foundation/QVModalManager.h"

QVEditorLooks::QVEditorLooks()
{
    mainLook.applyTheme (QVEditorTheme::dark());
    dialogLook.applyTheme (QVEditorTheme::modalVariant (mainLook.getTheme()));
}

bool QVEditorLooks::applyThemeSetting (const juce::String& settingValue, juce::Component* editor, QVModalManager* manager,
                                       const QVEditorTheme::DarkModeQuery& isDarkModeActive)
{
    const auto chosen = QVEditorTheme::fromSetting (settingValue, isDarkModeActive);

    // The dark flag is enough to compare because fromSetting returns either dark() or light().
    // Going from "dark" to "system" on a dark desktop therefore stops here.
    if (chosen.isDark == mainLook.getTheme().isDark)
        return false;

    mainLook.applyTheme (chosen);
    dialogLook.applyTheme (QVEditorTheme::modalVariant (mainLook.getTheme()));

    // Both looks must hold the new colours by now, since components may read them again during
    // this call.
    if (editor != nullptr)
        editor->sendLookAndFeelChange();

    if (manager != nullptr)
        manager->editorLookAndFeelColoursChanged();

    return true;
}

bool QVEditorLooks::applyThemeFromSettings (const juce::PropertySet* userSettings, juce::Component* editor,
                                            QVModalManager* manager, const QVEditorTheme::DarkModeQuery& isDarkModeActive)
{
    const auto value = userSettings != nullptr ? userSettings->getValue (themeSettingKey, "dark") : juce::String ("dark");
    return applyThemeSetting (value, editor, manager, isDarkModeActive);
}
