#pragma once

#include "ui/foundation/QVEditorButton.h"
#include "ui/foundation/QVLabel.h"
#include "ui/foundation/QVModal.h"

#include <functional>

class QVScreenOwner;

// The preset editor's two preferences: whether a drop of samples onto a blank preset offers
// the set-up wizard, and the editor's colour theme. Each change is written to the settings
// and saved at once, so there is no OK or Cancel, only "Close". Opening the dialog writes
// nothing. Message thread only.
class QVPresetEditorPreferencesModal : public QVModal,
                                       public juce::Button::Listener
{
public:
    // onThemeChanged runs after a new theme was written (may be empty).
    QVPresetEditorPreferencesModal (QVScreenOwner& processor, std::function<void()> onThemeChanged);
    ~QVPresetEditorPreferencesModal() override;

    bool usesEditorLookAndFeel() const override  { return true; }

    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ToggleButton& getWizardToggle() noexcept  { return wizardToggle; }
    juce::ComboBox& getThemeMenu() noexcept         { return themeMenu; }
    QVEditorButton& getCloseButton() noexcept       { return closeButton; }
    QVLabel& getTitleLabel() noexcept               { return title; }

private:
    void themeChosen();

    QVScreenOwner& processor;
    QVLabel title { "presetEditorPreferencesTitle", "Preset Editor Preferences" };
    juce::ToggleButton wizardToggle { "Show setup wizard on first drop" };
    QVLabel wizardDescription { "presetEditorPreferencesWizardDescription",
                                "When dropping sample(s) onto a completely blank preset, offer to walk you through setting "
                                "root notes, loop points, and velocity layers." };
    QVLabel themeLabel { "presetEditorPreferencesThemeLabel", "Theme" };
    juce::ComboBox themeMenu;
    std::function<void()> onThemeChanged;
    QVEditorButton closeButton { "Close", 7, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVPresetEditorPreferencesModal)
};
