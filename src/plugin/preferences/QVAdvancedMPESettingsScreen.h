#pragma once

#include "ui/foundation/QVGenericGraph.h"
#include "ui/foundation/QVLabel.h"
#include "plugin/preferences/QVSettingsNumericInput.h"

class QVAudioProcessor;
class QVModal;
struct QVMPECurveSettings;

// The "MPE" page of the per-instrument settings: a curve and an output range for MPE timbre
// and for pressure, each plotted as the voices apply it, and named presets of the six values.
// Edits change the processor's live values; only the two buttons write the settings file.
// Message thread only.
class QVAdvancedMPESettingsScreen : public juce::Component,
                                    public QVNumericInput::Listener
{
public:
    // The dialog shows this page's questions and messages on top of itself.
    QVAdvancedMPESettingsScreen (QVAudioProcessor& processor, QVModal& dialog);
    ~QVAdvancedMPESettingsScreen() override;

    // The curve's exponent for a curve amount (-100 to 100): 0.001 at -100, 1 at 0, 20 at 100.
    static float curveExponent (const QVMPECurveSettings& curves, float sensitivity);

    void numericInputValueChanged (const QVNumericInput* input, double value) override;

    // Re-reads the preset names from their folder.
    void refreshMPECurvePresetList();

    // The presets menu: one item per preset (ids from 1), a separator when there are any,
    // then "Save as Preset..." (1000), "Rename Preset..." (1001), "Delete Preset..." (1002).
    juce::PopupMenu createMPECurvePresetsMenu() const;
    void showMPECurvePresetsMenu();
    void handleMPECurvePresetsMenuResult (int result);

    // The menu's commands, each from its dialog's answer.
    void loadPreset (const juce::String& name);
    void saveAsPreset (const juce::String& typedName);
    void renamePreset (const juce::String& typedName);
    void deletePreset();

    void resized() override;
    void paint (juce::Graphics& g) override;

    static constexpr int saveCommand = 1000, renameCommand = 1001, deleteCommand = 1002;

    const juce::StringArray& getPresetNames() const noexcept { return mpeCurvePresetNames; }
    juce::TextButton& getPresetsButton() noexcept            { return presetsButton; }
    juce::TextButton& getSaveButton() noexcept               { return saveButton; }
    juce::TextButton& getRestoreButton() noexcept            { return restoreButton; }
    QVNumericInput& getTimbreCurveInput() noexcept           { return timbreCurve; }
    QVNumericInput& getTimbreMinInput() noexcept             { return timbreMin; }
    QVNumericInput& getTimbreMaxInput() noexcept             { return timbreMax; }
    QVNumericInput& getPressureCurveInput() noexcept         { return pressureCurve; }
    QVNumericInput& getPressureMinInput() noexcept           { return pressureMin; }
    QVNumericInput& getPressureMaxInput() noexcept           { return pressureMax; }
    QVGenericGraph& getTimbreGraph() noexcept                { return timbreGraph; }
    QVGenericGraph& getPressureGraph() noexcept              { return pressureGraph; }

private:
    void showLiveValues();
    void restoreFactorySettings();
    void installGraphFunctions();
    void askForName (const juce::String& message, const juce::String& initialText,
                     void (QVAdvancedMPESettingsScreen::*command) (const juce::String&));
    void askYesNo (const juce::String& question, std::function<void()> onYes);
    void showMessage (const juce::String& text);
    // Says why the typed name cannot name a preset; false when it can.
    bool refuseName (const juce::String& typedName);
    void moveCurrentPresetTo (const juce::File& newFile, const juce::String& newName);

    QVAudioProcessor& processor;
    QVModal& dialog;

    QVLabel title { "MPE Sensitivity Settings", "MPE Settings" };
    QVSettingsNumericInput timbreCurve, timbreMin, timbreMax, pressureCurve, pressureMin, pressureMax;
    QVGenericGraph timbreGraph, pressureGraph;
    juce::TextButton saveButton { "Save as User Default" }, restoreButton { "Restore Factory Settings" };
    juce::TextButton presetsButton { "Default" };
    juce::StringArray mpeCurvePresetNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVAdvancedMPESettingsScreen)
};
